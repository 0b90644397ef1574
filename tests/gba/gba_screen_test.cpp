// Proof on the target: fixture pictures converted by velbrix-cli (with the converter's options),
// their output files linked into a small GBA viewer ROM (rom/), run in mGBA's core, and the
// emulated screen compared pixel for pixel with the source reduced to five bits a channel and with
// the converter's own preview (velbrix-cli preview: transparent pixels show the backdrop).
// Backgrounds larger than the screen are run once per scroll position until every pixel has been
// on screen; a case with a palette swap runs once more with two banks exchanged by the viewer.
// VX_GBA_PICTURES=<dir> also writes each case as a side-by-side PNG (source | screen).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "cli_runner.h"
#include "gba_emulator.h"
#include "gba_pictures.h"
#include "rom/payload.h"

namespace {

// Teal (4, 20, 18): no opaque fixture pixel reduces to it (checked), so a pixel wrongly shown
// as transparent cannot pass.
const uint16_t kBackdrop = 0x4A84;
const int kMaxFrames = 600, kSettleFrames = 2;

// What to look for in a converter's description (as 'velbrix-cli plugins' lists it).
struct Converter {
  const char *first, *second;
};

// The files of a binary conversion, read back for the checks the screen alone cannot make.
struct Written {
  std::vector<uint8_t> data, map;
  size_t tileBytes;
};

struct ScreenCase {
  const char *name;
  Converter converter;
  unsigned show; // VX_SHOW_*
  Picture (*make)();
  int frameWidth, frameHeight, frames; // sprites: how the module cuts the picture
  bool cSource; // the module writes C source, compiled into the ROM, instead of binary files
  const char *options = ""; // NAME=VALUE words for --option, separated by blanks
  unsigned swapBanks = 0;   // a run with these two palette banks exchanged (a | b << 8), or 0
  // What the written map must show beyond the screen (backgrounds, binary output), or null.
  void (*checkFiles)(const Written &files, const Picture &picture) = nullptr;
  // The module reduces the picture's colours: the screen must equal the preview, keep the
  // picture's transparency and come close to it, but cannot show its own colours.
  bool reduced = false;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const ScreenCase &c, std::ostream *os) {
  *os << c.name;
}

Picture RingTiles24() { // 28 colours: several banks
  return RingTilesPicture(false, 4);
}
Picture RingTiles8() { // a 64-entry colour map
  return RingTilesPicture(true, 4);
}
Picture RingTiles16() { // a 16-entry colour map: one bank, the picture's own
  return RingTilesPicture(true, 2);
}
Picture WideRingTiles24() { // 64x32 tiles: a 512x256 background in two screen blocks
  return RingTilesPicture(false, 4, 512, 256);
}
Picture RotationRingTiles8() { // fewer than 256 distinct tiles once no mirror is merged
  return RingTilesPicture(true, 4, 200, 120);
}

void CheckRingMap(const Written &files, const Picture &picture);
void CheckKeptBanks(const Written &files, const Picture &picture);
void CheckBases(const Written &files, const Picture &picture);
void CheckAffineMap(const Written &files, const Picture &picture);

// clang-format off
const ScreenCase kCases[] = {
    {"background_4bpp", {"background", "4bpp"}, VX_SHOW_BG_4BPP, RingTiles24, 0, 0, 0, false,
     "", 0, CheckRingMap},
    {"background_8bpp", {"background", "8bpp"}, VX_SHOW_BG_8BPP, RingTiles8, 0, 0, 0, false,
     "", 0, CheckRingMap},
    {"background_4bpp_16_colours", {"background", "4bpp"}, VX_SHOW_BG_4BPP, RingTiles16,
     0, 0, 0, false, "", 0, CheckRingMap},
    {"sprite_strip_4bpp", {"sprite", "4bpp"}, VX_SHOW_SPRITES_4BPP, SpriteStripPicture,
     32, 32, 4, false},
    {"sprite_strip_8bpp", {"sprite", "8bpp"}, VX_SHOW_SPRITES_8BPP, SpriteStripPicture,
     32, 32, 4, false},
    {"sprite_8bpp", {"sprite", "8bpp"}, VX_SHOW_SPRITES_8BPP, WideSpritePicture, 64, 32, 1, false},
    {"sprite_tall_4bpp", {"sprite", "4bpp"}, VX_SHOW_SPRITES_4BPP, TallSpritePicture,
     16, 32, 1, false},
    {"bitmap_mode4", {"mode 4", "bitmap"}, VX_SHOW_MODE4, GradientBitmapPicture, 0, 0, 0, false},
    {"raw16_mode3", {"16 bpp raw", "binary"}, VX_SHOW_MODE3, DirectColourPicture, 0, 0, 0, false},
    // The same pictures through the C output: its arrays and size macros, built for the target.
    {"background_4bpp_c", {"background", "4bpp"}, VX_SHOW_BG_4BPP, RingTiles24, 0, 0, 0, true},
    {"background_8bpp_c", {"background", "8bpp"}, VX_SHOW_BG_8BPP, RingTiles8, 0, 0, 0, true},
    {"sprite_strip_4bpp_c", {"sprite", "4bpp"}, VX_SHOW_SPRITES_4BPP, SpriteStripPicture,
     32, 32, 4, true},
    {"bitmap_mode4_c", {"mode 4", "bitmap"}, VX_SHOW_MODE4, GradientBitmapPicture, 0, 0, 0, true},
    // The options: the artist's own banks kept (the same patterns in four banks stored once, and
    // banks 1 and 2 exchanged as a game's palette swap would), a 512x256 background in screen
    // blocks, a rotation background, a sheet cut into frames, tiles and banks after others.
    {"background_4bpp_kept_banks", {"background", "4bpp"}, VX_SHOW_BG_4BPP, KeptBanksPicture,
     0, 0, 0, false, "banks=keep", 1 | 2 << 8, CheckKeptBanks},
    {"background_4bpp_screenblock", {"background", "4bpp"}, VX_SHOW_BG_4BPP, WideRingTiles24,
     0, 0, 0, false, "map=screenblock"},
    {"background_8bpp_affine", {"background", "8bpp"}, VX_SHOW_BG_AFFINE, RotationRingTiles8,
     0, 0, 0, false, "map=affine", 0, CheckAffineMap},
    {"sprite_frames_4bpp", {"sprite", "4bpp"}, VX_SHOW_SPRITES_4BPP, FrameSheetPicture,
     32, 16, 8, false, "frame=32x16"},
    {"background_4bpp_bases", {"background", "4bpp"}, VX_SHOW_BG_4BPP, RingTiles24, 0, 0, 0,
     false, "tile-base=64 bank-base=4", 0, CheckBases},
    // Colour reduction: a photograph's stand-in into 16 banks of 15, and into 255 colours.
    {"background_4bpp_reduced_photo", {"background", "4bpp"}, VX_SHOW_BG_4BPP, PhotoPicture,
     0, 0, 0, false, "colours=reduce", 0, nullptr, true},
    {"background_8bpp_reduced_photo", {"background", "8bpp"}, VX_SHOW_BG_8BPP, PhotoPicture,
     0, 0, 0, false, "colours=reduce", 0, nullptr, true},
};
// clang-format on

bool IsBackground(unsigned show) {
  return show == VX_SHOW_BG_4BPP || show == VX_SHOW_BG_8BPP || show == VX_SHOW_BG_AFFINE;
}

// The case's options as separate words.
std::vector<std::string> OptionWords(const ScreenCase &c) {
  std::vector<std::string> words;
  std::istringstream in(c.options);
  for (std::string w; in >> w;)
    words.push_back(w);
  return words;
}

// The value the case gives option name, or the empty text.
std::string OptionValue(const ScreenCase &c, const std::string &name) {
  for (const std::string &w : OptionWords(c))
    if (w.compare(0, name.size() + 1, name + "=") == 0)
      return w.substr(name.size() + 1);
  return "";
}

// One run of the ROM: the background pixel at the screen's top left, and the swap.
struct View {
  int scrollX, scrollY;
  unsigned swapBanks;
};

// Starts of screen-sized windows, in steps of a screen, the last one flush with the far edge.
std::vector<int> Cover(int size, int screen) {
  std::vector<int> starts = {0};
  while (starts.back() + screen < size)
    starts.push_back(std::min(starts.back() + screen, size - screen));
  return starts;
}

std::vector<View> ViewsOf(const ScreenCase &c, const Picture &p) {
  std::vector<View> views;
  for (int y : Cover(p.height, GbaScreen::kHeight))
    for (int x : Cover(p.width, GbaScreen::kWidth))
      views.push_back({x, y, 0});
  if (c.swapBanks)
    views.push_back({0, 0, c.swapBanks});
  return views;
}

std::string ViewName(const ScreenCase &c, const View &v) {
  std::string name = c.name;
  if (v.scrollX || v.scrollY)
    name += "_at_" + std::to_string(v.scrollX) + "_" + std::to_string(v.scrollY);
  if (v.swapBanks)
    name += "_swapped";
  return name;
}

// The map's size in entries as the module writes it: the picture's tiles, padded to whole screen
// blocks, or to the smallest square rotation map that holds them.
std::pair<int, int> MapSize(const ScreenCase &c, const Picture &p) {
  const int columns = (p.width + 7) / 8, rows = (p.height + 7) / 8;
  const std::string map = OptionValue(c, "map");
  if (map == "screenblock")
    return {(columns + 31) / 32 * 32, (rows + 31) / 32 * 32};
  if (map == "affine") {
    int side = 16;
    while (side < columns || side < rows)
      side *= 2;
    return {side, side};
  }
  return {columns, rows};
}

// s with its ASCII letters in lower case, or in upper case.
std::string InCase(std::string s, bool upper) {
  for (char &ch : s)
    if (upper && ch >= 'a' && ch <= 'z')
      ch = char(ch - 'a' + 'A');
    else if (!upper && ch >= 'A' && ch <= 'Z')
      ch = char(ch - 'A' + 'a');
  return s;
}

// The number 'velbrix-cli plugins' gives the converter, or 0 when none matches.
int PluginNumber(const Converter &want) {
  const CliRun run = RunCliProgram({"plugins"}, "plugins");
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);) {
    const std::string l = InCase(line, false);
    if (l.find(want.first) != std::string::npos && l.find(want.second) != std::string::npos)
      return std::atoi(line.c_str());
  }
  return 0;
}

long FileSize(const std::string &path) {
  std::ifstream f(path, std::ios::binary | std::ios::ate);
  return f ? long(f.tellg()) : -1;
}

std::vector<uint8_t> ReadAll(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

// The descriptor's first nine words (rom/payload.h), shared by both payload forms; the map's
// size as the module writes it unless named.
std::string DescriptorHead(const ScreenCase &c, const Picture &p,
                           const std::string &mapColumns = "", const std::string &mapRows = "") {
  std::ostringstream s;
  s << c.show << ", " << kBackdrop << ", " << p.width << ", " << p.height << ", ";
  if (mapColumns.empty())
    s << MapSize(c, p).first << ", " << MapSize(c, p).second;
  else
    s << mapColumns << ", " << mapRows;
  s << ", " << c.frameWidth << ", " << c.frameHeight << ", " << c.frames;
  return s.str();
}

// The descriptor's last six words: layout, scroll, swap and where tiles and palette go.
std::string DescriptorTail(const ScreenCase &c, const View &v) {
  const std::string tileBase = OptionValue(c, "tile-base"), bankBase = OptionValue(c, "bank-base");
  std::ostringstream s;
  s << (OptionValue(c, "map") == "screenblock" ? VX_MAP_BLOCKS : VX_MAP_FLAT) << ", " << v.scrollX
    << ", " << v.scrollY << ", " << v.swapBanks << ", " << (tileBase.empty() ? "0" : tileBase)
    << ", " << (bankBase.empty() ? "0" : bankBase);
  return s.str();
}

// Binary output: the files as the module wrote them, .incbin'd into the ROM; an empty path
// gives a null pointer.
std::string BinaryPayload(const ScreenCase &c, const Picture &p, const View &v,
                          const std::string &palette, const std::string &data,
                          const std::string &map) {
  const std::pair<const char *, std::string> blobs[3] = {
      {"palette", palette}, {"data", data}, {"map", map}};
  std::ostringstream s;
  s << "    .section .rodata\n    .global vx_payload\n    .balign 4\nvx_payload:\n    .word "
    << DescriptorHead(c, p);
  for (const auto &b : blobs)
    if (b.second.empty())
      s << ", 0, 0";
    else
      s << ", " << b.first << ", " << b.first << "_end - " << b.first;
  s << ", " << DescriptorTail(c, v) << "\n";
  for (const auto &b : blobs)
    if (!b.second.empty())
      s << "    .balign 4\n"
        << b.first << ":\n    .incbin \"" << b.second << "\"\n"
        << b.first << "_end:\n";
  return s.str();
}

// C output: the descriptor names the arrays and the size macros of the module's header.
std::string CPayload(const ScreenCase &c, const Picture &p, const View &v, const std::string &id) {
  const std::string data = id + (c.show == VX_SHOW_MODE4 ? "_bitmap" : "_tiles");
  const std::string ID = InCase(id, true);
  const bool map = IsBackground(c.show);
  std::ostringstream s;
  s << "#include \"payload.h\"\n#include \"" << id << ".h\"\n"
    << "const struct VxPayload vx_payload = {"
    << (map ? DescriptorHead(c, p, ID + "_MAP_WIDTH", ID + "_MAP_HEIGHT") : DescriptorHead(c, p))
    << ", " << id << "_pal, " << ID << "_PAL_SIZE, " << data << ", " << InCase(data, true)
    << "_SIZE, ";
  if (map)
    s << id << "_map, " << ID << "_MAP_SIZE, ";
  else
    s << "0, 0, ";
  s << DescriptorTail(c, v) << "};\n";
  return s.str();
}

// Links the viewer with the payload (and the module's C file) into <name>.gba; an empty text on
// success, else what failed.
std::string BuildRom(const std::string &name, const std::string &payloadFile,
                     const std::string &moduleSource) {
  const std::string elf = name + ".elf", rom = name + ".gba";
  const std::string link = std::string("\"") + VX_ARM_GCC +
                           "\" -mcpu=arm7tdmi -marm -O2 -ffreestanding -Wall -Werror -nostdlib"
                           " -I \"" VX_GBA_ROM_DIR "\" -I . -T \"" VX_GBA_ROM_DIR "/gba.ld\" \"" +
                           VX_GBA_CRT0 + "\" \"" + VX_GBA_VIEWER + "\" " + payloadFile + " " +
                           moduleSource + " -lgcc -o " + elf + " >" + name + "_link.txt 2>&1";
  if (std::system(link.c_str()) != 0)
    return "link failed: " + link + "\n" + ReadCapturedText(name + "_link.txt");
  const std::string copy = std::string("\"") + VX_ARM_OBJCOPY + "\" -O binary " + elf + " " + rom;
  if (std::system(copy.c_str()) != 0)
    return "objcopy failed: " + copy;
  return "";
}

// A 15-bit colour as the emulator shows it: each channel widened to eight bits.
uint32_t Shown(uint16_t word) {
  const uint32_t r = word & 31, g = (word >> 5) & 31, b = (word >> 10) & 31;
  auto widen = [](uint32_t c) { return (c << 3) | (c >> 2); };
  return widen(r) | widen(g) << 8 | widen(b) << 16;
}

uint16_t Reduced(Rgb c) {
  return uint16_t((c.r >> 3) | (c.g >> 3) << 5 | (c.b >> 3) << 10);
}

// The word a transparent pixel shows: the backdrop, except in mode 3, where the raw converter's
// key word 0x0000 is drawn as it is (black).
uint16_t ClearWord(unsigned show) {
  return show == VX_SHOW_MODE3 ? 0x0000 : kBackdrop;
}

// The source colour of a pixel, through a palette whose banks a and b trade places.
Rgb SourceColour(const Picture &p, int x, int y, unsigned swapBanks) {
  if (!p.paletted || !swapBanks)
    return p.At(x, y);
  const unsigned a = swapBanks & 0xFF, b = swapBanks >> 8;
  const unsigned i = p.index[size_t(y) * p.width + x], bank = i / 16;
  return p.palette[(bank == a ? b : bank == b ? a : bank) * 16 + i % 16];
}

// The screen a view should show, each pixel of the picture given by pixelAt (its shown colour);
// outside the picture, the backdrop.
template <typename PixelAt>
std::vector<uint32_t> ScreenOf(const Picture &p, const View &v, PixelAt pixelAt) {
  std::vector<uint32_t> screen(GbaScreen::kWidth * GbaScreen::kHeight, Shown(kBackdrop));
  for (int y = 0; y < GbaScreen::kHeight && y + v.scrollY < p.height; ++y)
    for (int x = 0; x < GbaScreen::kWidth && x + v.scrollX < p.width; ++x)
      screen[size_t(y) * GbaScreen::kWidth + x] = pixelAt(x + v.scrollX, y + v.scrollY);
  return screen;
}

// The source picture reduced to 15 bits; transparent pixels show ClearWord.
std::vector<uint32_t> ExpectedScreen(const Picture &p, unsigned show, const View &v) {
  return ScreenOf(p, v, [&](int x, int y) {
    return Shown(p.Clear(x, y) ? ClearWord(show) : Reduced(SourceColour(p, x, y, v.swapBanks)));
  });
}

// The converter's preview (RGBA, top row first): alpha 0 shows ClearWord, the rest as it is.
std::vector<uint32_t> PreviewScreen(const Picture &p, const std::vector<uint8_t> &rgba,
                                    unsigned show, const View &v) {
  return ScreenOf(p, v, [&](int x, int y) {
    const uint8_t *px = &rgba[4 * (size_t(y) * p.width + x)];
    return px[3] == 0 ? Shown(ClearWord(show)) : uint32_t(px[0] | px[1] << 8 | px[2] << 16);
  });
}

std::string Hex(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "%06X", v);
  return text;
}

bool HoldsBackdrop(const Picture &p) {
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x)
      if (!p.Clear(x, y) && Reduced(p.At(x, y)) == kBackdrop)
        return true;
  return false;
}

// The text map's entries as written (two bytes each, low byte first).
std::vector<unsigned> MapEntries(const Written &files) {
  std::vector<unsigned> entries;
  for (size_t i = 0; i + 1 < files.map.size(); i += 2)
    entries.push_back(files.map[i] | files.map[i + 1] << 8);
  return entries;
}

// The ring fixtures are made so that the module must store mirrored tiles once and (4bpp from
// 24 bits) use several banks: the map shows that it did, so the screen proves those entries right.
void CheckRingMap(const Written &files, const Picture &picture) {
  const std::vector<unsigned> map = MapEntries(files);
  const bool severalBanks = files.tileBytes == 32 && !picture.paletted;
  unsigned flips = 0, banks = 0;
  for (unsigned entry : map) {
    flips |= 1u << ((entry >> 10) & 3);
    banks |= 1u << (entry >> 12);
  }
  EXPECT_EQ(flips, 0xFu) << "not every flip combination is used in the map";
  EXPECT_LT(files.data.size() / files.tileBytes, map.size())
      << "no tile was stored once for several places";
  if (severalBanks)
    EXPECT_GT(banks & (banks - 1), 0u) << "one bank only";
  else
    EXPECT_EQ(banks, 1u) << "map entries name a bank other than 0";
}

// Kept banks: every entry names the block its tile draws on, and the same index pattern drawn
// in different blocks is one tile named with several banks.
void CheckKeptBanks(const Written &files, const Picture &picture) {
  const std::vector<unsigned> map = MapEntries(files);
  const int columns = (picture.width + 7) / 8;
  ASSERT_EQ(map.size(), size_t(columns) * ((picture.height + 7) / 8));
  std::vector<unsigned> banksOfTile(files.data.size() / files.tileBytes, 0);
  size_t otherBank = 0;
  for (size_t n = 0; n < map.size(); ++n) {
    const int x = int(n % columns) * 8, y = int(n / columns) * 8;
    otherBank += map[n] >> 12 != unsigned(x / 16 + y / 16) % 4;
    if ((map[n] & 0x3FF) < banksOfTile.size())
      banksOfTile[map[n] & 0x3FF] |= 1u << (map[n] >> 12);
  }
  EXPECT_EQ(otherBank, 0u) << "map entries that name a bank other than their tile's block";
  size_t shared = 0;
  for (unsigned banks : banksOfTile)
    shared += (banks & (banks - 1)) != 0;
  EXPECT_GT(shared, 0u) << "no tile is shown in two banks";
}

// Tile and bank bases: every entry names a tile from 64 on and a bank from 4 on.
void CheckBases(const Written &files, const Picture &) {
  size_t below = 0;
  for (unsigned entry : MapEntries(files))
    below += (entry & 0x3FF) < 64 || entry >> 12 < 4;
  EXPECT_EQ(below, 0u) << "map entries below tile 64 or bank 4";
}

// A rotation map: one byte an entry naming a written tile, and tile 0 clear.
void CheckAffineMap(const Written &files, const Picture &) {
  const size_t tiles = files.data.size() / 64;
  size_t past = 0;
  for (uint8_t entry : files.map)
    past += entry >= tiles;
  EXPECT_EQ(past, 0u) << "map entries past the written tiles";
  for (size_t i = 0; i < 64 && i < files.data.size(); ++i)
    ASSERT_EQ(files.data[i], 0) << "tile 0 is not clear";
}

// Counts differing pixels and describes the first few.
size_t CompareScreens(const std::vector<uint32_t> &expected, const std::vector<uint32_t> &shown,
                      std::string *firstDifferences) {
  size_t count = 0;
  for (size_t i = 0; i < expected.size(); ++i) {
    const uint32_t got = shown[i] & 0xFFFFFF; // the core keeps flags in the top byte
    if (got == expected[i])
      continue;
    if (++count <= 8)
      *firstDifferences += " (" + std::to_string(i % GbaScreen::kWidth) + "," +
                           std::to_string(i / GbaScreen::kWidth) + "): want " + Hex(expected[i]) +
                           " got " + Hex(got) + ";";
  }
  return count;
}

// The README's picture: the source as velbrix read it, a gap, and the same area of the emulated
// screen (as much of the picture as the screen shows), both enlarged (the smaller, the more).
void WriteSideBySide(const std::string &path, const Picture &p,
                     const std::vector<uint32_t> &screen) {
  const int shownWidth = std::min(p.width, int(GbaScreen::kWidth));
  const int shownHeight = std::min(p.height, int(GbaScreen::kHeight));
  const int scale = shownWidth <= 32   ? 6
                    : shownWidth <= 64 ? 4
                                       : 2,
            gap = 8, w = (2 * shownWidth) * scale + gap, h = shownHeight * scale;
  std::vector<Rgb> out(size_t(w) * h, Rgb{255, 255, 255});
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < shownWidth * scale; ++x) {
      const int sx = x / scale, sy = y / scale;
      out[size_t(y) * w + x] = p.At(sx, sy);
      const uint32_t s = screen[size_t(sy) * GbaScreen::kWidth + sx];
      out[size_t(y) * w + x + shownWidth * scale + gap] =
          Rgb{uint8_t(s), uint8_t(s >> 8), uint8_t(s >> 16)};
    }
  ASSERT_TRUE(WritePng(path, w, h, out)) << path;
}

// The converter's text in velbrix-cli's line "IMAGE -> OUT: TEXT".
std::string ResultText(const std::string &line) {
  const size_t arrow = line.find(" -> "), colon = line.find(": ", arrow);
  return arrow == std::string::npos || colon == std::string::npos ? line : line.substr(colon + 2);
}

// Runs velbrix-cli `command` (convert or preview) with the case's converter, options and the
// picture's key on image, into out; gives the converter's text.
std::string RunConverter(const ScreenCase &c, const Picture &picture, const std::string &command,
                         const std::string &image, const std::string &out) {
  const int plugin = PluginNumber(c.converter);
  EXPECT_GT(plugin, 0) << "no converter '" << c.converter.first << "' beside velbrix-cli";
  std::vector<std::string> args = {command, "--plugin", std::to_string(plugin), image, "-o", out};
  if (picture.paletted && picture.keyIndex >= 0)
    args.insert(args.end(), {"--key-index", std::to_string(picture.keyIndex)});
  if (!picture.paletted && picture.hasKeyColour)
    args.insert(args.end(), {"--key", std::to_string(picture.keyColour.r) + "," +
                                          std::to_string(picture.keyColour.g) + "," +
                                          std::to_string(picture.keyColour.b)});
  for (const std::string &option : OptionWords(c))
    args.insert(args.end(), {"--option", option});
  const CliRun run = RunCliProgram(args, c.name + ("_" + command));
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  std::printf("  %s", run.out.c_str());
  return ResultText(run.out);
}

// The converted files of a case and the preview, as the views need them.
struct Converted {
  std::string palette, data, map, moduleSource;
  std::vector<uint8_t> preview; // RGBA, top row first
};

// Converts the picture and previews it; both must say the same.
void ConvertAndPreview(const ScreenCase &c, const Picture &picture, Converted *out) {
  const std::string name = c.name, image = name + ".bmp", png = name + "_preview.png";
  const std::string result = name + (c.cSource ? ".c" : ".bin");
  for (const char *part : {".pal.bin", ".map.bin", ".bin", ".c", ".h", "_preview.png"})
    std::remove((name + part).c_str());
  WriteBmp(picture, image);
  const std::string converted = RunConverter(c, picture, "convert", image, result);
  ASSERT_FALSE(testing::Test::HasFailure()) << "the conversion failed";
  EXPECT_EQ(RunConverter(c, picture, "preview", image, png), converted);
  int width = 0, height = 0;
  ASSERT_TRUE(ReadPngRgba(png, &width, &height, &out->preview)) << png;
  ASSERT_EQ(width, picture.width);
  ASSERT_EQ(height, picture.height);
  if (c.cSource) {
    out->moduleSource = result;
    return;
  }
  out->data = result;
  out->palette = c.show == VX_SHOW_MODE3 ? "" : name + ".pal.bin";
  out->map = IsBackground(c.show) ? name + ".map.bin" : "";
  for (const std::string &path : {out->palette, out->data, out->map})
    if (!path.empty()) {
      ASSERT_GT(FileSize(path), 0) << path << " missing or empty";
    }
  if (c.checkFiles)
    c.checkFiles(
        {ReadAll(out->data), ReadAll(out->map), size_t(c.show == VX_SHOW_BG_4BPP ? 32 : 64)},
        picture);
}

// Writes the view's payload source and links its ROM; an empty text on success.
std::string BuildView(const ScreenCase &c, const Picture &picture, const Converted &files,
                      const View &v) {
  const std::string name = ViewName(c, v);
  const std::string payloadFile = name + (c.cSource ? "_payload.c" : "_payload.s");
  if (c.cSource)
    std::ofstream(payloadFile) << CPayload(c, picture, v, c.name);
  else
    std::ofstream(payloadFile) << BinaryPayload(c, picture, v, files.palette, files.data,
                                                files.map);
  return BuildRom(name, payloadFile, files.moduleSource);
}

// A reduced picture on the screen: transparent pixels show the backdrop, every other pixel is
// not the backdrop, and the whole is close to the source (PSNR over the opaque pixels).
void ExpectCloseWithItsTransparency(const Picture &p, unsigned show, const View &v,
                                    const std::vector<uint32_t> &screen, const std::string &name) {
  double sum = 0, n = 0;
  for (int y = 0; y < GbaScreen::kHeight && y + v.scrollY < p.height; ++y)
    for (int x = 0; x < GbaScreen::kWidth && x + v.scrollX < p.width; ++x) {
      const uint32_t shown = screen[size_t(y) * GbaScreen::kWidth + x] & 0xFFFFFF; // flags on top
      if (p.Clear(x + v.scrollX, y + v.scrollY)) {
        ASSERT_EQ(shown, Shown(ClearWord(show))) << name << " x " << x << " y " << y;
        continue;
      }
      ASSERT_NE(shown, Shown(ClearWord(show))) << name << " x " << x << " y " << y;
      const Rgb c = p.At(x + v.scrollX, y + v.scrollY);
      const int d[3] = {int(shown & 255) - c.r, int(shown >> 8 & 255) - c.g,
                        int(shown >> 16 & 255) - c.b};
      sum += d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
      n += 3;
    }
  const double psnr = sum == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * n / sum);
  std::printf("  %s: %.1f dB against the source\n", name.c_str(), psnr);
  EXPECT_GT(psnr, 28.0) << name;
}

// Runs one view and compares its screen with the source and (no swap) with the preview.
void RunView(const ScreenCase &c, const Picture &picture, const Converted &files, const View &v) {
  const std::string name = ViewName(c, v);
  ASSERT_EQ(BuildView(c, picture, files, v), "");
  const GbaScreen screen = RunGbaRom(name + ".gba", kMaxFrames, kSettleFrames);
  ASSERT_EQ(screen.error, "");
  ASSERT_EQ(screen.status, VX_SHOWN) << name << ": viewer status " << Hex(screen.status);
  std::printf("  %s: shown after %d frames\n", name.c_str(), screen.frames);

  std::string differences;
  if (c.reduced)
    ExpectCloseWithItsTransparency(picture, c.show, v, screen.pixels, name);
  else
    EXPECT_EQ(CompareScreens(ExpectedScreen(picture, c.show, v), screen.pixels, &differences), 0u)
        << name << " against the source:" << differences;
  if (!v.swapBanks) {
    differences.clear();
    const std::vector<uint32_t> preview = PreviewScreen(picture, files.preview, c.show, v);
    EXPECT_EQ(CompareScreens(preview, screen.pixels, &differences), 0u)
        << name << " against the preview:" << differences;
  }
  const char *dir = std::getenv("VX_GBA_PICTURES");
  if (dir && !c.cSource && !v.scrollX && !v.scrollY && !v.swapBanks)
    WriteSideBySide(std::string(dir) + "/gba-" + c.name + ".png", picture, screen.pixels);
}

class GbaScreenTest : public testing::TestWithParam<ScreenCase> {};

TEST_P(GbaScreenTest, EmulatedScreenShowsTheSourcePictureAndThePreview) {
  const ScreenCase &c = GetParam();
  const Picture picture = c.make();
  ASSERT_FALSE(HoldsBackdrop(picture)) << "the fixture holds the backdrop colour";
  Converted files;
  ASSERT_NO_FATAL_FAILURE(ConvertAndPreview(c, picture, &files));
  for (const View &v : ViewsOf(c, picture))
    RunView(c, picture, files, v);
}

INSTANTIATE_TEST_SUITE_P(Cases, GbaScreenTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<ScreenCase> &info) {
                           return std::string(info.param.name);
                         });

} // namespace
