// Test pictures of the SNES module's tests: tiles in colour groups, each base tile followed by
// its mirrors, keyed pixels transparent; and the source colours as the machine shows them.
#pragma once
#include "tiles_picture.h"

const uint32_t kKey = 0xFF00FF; // the key colour of the 24-bit cases: word 0x7C1F

// The source colour as the machine shows it: each channel cut to 5 bits and widened again.
inline uint32_t Shown5(uint32_t rgb) {
  const auto widen = [](uint32_t c) { return c << 3 | c >> 2; };
  return widen(rgb >> 19 & 31) << 16 | widen(rgb >> 11 & 31) << 8 | widen(rgb >> 3 & 31);
}

// A 24-bit picture from a pattern function.
template <typename F> inline Picture Pattern(uint32_t w, uint32_t h, F colourAt) {
  Picture p(w, h, 24);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      p.SetRgb(x, y, colourAt(x, y));
  return p;
}

// Colour c (1 up) of colour group g, exact in 5 bits a channel and never the key.
inline uint32_t GroupColour(uint32_t g, uint32_t c) {
  const uint32_t w = g * 256 + c;
  return (w & 31) << 19 | (w >> 5 & 31) << 11 | (w >> 10 & 31) << 3;
}

// Tiles in groups of four: a base tile as it is, mirrored left-right, upside down and both.
// Base tile b uses group b % groups, colours 1..perGroup, and the key where its value is 0.
inline Picture MirroredTiles(uint32_t tilesWide, uint32_t tilesHigh, uint32_t groups,
                             uint32_t perGroup) {
  Picture p = Pattern(8 * tilesWide, 8 * tilesHigh, [&](uint32_t x, uint32_t y) {
    const uint32_t t = (y / 8) * tilesWide + x / 8, b = t / 4, m = t % 4;
    const uint32_t tx = m & 1 ? 7 - x % 8 : x % 8, ty = m & 2 ? 7 - y % 8 : y % 8;
    const uint32_t v = (tx * 7 + ty * 13 + b * 5 + tx * ty * 3 + (tx > ty)) % (perGroup + 1);
    return v == 0 ? kKey : GroupColour(b % groups, v);
  });
  p.SetKeyRgb(kKey);
  return p;
}
