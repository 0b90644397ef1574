// PNG row work: filter reversal specialised per pixel size, and the fused conversions that write
// unfiltered samples straight into the destination row.
#include "png_rows.h"

#include <cstring>

#include "composite.h"

namespace {

// Paeth predictor with a the left byte, b the byte above and c the upper-left: pa, pb and pc are
// the distances of a + b - c from a, b and c, and ties go to a, then b, then c. Example: a = 10, b
// = 20, c = 15 gives pa = 5, pb = 5, pc = 0, so c wins.
inline uint8_t Paeth(int a, int b, int c) {
  int pa = b - c, pb = a - c;
  int pc = pa + pb;
  pa = pa < 0 ? -pa : pa;
  pb = pb < 0 ? -pb : pb;
  pc = pc < 0 ? -pc : pc;
  int pred = pb < pa ? b : a;
  int best = pb < pa ? pb : pa;
  pred = pc < best ? c : pred;
  return uint8_t(pred);
}

// Bytes before bpp have a zero left neighbour and stay as they are. Each later byte adds the byte
// one pixel back, which is already unfiltered, so the loop must run forwards; sums wrap modulo
// 256.
void UnfilterSub(uint8_t *cur, size_t len, unsigned bpp) {
  for (size_t i = bpp; i < len; ++i)
    cur[i] = uint8_t(cur[i] + cur[i - bpp]);
}

void UnfilterUp(uint8_t *cur, const uint8_t *prev, size_t len) {
  for (size_t i = 0; i < len; ++i)
    cur[i] = uint8_t(cur[i] + prev[i]);
}

// The first pixel has no left neighbour and adds half the byte above. Later bytes add the floor of
// the mean of left and above, summed in int so that 255 + 255 does not wrap before the shift.
template <unsigned BPP> void UnfilterAvg(uint8_t *cur, const uint8_t *prev, size_t len) {
  if (len < BPP)
    return;
  for (unsigned k = 0; k < BPP; ++k)
    cur[k] = uint8_t(cur[k] + (prev[k] >> 1));
  for (size_t i = BPP; i + BPP <= len; i += BPP)
    for (unsigned k = 0; k < BPP; ++k)
      cur[i + k] = uint8_t(cur[i + k] + ((cur[i + k - BPP] + prev[i + k]) >> 1));
}

// With a zero row above, the first pixel stays unchanged and each later byte adds half its left
// neighbour.
template <unsigned BPP> void UnfilterAvgFirst(uint8_t *cur, size_t len) {
  for (size_t i = BPP; i + BPP <= len; i += BPP)
    for (unsigned k = 0; k < BPP; ++k)
      cur[i + k] = uint8_t(cur[i + k] + (cur[i + k - BPP] >> 1));
}

// For the first pixel, left and upper-left are zero, and Paeth(0, b, 0) yields b, so it adds the
// byte above as Up would.
template <unsigned BPP> void UnfilterPaeth(uint8_t *cur, const uint8_t *prev, size_t len) {
  if (len < BPP)
    return;
  for (unsigned k = 0; k < BPP; ++k)
    cur[k] = uint8_t(cur[k] + prev[k]);
  for (size_t i = BPP; i + BPP <= len; i += BPP)
    for (unsigned k = 0; k < BPP; ++k)
      cur[i + k] = uint8_t(cur[i + k] + Paeth(cur[i + k - BPP], prev[i + k], prev[i + k - BPP]));
}

// Row lengths are always whole pixels when bpp > 1, so the per-pixel loops cover every byte.
template <unsigned BPP>
void UnfilterWithPrev(unsigned type, uint8_t *cur, const uint8_t *prev, size_t len) {
  switch (type) {
  case 1: UnfilterSub(cur, len, BPP); break;
  case 2: UnfilterUp(cur, prev, len); break;
  case 3: UnfilterAvg<BPP>(cur, prev, len); break;
  case 4: UnfilterPaeth<BPP>(cur, prev, len); break;
  }
}

template <unsigned BPP> void UnfilterFirst(unsigned type, uint8_t *cur, size_t len) {
  // With a zero row above, Up changes nothing and Paeth always predicts the left byte.
  if (type == 1 || type == 4)
    UnfilterSub(cur, len, BPP);
  else if (type == 3)
    UnfilterAvgFirst<BPP>(cur, len);
}

template <unsigned BPP>
void Unfilter(unsigned type, uint8_t *cur, const uint8_t *prev, size_t len) {
  if (prev)
    UnfilterWithPrev<BPP>(type, cur, prev, len);
  else
    UnfilterFirst<BPP>(type, cur, len);
}

// Copies ceil(width * bits / 8) bytes. Example: width 5 at 4 bits is 20 bits, so 3 bytes are
// copied with 4 bits left over, and the last byte is masked with 0xF0, which keeps the fifth
// pixel's high nibble.
void CopyPacked(const uint8_t *src, uint32_t width, unsigned bits, uint8_t *dst) {
  size_t bitCount = size_t(width) * bits;
  size_t bytes = (bitCount + 7) / 8;
  std::memcpy(dst, src, bytes);
  if (unsigned rest = bitCount % 8)
    dst[bytes - 1] &= uint8_t(0xFF << (8 - rest)); // bits past the last pixel stay zero
}

// Samples are packed from the most significant bit. Whole input bytes are unpacked perByte at a
// time, then the tail loop takes the remaining pixels from one partial byte. Example at 2 bits:
// 0xD2 gives 3, 1, 0, 2.
void Expand(const uint8_t *src, uint32_t width, unsigned bits, uint8_t *dst) {
  unsigned mask = (1u << bits) - 1, perByte = 8 / bits;
  uint32_t x = 0;
  for (; x + perByte <= width; x += perByte) {
    unsigned byte = *src++;
    for (unsigned k = 0; k < perByte; ++k)
      dst[x + k] = uint8_t((byte >> (8 - bits * (k + 1))) & mask);
  }
  for (unsigned k = 0; x < width; ++x, ++k)
    dst[x] = uint8_t((*src >> (8 - bits * (k + 1))) & mask);
}

template <unsigned STEP> void Rgb(const uint8_t *src, uint32_t width, uint8_t *dst) {
  uint32_t x = 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  if (STEP == 1) {
    // Four bytes at a time, byte-swapped: red, green, blue, next become blue, green, red and a
    // fourth byte that the next pixel overwrites; the last pixel goes below.
    for (; x + 1 < width; ++x, src += 3, dst += 3) {
      uint32_t v;
      // The fourth byte read is the next pixel's red, which exists because the loop stops one
      // pixel short of width.
      std::memcpy(&v, src, 4);
      // On a little-endian host this leaves blue, green, red and a zero byte in memory order.
      v = __builtin_bswap32(v) >> 8;
      std::memcpy(dst, &v, 4);
    }
  }
#endif
  // At STEP 2 each sample is two big-endian bytes, so offsets 0, STEP and 2 * STEP pick the high
  // bytes of red, green and blue.
  for (; x < width; ++x, src += 3 * STEP, dst += 3) {
    dst[0] = src[2 * STEP];
    dst[1] = src[STEP];
    dst[2] = src[0];
  }
}

// The alpha types keep their alpha beside the composited colour in the same pass over the row.
template <unsigned STEP>
void GreyAlpha(const uint8_t *src, uint32_t width, unsigned bg, uint8_t *dst, uint8_t *alpha) {
  for (uint32_t x = 0; x < width; ++x, src += 2 * STEP) {
    unsigned a = src[STEP];
    dst[x] = CompositeChannel(src[0], a, bg);
    alpha[x] = uint8_t(a);
  }
}

template <unsigned STEP>
void Rgba(const uint8_t *src, uint32_t width, const uint8_t *bg, uint8_t *dst, uint8_t *alpha) {
  for (uint32_t x = 0; x < width; ++x, src += 4 * STEP, dst += 3) {
    // background is stored blue, green, red, so bg[0] goes with the blue sample at 2 * STEP.
    unsigned a = src[3 * STEP];
    dst[0] = CompositeChannel(src[2 * STEP], a, bg[0]);
    dst[1] = CompositeChannel(src[STEP], a, bg[1]);
    dst[2] = CompositeChannel(src[0], a, bg[2]);
    alpha[x] = uint8_t(a);
  }
}

// Indices or grey samples of conv.bits bits through the alpha table.
void TableAlpha(const PngRowConversion &conv, const uint8_t *src, uint32_t width, uint8_t *alpha) {
  // Sub-byte samples are first unpacked into the alpha row itself, which then serves as the index
  // source. The lookup reads slot x before it writes slot x, so each index is read before it is
  // overwritten.
  if (conv.bits < 8) {
    Expand(src, width, conv.bits, alpha);
    src = alpha;
  }
  for (uint32_t x = 0; x < width; ++x)
    alpha[x] = conv.alphaOf[src[x]];
}

template <unsigned N>
void KeyAlpha(const uint8_t *src, uint32_t width, const uint8_t *key, uint8_t *alpha) {
  // All N bytes are compared, so a 16-bit pixel must match at full depth, not only in the high
  // byte that dst keeps.
  for (uint32_t x = 0; x < width; ++x, src += N)
    alpha[x] = std::memcmp(src, key, N) == 0 ? 0 : 255;
}

// The alpha row of the formats without an alpha channel, from their samples at full depth.
void TrnsAlpha(const PngRowConversion &conv, const uint8_t *src, uint32_t width, uint8_t *alpha) {
  // Any keyBytes other than 2 or 3 takes the six-byte comparison.
  if (conv.alpha == PngAlphaSource::Table)
    TableAlpha(conv, src, width, alpha);
  else if (conv.keyBytes == 2)
    KeyAlpha<2>(src, width, conv.key, alpha);
  else if (conv.keyBytes == 3)
    KeyAlpha<3>(src, width, conv.key, alpha);
  else
    KeyAlpha<6>(src, width, conv.key, alpha);
}

} // namespace

bool PngUnfilterRow(unsigned type, uint8_t *cur, const uint8_t *prev, size_t len, unsigned bpp) {
  if (type > 4)
    return false;
  if (type == 0)
    return true;
  // PNG pixel sizes are 1, 2, 3, 4, 6 or 8 bytes, and sub-byte depths count as 1. Each size has
  // its own instantiation, and the default serves 8.
  switch (bpp) {
  case 1: Unfilter<1>(type, cur, prev, len); break;
  case 2: Unfilter<2>(type, cur, prev, len); break;
  case 3: Unfilter<3>(type, cur, prev, len); break;
  case 4: Unfilter<4>(type, cur, prev, len); break;
  case 6: Unfilter<6>(type, cur, prev, len); break;
  default: Unfilter<8>(type, cur, prev, len); break;
  }
  return true;
}

void PngConvertRow(const PngRowConversion &conv, const uint8_t *src, uint32_t width, uint8_t *dst,
                   uint8_t *alpha) {
  // The four alpha formats write their own alpha row and return. The tRNS step below therefore
  // runs only after the formats without a channel, and it reads the same unfiltered src.
  switch (conv.format) {
  case PngRowFormat::Copy: CopyPacked(src, width, conv.bits, dst); break;
  case PngRowFormat::Expand: Expand(src, width, conv.bits, dst); break;
  case PngRowFormat::Grey16:
    // Keeps the most significant byte of each big-endian 16-bit sample.
    for (uint32_t x = 0; x < width; ++x)
      dst[x] = src[2 * x];
    break;
  case PngRowFormat::Rgb8: Rgb<1>(src, width, dst); break;
  case PngRowFormat::Rgb16: Rgb<2>(src, width, dst); break;
  case PngRowFormat::GreyAlpha8: GreyAlpha<1>(src, width, conv.background[0], dst, alpha); return;
  case PngRowFormat::GreyAlpha16: GreyAlpha<2>(src, width, conv.background[0], dst, alpha); return;
  case PngRowFormat::Rgba8: Rgba<1>(src, width, conv.background, dst, alpha); return;
  case PngRowFormat::Rgba16: Rgba<2>(src, width, conv.background, dst, alpha); return;
  }
  if (conv.alpha != PngAlphaSource::None)
    TrnsAlpha(conv, src, width, alpha);
}
