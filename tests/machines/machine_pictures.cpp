// The reference encoders: plain loops written from the formats' descriptions, one bit at a time,
// so that they can be read against them.
#include "machine_pictures.h"

// The cell is found from x / 8 and y / 8, and a flip mirrors only the position inside that 8x8
// tile: with hflip, x = 10 reads column 7 - 2 = 5 of its tile.
int TiledPicture::IndexAt(int x, int y) const {
  const Cell &cell = At(x / 8, y / 8);
  const int column = cell.hflip ? 7 - x % 8 : x % 8;
  const int row = cell.vflip ? 7 - y % 8 : y % 8;
  return tiles[size_t(cell.tile)][size_t(row * 8 + column)];
}

// Each pixel makes one draw, and is 0 when that draw is divisible by clearEvery; otherwise a
// second draw gives 1 to 2^bits - 1, e.g. 1 + r % 3 for bits = 2.
std::vector<TilePixels> RandomTiles(std::mt19937 *random, int count, int bits, int clearEvery) {
  std::vector<TilePixels> tiles(static_cast<size_t>(count));
  for (TilePixels &tile : tiles)
    for (uint8_t &pixel : tile)
      pixel = (*random)() % clearEvery == 0 ? 0 : uint8_t(1 + (*random)() % ((1u << bits) - 1));
  return tiles;
}

std::vector<uint16_t> RandomColours(std::mt19937 *random, int count) {
  std::vector<uint16_t> colours(static_cast<size_t>(count));
  // The mask keeps the low 15 bits, so every channel is 0 to 31.
  for (uint16_t &c : colours)
    c = uint16_t((*random)() & 0x7FFF);
  return colours;
}

uint32_t Shown(uint16_t bgr555) {
  // Widening copies a channel's top bits into its low bits, so 31 becomes 255 and 16 becomes 128 |
  // 4 = 132; the low five bits (red) land in the top byte.
  auto widen = [](uint32_t c) { return c << 3 | c >> 2; };
  return widen(bgr555 & 31) << 16 | widen(bgr555 >> 5 & 31) << 8 | widen(bgr555 >> 10 & 31);
}

// One bit plane of one row: the leftmost pixel in bit 7.
uint8_t PlaneRow(const TilePixels &tile, int row, int plane) {
  uint8_t bits = 0;
  // Pixel x goes to bit 7 - x.
  for (int x = 0; x < 8; ++x)
    bits |= uint8_t((tile[size_t(row * 8 + x)] >> plane & 1) << (7 - x));
  return bits;
}

// Each pair of planes takes 8 rows of two bytes, pair after pair, so a 4bpp tile is 32 bytes:
// planes 0/1, then planes 2/3.
std::vector<uint8_t> EncodeSnesTiles(const std::vector<TilePixels> &tiles, int bits) {
  std::vector<uint8_t> out;
  for (const TilePixels &tile : tiles)
    for (int pair = 0; pair < bits / 2; ++pair)
      for (int row = 0; row < 8; ++row) {
        out.push_back(PlaneRow(tile, row, 2 * pair));
        out.push_back(PlaneRow(tile, row, 2 * pair + 1));
      }
  return out;
}

// Tile number in bits 0-9, palette in bits 10-12, then priority, hflip and vflip in bits 13, 14
// and 15.
uint16_t SnesEntry(const Cell &cell) {
  return uint16_t(cell.tile | cell.palette << 10 | (cell.priority ? 1 : 0) << 13 |
                  (cell.hflip ? 1 : 0) << 14 | (cell.vflip ? 1 : 0) << 15);
}

std::vector<uint8_t> EncodeSnesMap(const TiledPicture &picture) {
  std::vector<uint16_t> entries;
  // Entries go screen by screen, each a full 32x32 block: for a 64x32 map, columns 0-31 come
  // before columns 32-63.
  for (int screenRow = 0; screenRow < picture.heightTiles / 32; ++screenRow)
    for (int screenColumn = 0; screenColumn < picture.widthTiles / 32; ++screenColumn)
      for (int row = 0; row < 32; ++row)
        for (int column = 0; column < 32; ++column)
          entries.push_back(
              SnesEntry(picture.At(screenColumn * 32 + column, screenRow * 32 + row)));
  return EncodeWords(entries);
}

// Each word is stored low byte first.
std::vector<uint8_t> EncodeWords(const std::vector<uint16_t> &words) {
  std::vector<uint8_t> out;
  for (uint16_t w : words) {
    out.push_back(uint8_t(w & 0xFF));
    out.push_back(uint8_t(w >> 8));
  }
  return out;
}

// Each map byte is the low byte of the cell's tile, and the tiles are concatenated a byte a pixel
// before InterleaveMode7 merges the two.
std::vector<uint8_t> EncodeMode7(const TiledPicture &picture) {
  std::vector<uint8_t> map, tiles;
  for (const Cell &cell : picture.cells)
    map.push_back(uint8_t(cell.tile));
  for (const TilePixels &tile : picture.tiles)
    tiles.insert(tiles.end(), tile.begin(), tile.end());
  return InterleaveMode7(map, tiles);
}

// Each tile takes 16 bytes, the two planes' bytes for each row.
std::vector<uint8_t> EncodeGameBoyTiles(const std::vector<TilePixels> &tiles) {
  std::vector<uint8_t> out;
  for (const TilePixels &tile : tiles)
    for (int row = 0; row < 8; ++row) {
      out.push_back(PlaneRow(tile, row, 0));
      out.push_back(PlaneRow(tile, row, 1));
    }
  return out;
}

// The bank bit, tile >> 8, goes into the attribute bytes instead.
std::vector<uint8_t> EncodeGameBoyMap(const TiledPicture &picture) {
  std::vector<uint8_t> out;
  for (const Cell &cell : picture.cells)
    out.push_back(uint8_t(cell.tile));
  return out;
}

std::vector<uint8_t> EncodeGameBoyAttributes(const TiledPicture &picture) {
  std::vector<uint8_t> out;
  // The palette fills bits 0-2 and tile >> 8 sets the bank bit 3, so tile 300 sets bit 3.
  for (const Cell &cell : picture.cells)
    out.push_back(uint8_t(cell.palette | (cell.tile >> 8) << 3 | (cell.hflip ? 1 : 0) << 5 |
                          (cell.vflip ? 1 : 0) << 6 | (cell.priority ? 1 : 0) << 7));
  return out;
}
