// Fuzz target for the GIF reader: any input either raises an EGraphicsException or gives a
// consistent 8-bit image whose every pixel can be read.
#include <cstdint>
#include <cstdlib>

#include "readers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  MemInStream in(data, size);
  ImageBuffer image;
  try {
    ReadGif(in, image);
  } catch (const EGraphicsException &) {
    return 0;
  }
  if (image.bitsPerPixel != 8 || image.colorCount < 2 || image.colorCount > 256 ||
      !image.colorMap || image.rowStride < image.width ||
      (image.width && image.height && !image.pixels) || image.transparentIndex < -1 ||
      image.transparentIndex > 255)
    std::abort();
  // Reading the whole block proves it is as large as claimed (ASan checks the reads).
  if (uint64_t(image.rowStride) * image.height <= (uint64_t(1) << 24)) {
    unsigned sum = 0;
    for (size_t i = 0; i < size_t(image.rowStride) * image.height; ++i)
      sum += image.pixels[i];
    volatile unsigned sink = sum;
    (void)sink;
  }
  return 0;
}
