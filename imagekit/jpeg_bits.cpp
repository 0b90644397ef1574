// JPEG entropy-coded data: the bit reader (byte stuffing, markers, overrun detection) and
// canonical Huffman tables with a lookahead table.
#include "jpeg_internal.h"

namespace jpeg {

const uint8_t kNatural[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                              12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                              35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                              58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

void Bad(const char *rule) {
  throw EJpegBadData(rule);
}
void Range(const char *rule) {
  throw EJpegValueOutOfRange(rule);
}

namespace {

void BuildFastAc(HuffTable &t) {
  for (int i = 0; i < (1 << kAcBits); i++) {
    t.fastAc[i] = 0;
    uint32_t e = t.fast[i >> (kAcBits - kFastBits)];
    int len = int(e >> 8), run = int(e >> 4) & 15, s = int(e & 15);
    if (!e || s == 0 || len + s > kAcBits)
      continue;
    int32_t v = (i >> (kAcBits - len - s)) & ((1 << s) - 1);
    if (v < (1 << (s - 1)))
      v -= (1 << s) - 1;
    t.fastAc[i] = int32_t(uint32_t(v) << 16) | (run << 8) | (len + s);
  }
}

} // namespace

void BuildHuffTable(HuffTable &t, const uint8_t counts[16], const uint8_t *symbols, int total) {
  std::memset(t.fast, 0, sizeof t.fast);
  std::memcpy(t.symbols, symbols, size_t(total));
  int32_t code = 0;
  int k = 0;
  for (int len = 1; len <= 16; len++) {
    int n = counts[len - 1];
    t.valOffset[len] = k - code;
    t.maxCode[len] = n ? code + n - 1 : -1;
    for (int i = 0; i < n; i++, k++, code++) {
      // The all-ones code of a length is reserved; a set that reaches it is not a prefix code.
      if (code + 1 >= (int32_t(1) << len))
        Bad("Huffman table has more codes than its lengths allow");
      if (len <= kFastBits) {
        int shift = kFastBits - len;
        for (int j = 0; j < (1 << shift); j++)
          t.fast[(code << shift) | j] = uint16_t((len << 8) | symbols[k]);
      }
    }
    code <<= 1;
  }
  t.maxCode[17] = INT32_MAX; // sentinel: never reached, DecodeLong stops at 16
  BuildFastAc(t);
  t.present = true;
}

int BitReader::DecodeLong(const HuffTable &t) {
  uint32_t peek = uint32_t(buf >> 48);
  for (int len = kFastBits + 1; len <= 16; len++) {
    int32_t code = int32_t(peek >> (16 - len));
    if (code <= t.maxCode[len]) {
      buf <<= len;
      bits -= len;
      return t.symbols[(code + t.valOffset[len]) & 255];
    }
  }
  Bad("invalid Huffman code in scan data");
}

void BitReader::Refill() {
  while (bits <= 56) {
    uint32_t b = 0;
    if (!atMarker) {
      if (pos >= end) {
        atMarker = true;
      } else if (data[pos] != 0xFF) {
        b = data[pos++];
      } else if (pos + 1 < end && data[pos + 1] == 0) {
        b = 0xFF;
        pos += 2;
      } else {
        atMarker = true;
      }
    }
    if (atMarker) {
      // Past the segment: a decoder that keeps consuming is refused; the bound keeps a file
      // that claims a huge picture with no data from spinning through it.
      if (++padBytes > 16)
        Bad("scan data ends early");
    }
    buf |= uint64_t(b) << (56 - bits);
    bits += 8;
  }
}

void BitReader::Finish() {
  int real = bits - 8 * padBytes;
  if (real < 0)
    Bad("scan data ends early");
  if (real >= 8)
    Bad("extraneous bytes in scan data");
  Reset();
  if (pos >= end)
    Bad("file ends inside scan data");
  if (data[pos] != 0xFF || (pos + 1 < end && data[pos + 1] == 0))
    Bad("extraneous bytes in scan data");
}

} // namespace jpeg
