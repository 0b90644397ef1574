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

// Frames of fw x fh in reading order, across x down of them: frame f draws colours 1..perGroup
// of group f % groups (the key where its value is 0), a pattern of its own per frame.
inline Picture SpriteSheet(uint32_t across, uint32_t down, uint32_t fw, uint32_t fh,
                           uint32_t groups, uint32_t perGroup) {
  Picture p = Pattern(across * fw, down * fh, [&](uint32_t x, uint32_t y) {
    const uint32_t f = y / fh * across + x / fw, fx = x % fw, fy = y % fh;
    const uint32_t v = (fx * 5 + fy * 3 + f * 7 + fx * fy + (fx > fy)) % (perGroup + 1);
    return v == 0 ? kKey : GroupColour(f % groups, v);
  });
  p.SetKeyRgb(kKey);
  return p;
}

// A mode 7 picture: tile (tx, ty) draws pattern (tx + 3 * ty) % patterns in colours 1..colours
// of group 0 (the key where the pattern's value is 0); patterns below colours + 1 all differ.
inline Picture Mode7Picture(uint32_t w, uint32_t h, uint32_t patterns, uint32_t colours) {
  Picture p = Pattern(w, h, [&](uint32_t x, uint32_t y) {
    const uint32_t t = (x / 8 + 3 * (y / 8)) % patterns, k = 8 * (y % 8) + x % 8;
    const uint32_t v = (t * 37 + k * 11 + (t * k) % 7) % (colours + 1);
    return v == 0 ? kKey : GroupColour(0, v);
  });
  p.SetKeyRgb(kKey);
  return p;
}

// Source as the machine should show a background: keyed pixels the backdrop (the key) with
// alpha 0.
inline std::vector<uint32_t> Expected(const Picture &p) {
  std::vector<uint32_t> s;
  for (uint32_t y = 0; y < p.height; ++y)
    for (uint32_t x = 0; x < p.width; ++x)
      s.push_back(p.IsKey(x, y) ? Shown5(kKey) : 0xFF000000u | Shown5(p.Rgb(x, y)));
  return s;
}
