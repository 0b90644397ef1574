// libFuzzer target for the JPEG reader: any input must decode or raise an EGraphicsException.
// Pictures that claim more than 4 megapixels are skipped so a run explores structure, not size.
#include <cstddef>
#include <cstdint>

#include "readers.h"

namespace {

// Width x height of the first frame header, or 0 when none is found.
uint64_t ClaimedPixels(const uint8_t *data, size_t size) {
  for (size_t p = 0; p + 8 < size; p++)
    if (data[p] == 0xFF && data[p + 1] >= 0xC0 && data[p + 1] <= 0xC2)
      return uint64_t(data[p + 5] << 8 | data[p + 6]) * uint64_t(data[p + 7] << 8 | data[p + 8]);
  return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (ClaimedPixels(data, size) > (uint64_t(1) << 22))
    return 0;
  ImageBuffer image;
  try {
    MemInStream in(data, size);
    ReadJpeg(in, image);
  } catch (const EGraphicsException &) {
  }
  return 0;
}
