// A machine's tile format, described by a few numbers and two encoders, so that one converter
// core serves tiles packed a pixel after another (GBA) and tiles in bit planes (Game Boy, SNES).
#pragma once
#include <stdint.h>

#include <vector>

// How a tile's 64 pixel indices are laid out in memory.
enum TileEncoding {
  kTilePacked, // pixel after pixel, the left one in the low bits (4bpp: two a byte)
  kTilePlanar  // bit planes in pairs, for each row the low plane's byte then the high one's
};

struct TileMachine {
  uint32_t bitsPerPixel;   // 2, 4 or 8
  uint32_t paletteColours; // colours a palette holds: 4, 16 or 256
  uint32_t palettes;       // palettes a map or sprite may name
  bool clearIndexZero;     // index 0 of every palette is transparent (or the backdrop)
  TileEncoding encoding;
  // The map entry of a stored tile number, its mirrors (bit 0 left-right, bit 1 upside down)
  // and palette; machines with an attribute map give the map byte low, the attribute above.
  uint16_t (*mapEntry)(uint32_t number, uint32_t flip, uint32_t palette);

  uint32_t TileBytes() const { return 8 * bitsPerPixel; }
  // The colours of the picture a palette holds.
  uint32_t Usable() const { return paletteColours - (clearIndexZero ? 1 : 0); }
};

// Appends the 64 indices of one tile (rows from the top) as the machine stores them.
void EncodeTile(const TileMachine &machine, const uint8_t index[64], std::vector<uint8_t> &data);

// Reads one stored tile back into 64 indices: the preview draws from what was written.
void DecodeTile(const TileMachine &machine, const uint8_t *bytes, uint8_t index[64]);
