// GIF LZW decoder. Every code's string already sits somewhere in the output (or in the root
// table), so a code is decoded by copying its string from there: the table keeps only where each
// string starts and how long it is, and a new entry is "the previous string plus one byte", which
// is exactly the previous string's place in the output with its length plus one.
#include "gif_lzw.h"

#include <memory>

#include "../loading/graphics_errors.h"

namespace {

const uint32_t kMaxCodes = 4096; // 12-bit codes
const size_t kDataCap = 65536;   // de-blocked data gathered at a time

// The data sub-blocks, de-blocked into one contiguous buffer a chunk at a time.
struct SubBlockData {
  explicit SubBlockData(GifSource &source) : src(source), buf(kDataCap) {}

  // Keeps the unread bytes and appends sub-blocks while a whole one still fits.
  void Gather() {
    size_t keep = end - pos;
    std::memmove(buf.data(), buf.data() + pos, keep);
    pos = 0;
    end = keep;
    while (!terminated && kDataCap - end >= 255) {
      uint8_t n;
      if (!src.Byte(n))
        throw EGifCorruptFile();
      if (n == 0)
        terminated = true;
      else if (!src.Bytes(buf.data() + end, n))
        throw EGifCorruptFile();
      end += n;
    }
  }

  GifSource &src;
  std::vector<uint8_t> buf;
  size_t pos = 0, end = 0;
  bool terminated = false; // the zero-length sub-block has been read
};

struct CodeTable {
  explicit CodeTable(uint32_t clear) {
    for (uint32_t c = 0; c < clear; ++c) {
      roots[c] = uint8_t(c);
      start[c] = roots + c;
      length[c] = 1;
    }
  }

  const uint8_t *start[kMaxCodes]; // where the code's string is (output or roots)
  uint32_t length[kMaxCodes];
  uint8_t roots[256 + 16] = {}; // single-byte strings, with room for a 16-byte over-read
};

struct BitWindow {
  uint64_t bits;
  unsigned count;
};

// The slow refill, near the end of the gathered data: gathers more sub-blocks, then loads whole
// bytes. Running out of data before the end code means the sub-blocks ended too early.
BitWindow RefillFromNextBlocks(SubBlockData &in, BitWindow w, unsigned width) {
  in.Gather();
  for (; w.count <= 56 && in.pos < in.end; w.count += 8)
    w.bits |= uint64_t(in.buf[in.pos++]) << w.count;
  if (w.count < width) // Gather stops short of a full buffer only at the terminator
    throw EGifFileReadError();
  return w;
}

// Copies 16 bytes, reading all of them before writing any.
inline void Copy16(uint8_t *dst, const uint8_t *src) {
  uint64_t a, b;
  std::memcpy(&a, src, 8);
  std::memcpy(&b, src + 8, 8);
  std::memcpy(dst, &a, 8);
  std::memcpy(dst + 8, &b, 8);
}

// Copies a string that ends at or before dst. With slack (16 writable bytes past the string)
// whole 16-byte chunks are copied: the bytes written past n are overwritten by the next string.
inline void CopyString(uint8_t *dst, const uint8_t *src, uint32_t n, bool slack) {
  if (slack) {
    for (uint32_t i = 0; i < n; i += 16)
      Copy16(dst + i, src + i);
  } else {
    for (uint32_t i = 0; i < n; ++i)
      dst[i] = src[i];
  }
}

inline uint64_t Load64(const uint8_t *p) {
  return uint64_t(p[0]) | uint64_t(p[1]) << 8 | uint64_t(p[2]) << 16 | uint64_t(p[3]) << 24 |
         uint64_t(p[4]) << 32 | uint64_t(p[5]) << 40 | uint64_t(p[6]) << 48 | uint64_t(p[7]) << 56;
}

// After the end code only the padding bits of its last byte and the terminator may follow.
void CheckAfterEndCode(SubBlockData &in, unsigned bitsLeft, size_t bytesLeft) {
  if (bitsLeft >= 8 || bytesLeft > 0)
    throw EGifCorruptFile();
  if (!in.terminated) {
    uint8_t n;
    if (!in.src.Byte(n) || n != 0)
      throw EGifCorruptFile();
  }
}

} // namespace

size_t DecodeGifLzw(GifSource &src, unsigned minCodeSize, uint8_t *out, size_t pixelLimit,
                    size_t room) {
  SubBlockData in(src);
  const uint32_t clear = 1u << minCodeSize;
  std::unique_ptr<CodeTable> table(new CodeTable(clear));
  CodeTable &t = *table;

  uint32_t width = minCodeSize + 1, mask = (1u << width) - 1, next = clear + 2;
  const uint8_t *prev = nullptr; // previous code's string in the output; none after a clear
  uint32_t prevLength = 0;
  uint8_t *dst = out;
  uint8_t *const pixelEnd = out + pixelLimit;
  uint8_t *const roomEnd = out + room;
  uint64_t bits = 0;
  unsigned bitCount = 0;
  const uint8_t *p = in.buf.data(), *pend = p;

  for (;;) {
    if (bitCount < width) {
      if (pend - p >= 8) {
        bits |= Load64(p) << bitCount;
        p += (63 - bitCount) >> 3;
        bitCount |= 56;
      } else {
        in.pos = size_t(p - in.buf.data());
        BitWindow w = RefillFromNextBlocks(in, BitWindow{bits, bitCount}, width);
        bits = w.bits;
        bitCount = w.count;
        p = in.buf.data() + in.pos;
        pend = in.buf.data() + in.end;
      }
    }
    uint32_t code = uint32_t(bits) & mask;
    bits >>= width;
    bitCount -= width;

    uint32_t n;
    if (code < next && code - clear > 1) { // a string in the table (not clear, not end)
      n = t.length[code];
      if (n > size_t(pixelEnd - dst))
        throw EGifCorruptFile();
      CopyString(dst, t.start[code], n, n + 15 <= size_t(roomEnd - dst));
    } else if (code == clear) {
      width = minCodeSize + 1;
      mask = (1u << width) - 1;
      next = clear + 2;
      prev = nullptr;
      continue;
    } else if (code == clear + 1) {
      break;
    } else if (code == next && prev) { // the string being defined: previous + its first byte
      n = prevLength + 1;
      if (n > size_t(pixelEnd - dst))
        throw EGifCorruptFile();
      CopyString(dst, prev, prevLength, n + 15 <= size_t(roomEnd - dst));
      dst[prevLength] = prev[0];
    } else {
      throw EGifCorruptFile();
    }
    // A full table stays as it is until the next clear code (a deferred clear).
    if (prev && next < kMaxCodes) {
      t.start[next] = prev;
      t.length[next] = prevLength + 1;
      if (++next == mask + 1 && width < 12) {
        ++width;
        mask = (1u << width) - 1;
      }
    }
    prev = dst;
    prevLength = n;
    dst += n;
  }

  size_t decoded = size_t(dst - out);
  size_t dirty = room - decoded < 16 ? room - decoded : 16; // chunk copies wrote past the end
  if (dirty)
    std::memset(dst, 0, dirty);
  CheckAfterEndCode(in, bitCount, size_t(pend - p));
  return decoded;
}
