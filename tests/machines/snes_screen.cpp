// The SNES harness: lays the scene out in video memory, colour memory and the sprite table, writes
// them with the PPU register values as files, assembles and links the viewer (rom/snes_viewer.s)
// around them with ca65/ld65 and runs the ROM in bsnes-mercury.
#include "snes_screen.h"

#include "machine_tools.h"

namespace {

// Video memory layout (byte addresses): background tiles or mode 7 from 0, sprite tiles from
// 0xC000 (name base word 0x6000), the background map from 0xE000 (word 0x7000).
const size_t kSpriteTiles = 0xC000, kMap = 0xE000, kVramSize = 0x10000;
// Uploading 64 KiB takes part of the second frame; the screen is whole well before the sixth.
const int kFrames = 6;

struct Layout {
  std::vector<uint8_t> vram = std::vector<uint8_t>(kVramSize, 0);
  std::vector<uint8_t> cgram = std::vector<uint8_t>(512, 0);
  std::vector<uint8_t> oam = std::vector<uint8_t>(544, 0);
  std::vector<uint8_t> registers; // (low byte of $21xx, value) pairs
};

// Copies `bytes` to `offset` of `memory` if they fit below `limit`; else says what overflowed.
std::string Place(const std::vector<uint8_t> &bytes, size_t offset, size_t limit, const char *what,
                  std::vector<uint8_t> *memory) {
  if (offset + bytes.size() > limit)
    return std::string(what) + ": " + std::to_string(bytes.size()) + " bytes do not fit";
  std::copy(bytes.begin(), bytes.end(), memory->begin() + long(offset));
  return "";
}

std::string PlaceBackground(const SnesScene &scene, Layout *layout) {
  const size_t tilesEnd = scene.sprites.empty() ? kMap : kSpriteTiles;
  if (scene.background == SnesBackground::kMode7) {
    if (scene.mode7.size() != 0x8000)
      return "mode 7 data must be 32768 bytes";
    return Place(scene.mode7, 0, tilesEnd, "mode 7 data", &layout->vram);
  }
  if (scene.background == SnesBackground::kNone)
    return "";
  const bool sizes = (scene.mapWidth == 32 || scene.mapWidth == 64) &&
                     (scene.mapHeight == 32 || scene.mapHeight == 64);
  if (!sizes || scene.map.size() != size_t(scene.mapWidth) * scene.mapHeight * 2)
    return "the map must hold 32 or 64 by 32 or 64 entries of 2 bytes";
  const std::string error = Place(scene.tiles, 0, tilesEnd, "background tiles", &layout->vram);
  return error.empty() ? Place(scene.map, kMap, kVramSize, "map", &layout->vram) : error;
}

void PutSprite(const SnesSprite &s, int index, std::vector<uint8_t> *oam) {
  uint8_t *entry = &(*oam)[size_t(index) * 4];
  entry[0] = uint8_t(s.x);
  entry[1] = uint8_t(s.y);
  entry[2] = uint8_t(s.tile);
  entry[3] = uint8_t((s.vflip ? 0x80 : 0) | (s.hflip ? 0x40 : 0) | 0x30 | (s.palette & 7) << 1);
  const int high = ((s.x >> 8) & 1) | (s.large ? 2 : 0);
  (*oam)[512 + index / 4] |= uint8_t(high << (index % 4 * 2));
}

std::string PlaceSprites(const SnesScene &scene, Layout *layout) {
  if (scene.sprites.size() > 128)
    return "more than 128 sprites";
  for (size_t i = 0; i < 128; ++i) {
    SnesSprite hidden; // at x = -256, below the screen
    hidden.x = -256;
    hidden.y = 224;
    PutSprite(i < scene.sprites.size() ? scene.sprites[i] : hidden, int(i), &layout->oam);
  }
  std::string error = Place(scene.spriteTiles, kSpriteTiles, kMap, "sprite tiles", &layout->vram);
  if (error.empty())
    error = Place(scene.palette, 0, 512, "palette", &layout->cgram);
  if (error.empty())
    error = Place(scene.spritePalette, 256, 512, "sprite palette", &layout->cgram);
  return error;
}

void Set(int reg, int value, Layout *layout) {
  layout->registers.push_back(uint8_t(reg));
  layout->registers.push_back(uint8_t(value));
}

// Scroll and mode 7 registers take their low byte, then their high byte.
void SetTwice(int reg, int value, Layout *layout) {
  Set(reg, value & 0xFF, layout);
  Set(reg, value >> 8 & 0xFF, layout);
}

int Mode(SnesBackground background) {
  switch (background) {
  case SnesBackground::kBg8bpp: return 3;
  case SnesBackground::kMode7: return 7;
  default: return 1;
  }
}

void SetRegisters(const SnesScene &scene, Layout *layout) {
  const int mapSize = (scene.mapWidth == 64 ? 1 : 0) | (scene.mapHeight == 64 ? 2 : 0);
  const int mapBase = int(kMap / 2 >> 10) << 2 | mapSize;
  const bool onBg3 = scene.background == SnesBackground::kBg2bpp;
  const int sizes = scene.objectSizes >= 0        ? scene.objectSizes & 7
                    : scene.largeSpriteSize == 32 ? 1
                                                  : 0;
  Set(0x01, sizes << 5 | int(kSpriteTiles / 2 >> 13), layout);
  Set(0x05, Mode(scene.background), layout);
  Set(0x06, 0, layout); // no mosaic
  Set(0x07, onBg3 ? 0 : mapBase, layout);
  Set(0x09, onBg3 ? mapBase : 0, layout);
  for (int reg : {0x08, 0x0A, 0x0B, 0x0C, 0x1A, 0x23, 0x24, 0x25, 0x26, 0x27,
                  0x28, 0x29, 0x2A, 0x2B, 0x2D, 0x2E, 0x2F, 0x30, 0x31, 0x33})
    Set(reg, 0, layout);   // windows, sub screen, colour maths, interlace: all off
  Set(0x32, 0xE0, layout); // fixed colour black
  // The first line shown is background line 1: one line less of vertical scroll shows line 0.
  const int first = onBg3 ? 0x11 : 0x0D;
  SetTwice(first, scene.scrollX & 0x1FFF, layout);
  SetTwice(first + 1, (scene.scrollY - 1) & 0x1FFF, layout);
  for (int reg : {0x1B, 0x1C, 0x1D, 0x1E, 0x1F, 0x20}) // mode 7: identity, centre at 0
    SetTwice(reg, reg == 0x1B || reg == 0x1E ? 0x100 : 0, layout);
  const int layer = scene.background == SnesBackground::kNone ? 0 : onBg3 ? 4 : 1;
  Set(0x2C, layer | (scene.sprites.empty() ? 0 : 0x10), layout);
}

// LoROM: the header sits at $7FC0 of the file; its checksum covers the whole ROM.
void SetChecksum(std::vector<uint8_t> *rom) {
  unsigned sum = 0;
  for (uint8_t b : *rom)
    sum += b;
  sum &= 0xFFFF;
  (*rom)[0x7FDC] = uint8_t(~sum), (*rom)[0x7FDD] = uint8_t(~sum >> 8);
  (*rom)[0x7FDE] = uint8_t(sum), (*rom)[0x7FDF] = uint8_t(sum >> 8);
}

std::string BuildRom(const Layout &layout, const std::string &dir) {
  if (!WriteBytes(dir + "/vram.bin", layout.vram) ||
      !WriteBytes(dir + "/cgram.bin", layout.cgram) || !WriteBytes(dir + "/oam.bin", layout.oam) ||
      !WriteBytes(dir + "/registers.bin", layout.registers))
    return "cannot write the data files in " + dir;
  std::string error = RunTool(
      dir, "'" VX_CA65 "' --bin-include-dir . -o viewer.o '" VX_MACHINES_ROM_DIR "/snes_viewer.s'",
      "ca65.txt");
  if (error.empty())
    error = RunTool(dir, "'" VX_LD65 "' -C '" VX_MACHINES_ROM_DIR "/snes.ld' -o scene.sfc viewer.o",
                    "ld65.txt");
  if (!error.empty())
    return error;
  std::vector<uint8_t> rom = ReadBytes(dir + "/scene.sfc");
  if (rom.size() != 0x20000)
    return "the linked ROM is not 128 KiB";
  SetChecksum(&rom);
  return WriteBytes(dir + "/scene.sfc", rom) ? "" : "cannot write the ROM";
}

// The accuracy profile doubles every pixel across: one of each pair is the machine's pixel.
RgbFrame UndoubledScreen(const RgbFrame &wide) {
  if (!wide.error.empty() || wide.width == 256)
    return wide;
  RgbFrame screen;
  if (wide.width != 512 || wide.height != 224) {
    screen.error =
        "unexpected picture size " + std::to_string(wide.width) + "x" + std::to_string(wide.height);
    return screen;
  }
  screen.width = 256;
  screen.height = 224;
  for (int y = 0; y < 224; ++y)
    for (int x = 0; x < 256; ++x) {
      if (wide.At(2 * x, y) != wide.At(2 * x + 1, y) && screen.error.empty())
        screen.error = "a pixel pair differs at " + std::to_string(x) + "," + std::to_string(y);
      const uint8_t *p = &wide.rgb[(size_t(y) * 512 + 2 * x) * 3];
      screen.rgb.insert(screen.rgb.end(), p, p + 3);
    }
  return screen;
}

} // namespace

std::vector<uint8_t> InterleaveMode7(const std::vector<uint8_t> &map,
                                     const std::vector<uint8_t> &tiles) {
  std::vector<uint8_t> vram(0x8000, 0);
  for (size_t i = 0; i < 0x4000; ++i) {
    vram[2 * i] = i < map.size() ? map[i] : 0;
    vram[2 * i + 1] = i < tiles.size() ? tiles[i] : 0;
  }
  return vram;
}

RgbFrame SnesScreen(const SnesScene &scene, const std::string &workDir) {
  if (!MakeFolder(workDir))
    return RgbFrame::Failure("cannot create " + workDir);
  Layout layout;
  std::string error = PlaceBackground(scene, &layout);
  if (error.empty())
    error = PlaceSprites(scene, &layout);
  if (!error.empty())
    return RgbFrame::Failure(error);
  SetRegisters(scene, &layout);
  error = BuildRom(layout, workDir);
  if (!error.empty())
    return RgbFrame::Failure(error);
  return UndoubledScreen(RunLibretroCore(VX_SNES_CORE, {}, workDir + "/scene.sfc", kFrames));
}
