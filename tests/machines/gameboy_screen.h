// The Game Boy and Game Boy Color as a test oracle: shows given tiles, maps, palettes and sprites
// on the emulated machine (mGBA's Game Boy core) and returns its screen.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "libretro_frontend.h" // RgbFrame

struct GameBoySprite {
  int x = 0, y = 0; // screen position of the top-left pixel
  int tile = 0;     // 0-255 of the bank (8x16: the even tile above the odd one)
  int palette = 0;  // Game Boy: 0 = OBP0, 1 = OBP1; Game Boy Color: 0-7
  int bank = 0;     // Game Boy Color: 0 or 1
  bool hflip = false, vflip = false;
  bool behind = false; // background colours 1-3 in front of the sprite
};

struct GameBoyScene {
  bool color = false;              // Game Boy Color (the ROM says so in its header)
  std::vector<uint8_t> tiles;      // 2bpp tiles from tile 0; tiles 256-511 in the second bank
  std::vector<uint8_t> map;        // tile numbers, 32 to a row, at most 32 rows
  std::vector<uint8_t> attributes; // Game Boy Color: one byte per map entry
  uint8_t bgp = 0xE4, obp0 = 0xE4, obp1 = 0xE4;    // Game Boy: shade registers
  std::vector<uint8_t> bgPalettes, spritePalettes; // Game Boy Color: BGR555 words, 4 a palette
  std::vector<GameBoySprite> sprites;              // at most 40, at most 10 on a line
  bool tallSprites = false;                        // 8x16 sprites
  int scrollX = 0, scrollY = 0; // map pixel shown at the screen's top-left corner
};

// The emulators that can show a Game Boy scene. mGBA widens every 5-bit channel by bit
// replication (c << 3 | c >> 2) and shows the Game Boy's shades as the greys 31, 21, 10 and 0.
// gambatte (through the libretro frontend, its colour correction off) delivers RGB565: red and
// blue as mGBA, green g as g << 3 | g >> 3; its Game Boy shades are its own.
enum class GameBoyCore { kMgba, kGambatte };

// Compiles a viewer ROM for the scene in `workDir` (created if missing) with sdcc and returns
// the screen, 160x144. The error text names what failed.
RgbFrame GameBoyScreen(const GameBoyScene &scene, const std::string &workDir,
                       GameBoyCore core = GameBoyCore::kMgba);
