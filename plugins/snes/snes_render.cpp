// The preview's model of the SNES screen: the written tiles, map and palettes read back as the
// machine reads them. Index 0 of any background palette shows the backdrop (colour 0 of the first
// palette): such pixels carry the backdrop's colour with alpha 0; a sprite's index 0 shows what
// lies behind it (0, alpha 0 here). Colours widen as (c << 3) | (c >> 2).
#include <algorithm>

#include "snes.h"
#include "tiles_canvas.h"

namespace {

// Where the entry of map position (tx, ty) lies in the written map.
size_t EntryIndex(const TileOutput &out, uint32_t tx, uint32_t ty) {
  if (out.layout != kMapScreenBlock)
    return size_t(ty) * out.mapWidth + tx;
  const size_t screensWide = out.mapWidth / 32;
  return ((ty / 32) * screensWide + tx / 32) * 1024 + (ty % 32) * 32 + tx % 32;
}

struct Looks {
  const TileOutput &out;
  const TileMachine &machine;

  uint32_t Of(uint32_t palette, uint32_t index) const {
    const uint32_t backdrop = out.palette.empty() ? 0 : out.palette[0];
    if (index == 0)
      return ShownColour(backdrop) & 0xFFFFFFu;
    const size_t at = size_t(palette) * machine.paletteColours + index;
    return ShownColour(at < out.palette.size() ? out.palette[at] : 0);
  }
};

// Draws the tile of map entry `entry` with its top-left at (x0, y0).
void DrawEntry(const Canvas &c, const Looks &looks, uint32_t entry, uint32_t x0, uint32_t y0) {
  const TileMachine &m = looks.machine;
  uint8_t index[64] = {};
  // The tiles and palettes were loaded from tile-base and bank-base on: a number below names
  // none written (it wraps past the end and shows nothing).
  const uint32_t number = entry & 0x3FF;
  const size_t at = size_t(number - looks.out.tileBase) * m.TileBytes();
  if (number >= looks.out.tileBase && at + m.TileBytes() <= looks.out.data.size())
    DecodeTile(m, &looks.out.data[at], index);
  const uint32_t palette = ((entry >> 10 & 7) - looks.out.bankBase) & 0xFF;
  const uint32_t flipX = entry & 0x4000 ? 7 : 0, flipY = entry & 0x8000 ? 7 : 0;
  for (uint32_t y = 0; y < 8 && y0 + y < c.height; ++y) {
    uint32_t *row = c.Row(y0 + y);
    for (uint32_t x = 0; x < 8 && x0 + x < c.width; ++x)
      row[x0 + x] = looks.Of(palette, index[8 * (y ^ flipY) + (x ^ flipX)]);
  }
}

} // namespace

void RenderSnes(const TileOutput &out, const TileMachine &machine, uint32_t width, uint32_t height,
                uint32_t *argb) {
  const Canvas c = {argb, width, height};
  std::fill(argb, argb + size_t(width) * height, 0u);
  const Looks looks = {out, machine};
  const uint32_t wide = std::min(out.mapWidth, (width + 7) / 8);
  const uint32_t high = std::min(out.mapHeight, (height + 7) / 8);
  for (uint32_t ty = 0; ty < high; ++ty)
    for (uint32_t tx = 0; tx < wide; ++tx)
      DrawEntry(c, looks, out.map[EntryIndex(out, tx, ty)], 8 * tx, 8 * ty);
}

namespace {

// The name table tile of row `down` and column `across` of an object whose first tile is name:
// the column wraps within its row of 16, the row within the name's table of 256.
uint32_t ObjectTile(uint32_t name, uint32_t across, uint32_t down) {
  const uint32_t low = name & 0xFF;
  return (name & 0x100) | ((low + 16 * down) & 0xF0) | ((low + across) & 0x0F);
}

} // namespace

void RenderSnesSprites(const TileOutput &out, uint32_t width, uint32_t height, uint32_t *argb) {
  const Canvas c = {argb, width, height};
  std::fill(argb, argb + size_t(width) * height, 0u);
  const TileMachine &m = SnesMachine(kSnesSprite);
  const uint32_t across = out.frameWidth ? width / out.frameWidth : 0;
  for (uint32_t f = 0; f < out.frames && across; ++f) {
    const uint32_t word = out.attributes[2 * f] | uint32_t(out.attributes[2 * f + 1]) << 8;
    const uint32_t name = word & 0x1FF, palette = word >> 9 & 7;
    const uint32_t left = f % across * out.frameWidth, top = f / across * out.frameHeight;
    for (uint32_t ty = 0; ty < out.frameHeight / 8; ++ty)
      for (uint32_t tx = 0; tx < out.frameWidth / 8; ++tx) {
        uint8_t index[64] = {};
        const size_t at = size_t(ObjectTile(name, tx, ty)) * m.TileBytes();
        if (at + m.TileBytes() <= out.data.size())
          DecodeTile(m, &out.data[at], index);
        for (uint32_t k = 0; k < 64; ++k) {
          const size_t colour = 16 * size_t(palette) + index[k];
          if (index[k] && colour < out.palette.size())
            c.Row(top + 8 * ty + k / 8)[left + 8 * tx + k % 8] = ShownColour(out.palette[colour]);
        }
      }
  }
}
