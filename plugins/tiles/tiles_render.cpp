// The preview's model of the GBA's display: colour RAM and video memory loaded with exactly the
// bytes a conversion writes, then read back the way the hardware reads text and affine
// backgrounds, 1D-mapped sprites and the mode 4 bitmap. Drawing from the written data (not from
// the picture) is what makes the preview show a wrong map entry or palette as the machine would.
#include "tiles_render.h"

#include <algorithm>
#include <new>

namespace {

inline uint32_t Widened(uint32_t c) {
  return (c << 3) | (c >> 2);
}

// A 15-bit colour as the machine shows it, opaque.
inline uint32_t Shown(uint32_t word) {
  return 0xFF000000u | Widened(word & 31) << 16 | Widened(word >> 5 & 31) << 8 |
         Widened(word >> 10 & 31);
}

// One palette RAM (background or object) after loading the written palette at bank firstBank:
// entries never written stay 0, black, as after the machine's reset.
struct ColourRam {
  uint32_t shown[256];

  ColourRam(const std::vector<uint16_t> &palette, uint32_t firstBank) {
    std::fill(shown, shown + 256, Shown(0));
    for (size_t i = 0; i < palette.size() && 16 * firstBank + i < 256; ++i)
      shown[16 * firstBank + i] = Shown(palette[i]);
  }
};

// The preview block, addressed from the top row as the machine's screen is.
struct Canvas {
  uint32_t *argb;
  uint32_t width, height;
  uint32_t *Row(uint32_t y) const { return argb + size_t(height - 1 - y) * width; }
};

// One tile as the hardware fetches it: where its bytes are, its depth, the colours its pixels
// pick (a 4bpp tile's bank already applied) and its mirrors.
struct TileFetch {
  const uint8_t *bytes; // null: no tile written there, drawn clear
  bool four;
  const uint32_t *colours;
  bool flipX, flipY;
};

// The pixel indices of row y of a tile.
inline void TileRow(const TileFetch &t, uint32_t y, uint8_t index[8]) {
  if (!t.four) {
    std::copy(t.bytes + 8 * y, t.bytes + 8 * y + 8, index);
    return;
  }
  for (uint32_t k = 0; k < 4; ++k) {
    const uint8_t b = t.bytes[4 * y + k];
    index[2 * k] = b & 15, index[2 * k + 1] = uint8_t(b >> 4);
  }
}

// Draws t with its top-left pixel at (x0, y0), w x h of its pixels (clipped by the caller).
void DrawTile(const TileFetch &t, uint32_t x0, uint32_t y0, uint32_t w, uint32_t h,
              const Canvas &c) {
  for (uint32_t y = 0; y < h; ++y) {
    uint32_t *row = c.Row(y0 + y) + x0;
    if (!t.bytes) {
      std::fill(row, row + w, 0u);
      continue;
    }
    uint8_t index[8];
    TileRow(t, t.flipY ? 7 - y : y, index);
    for (uint32_t x = 0; x < w; ++x) {
      const uint8_t i = index[t.flipX ? 7 - x : x];
      row[x] = i ? t.colours[i] : 0u;
    }
  }
}

// Tile data loaded into video memory from tile number base: the bytes of tile number n, or
// null when the conversion wrote none there.
struct TileMemory {
  const std::vector<uint8_t> &data;
  uint32_t tileBytes, base;

  const uint8_t *Tile(uint32_t n) const {
    if (n < base || (size_t(n - base) + 1) * tileBytes > data.size())
      return nullptr;
    return data.data() + size_t(n - base) * tileBytes;
  }
};

// Where the entry of map position (tx, ty) lies in the written map.
size_t EntryIndex(const TileOutput &out, uint32_t tx, uint32_t ty) {
  if (out.layout != kMapScreenBlock)
    return size_t(ty) * out.mapWidth + tx;
  const size_t blocksWide = (out.mapWidth + 31) / 32;
  return ((ty / 32) * blocksWide + tx / 32) * 1024 + (ty % 32) * 32 + tx % 32;
}

// The tile a map entry shows: text entries hold the tile number (bits 0-9), the mirrors (10, 11)
// and, at 4bpp, the bank (12-15); affine entries are a tile number alone.
TileFetch FetchEntry(const TileOutput &out, const TileMemory &vram, const ColourRam &ram,
                     uint32_t entry) {
  if (out.byteMap)
    return {vram.Tile(entry & 0xFF), false, ram.shown, false, false};
  const uint32_t bank = out.fourBpp ? entry >> 12 : 0;
  return {vram.Tile(entry & 0x3FF), out.fourBpp, ram.shown + 16 * bank, (entry & 0x400) != 0,
          (entry & 0x800) != 0};
}

void RenderBackground(const TileOutput &out, const Canvas &c) {
  const ColourRam ram(out.palette, out.fourBpp ? out.bankBase : 0);
  const TileMemory vram = {out.data, out.fourBpp ? 32u : 64u, out.tileBase};
  for (uint32_t ty = 0; 8 * ty < c.height; ++ty)
    for (uint32_t tx = 0; 8 * tx < c.width; ++tx) {
      const size_t at = EntryIndex(out, tx, ty);
      TileFetch t = {nullptr, false, ram.shown, false, false}; // outside the map: nothing
      if (tx < out.mapWidth && ty < out.mapHeight && at < out.map.size())
        t = FetchEntry(out, vram, ram, out.map[at]);
      DrawTile(t, 8 * tx, 8 * ty, std::min(8u, c.width - 8 * tx), std::min(8u, c.height - 8 * ty),
               c);
    }
}

// Sprites: frame f is one object at its place in the picture (frames in reading order, as many
// to a row as fit the picture's width), its tiles in 1D mapping from the frame's first tile.
void RenderSprites(const TileOutput &out, const Canvas &c) {
  std::fill(c.argb, c.argb + size_t(c.width) * c.height, 0u);
  if (!out.frameWidth || !out.frameHeight)
    return;
  const ColourRam ram(out.palette, 0);
  const uint32_t tileBytes = out.fourBpp ? 32 : 64;
  const uint32_t tilesWide = (out.frameWidth + 7) / 8, tilesHigh = (out.frameHeight + 7) / 8;
  const uint32_t perRow = std::max(1u, c.width / out.frameWidth);
  const TileMemory vram = {out.data, tileBytes, 0};
  for (uint32_t f = 0; f < out.frames; ++f) {
    const uint32_t x0 = f % perRow * out.frameWidth, y0 = f / perRow * out.frameHeight;
    const uint32_t bank = out.fourBpp && f < out.frameBank.size() ? out.frameBank[f] & 15 : 0;
    for (uint32_t ty = 0; ty < tilesHigh; ++ty)
      for (uint32_t tx = 0; tx < tilesWide; ++tx) {
        const uint32_t x = x0 + 8 * tx, y = y0 + 8 * ty;
        if (x >= c.width || y >= c.height)
          continue;
        const uint32_t w = std::min({8u, out.frameWidth - 8 * tx, c.width - x});
        const uint32_t h = std::min({8u, out.frameHeight - 8 * ty, c.height - y});
        const uint32_t n = (f * tilesHigh + ty) * tilesWide + tx;
        const TileFetch t = {vram.Tile(n), out.fourBpp, ram.shown + 16 * bank, false, false};
        DrawTile(t, x, y, w, h, c);
      }
  }
}

// Mode 4: one palette index a pixel, index 0 clear.
void RenderBitmap(const TileOutput &out, const Canvas &c) {
  const ColourRam ram(out.palette, 0);
  for (uint32_t y = 0; y < c.height; ++y) {
    uint32_t *row = c.Row(y);
    const size_t start = size_t(y) * c.width;
    for (uint32_t x = 0; x < c.width; ++x) {
      const uint8_t i = start + x < out.data.size() ? out.data[start + x] : 0;
      row[x] = i ? ram.shown[i] : 0u;
    }
  }
}

} // namespace

void RenderTiles(const TileOutput &out, uint32_t width, uint32_t height, uint32_t *argb) {
  const Canvas c = {argb, width, height};
  if (out.bitmap)
    RenderBitmap(out, c);
  else if (out.hasMap)
    RenderBackground(out, c);
  else
    RenderSprites(out, c);
}

const char *PreviewTiles(TileKind kind, const ConvertRequest2 *request, const TileOptions &options,
                         uint32_t *argb) {
  try {
    TileOutput out;
    const char *text = MakeTiles(kind, request, options, &out);
    if (!IsRefusal(text) && argb)
      RenderTiles(out, request->base->width, request->base->height, argb);
    return text;
  } catch (const std::bad_alloc &) {
    return " error: out of memory ";
  }
}
