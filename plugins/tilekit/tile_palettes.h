// Machines whose tiles (or sprite frames) each name one of a few small palettes (SNES 2bpp and
// 4bpp, Game Boy Color): the palette of each tile kept from the picture's own blocks of indices
// (banks=keep) or taken from a palette file (palette=FILE).
#pragma once
#include <string>
#include <vector>

#include "tilekit_internal.h"
#include "tiles_distinct.h"

// The palettes as the machine has them.
struct PaletteShape {
  uint32_t colours;  // entries a palette: 4 or 16
  uint32_t first;    // the first entry showing a picture colour: 1 where index 0 is transparent
  uint32_t palettes; // the most a map entry or attribute names
  uint32_t base;     // bank-base: palettes before it are someone else's
  const char *unit;  // what a group is: "tiles" or "frames"
};

// Groups of keys, each a tile or a frame, with where each first shows and how often (refusals
// count and name them).
struct KeyGroups {
  std::vector<const uint16_t *> keys;
  uint32_t keysEach = 64;
  std::vector<TilePlace> first;
  std::vector<uint64_t> uses;
  uint64_t total = 0; // tiles or frames of the picture
};

// Each group's palette and indices, and the palette words written (whole palettes).
struct GroupPalettes {
  std::vector<uint8_t> paletteOf;
  std::vector<uint8_t> indices; // keysEach per group
  std::vector<uint16_t> palette;
  uint32_t palettes = 0;
};

// A background's distinct tiles as groups: their keys, where each first shows and how often.
KeyGroups TileGroups(const DistinctTiles &distinct, const TileCensus &census, uint64_t positions);

// A sprite sheet's frames as groups: keysEach keys a frame, laid end to end in keys; first holds
// each frame's top-left tile. Every frame is used once.
KeyGroups FrameGroups(const std::vector<uint16_t> &keys, uint32_t keysEach,
                      const std::vector<TilePlace> &first);

// KeptPalettes, or GivenPalettes when given is not null.
std::string ChoosePalettes(const KeyGroups &groups, const PaletteShape &shape,
                           const GivenPalette *given, const ConvertRequest &request,
                           GroupPalettes *out);

// The refusal of banks=keep for a picture without a colour map, palettes of colours entries.
std::string KeepNeedsAColourMap(uint32_t colours);

// banks=keep: keys are the picture's indices (kClear transparent); every group's indices lie in
// one block of shape.colours, its palette, and are written as index mod shape.colours. The
// palette is the picture's colour map in whole palettes. Empty, or the refusal.
std::string KeptPalettes(const KeyGroups &groups, const PaletteShape &shape,
                         const ConvertRequest &request, GroupPalettes *out);

// palette=FILE: keys are colour words; each group takes the first palette of given holding all
// its colours. Empty, or the refusal.
std::string GivenPalettes(const KeyGroups &groups, const PaletteShape &shape,
                          const GivenPalette &given, GroupPalettes *out);
