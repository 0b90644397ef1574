// The preview's model of the Game Boy's screen: the written tiles, map, attributes and palette
// (or shade register) read back as the machine reads them. DMG shades show as the greys
// emulators show, 0xFF, 0xAD, 0x52, 0x00; GBC colours widened from 5 bits as (c << 3) | (c >> 2).
#include <algorithm>

#include "gameboy.h"
#include "tiles_canvas.h"

namespace {

// What index i of palette p shows.
struct Looks {
  const TileOutput &out;
  bool colour, sprite;

  uint32_t Of(uint32_t p, uint32_t i) const {
    if (sprite && i == 0)
      return 0;
    if (!colour) {
      const uint32_t grey = kShadeGrey[out.shadeValue >> (2 * i) & 3];
      return 0xFF000000u | grey << 16 | grey << 8 | grey;
    }
    const size_t at = 4 * size_t(p) + i;
    return ShownColour(at < out.palette.size() ? out.palette[at] : 0);
  }
};

// Draws stored tile `stored` in palette (of those written) with the attribute's mirrors, its
// top-left at (x0, y0).
void DrawTile(const Canvas &c, const Looks &looks, uint32_t stored, uint32_t palette,
              uint32_t attribute, uint32_t x0, uint32_t y0) {
  const TileMachine &machine = looks.colour ? kGbcMachine : kDmgMachine;
  uint8_t index[64] = {};
  const size_t at = size_t(stored) * machine.TileBytes();
  if (at + machine.TileBytes() <= looks.out.data.size())
    DecodeTile(machine, &looks.out.data[at], index);
  const uint32_t flipX = attribute & 0x20 ? 7 : 0, flipY = attribute & 0x40 ? 7 : 0;
  for (uint32_t y = 0; y < 8 && y0 + y < c.height; ++y) {
    uint32_t *row = c.Row(y0 + y);
    for (uint32_t x = 0; x < 8 && x0 + x < c.width; ++x)
      row[x0 + x] = looks.Of(palette, index[8 * (y ^ flipY) + (x ^ flipX)]);
  }
}

void RenderBackground(const TileOutput &out, const Looks &looks, const Canvas &c) {
  for (uint32_t ty = 0; ty < out.mapHeight; ++ty)
    for (uint32_t tx = 0; tx < out.mapWidth; ++tx) {
      const size_t n = size_t(ty) * out.mapWidth + tx;
      const uint32_t attribute = out.hasAttributes ? out.attributes[n] : 0;
      const uint32_t number = out.map[n] | (attribute >> 3 & 1) << 8;
      // The tiles and palettes were loaded from tile-base and bank-base on: a number below
      // names none written.
      const uint32_t palette = ((attribute & 7) - out.bankBase) & 0xFF;
      DrawTile(c, looks, number - out.tileBase, palette, attribute, 8 * tx, 8 * ty);
    }
}

void RenderSprites(const TileOutput &out, const Looks &looks, const Canvas &c) {
  const uint32_t tall = out.frameHeight / 8, across = c.width / 8;
  for (uint32_t f = 0; f < out.frames; ++f) {
    const uint32_t palette = out.hasAttributes ? out.attributes[f] & 7 : 0;
    for (uint32_t t = 0; t < tall; ++t)
      DrawTile(c, looks, f * tall + t, palette, 0, f % across * 8,
               f / across * out.frameHeight + 8 * t);
  }
}

} // namespace

void RenderGameboy(const TileOutput &out, bool colour, uint32_t width, uint32_t height,
                   uint32_t *argb) {
  const Canvas c = {argb, width, height};
  std::fill(argb, argb + size_t(width) * height, 0u);
  const Looks looks = {out, colour, !out.hasMap};
  if (out.hasMap)
    RenderBackground(out, looks, c);
  else
    RenderSprites(out, looks, c);
}
