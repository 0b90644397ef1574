// The SNES as a test oracle: shows given tiles, map, palettes and sprites on the emulated machine
// (bsnes-mercury, accuracy profile, through the libretro frontend) and returns its screen.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "libretro_frontend.h"

enum class SnesBackground {
  kNone,
  kBg2bpp, // mode 1, BG3: 8 palettes of 4 colours at colour 0
  kBg4bpp, // mode 1, BG1: 8 palettes of 16 colours at colour 0
  kBg8bpp, // mode 3, BG1: 256 colours
  kMode7,  // mode 7: 128x128 map of 8bpp tiles, no rotation, wrapping
};

// A sprite as OAM holds it; always in front of the background (priority 3).
struct SnesSprite {
  int x = 0, y = 0; // screen position of the top-left pixel (x -256..255)
  int tile = 0;     // 0-255 in the sprite tiles, 16 to a row (a large sprite takes 2x2 of them)
  int palette = 0;  // 0-7: colours 128 + 16 * palette
  bool hflip = false, vflip = false, large = false;
};

struct SnesScene {
  SnesBackground background = SnesBackground::kBg4bpp;
  std::vector<uint8_t> tiles;        // planar tiles of the background, tile 0 first
  std::vector<uint8_t> map;          // 16-bit entries, little-endian, 32x32 screens stored in turn
  int mapWidth = 32, mapHeight = 32; // in tiles: 32 or 64 each
  std::vector<uint8_t> mode7;        // 32 KiB, map byte and tile pixel byte alternating
  std::vector<uint8_t> palette; // BGR555 words, little-endian, from colour 0 (0 is the backdrop)
  std::vector<uint8_t> spriteTiles;   // 4bpp planar, at most 256 tiles
  std::vector<uint8_t> spritePalette; // BGR555 words from colour 128
  std::vector<SnesSprite> sprites;    // at most 128
  int largeSpriteSize = 16;           // 16 (8x8 and 16x16) or 32 (8x8 and 32x32)
  // When 0-7: OBSEL's size pair itself, over largeSpriteSize (2: 8x8 and 64x64, 6: 16x32 and
  // 32x64, ...).
  int objectSizes = -1;
  int scrollX = 0, scrollY = 0; // background pixel shown at the screen's top-left corner
};

// Mode 7's video memory from the two halves a converter may write separately: the 128x128 map
// and the 8bpp tiles (64 bytes each, at most 256).
std::vector<uint8_t> InterleaveMode7(const std::vector<uint8_t> &map,
                                     const std::vector<uint8_t> &tiles);

// Assembles a viewer ROM for the scene in `workDir` (created if missing) and returns the screen,
// 256x224. The error text names what failed (a missing tool or core, data too large, ...).
RgbFrame SnesScreen(const SnesScene &scene, const std::string &workDir);
