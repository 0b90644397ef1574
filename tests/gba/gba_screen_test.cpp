// Proof on the target: fixture pictures converted by velbrix-cli, their output files linked into a
// small GBA viewer ROM (rom/), run in mGBA's core, and the emulated screen compared pixel for
// pixel with the source reduced to five bits a channel. VX_GBA_PICTURES=<dir> also writes each
// case as a side-by-side PNG (source | screen) for the README.
#include <gtest/gtest.h>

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

struct ScreenCase {
  const char *name;
  Converter converter;
  unsigned show; // VX_SHOW_*
  Picture (*make)();
  int frameWidth, frameHeight, frames; // sprites: how the module cuts the picture
  bool cSource; // the module writes C source, compiled into the ROM, instead of binary files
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

// clang-format off
const ScreenCase kCases[] = {
    {"background_4bpp", {"background", "4bpp"}, VX_SHOW_BG_4BPP, RingTiles24, 0, 0, 0, false},
    {"background_8bpp", {"background", "8bpp"}, VX_SHOW_BG_8BPP, RingTiles8, 0, 0, 0, false},
    {"background_4bpp_16_colours", {"background", "4bpp"}, VX_SHOW_BG_4BPP, RingTiles16,
     0, 0, 0, false},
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
};
// clang-format on

bool IsBackground(unsigned show) {
  return show == VX_SHOW_BG_4BPP || show == VX_SHOW_BG_8BPP;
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
// size as the picture gives it unless named.
std::string DescriptorHead(const ScreenCase &c, const Picture &p,
                           const std::string &mapColumns = "", const std::string &mapRows = "") {
  std::ostringstream s;
  s << c.show << ", " << kBackdrop << ", " << p.width << ", " << p.height << ", ";
  if (mapColumns.empty())
    s << (p.width + 7) / 8 << ", " << (p.height + 7) / 8;
  else
    s << mapColumns << ", " << mapRows;
  s << ", " << c.frameWidth << ", " << c.frameHeight << ", " << c.frames;
  return s.str();
}

// Binary output: the files as the module wrote them, .incbin'd into the ROM; an empty path
// gives a null pointer.
std::string BinaryPayload(const ScreenCase &c, const Picture &p, const std::string &palette,
                          const std::string &data, const std::string &map) {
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
  s << "\n";
  for (const auto &b : blobs)
    if (!b.second.empty())
      s << "    .balign 4\n"
        << b.first << ":\n    .incbin \"" << b.second << "\"\n"
        << b.first << "_end:\n";
  return s.str();
}

// C output: the descriptor names the arrays and the size macros of the module's header.
std::string CPayload(const ScreenCase &c, const Picture &p, const std::string &id) {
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
    s << id << "_map, " << ID << "_MAP_SIZE};\n";
  else
    s << "0, 0};\n";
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

// The screen the source picture should give: its pixels at the top left, reduced to 15 bits;
// transparent ones show the backdrop, except in mode 3, where the raw converter's key word
// 0x0000 is drawn as it is (black). Everything else is backdrop.
std::vector<uint32_t> ExpectedScreen(const Picture &p, unsigned show) {
  std::vector<uint32_t> screen(GbaScreen::kWidth * GbaScreen::kHeight, Shown(kBackdrop));
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) {
      const uint16_t clear = show == VX_SHOW_MODE3 ? 0x0000 : kBackdrop;
      screen[size_t(y) * GbaScreen::kWidth + x] =
          Shown(p.Clear(x, y) ? clear : Reduced(p.At(x, y)));
    }
  return screen;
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

// The background fixtures are made so that the module must store mirrored tiles once and (4bpp
// from 24 bits) use several banks: the map shows that it did, so the screen proves those entries
// right.
void ExpectFlipsAndBanks(const std::string &mapPath, size_t tileBytes, size_t dataBytes,
                         bool severalBanks) {
  const std::vector<uint8_t> map = ReadAll(mapPath);
  unsigned flips = 0, banks = 0;
  for (size_t i = 0; i + 1 < map.size(); i += 2) {
    const unsigned entry = map[i] | map[i + 1] << 8;
    flips |= 1u << ((entry >> 10) & 3);
    banks |= 1u << (entry >> 12);
  }
  EXPECT_EQ(flips, 0xFu) << "not every flip combination is used in the map";
  EXPECT_LT(dataBytes / tileBytes, map.size() / 2) << "no tile was stored once for several places";
  if (severalBanks)
    EXPECT_GT(banks & (banks - 1), 0u) << "one bank only";
  else
    EXPECT_EQ(banks, 1u) << "map entries name a bank other than 0";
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
// screen, both enlarged (the smaller the picture, the more).
void WriteSideBySide(const std::string &path, const Picture &p,
                     const std::vector<uint32_t> &screen) {
  const int scale = p.width <= 32   ? 6
                    : p.width <= 64 ? 4
                                    : 2,
            gap = 8, w = (2 * p.width) * scale + gap, h = p.height * scale;
  std::vector<Rgb> out(size_t(w) * h, Rgb{255, 255, 255});
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < p.width * scale; ++x) {
      const int sx = x / scale, sy = y / scale;
      out[size_t(y) * w + x] = p.At(sx, sy);
      const uint32_t s = screen[size_t(sy) * GbaScreen::kWidth + sx];
      out[size_t(y) * w + x + p.width * scale + gap] =
          Rgb{uint8_t(s), uint8_t(s >> 8), uint8_t(s >> 16)};
    }
  ASSERT_TRUE(WritePng(path, w, h, out)) << path;
}

// Runs velbrix-cli convert with the case's converter and the picture's key on image, into out.
void Convert(const ScreenCase &c, const Picture &picture, const std::string &image,
             const std::string &out) {
  const int plugin = PluginNumber(c.converter);
  ASSERT_GT(plugin, 0) << "no converter '" << c.converter.first << "' beside velbrix-cli";
  std::vector<std::string> args = {"convert", "--plugin", std::to_string(plugin), image, "-o", out};
  if (picture.paletted && picture.keyIndex >= 0)
    args.insert(args.end(), {"--key-index", std::to_string(picture.keyIndex)});
  if (!picture.paletted && picture.hasKeyColour)
    args.insert(args.end(), {"--key", std::to_string(picture.keyColour.r) + "," +
                                          std::to_string(picture.keyColour.g) + "," +
                                          std::to_string(picture.keyColour.b)});
  const CliRun run = RunCliProgram(args, c.name);
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  std::printf("  %s", run.out.c_str());
}

// Converts the picture and writes the ROM's payload source; gives the payload file (and the
// module's C file in *moduleSource when there is one).
void MakePayload(const ScreenCase &c, const Picture &picture, std::string *payloadFile,
                 std::string *moduleSource) {
  const std::string name = c.name, image = name + ".bmp";
  const std::string out = name + (c.cSource ? ".c" : ".bin");
  for (const char *part : {".pal.bin", ".map.bin", ".bin", ".c", ".h"})
    std::remove((name + part).c_str());
  WriteBmp(picture, image);
  ASSERT_NO_FATAL_FAILURE(Convert(c, picture, image, out));
  if (c.cSource) {
    *moduleSource = out;
    *payloadFile = name + "_payload.c";
    std::ofstream(*payloadFile) << CPayload(c, picture, name);
    return;
  }
  const std::string palette = c.show == VX_SHOW_MODE3 ? "" : name + ".pal.bin";
  const std::string map = IsBackground(c.show) ? name + ".map.bin" : "";
  for (const std::string &path : {palette, out, map}) {
    if (!path.empty()) {
      ASSERT_GT(FileSize(path), 0) << path << " missing or empty";
    }
  }
  if (IsBackground(c.show))
    ExpectFlipsAndBanks(map, c.show == VX_SHOW_BG_4BPP ? 32 : 64, FileSize(out),
                        c.show == VX_SHOW_BG_4BPP && !picture.paletted);
  *payloadFile = name + "_payload.s";
  std::ofstream(*payloadFile) << BinaryPayload(c, picture, palette, out, map);
}

class GbaScreenTest : public testing::TestWithParam<ScreenCase> {};

TEST_P(GbaScreenTest, EmulatedScreenShowsTheSourcePicture) {
  const ScreenCase &c = GetParam();
  const Picture picture = c.make();
  ASSERT_FALSE(HoldsBackdrop(picture)) << "the fixture holds the backdrop colour";
  std::string payloadFile, moduleSource;
  ASSERT_NO_FATAL_FAILURE(MakePayload(c, picture, &payloadFile, &moduleSource));
  ASSERT_EQ(BuildRom(c.name, payloadFile, moduleSource), "");

  const GbaScreen screen = RunGbaRom(std::string(c.name) + ".gba", kMaxFrames, kSettleFrames);
  ASSERT_EQ(screen.error, "");
  ASSERT_EQ(screen.status, VX_SHOWN) << "viewer status " << Hex(screen.status);
  std::printf("  %s: shown after %d frames\n", c.name, screen.frames);

  std::string differences;
  EXPECT_EQ(CompareScreens(ExpectedScreen(picture, c.show), screen.pixels, &differences), 0u)
      << differences;

  const char *dir = std::getenv("VX_GBA_PICTURES");
  if (dir && !c.cSource)
    WriteSideBySide(std::string(dir) + "/gba-" + c.name + ".png", picture, screen.pixels);
}

INSTANTIATE_TEST_SUITE_P(Cases, GbaScreenTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<ScreenCase> &info) {
                           return std::string(info.param.name);
                         });

} // namespace
