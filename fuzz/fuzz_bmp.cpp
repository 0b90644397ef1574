// Feeds arbitrary bytes to the bitmap reader: it may refuse them with an EGraphicsException, but
// must never crash, read outside a buffer or raise anything else.
#include <cstddef>
#include <cstdint>

#include "../imagekit/readers.h"

namespace {

uint32_t Le(const uint8_t *p, int bytes) {
  uint32_t v = 0;
  for (int i = bytes; i-- > 0;)
    v = v << 8 | p[i];
  return v;
}

// Pixel-block size the header declares. The reader accepts up to 1 GiB, and a tiny RLE or
// truncated 24-bit file may legitimately claim that much; under ASan each such block costs
// seconds, so the fuzzer skips them (unit tests cover the large-size paths).
uint64_t DeclaredPixelBytes(const uint8_t *d, size_t size) {
  if (size < 30)
    return 0;
  bool os2 = Le(d + 14, 4) == 12;
  // A negative width is refused before any allocation: let it through. A negative height is a
  // top-down picture of that many rows.
  int64_t w = os2 ? Le(d + 18, 2) : int32_t(Le(d + 18, 4));
  int64_t h = os2 ? Le(d + 20, 2) : int32_t(Le(d + 22, 4));
  if (w < 0)
    return 0;
  uint64_t depth = os2 ? Le(d + 24, 2) : Le(d + 28, 2);
  // 16 and 32 bits become 24 with, for alpha, a byte a pixel beside them.
  uint64_t bitsOut = depth > 8 ? 32 : depth;
  return (uint64_t(w) * bitsOut / 8 + 4) * uint64_t(h < 0 ? -h : h);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (DeclaredPixelBytes(data, size) > (uint64_t(16) << 20))
    return 0;
  MemInStream in(data, size);
  ImageBuffer image;
  try {
    ReadBmp(in, image);
  } catch (const EGraphicsException &) {
  }
  return 0;
}
