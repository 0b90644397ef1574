// Test pictures for the machine harnesses, kept as what they mean (tile pixels as colour indices,
// map cells, palettes), with a reference encoder to each machine's formats and the screen each
// machine must show for them.
#pragma once
#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "gameboy_screen.h"
#include "snes_screen.h"

using TilePixels = std::array<uint8_t, 64>; // colour indices, row by row

struct Cell {
  int tile = 0, palette = 0; // Game Boy Color: tiles 256-511 are those of the second bank
  bool hflip = false, vflip = false, priority = false;
};

// A background in tiles: the map is cells row by row, widthTiles across.
struct TiledPicture {
  std::vector<TilePixels> tiles;
  int widthTiles = 0, heightTiles = 0;
  std::vector<Cell> cells;
  const Cell &At(int column, int row) const { return cells[size_t(row) * widthTiles + column]; }
  // The colour index at (x, y) of the whole background, flips applied.
  int IndexAt(int x, int y) const;
};

// Random tiles of `count`, indices below 2^bits, index 0 about one pixel in `clearEvery`.
std::vector<TilePixels> RandomTiles(std::mt19937 *random, int count, int bits, int clearEvery);
// Random 15-bit colours.
std::vector<uint16_t> RandomColours(std::mt19937 *random, int count);
// A 15-bit colour as the emulated screens show it: each channel widened by bit replication.
uint32_t Shown(uint16_t bgr555);

// SNES: planar tiles (planes 2k and 2k+1 interleaved row by row, 16 bytes a pair), map entries
// of 16 bits in 32x32 screens, palettes as little-endian words.
std::vector<uint8_t> EncodeSnesTiles(const std::vector<TilePixels> &tiles, int bits);
std::vector<uint8_t> EncodeSnesMap(const TiledPicture &picture);
std::vector<uint8_t> EncodeWords(const std::vector<uint16_t> &words);
// Mode 7: the 128x128 map bytes and the tiles a byte a pixel, interleaved as video memory holds
// them (InterleaveMode7).
std::vector<uint8_t> EncodeMode7(const TiledPicture &picture);

// Game Boy: 2bpp tiles (low plane byte, then high plane byte, per row), map of tile numbers
// (their low byte), attribute bytes (palette 0-2, bank 3, hflip 5, vflip 6, priority 7).
std::vector<uint8_t> EncodeGameBoyTiles(const std::vector<TilePixels> &tiles);
std::vector<uint8_t> EncodeGameBoyMap(const TiledPicture &picture);
std::vector<uint8_t> EncodeGameBoyAttributes(const TiledPicture &picture);
