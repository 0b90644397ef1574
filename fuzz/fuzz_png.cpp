// libFuzzer target for the PNG reader: any input must decode or raise an EGraphicsException;
// a decoded image must be fully addressable.
#include <cstddef>
#include <cstdint>

#include "readers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  MemInStream in(data, size);
  ImageBuffer image;
  try {
    ReadPng(in, image);
  } catch (const EGraphicsException &) {
    return 0;
  }
  // Touch the first and last byte of the block and the colour map so that a size mismatch shows.
  volatile uint8_t sink = image.pixels[0];
  sink = image.pixels[size_t(image.height) * image.rowStride - 1];
  if (image.colorCount)
    sink = image.colorMap[size_t(image.colorCount) * 3 - 1];
  (void)sink;
  return 0;
}
