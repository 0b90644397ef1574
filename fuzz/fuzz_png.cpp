// libFuzzer target for the PNG reader: any input must decode or raise an EGraphicsException;
// a decoded image must be fully addressable. Each input is tried as it is and with every chunk's
// CRC repaired, since random mutations almost never keep a CRC valid and would otherwise stop at
// the first check.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "readers.h"

namespace {

void Decode(const uint8_t *data, size_t size) {
  MemInStream in(data, size);
  ImageBuffer image;
  try {
    ReadPng(in, image);
  } catch (const EGraphicsException &) {
    return;
  }
  // Touch the first and last byte of the block and the colour map so that a size mismatch shows.
  volatile uint8_t sink = image.pixels[0];
  sink = image.pixels[size_t(image.height) * image.rowStride - 1];
  if (image.colorCount)
    sink = image.colorMap[size_t(image.colorCount) * 3 - 1];
  (void)sink;
}

// Rewrites the CRC of every whole chunk after the signature.
std::vector<uint8_t> WithRepairedCrcs(const uint8_t *data, size_t size) {
  std::vector<uint8_t> out(data, data + size);
  for (size_t pos = 8; pos + 12 <= out.size();) {
    size_t length = size_t(out[pos]) << 24 | out[pos + 1] << 16 | out[pos + 2] << 8 | out[pos + 3];
    if (length > out.size() - pos - 12)
      break;
    uint32_t crc = uint32_t(crc32(0, &out[pos + 4], uInt(length + 4)));
    for (int i = 0; i < 4; ++i)
      out[pos + 8 + length + i] = uint8_t(crc >> (24 - 8 * i));
    pos += length + 12;
  }
  return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Decode(data, size);
  std::vector<uint8_t> repaired = WithRepairedCrcs(data, size);
  Decode(repaired.data(), repaired.size());
  return 0;
}
