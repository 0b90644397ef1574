// The preview's model of the GBA's display: colour RAM and video memory loaded with exactly the
// bytes a conversion writes, then read back the way the hardware reads text and affine
// backgrounds, 1D-mapped sprites and the mode 4 bitmap. Drawing from the written data (not from
// the picture) is what makes the preview show a wrong map entry or palette as the machine would.
#include "tiles_render.h"

#include <string.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <memory>
#include <new>

#include "tiles_canvas.h"

namespace {

// Two pixels side by side, the left one first in memory.
struct Pair {
  uint32_t left, right;
};

// What a tile's pixel indices show once the written palette is loaded at bank firstBank into a
// palette RAM (background or object) whose other entries stay 0, black, as after the machine's
// reset: one colour an index, and at 4bpp one pair of colours a byte of each bank, as it is and
// mirrored (built when the bank is first drawn), so a row of eight pixels is four look-ups.
// Index 0 (of every bank at 4bpp) shows nothing.
struct Colours {
  uint32_t single[256];
  Pair pairs[2][16][256]; // [mirrored][bank][byte]
  bool built[16] = {};

  Colours(const std::vector<uint16_t> &palette, uint32_t firstBank, bool four) {
    std::fill(single, single + 256, ShownColour(0));
    for (size_t i = 0; i < palette.size() && 16 * firstBank + i < 256; ++i)
      single[16 * firstBank + i] = ShownColour(palette[i]);
    for (uint32_t i = 0; i < 256; i += four ? 16 : 256)
      single[i] = 0;
  }
  // The pairs of bank (0-15): byte b holds the left pixel in its low four bits, unless the
  // tile is mirrored.
  const Pair *PairsOf(uint32_t bank, bool mirrored) {
    if (!built[bank]) {
      const uint32_t *c = single + 16 * bank;
      for (uint32_t b = 0; b < 256; ++b) {
        pairs[0][bank][b] = {c[b & 15], c[b >> 4]};
        pairs[1][bank][b] = {c[b >> 4], c[b & 15]};
      }
      built[bank] = true;
    }
    return pairs[mirrored][bank];
  }
};

// One tile as the hardware fetches it: where its bytes are, its depth, the colours its pixels
// pick (a 4bpp tile's bank already applied) and its mirrors. The mirrors are kept as masks that
// turn a pixel's place into the one it is read from (x ^ 7, y ^ 7): tiles turn every which way
// in a map, and a branch on them in every row is mispredicted half the time.
struct TileFetch {
  const uint8_t *bytes; // null: no tile written there, drawn clear
  bool four;
  const uint32_t *colours; // by pixel index
  const Pair *pairs;       // 4bpp: by byte, already mirrored with the tile
  uint32_t flipX, flipY;   // 0, or 7 when mirrored that way
};

// A whole row of a 4bpp tile: four bytes (read backwards when mirrored), a pair of pixels each.
inline void WholeRow4(const uint8_t *bytes, const Pair *pairs, uint32_t flipX, uint32_t *row) {
  const uint32_t backwards = flipX >> 1; // 3 or 0
  for (uint32_t k = 0; k < 4; ++k)
    memcpy(row + 2 * k, &pairs[bytes[k ^ backwards]], sizeof(Pair));
}

inline void WholeRow8(const uint8_t *bytes, const uint32_t *colours, uint32_t flipX,
                      uint32_t *row) {
  for (uint32_t x = 0; x < 8; ++x)
    row[x] = colours[bytes[x ^ flipX]];
}

// The first w pixels of row y of a tile cut by the picture's edge.
void PartRow(const TileFetch &t, uint32_t y, uint32_t w, uint32_t *row) {
  uint8_t index[8];
  for (uint32_t k = 0; k < 8; ++k)
    index[k] = t.four ? (t.bytes[4 * y + k / 2] >> (k & 1 ? 4 : 0)) & 15 : t.bytes[8 * y + k];
  for (uint32_t x = 0; x < w; ++x)
    row[x] = t.colours[index[x ^ t.flipX]];
}

// Row y (0-7, before mirroring) of t: its first w pixels into row.
inline void DrawTileRow(const TileFetch &t, uint32_t y, uint32_t w, uint32_t *row) {
  const uint32_t from = y ^ t.flipY;
  if (!t.bytes)
    std::fill(row, row + w, 0u);
  else if (w < 8)
    PartRow(t, from, w, row);
  else if (t.four)
    WholeRow4(t.bytes + 4 * from, t.pairs, t.flipX, row);
  else
    WholeRow8(t.bytes + 8 * from, t.colours, t.flipX, row);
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
TileFetch FetchEntry(const TileOutput &out, const TileMemory &vram, Colours &colours,
                     uint32_t entry) {
  if (out.byteMap)
    return {vram.Tile(entry & 0xFF), false, colours.single, nullptr, 0, 0};
  const uint32_t flipX = entry & 0x400 ? 7 : 0, flipY = entry & 0x800 ? 7 : 0;
  if (!out.fourBpp)
    return {vram.Tile(entry & 0x3FF), false, colours.single, nullptr, flipX, flipY};
  const uint32_t bank = entry >> 12;
  return {vram.Tile(entry & 0x3FF),          true,  colours.single + 16 * bank,
          colours.PairsOf(bank, flipX != 0), flipX, flipY};
}

// 8bpp map entries (tile and mirror bits) drawn once each: their 64 pixels are kept, so that
// every further place an entry shows is eight row copies from memory the cache still holds. At
// 8 bits a row is eight look-ups; at 4bpp four look-ups of pixel pairs, which copying does not
// beat. The pixels are kept in blocks small enough for the C library to hand back the same
// memory call after call: one large block would be fresh pages every time.
struct DrawnEntries {
  static constexpr uint32_t kPerBlock = 64;                 // entries of 64 pixels: 16 KiB
  std::vector<int32_t> at = std::vector<int32_t>(4096, -1); // by entry: its number of drawn
  std::vector<std::unique_ptr<uint32_t[]>> blocks;
  int32_t drawn = 0;

  // The entry's 64 pixels, drawn from t when it is new.
  const uint32_t *Of(const TileFetch &t, uint32_t entry) {
    int32_t &n = at[entry & 0xFFF];
    if (n < 0) {
      n = drawn++;
      if (uint32_t(n) / kPerBlock == blocks.size())
        blocks.emplace_back(new uint32_t[kPerBlock * 64]);
      uint32_t *pixels = Pixels(n);
      for (uint32_t y = 0; y < 8; ++y)
        DrawTileRow(t, y, 8, pixels + 8 * y);
    }
    return Pixels(n);
  }
  uint32_t *Pixels(int32_t n) {
    return blocks[uint32_t(n) / kPerBlock].get() + 64 * (n % kPerBlock);
  }
};

// Eight pixels into the block. Streamed past the cache where the vector unit allows: the block
// is written once and read by the host later, so fetching its lines first only costs time.
inline void PutEight(uint32_t *to, const uint32_t *from) {
#if defined(__SSE2__)
  if ((reinterpret_cast<uintptr_t>(to) & 15) == 0) {
    const __m128i *src = reinterpret_cast<const __m128i *>(from);
    _mm_stream_si128(reinterpret_cast<__m128i *>(to), _mm_loadu_si128(src));
    _mm_stream_si128(reinterpret_cast<__m128i *>(to) + 1, _mm_loadu_si128(src + 1));
    return;
  }
#endif
  memcpy(to, from, 8 * sizeof(uint32_t));
}

// Both drawers go a band of tiles at a time: the band's tiles are fetched once, then each of its
// picture rows is written from left to right, so the block fills in the order of its memory.

void RenderBackground(const TileOutput &out, const Canvas &c) {
  Colours colours(out.palette, out.fourBpp ? out.bankBase : 0, out.fourBpp);
  const TileMemory vram = {out.data, out.fourBpp ? 32u : 64u, out.tileBase};
  const uint32_t tilesWide = (c.width + 7) / 8;
  std::vector<TileFetch> band(tilesWide);
  std::vector<const uint32_t *> copyFrom(tilesWide); // 8bpp: the entry's drawn pixels
  DrawnEntries entries;
  for (uint32_t ty = 0; 8 * ty < c.height; ++ty) {
    for (uint32_t tx = 0; tx < tilesWide; ++tx) {
      const size_t at = EntryIndex(out, tx, ty);
      band[tx] = {nullptr, false, colours.single, nullptr, 0, 0}; // outside the map
      copyFrom[tx] = nullptr;
      if (tx < out.mapWidth && ty < out.mapHeight && at < out.map.size()) {
        band[tx] = FetchEntry(out, vram, colours, out.map[at]);
        if (!out.fourBpp && band[tx].bytes && 8 * tx + 8 <= c.width)
          copyFrom[tx] = entries.Of(band[tx], out.map[at]);
      }
    }
    for (uint32_t y = 0; y < 8 && 8 * ty + y < c.height; ++y) {
      uint32_t *row = c.Row(8 * ty + y);
      for (uint32_t tx = 0; tx < tilesWide; ++tx) {
        if (copyFrom[tx])
          PutEight(row + 8 * tx, copyFrom[tx] + 8 * y);
        else
          DrawTileRow(band[tx], y, std::min(8u, c.width - 8 * tx), row + 8 * tx);
      }
    }
  }
#if defined(__SSE2__)
  _mm_sfence(); // the streamed pixels are in the block before the host reads it
#endif
}

// How sprites lie in the picture: frames of frameWidth x frameHeight in reading order, as many
// to a row as the picture's width holds, each frame's tiles in 1D mapping from its first one.
struct FrameGrid {
  const TileOutput &out;
  uint32_t tilesWide, tilesHigh, perRow;

  // The tiles of frame row r, tile row ty: perRow * tilesWide of them, left to right.
  void Band(uint32_t r, uint32_t ty, const TileMemory &vram, Colours &colours,
            std::vector<TileFetch> &band) const {
    for (uint32_t fc = 0; fc < perRow; ++fc)
      for (uint32_t tx = 0; tx < tilesWide; ++tx) {
        const uint32_t f = r * perRow + fc, n = (f * tilesHigh + ty) * tilesWide + tx;
        const uint32_t bank = out.fourBpp && f < out.frameBank.size() ? out.frameBank[f] & 15 : 0;
        TileFetch &t = band[size_t(fc) * tilesWide + tx];
        t = {nullptr, out.fourBpp, colours.single + 16 * bank, nullptr, 0, 0};
        if (f < out.frames)
          t.bytes = vram.Tile(n), t.pairs = out.fourBpp ? colours.PairsOf(bank, false) : nullptr;
      }
  }
};

void RenderSprites(const TileOutput &out, const Canvas &c) {
  const uint32_t fw = out.frameWidth, fh = out.frameHeight;
  if (!fw || !fh) {
    std::fill(c.argb, c.argb + size_t(c.width) * c.height, 0u);
    return;
  }
  Colours colours(out.palette, 0, out.fourBpp);
  const TileMemory vram = {out.data, out.fourBpp ? 32u : 64u, 0};
  const FrameGrid grid = {out, (fw + 7) / 8, (fh + 7) / 8, std::max(1u, c.width / fw)};
  const uint32_t covered = std::min(c.width, grid.perRow * fw);
  std::vector<TileFetch> band(size_t(grid.perRow) * grid.tilesWide);
  for (uint32_t y = 0; y < c.height; ++y) {
    const uint32_t inFrame = y % fh;
    if (y == 0 || inFrame % 8 == 0)
      grid.Band(y / fh, inFrame / 8, vram, colours, band);
    uint32_t *row = c.Row(y);
    for (uint32_t fc = 0; fc < grid.perRow; ++fc)
      for (uint32_t tx = 0; tx < grid.tilesWide && fc * fw + 8 * tx < covered; ++tx) {
        const uint32_t x = fc * fw + 8 * tx, w = std::min({8u, fw - 8 * tx, covered - x});
        DrawTileRow(band[size_t(fc) * grid.tilesWide + tx], inFrame % 8, w, row + x);
      }
    std::fill(row + covered, row + c.width, 0u);
  }
}

// Mode 4: one palette index a pixel, index 0 clear.
void RenderBitmap(const TileOutput &out, const Canvas &c) {
  const Colours colours(out.palette, 0, false);
  for (uint32_t y = 0; y < c.height; ++y) {
    uint32_t *row = c.Row(y);
    const size_t start = size_t(y) * c.width;
    const size_t written = out.data.size() > start ? out.data.size() - start : 0;
    const uint32_t have = uint32_t(std::min<size_t>(c.width, written));
    const uint8_t *index = out.data.data() + std::min(start, out.data.size());
    for (uint32_t x = 0; x < have; ++x)
      row[x] = colours.single[index[x]];
    std::fill(row + have, row + c.width, 0u);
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
