// Counting a picture's distinct colours in one pass over its rows: a mark per index for paletted
// pictures, a bit per possible colour (2^24 bits, 2 MiB) for 24-bit ones.
#include "colour_count.h"

#include <algorithm>
#include <vector>

namespace {

// Marks each index that a pixel of the paletted image holds (packed from the top bit).
void MarkUsedIndices(const ImageBuffer &image, bool used[256]) {
  const uint32_t bits = image.bitsPerPixel, perByte = 8 / bits, mask = (1u << bits) - 1;
  for (uint32_t row = 0; row < image.height; ++row) {
    const uint8_t *p = image.RowFromTop(row);
    if (bits == 8) {
      for (uint32_t x = 0; x < image.width; ++x)
        used[p[x]] = true;
      continue;
    }
    for (uint32_t x = 0; x < image.width; ++x)
      used[(p[x / perByte] >> (8 - bits * (x % perByte + 1))) & mask] = true;
  }
}

uint32_t CountPaletted(const ImageBuffer &image) {
  bool used[256] = {};
  MarkUsedIndices(image, used);
  std::vector<uint32_t> colours;
  for (uint32_t i = 0; i < 256; ++i) {
    if (!used[i])
      continue;
    uint32_t colour = 0; // black past the map
    if (i < image.colorCount) {
      const uint8_t *c = image.colorMap + 3 * size_t(i); // blue, green, red
      colour = uint32_t(c[2]) << 16 | c[1] << 8 | c[0];
    }
    colours.push_back(colour);
  }
  std::sort(colours.begin(), colours.end());
  return uint32_t(std::unique(colours.begin(), colours.end()) - colours.begin());
}

uint32_t CountTrueColour(const ImageBuffer &image) {
  std::vector<uint64_t> seen(size_t(1) << 18); // one bit per 24-bit colour
  uint32_t count = 0;
  for (uint32_t row = 0; row < image.height; ++row) {
    const uint8_t *p = image.RowFromTop(row);
    for (uint32_t x = 0; x < image.width; ++x, p += 3) {
      const uint32_t colour = uint32_t(p[2]) << 16 | p[1] << 8 | p[0];
      uint64_t &word = seen[colour >> 6];
      const uint64_t bit = uint64_t(1) << (colour & 63);
      count += (word & bit) == 0;
      word |= bit;
    }
  }
  return count;
}

} // namespace

uint32_t CountDistinctColours(const ImageBuffer &image) {
  if (image.width == 0 || image.height == 0)
    return 0;
  return image.bitsPerPixel == 24 ? CountTrueColour(image) : CountPaletted(image);
}
