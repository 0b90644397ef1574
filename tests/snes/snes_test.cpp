// The SNES module through its own extension records: each case converts a small picture, reads
// the files back, decodes them here by the machine's rules (bit planes in pairs, 16-bit map
// entries, flat or 32x32 screens, BGR555 palettes whose index 0 shows the backdrop) into what
// the screen shows, and compares that with the source picture and the module's preview.
// Refusals give their text and no file.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "snes.h"
#include "snes_files.h"
#include "snes_pictures.h"

namespace {

const uint32_t kBits[3] = {2, 4, 8};

// The map entry of tile position (tx, ty) in a map mapWidth entries wide, flat or in screens.
uint32_t MapEntry(const Bytes &map, uint32_t mapWidth, bool screens, uint32_t tx, uint32_t ty) {
  const size_t n = screens ? ((ty / 32) * (mapWidth / 32) + tx / 32) * 1024 + ty % 32 * 32 + tx % 32
                           : size_t(ty) * mapWidth + tx;
  return Word16(map, n);
}

// What the machine shows for the written files, top-down; where index 0 shows, the backdrop
// (colour 0 of the palette file) with alpha 0, as the preview marks it.
std::vector<uint32_t> DecodeScreen(SnesKind kind, uint32_t w, uint32_t h, uint32_t mapWidth,
                                   bool screens) {
  const uint32_t bits = kBits[kind], colours = 1u << bits;
  const Bytes tiles = ReadBytes(kOut), map = ReadBytes(Part(".map")), pal = ReadBytes(Part(".pal"));
  std::vector<uint32_t> s(size_t(w) * h, 0);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const uint32_t e = MapEntry(map, mapWidth, screens, x / 8, y / 8);
      EXPECT_EQ(e & 0x2000, 0u) << "priority stays 0";
      const uint32_t tx = e & 0x4000 ? 7 - x % 8 : x % 8, ty = e & 0x8000 ? 7 - y % 8 : y % 8;
      const uint32_t i = PlanarIndex(tiles, size_t(8 * bits) * (e & 0x3FF), bits, tx, ty);
      s[size_t(y) * w + x] = i == 0 ? Shown(Word16(pal, 0))
                                    : 0xFF000000u | Shown(Word16(pal, colours * (e >> 10 & 7) + i));
    }
  return s;
}

struct DepthCase {
  const char *name;
  SnesKind kind;
  uint32_t tilesWide, tilesHigh, groups, perGroup;
  std::string options;
  uint32_t palettes; // expected
  bool flips;
};

class SnesDepth : public ::testing::TestWithParam<DepthCase> {};

// Every depth: the files decoded by the machine's rules show the source, palettes of the
// depth's size with the key at entry 0, mirrors in the map only when flips=yes.
TEST_P(SnesDepth, FilesShowTheSourceAndThePreviewShowsTheFiles) {
  const DepthCase &c = GetParam();
  const Picture p = MirroredTiles(c.tilesWide, c.tilesHigh, c.groups, c.perGroup);
  const Outcome run = Convert(c.kind, p, c.options);
  ASSERT_FALSE(IsRefusal(run.text.c_str())) << run.text;
  const bool screens = c.options.find("map=screens") != std::string::npos;
  const uint32_t mapWidth = screens ? (c.tilesWide + 31) / 32 * 32 : c.tilesWide;
  const std::vector<uint32_t> shown = DecodeScreen(c.kind, p.width, p.height, mapWidth, screens);
  EXPECT_EQ(shown, Expected(p));
  EXPECT_EQ(run.preview, shown);
  const Bytes pal = ReadBytes(Part(".pal"));
  const uint32_t colours = 1u << kBits[c.kind];
  EXPECT_EQ(pal.size(), 2u * colours * c.palettes);
  EXPECT_EQ(Word16(pal, 0), 0x7C1Fu) << "the key is the backdrop";
  for (uint32_t q = 1; q < c.palettes; ++q)
    EXPECT_EQ(Word16(pal, colours * q), 0u) << "entry 0 of a later palette is never shown";
  const Bytes map = ReadBytes(Part(".map"));
  uint32_t mirrored = 0;
  for (size_t i = 0; i < map.size() / 2; ++i)
    mirrored |= Word16(map, i) & 0xC000;
  EXPECT_EQ(mirrored, c.flips ? 0xC000u : 0u);
  const uint32_t bases = (c.tilesWide * c.tilesHigh + 3) / 4;
  const size_t stored = ReadBytes(kOut).size() / (8 * kBits[c.kind]);
  if (c.flips) {
    EXPECT_LE(stored, bases + (screens ? 1u : 0u)) << run.text;
  } else {
    EXPECT_GT(stored, bases) << run.text;
  }
  EXPECT_NE(run.text.find(std::to_string(c.palettes) +
                          (c.palettes == 1 ? " palette of " : " palettes of ") +
                          std::to_string(colours)),
            std::string::npos)
      << run.text;
}

INSTANTIATE_TEST_SUITE_P(
    Snes, SnesDepth,
    ::testing::Values(DepthCase{"bpp2", kSnes2bpp, 8, 4, 5, 3, "", 5, true},
                      DepthCase{"bpp2_no_flips", kSnes2bpp, 8, 4, 2, 3, "flips=no", 2, false},
                      DepthCase{"bpp4", kSnes4bpp, 12, 4, 8, 15, "", 8, true},
                      DepthCase{"bpp4_screens", kSnes4bpp, 36, 3, 3, 10, "map=screens", 3, true},
                      DepthCase{"bpp8", kSnes8bpp, 8, 8, 1, 200, "", 1, true},
                      DepthCase{"bpp8_screens_tall", kSnes8bpp, 4, 33, 1, 60,
                                "map=screens\nflips=yes", 1, true}),
    [](const ::testing::TestParamInfo<DepthCase> &i) { return std::string(i.param.name); });

// The bytes of one 2bpp tile worked out by hand: indices 1, 2, 3 in order of first appearance.
TEST(SnesTiles, TwoBppRowsAreTheLowPlaneThenTheHighOne) {
  const uint32_t colours[3] = {0xF80000, 0x00F800, 0x0000F8};
  const Picture p = Pattern(8, 8, [&](uint32_t x, uint32_t y) { return colours[(x + y) % 3]; });
  const Outcome run = Convert(kSnes2bpp, p, "");
  EXPECT_EQ(run.text, " 1 tiles, 1 distinct, 1 palette of 4, map 1x1, nothing transparent ");
  const Bytes tiles = ReadBytes(kOut);
  ASSERT_EQ(tiles.size(), 16u);
  // Row 0: 1 2 3 1 2 3 1 2 -> low plane 10110110, high plane 01101101.
  EXPECT_EQ(tiles[0], 0xB6);
  EXPECT_EQ(tiles[1], 0x6D);
  // Row 1: 2 3 1 2 3 1 2 3 -> low 01101101, high 11011011.
  EXPECT_EQ(tiles[2], 0x6D);
  EXPECT_EQ(tiles[3], 0xDB);
  EXPECT_EQ(ReadBytes(Part(".pal")), Bytes({0, 0, 0x1F, 0, 0xE0, 0x03, 0, 0x7C}));
  EXPECT_EQ(ReadBytes(Part(".map")), Bytes({0, 0}));
}

// At 4bpp, planes 2 and 3 follow planes 0 and 1 sixteen bytes on; at 8bpp planes 4-7 too.
TEST(SnesTiles, HigherPlanesFollowInPairs) {
  for (SnesKind kind : {kSnes4bpp, kSnes8bpp}) {
    // 15 colours over the top row's pixels and the next: index k + 1 for colour k.
    const Picture p = Pattern(8, 8, [](uint32_t x, uint32_t y) {
      return y < 2 ? GroupColour(0, 1 + (8 * y + x) % 15) : GroupColour(0, 1);
    });
    ASSERT_FALSE(IsRefusal(Convert(kind, p, "").text.c_str()));
    const Bytes t = ReadBytes(kOut);
    ASSERT_EQ(t.size(), 8u * kBits[kind]);
    // Row 0 holds indices 1..8: plane 2 (byte 16) set for 4..7 (pixels 3..6), plane 3 for 8.
    EXPECT_EQ(t[16], 0x1E);
    EXPECT_EQ(t[17], 0x01);
    // Row 1 holds indices 9..15 then 1: plane 3 (byte 19) set for pixels 0..6.
    EXPECT_EQ(t[19], 0xFE);
    for (size_t i = 32; i < t.size(); ++i)
      EXPECT_EQ(t[i], 0) << "planes 4-7 of indices below 16";
  }
}

// Map bits: a tile, its mirrors, and the same pattern in the colours of another palette.
TEST(SnesMap, EntriesHoldNumberPaletteAndMirrors) {
  const uint32_t groupA[3] = {0xF80000, 0x00F800, 0x0000F8},
                 groupB[3] = {0xF8F800, 0x00F8F8, 0xF8F8F8};
  const auto pattern = [](uint32_t x, uint32_t y) { return (x * 3 + y * 5 + (x > y)) % 3; };
  const Picture p = Pattern(40, 8, [&](uint32_t x, uint32_t y) {
    const uint32_t t = x / 8, tx = x % 8;
    if (t == 4)
      return groupB[pattern(tx, y)];
    const uint32_t mx = t & 1 ? 7 - tx : tx, my = t & 2 ? 7 - y : y;
    return groupA[pattern(mx, my)];
  });
  Outcome run = Convert(kSnes2bpp, p, "");
  EXPECT_EQ(run.text, " 5 tiles, 1 distinct, 2 palettes of 4, map 5x1, nothing transparent ");
  const Bytes map = ReadBytes(Part(".map"));
  EXPECT_EQ(map, Bytes({0x00, 0x00, 0x00, 0x40, 0x00, 0x80, 0x00, 0xC0, 0x00, 0x04}));
  EXPECT_EQ(run.preview, DecodeScreen(kSnes2bpp, 40, 8, 5, false));
  run = Convert(kSnes2bpp, p, "flips=no");
  EXPECT_EQ(ReadBytes(kOut).size(), 4u * 16);
  EXPECT_EQ(ReadBytes(Part(".map")),
            Bytes({0x00, 0x00, 0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x00, 0x04}));
}

// map=screens: a picture 40 tiles wide and 2 high becomes two screens side by side, the second
// one's entries 1024 on, padded with a tile of index 0 alone.
TEST(SnesMap, ScreensAreStoredInTurnAndPaddedWithTheBackdrop) {
  Picture p(320, 16, 8, 3);
  p.SetColour(1, 0xF8, 0, 0), p.SetColour(2, 0, 0xF8, 0);
  for (uint32_t y = 0; y < 16; ++y)
    for (uint32_t x = 0; x < 320; ++x)
      p.SetIndex(x, y, x / 8 == 35 && y / 8 == 1 ? 1 + (x + y) % 2 : 1);
  const Outcome run = Convert(kSnes4bpp, p, "map=screens");
  EXPECT_EQ(run.text, " 80 tiles, 3 distinct, 1 palette of 16, map 40x2, 2 screens of 32x32 "
                      "(padded to 64x32 entries with tile 2, the backdrop), index 0 transparent "
                      "(the backdrop shows there) ");
  const Bytes map = ReadBytes(Part(".map"));
  ASSERT_EQ(map.size(), 2u * 64 * 32);
  EXPECT_EQ(Word16(map, 1024 + 32 + 3), 1u) << "tile (35, 1): screen 1, row 1, column 3";
  EXPECT_EQ(Word16(map, 32), 0u) << "tile (0, 1)";
  EXPECT_EQ(Word16(map, 1024 + 8), 2u) << "right of the picture: padding";
  EXPECT_EQ(Word16(map, 2 * 32), 2u) << "below the picture: padding";
  const Bytes tiles = ReadBytes(kOut);
  ASSERT_EQ(tiles.size(), 3u * 32);
  for (size_t i = 64; i < 96; ++i)
    EXPECT_EQ(tiles[i], 0);
  EXPECT_EQ(run.preview, DecodeScreen(kSnes4bpp, 320, 16, 64, true));
}

// Transparency from the picture's alpha: the backdrop word is 0, those pixels show it.
TEST(SnesPalette, AlphaTransparencyShowsABlackBackdrop) {
  Picture p = Pattern(8, 8, [](uint32_t x, uint32_t) { return GroupColour(0, 1 + x % 3); });
  for (uint32_t x = 0; x < 8; ++x)
    p.alpha.push_back(x < 4 ? 0 : 255);
  p.alpha.resize(64, 255);
  const Outcome run = Convert(kSnes2bpp, p, "");
  ASSERT_FALSE(IsRefusal(run.text.c_str())) << run.text;
  EXPECT_NE(run.text.find("4 pixels transparent from the picture's alpha"), std::string::npos);
  EXPECT_EQ(Word16(ReadBytes(Part(".pal")), 0), 0u);
  const std::vector<uint32_t> shown = DecodeScreen(kSnes2bpp, 8, 8, 1, false);
  EXPECT_EQ(run.preview, shown);
  uint32_t clear = 0;
  for (uint32_t v : shown)
    clear += v == 0;
  EXPECT_EQ(clear, 4u) << "alpha is read bottom row first: the 4 left pixels of the last row";
}

// Tiles whose 11 first pixels spell their number in two colours: all distinct, 2 colours each.
Picture NumberedTiles(uint32_t tilesWide, uint32_t tilesHigh) {
  return Pattern(8 * tilesWide, 8 * tilesHigh, [&](uint32_t x, uint32_t y) {
    const uint32_t t = (y / 8) * tilesWide + x / 8, k = (y % 8) * 8 + x % 8;
    return GroupColour(0, k < 11 && (t >> k & 1) ? 2 : 1);
  });
}

// Every pixel a colour of its own.
Picture DistinctPixels(uint32_t tilesWide, uint32_t tilesHigh) {
  return Pattern(8 * tilesWide, 8 * tilesHigh,
                 [&](uint32_t x, uint32_t y) { return GroupColour(0, 1 + y * 8 * tilesWide + x); });
}

enum RefusedPicture { kMirrored, kNumbered, kDistinctPixels };

// A paletted picture's index 0 is transparent: its colour is the backdrop word, and a tile of
// index 0 alone shows the backdrop (an empty tile in a palette of no colours of its own).
TEST(SnesPalette, PalettedIndexZeroIsTheBackdrop) {
  Picture p(16, 8, 8, 3);
  p.SetColour(0, 0, 0, 0xF8), p.SetColour(1, 0xF8, 0, 0), p.SetColour(2, 0, 0xF8, 0);
  for (uint32_t y = 0; y < 8; ++y)
    for (uint32_t x = 8; x < 16; ++x)
      p.SetIndex(x, y, (x + y) % 3);
  for (SnesKind kind : {kSnes2bpp, kSnes8bpp}) {
    const Outcome run = Convert(kind, p, "");
    ASSERT_FALSE(IsRefusal(run.text.c_str())) << run.text;
    EXPECT_NE(run.text.find("index 0 transparent (the backdrop shows there)"), std::string::npos);
    const Bytes pal = ReadBytes(Part(".pal"));
    EXPECT_EQ(pal.size(), 2u << kBits[kind]) << "one palette";
    EXPECT_EQ(Word16(pal, 0), 0x7C00u);
    const std::vector<uint32_t> shown = DecodeScreen(kind, 16, 8, 2, false);
    EXPECT_EQ(run.preview, shown);
    for (uint32_t y = 0; y < 8; ++y)
      for (uint32_t x = 0; x < 16; ++x)
        EXPECT_EQ(shown[y * 16 + x],
                  p.Index(x, y) == 0 ? 0x0000FFu : 0xFF000000u | Shown5(p.Rgb(x, y)));
  }
}

struct RefusalCase {
  const char *name;
  SnesKind kind;
  RefusedPicture picture;
  uint32_t tilesWide, tilesHigh, groups, perGroup;
  std::string options, text;
};

class SnesRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(SnesRefusal, GivesItsTextAndWritesNothing) {
  const RefusalCase &c = GetParam();
  const Picture p = c.picture == kNumbered ? NumberedTiles(c.tilesWide, c.tilesHigh)
                    : c.picture == kDistinctPixels
                        ? DistinctPixels(c.tilesWide, c.tilesHigh)
                        : MirroredTiles(c.tilesWide, c.tilesHigh, c.groups, c.perGroup);
  const Outcome run = Convert(c.kind, p, c.options);
  EXPECT_EQ(run.text, c.text);
  for (const char *part : {"", ".map", ".pal"})
    EXPECT_FALSE(Exists(Part(part))) << part;
}

INSTANTIATE_TEST_SUITE_P(
    Snes, SnesRefusal,
    ::testing::Values(
        RefusalCase{"bpp2_tile_of_4", kSnes2bpp, kMirrored, 2, 1, 1, 4, "",
                    " error: 2 of 2 tiles have more than 3 colours, a palette holds 3 beside the "
                    "backdrop (first: tile 0, x 0, y 0, 4 colours); reduce the colours "},
        RefusalCase{"bpp4_nine_palettes", kSnes4bpp, kMirrored, 36, 1, 9, 15, "",
                    " error: the tiles' colours do not fit in 8 palettes of 15 (first left out: "
                    "tile 32, x 256, y 0); reduce the colours "},
        RefusalCase{"bpp4_tile_of_64", kSnes4bpp, kDistinctPixels, 3, 1, 0, 0, "",
                    " error: 3 of 3 tiles have more than 15 colours, a palette holds 15 beside "
                    "the backdrop (first: tile 0, x 0, y 0, 64 colours); reduce the colours "},
        RefusalCase{"bpp8_palette_of_320", kSnes8bpp, kDistinctPixels, 5, 1, 0, 0, "",
                    " error: the tiles' colours do not fit in 1 palette of 255 (first left out: "
                    "tile 3, x 24, y 0); reduce the colours "},
        RefusalCase{"tiles_past_1024", kSnes2bpp, kNumbered, 64, 20, 0, 0, "flips=no",
                    " error: 1280 distinct tiles, a map names 1024 (first past them: tile 1024, "
                    "x 0, y 128); use flips=yes, draw fewer distinct tiles or split the picture "}),
    [](const ::testing::TestParamInfo<RefusalCase> &i) { return std::string(i.param.name); });

// C output: the tiles, palette and map as arrays, named after the module.
TEST(SnesModule, COutputHoldsThePaletteAndMap) {
  const Picture p = MirroredTiles(2, 1, 1, 3);
  const ConvertRequest base = p.Request();
  const ConvertRequest2 r = Request2(p, &base);
  remove("snes_c.c"), remove("snes_c.h");
  ASSERT_FALSE(IsRefusal(Extension(kSnes4bpp)->convert(&r, "", "snes_c.c")));
  const Bytes c = ReadBytes("snes_c.c");
  const std::string source(c.begin(), c.end());
  EXPECT_NE(source.find("Made by velbrix tiles_snes.vxm"), std::string::npos) << source;
  EXPECT_NE(source.find("snes_c_pal[16]"), std::string::npos) << source;
  EXPECT_NE(source.find("snes_c_map[2]"), std::string::npos) << source;
}

// Each entry declares exactly the options that mean something at its depth, with the
// machine's ranges: 1024 tiles, 8 palettes.
TEST(SnesModule, EachEntryDeclaresItsOptionsWithTheMachinesRanges) {
  const std::vector<std::string> banked = {"flips",   "map",       "banks",
                                           "palette", "tile-base", "bank-base",
                                           "colours", "dither",    "max-banks"};
  const std::vector<std::string> bpp8 = {"flips",   "map",    "palette",    "tile-base",
                                         "colours", "dither", "max-colours"};
  for (int k = 0; k < 3; ++k) {
    const PluginExtension *e = Extension(SnesKind(k));
    const std::vector<std::string> &want = k < 2 ? banked : bpp8;
    ASSERT_EQ(e->optionCount, want.size()) << k;
    for (uint32_t i = 0; i < e->optionCount; ++i) {
      const PluginOption &o = *e->options[i];
      EXPECT_EQ(o.name, want[i]) << k;
      const std::string name = o.name;
      if (name == "tile-base") {
        EXPECT_EQ(o.maximum, 1023);
      } else if (name == "bank-base") {
        EXPECT_EQ(o.maximum, 7);
      } else if (name == "max-banks") {
        EXPECT_TRUE(o.minimum == 1 && o.maximum == 8 && std::string(o.defaultValue) == "8");
      } else if (name == "max-colours") {
        EXPECT_TRUE(o.minimum == 2 && o.maximum == 255);
      }
    }
  }
}

// Two tiles of a paletted picture: the left one in indices 5-7 (palette 1 at 2bpp; with cross,
// 3 and 5, across palettes 0 and 1), the right one in indices 1-2 (palette 0).
Picture TwoBlocks(bool cross = false) {
  Picture p(16, 8, 8, 8);
  for (uint32_t i = 0; i < 8; ++i)
    p.SetColour(i, uint8_t(i * 30), uint8_t(200 - i * 20), uint8_t(i * 8));
  for (uint32_t y = 0; y < 8; ++y)
    for (uint32_t x = 0; x < 16; ++x)
      p.SetIndex(x, y, x < 8 ? (cross ? 3 : 5) + (x + y) % 3 : 1 + (x * y) % 2);
  return p;
}

// The palette bits of each map entry.
std::vector<uint32_t> PalettesOfMap() {
  const Bytes map = ReadBytes(Part(".map"));
  std::vector<uint32_t> out;
  for (size_t i = 0; i < map.size() / 2; ++i)
    out.push_back(Word16(map, i) >> 10 & 7);
  return out;
}

// banks=keep keeps the picture's palettes of 4: the left tile names palette 1, indices mod 4,
// the palette written is the colour map; pack orders palettes by the tiles instead.
TEST(SnesOptions, KeepKeepsThePicturesPalettesOfFourPackDoesNot) {
  const Picture p = TwoBlocks();
  Outcome run = Convert(kSnes2bpp, p, "banks=keep");
  ASSERT_FALSE(IsRefusal(run.text.c_str())) << run.text;
  EXPECT_NE(run.text.find("2 palettes of 4 kept"), std::string::npos) << run.text;
  EXPECT_EQ(PalettesOfMap(), std::vector<uint32_t>({1, 0}));
  const Bytes tiles = ReadBytes(kOut);
  EXPECT_EQ(PlanarIndex(tiles, 0, 2, 0, 0), 5u % 4) << "index 5 written as 1";
  const Bytes pal = ReadBytes(Part(".pal"));
  ASSERT_EQ(pal.size(), 16u);
  for (uint32_t i = 0; i < 8; ++i)
    EXPECT_EQ(Word16(pal, i), uint32_t(ColourWord(i * 30, 200 - i * 20, i * 8))) << i;
  EXPECT_EQ(run.preview, DecodeScreen(kSnes2bpp, 16, 8, 2, false));
  run = Convert(kSnes2bpp, p, "banks=pack");
  EXPECT_EQ(PalettesOfMap(), std::vector<uint32_t>({0, 1}));
  EXPECT_EQ(run.preview, DecodeScreen(kSnes2bpp, 16, 8, 2, false));
}

// palette=FILE: each tile takes the first palette holding its colours; indices are the file's.
TEST(SnesOptions, APaletteFilesOrderIsKept) {
  const uint16_t a = 0x001F, b = 0x03E0, c = 0x7C00, d = 0x7FFF;
  WriteFile("snes_given.pal.bin", Words({0x1234, c, b, a, 0, d, a, b}));
  const uint32_t rgb[4] = {0xF80000, 0x00F800, 0x0000F8, 0xF8F8F8}; // a, b, c, d
  const Picture p = Pattern(16, 8, [&](uint32_t x, uint32_t y) {
    return x < 8 ? rgb[(x + y) % 3] : rgb[(x + y) % 2 ? 3 : 0];
  });
  const Outcome run = Convert(kSnes2bpp, p, "palette=snes_given.pal.bin");
  ASSERT_FALSE(IsRefusal(run.text.c_str())) << run.text;
  EXPECT_EQ(ReadBytes(Part(".pal")), Words({0x1234, c, b, a, 0, d, a, b}));
  EXPECT_EQ(PalettesOfMap(), std::vector<uint32_t>({0, 1}));
  const Bytes tiles = ReadBytes(kOut);
  EXPECT_EQ(PlanarIndex(tiles, 0, 2, 0, 0), 3u) << "a is entry 3 of palette 0";
  EXPECT_EQ(PlanarIndex(tiles, 0, 2, 1, 0), 2u) << "b is entry 2";
  EXPECT_EQ(PlanarIndex(tiles, 0, 2, 2, 0), 1u) << "c is entry 1";
  EXPECT_EQ(run.preview, DecodeScreen(kSnes2bpp, 16, 8, 2, false));
}

// Bases: the tile numbers and palettes the map names start at tile-base and bank-base; the
// preview reads them back to the same screen; an entry without bank-base ignores it.
TEST(SnesOptions, BasesAreInTheMapEntries) {
  const Picture p = MirroredTiles(4, 1, 2, 3);
  const Outcome plain = Convert(kSnes4bpp, p, "");
  const Bytes plainMap = ReadBytes(Part(".map"));
  const Outcome based = Convert(kSnes4bpp, p, "tile-base=1000\nbank-base=6");
  ASSERT_FALSE(IsRefusal(based.text.c_str())) << based.text;
  EXPECT_NE(based.text.find(", tiles from 1000, palettes from 6"), std::string::npos);
  const Bytes map = ReadBytes(Part(".map"));
  ASSERT_EQ(map.size(), plainMap.size());
  for (size_t i = 0; i < map.size() / 2; ++i) {
    EXPECT_EQ(Word16(map, i) & 0x3FF, (Word16(plainMap, i) & 0x3FF) + 1000);
    EXPECT_EQ(Word16(map, i) >> 10 & 7, (Word16(plainMap, i) >> 10 & 7) + 6);
    EXPECT_EQ(Word16(map, i) & 0xC000, Word16(plainMap, i) & 0xC000);
  }
  EXPECT_EQ(based.preview, plain.preview);
  Convert(kSnes8bpp, p, "bank-base=6");
  EXPECT_EQ(PalettesOfMap(), std::vector<uint32_t>(4, 0)) << "8bpp does not declare bank-base";
  EXPECT_EQ(Convert(kSnes2bpp, p, "bank-base=8").text, " error: options not understood ");
}

// colours=reduce: a picture that fits comes out byte for byte as colours=exact writes it.
TEST(SnesReduce, APictureThatFitsIsWrittenAsExactWritesIt) {
  for (SnesKind kind : {kSnes2bpp, kSnes4bpp, kSnes8bpp}) {
    const Picture p = MirroredTiles(8, 2, kind == kSnes8bpp ? 1 : 3, kind == kSnes2bpp ? 3 : 12);
    const Outcome exact = Convert(kind, p, "");
    ASSERT_FALSE(IsRefusal(exact.text.c_str())) << exact.text;
    const Bytes tiles = ReadBytes(kOut), map = ReadBytes(Part(".map")),
                pal = ReadBytes(Part(".pal"));
    const Outcome reduced = Convert(kind, p, "colours=reduce\ndither=diffusion");
    EXPECT_EQ(reduced.text.substr(0, exact.text.size() - 1),
              exact.text.substr(0, exact.text.size() - 1));
    EXPECT_NE(reduced.text.find(", nothing reduced "), std::string::npos) << reduced.text;
    EXPECT_EQ(ReadBytes(kOut), tiles);
    EXPECT_EQ(ReadBytes(Part(".map")), map);
    EXPECT_EQ(ReadBytes(Part(".pal")), pal);
  }
}

struct ReduceCase {
  const char *name;
  SnesKind kind;
  std::string options;
  uint32_t maxPalettes, maxColours; // of the palette written; colours each tile may use
};

class SnesReduceFits : public ::testing::TestWithParam<ReduceCase> {};

// A picture of every pixel a colour of its own (and a keyed corner) reduced: it fits the
// machine's limits, keyed pixels stay the backdrop and no opaque one turns into it, and the
// preview is the files.
TEST_P(SnesReduceFits, ManyColoursFitTheMachinesLimits) {
  const ReduceCase &c = GetParam();
  Picture p = DistinctPixels(6, 3);
  for (uint32_t y = 0; y < 4; ++y)
    for (uint32_t x = 0; x < 4; ++x)
      p.SetRgb(x, y, kKey);
  p.SetKeyRgb(kKey);
  const Outcome run = Convert(c.kind, p, c.options);
  ASSERT_FALSE(IsRefusal(run.text.c_str())) << run.text;
  EXPECT_NE(run.text.find("reduced 1,136 colours to "), std::string::npos) << run.text;
  EXPECT_NE(run.text.find(" dB "), std::string::npos) << run.text;
  EXPECT_NE(run.text.find("key 255,0,255 transparent"), std::string::npos) << run.text;
  const uint32_t colours = 1u << kBits[c.kind];
  const Bytes pal = ReadBytes(Part(".pal"));
  EXPECT_LE(pal.size(), 2u * colours * c.maxPalettes);
  for (uint32_t q : PalettesOfMap())
    EXPECT_LT(q, c.maxPalettes);
  const std::vector<uint32_t> shown = DecodeScreen(c.kind, p.width, p.height, 6, false);
  EXPECT_EQ(run.preview, shown);
  std::vector<std::set<uint32_t>> used(18);
  for (uint32_t y = 0; y < p.height; ++y)
    for (uint32_t x = 0; x < p.width; ++x) {
      const uint32_t v = shown[y * p.width + x];
      EXPECT_EQ(v >> 24 == 0, p.IsKey(x, y)) << x << "," << y;
      used[(y / 8) * 6 + x / 8].insert(v);
    }
  for (const std::set<uint32_t> &u : used)
    EXPECT_LE(u.size(), c.maxColours + 1);
}

INSTANTIATE_TEST_SUITE_P(
    Snes, SnesReduceFits,
    ::testing::Values(ReduceCase{"bpp2", kSnes2bpp, "colours=reduce", 8, 3},
                      ReduceCase{"bpp2_two_palettes_ordered", kSnes2bpp,
                                 "colours=reduce\nmax-banks=2\ndither=ordered", 2, 3},
                      ReduceCase{"bpp4", kSnes4bpp, "colours=reduce", 8, 15},
                      ReduceCase{"bpp4_three_palettes_diffusion", kSnes4bpp,
                                 "colours=reduce\ndither=diffusion\nmax-banks=3", 3, 15},
                      ReduceCase{"bpp8_40_colours", kSnes8bpp, "colours=reduce\nmax-colours=40", 1,
                                 40}),
    [](const ::testing::TestParamInfo<ReduceCase> &i) { return std::string(i.param.name); });

enum OptionPicture { kTwoMirrored, kTwoBlocks, kAcrossBlocks };

// The text names the real picture's transparency, not the reduced picture's index 0.
TEST(SnesReduce, TheTextNamesThePicturesOwnTransparency) {
  const Outcome run = Convert(kSnes2bpp, DistinctPixels(2, 1), "colours=reduce");
  EXPECT_NE(run.text.find(", nothing transparent, reduced 128 colours to "), std::string::npos)
      << run.text;
}

struct OptionRefusal {
  const char *name;
  SnesKind kind;
  OptionPicture picture;
  std::string options, text;
};

class SnesOptionRefusal : public ::testing::TestWithParam<OptionRefusal> {};

TEST_P(SnesOptionRefusal, GivesItsTextAndWritesNothing) {
  const OptionRefusal &c = GetParam();
  WriteFile("snes_short.pal.bin", Words({0, 0x001F, 0x03E0, 0x7C00}));
  WriteFile("snes_long.pal.bin", Words(std::vector<uint16_t>(40, 0x1234)));
  const Outcome run = Convert(c.kind,
                              c.picture == kTwoMirrored ? MirroredTiles(2, 1, 1, 3)
                                                        : TwoBlocks(c.picture != kTwoBlocks),
                              c.options);
  EXPECT_EQ(run.text, c.text);
  for (const char *part : {"", ".map", ".pal"})
    EXPECT_FALSE(Exists(Part(part))) << part;
}

INSTANTIATE_TEST_SUITE_P(
    Snes, SnesOptionRefusal,
    ::testing::Values(
        OptionRefusal{"keep_needs_a_colour_map", kSnes4bpp, kTwoMirrored, "banks=keep",
                      " error: banks=keep keeps a colour map's palettes of 16, and this picture "
                      "has none (24 bits a pixel); use banks=pack "},
        OptionRefusal{"keep_across_palettes", kSnes2bpp, kAcrossBlocks, "banks=keep",
                      " error: 1 of 2 tiles use indices of more than one palette of 4 (first: "
                      "tile 0, x 0, y 0, indices 3 and 5); use banks=pack, or redraw them in one "
                      "palette "},
        OptionRefusal{"keep_bank_base_past_7", kSnes2bpp, kTwoBlocks, "banks=keep\nbank-base=7",
                      " error: bank-base 7 moves palette 1 past palette 7; use bank-base 6 or "
                      "lower "},
        OptionRefusal{"colour_not_in_file", kSnes2bpp, kTwoMirrored, "palette=snes_short.pal.bin",
                      " error: 2 of 2 tiles find no palette of the file with their colours "
                      "(first: tile 0, x 0, y 0, colour 24,0,0 (0x0003) in no palette); add the "
                      "colours to the palette, or leave palette= empty "},
        OptionRefusal{"file_of_ten_palettes", kSnes2bpp, kTwoMirrored, "palette=snes_long.pal.bin",
                      " error: the palette file holds 10 palettes of 4, the map names 8; keep "
                      "the file to 32 colours "},
        OptionRefusal{"reduce_with_a_file", kSnes2bpp, kTwoBlocks,
                      "palette=snes_short.pal.bin\ncolours=reduce",
                      " error: colours=reduce chooses its own colours and cannot keep to "
                      "palette=FILE; convert with colours=exact, or leave the palette out "},
        OptionRefusal{"tile_base_past_1023", kSnes2bpp, kTwoBlocks, "tile-base=1023",
                      " error: 2 distinct tiles, tile numbers 1023-1023 hold 1 (first past them: "
                      "tile 1, x 8, y 0); lower tile-base, draw fewer distinct tiles or split the "
                      "picture "}),
    [](const ::testing::TestParamInfo<OptionRefusal> &i) { return std::string(i.param.name); });

} // namespace
