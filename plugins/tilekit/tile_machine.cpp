// Tile encoders: packed pixels and interleaved bit planes, and their readers for the preview.
#include "tile_machine.h"

namespace {

// Copies 8-bit indices unchanged. Otherwise it packs 8 / bits pixels into each byte, with the
// first pixel in the low bits: at 4bpp, indices 3 then 5 give 0x53. Each index must be below 1 <<
// bits, because nothing masks it.
void EncodePacked(uint32_t bits, const uint8_t index[64], std::vector<uint8_t> &data) {
  if (bits == 8) {
    data.insert(data.end(), index, index + 64);
    return;
  }
  const uint32_t perByte = 8 / bits;
  for (uint32_t k = 0; k < 64; k += perByte) {
    uint32_t byte = 0;
    for (uint32_t p = 0; p < perByte; ++p)
      byte |= uint32_t(index[k + p]) << (p * bits);
    data.push_back(uint8_t(byte));
  }
}

// Planes 0 and 1 row by row (16 bytes), then planes 2 and 3, and so on; bit 7 is the left pixel.
void EncodePlanar(uint32_t bits, const uint8_t index[64], std::vector<uint8_t> &data) {
  for (uint32_t plane = 0; plane < bits; plane += 2)
    for (uint32_t y = 0; y < 8; ++y) {
      uint32_t low = 0, high = 0;
      for (uint32_t x = 0; x < 8; ++x) {
        // Pixel x goes to bit 7 - x of the row's byte for each plane, so index 2 at x = 0 sets bit
        // 7 of the high byte only.
        low |= uint32_t(index[8 * y + x] >> plane & 1) << (7 - x);
        high |= uint32_t(index[8 * y + x] >> (plane + 1) & 1) << (7 - x);
      }
      data.push_back(uint8_t(low));
      data.push_back(uint8_t(high));
    }
}

} // namespace

void EncodeTile(const TileMachine &m, const uint8_t index[64], std::vector<uint8_t> &data) {
  if (m.encoding == kTilePlanar)
    EncodePlanar(m.bitsPerPixel, index, data);
  else
    EncodePacked(m.bitsPerPixel, index, data);
}

void DecodeTile(const TileMachine &m, const uint8_t *bytes, uint8_t index[64]) {
  const uint32_t bits = m.bitsPerPixel, mask = (1u << bits) - 1;
  for (uint32_t k = 0; k < 64; ++k) {
    if (m.encoding == kTilePacked) {
      const uint32_t perByte = 8 / bits;
      // This reverses EncodePacked: pixel k is in byte k / perByte, shifted right by k % perByte *
      // bits.
      index[k] = uint8_t(bytes[k / perByte] >> (k % perByte * bits) & mask);
      continue;
    }
    const uint32_t y = k / 8, x = k % 8;
    uint32_t v = 0;
    for (uint32_t plane = 0; plane < bits; ++plane)
      v |= uint32_t(bytes[16 * (plane / 2) + 2 * y + plane % 2] >> (7 - x) & 1) << plane;
    index[k] = uint8_t(v);
  }
}
