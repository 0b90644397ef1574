// Reading the host's picture as tiles of keys: either palette indices of the picture's own colour
// map (index 0 transparent) or 15-bit colour words with a separate transparent value.
#pragma once
#include "tiles.h"

// The key of a transparent pixel when keys are colour words: bit 15 is never set in a colour.
const uint16_t kClear = 0x8000;

struct TileSource {
  const ConvertRequest *request = nullptr;
  // True: keys are indices into ownPalette (the picture's colour map with the key colour's entry
  // swapped to 0). False: keys are colour words, kClear for transparent pixels.
  bool ownMap = false;
  uint16_t clear = kClear;          // the key of padding and transparent pixels
  uint16_t lut[256] = {};           // paletted input: picture index -> key
  uint32_t key24 = 0xFFFFFFFFu;     // 24-bit input: the key colour (blue | green << 8 | red << 16)
  uint16_t clearColour = 0;         // the word written at index 0: the key colour, or 0x0000
  std::vector<uint16_t> ownPalette; // ownMap: the reordered colour map, 256 entries
};

// Prepares source for request; the picture's own colour map is kept when every pixel's index,
// after the key swap, is below limit (16 or 256). False for a picture type this module cannot read.
bool OpenSource(TileSource *source, const ConvertRequest *request, uint32_t limit);

// The 64 keys of the 8x8 tile whose top-left pixel is (x0, y0), counted from the top row;
// pixels at or right of clipX, or at or below clipY, are padding (transparent).
void FetchTile(const TileSource &source, uint32_t x0, uint32_t y0, uint32_t clipX, uint32_t clipY,
               uint16_t out[64]);

// The keys of row y (from the top), pixels [0, width), into out.
void FetchRow(const TileSource &source, uint32_t y, uint16_t *out);
