// The SNES module's sprites and mode 7 through their extension records: the files read back and
// decoded here by the machine's rules (objects from OAM character words and the name table's rows
// of 16 tiles, palettes at CGRAM 128 + 16 * p; mode 7's byte map and byte tiles, interleaved in
// video memory or apart) and compared with the source picture and the preview. Refusals give
// their text and no file.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "snes_files.h"
#include "snes_pictures.h"

namespace {

// The OAM character word (bytes 2 and 3) of frame f: name bits 0-8, palette bits 9-11.
uint32_t FrameWord(const Bytes &attr, uint32_t f) {
  return Word16(attr, f);
}

// What the machine shows for the sprite files, frames placed where the picture has them: tile
// (tx, ty) of an object named N is name table tile N + tx + 16 * ty (the machine wraps within
// the row of 16 and the table of 256, so a frame must not cross either); index 0 shows nothing
// (0), index i the palette's word 16 * p + i.
std::vector<uint32_t> DecodeSprites(uint32_t w, uint32_t h, uint32_t fw, uint32_t fh) {
  const Bytes tiles = ReadBytes(kOut), attr = ReadBytes(Part(".attr")),
              pal = ReadBytes(Part(".pal"));
  std::vector<uint32_t> s(size_t(w) * h, 0);
  const uint32_t across = w / fw, frames = across * (h / fh);
  EXPECT_EQ(attr.size(), 2u * frames);
  for (uint32_t f = 0; f < frames && 2 * f < attr.size(); ++f) {
    const uint32_t word = FrameWord(attr, f), name = word & 0x1FF, palette = word >> 9 & 7;
    EXPECT_EQ(word & 0xF000, 0u) << "priority and mirrors left 0";
    EXPECT_LE((name & 15) + fw / 8, 16u) << "frame " << f << " crosses its row of 16";
    EXPECT_LE((name & 0xFF) / 16 + fh / 8, 16u) << "frame " << f << " crosses its table";
    for (uint32_t y = 0; y < fh; ++y)
      for (uint32_t x = 0; x < fw; ++x) {
        const uint32_t tile = name + x / 8 + 16 * (y / 8);
        const uint32_t i = PlanarIndex(tiles, 32 * size_t(tile), 4, x % 8, y % 8);
        const uint32_t px = f % across * fw + x, py = f / across * fh + y;
        s[size_t(py) * w + px] = i ? 0xFF000000u | Shown(Word16(pal, 16 * palette + i)) : 0;
      }
  }
  return s;
}

std::vector<uint32_t> ExpectedSprites(const Picture &p) {
  std::vector<uint32_t> s;
  for (uint32_t y = 0; y < p.height; ++y)
    for (uint32_t x = 0; x < p.width; ++x)
      s.push_back(p.IsKey(x, y) ? 0 : 0xFF000000u | Shown5(p.Rgb(x, y)));
  return s;
}

struct SpriteCase {
  const char *name;
  uint32_t across, down, fw, fh, groups, perGroup;
  std::string options;
  uint32_t palettes, tiles;                         // expected
  std::vector<std::pair<uint32_t, uint32_t>> names; // (frame, name) expected
};

void PrintTo(const SpriteCase &c, std::ostream *os) {
  *os << c.name;
}

class SnesSprites : public ::testing::TestWithParam<SpriteCase> {};

// Every object size: the name table decoded as the machine reads large objects shows the source,
// frames of one colour group share a palette, and the file holds whole rows of 16 tiles.
TEST_P(SnesSprites, NameTableShowsTheFramesAndThePreviewShowsTheFiles) {
  const SpriteCase &c = GetParam();
  const Picture p = SpriteSheet(c.across, c.down, c.fw, c.fh, c.groups, c.perGroup);
  const Outcome run = Convert(kSnesSprite, p, c.options);
  ASSERT_FALSE(IsRefusal(run.text.c_str())) << run.text;
  const std::vector<uint32_t> shown = DecodeSprites(p.width, p.height, c.fw, c.fh);
  EXPECT_EQ(shown, ExpectedSprites(p));
  EXPECT_EQ(run.preview, shown);
  EXPECT_EQ(ReadBytes(kOut).size(), 32u * c.tiles);
  const Bytes pal = ReadBytes(Part(".pal")), attr = ReadBytes(Part(".attr"));
  EXPECT_EQ(pal.size(), 32u * c.palettes) << run.text;
  for (uint32_t q = 0; q < c.palettes; ++q)
    EXPECT_EQ(Word16(pal, 16 * q), 0u) << "index 0 is transparent, never shown";
  const uint32_t frames = c.across * c.down;
  for (uint32_t f = c.groups; f < frames; ++f)
    EXPECT_EQ(FrameWord(attr, f) >> 9, FrameWord(attr, f % c.groups) >> 9) << "frame " << f;
  for (const auto &[frame, name] : c.names)
    EXPECT_EQ(FrameWord(attr, frame) & 0x1FF, name) << "frame " << frame;
  const std::string shape = std::to_string(c.fw) + "x" + std::to_string(c.fh);
  EXPECT_NE(run.text.find(" of " + shape + ", " + std::to_string(c.tiles) + " tiles in rows of 16"),
            std::string::npos)
      << run.text;
}

INSTANTIATE_TEST_SUITE_P(
    Snes, SnesSprites,
    ::testing::Values(
        SpriteCase{"8x8", 4, 2, 8, 8, 3, 12, "frame=8x8", 3, 16, {{0, 0}, {5, 5}, {7, 7}}},
        SpriteCase{"16x16_strip", 10, 1, 16, 16, 2, 15, "", 2, 64, {{1, 2}, {7, 14}, {8, 32}}},
        SpriteCase{"32x32", 3, 2, 32, 32, 8, 9, "frame=32x32", 6, 128, {{3, 12}, {4, 64}}},
        SpriteCase{"64x64", 3, 1, 64, 64, 3, 5, "frame=64x64", 1, 256, {{1, 8}, {2, 128}}},
        SpriteCase{"16x32", 5, 1, 16, 32, 5, 3, "frame=16x32", 1, 64, {{4, 8}}},
        SpriteCase{"32x64", 5, 1, 32, 64, 2, 7, "frame=32x64", 1, 256, {{3, 12}, {4, 128}}},
        SpriteCase{"one_32x64", 1, 1, 32, 64, 1, 15, "", 1, 128, {{0, 0}}},
        SpriteCase{"second_table",
                   8,
                   9,
                   16,
                   16,
                   8,
                   10,
                   "frame=16x16",
                   8,
                   288,
                   {{63, 238}, {64, 256}, {71, 270}}}),
    [](const ::testing::TestParamInfo<SpriteCase> &i) { return std::string(i.param.name); });

// One 8x8 sprite worked out by hand: indices 0-7 across row 0, index 8 at the start of row 1.
TEST(SnesSpriteTiles, PlanesInPairsAndTheFileIsOneRowOfTheNameTable) {
  const Picture p = Pattern(8, 8, [](uint32_t x, uint32_t y) {
    return y == 0 && x > 0 ? GroupColour(1, x) : y == 1 && x == 0 ? GroupColour(1, 8) : kKey;
  });
  Picture keyed = p;
  keyed.SetKeyRgb(kKey);
  const Outcome run = Convert(kSnesSprite, keyed, "");
  EXPECT_EQ(run.text, " 1 frame of 8x8, 16 tiles in rows of 16, 1 palette of 16, key 255,0,255 "
                      "transparent ");
  const Bytes t = ReadBytes(kOut);
  ASSERT_EQ(t.size(), 512u) << "a row of 16 tiles, 15 of them empty";
  EXPECT_EQ(t[0], 0x55) << "plane 0 of row 0: indices 1, 3, 5, 7";
  EXPECT_EQ(t[1], 0x33) << "plane 1: indices 2, 3, 6, 7";
  EXPECT_EQ(t[16], 0x0F) << "plane 2: indices 4-7";
  EXPECT_EQ(t[17], 0x00);
  EXPECT_EQ(t[19], 0x80) << "plane 3 of row 1: index 8";
  for (size_t i = 32; i < t.size(); ++i)
    ASSERT_EQ(t[i], 0) << i;
  EXPECT_EQ(ReadBytes(Part(".attr")), Bytes({0, 0}));
  const Bytes pal = ReadBytes(Part(".pal"));
  ASSERT_EQ(pal.size(), 32u);
  for (uint32_t i = 1; i <= 8; ++i)
    EXPECT_EQ(Word16(pal, i), uint32_t(256 + i)) << "GroupColour(1, i) is word 256 + i";
}

// Palettes packed across frames: four frames of two colour sets take two palettes, the frames
// naming them in the attribute's bits 9-11.
TEST(SnesSpriteTiles, FramesSharingColoursSharePalettes) {
  const Picture p = SpriteSheet(4, 1, 8, 8, 2, 12);
  ASSERT_FALSE(IsRefusal(Convert(kSnesSprite, p, "frame=8x8").text.c_str()));
  const Bytes attr = ReadBytes(Part(".attr"));
  ASSERT_EQ(attr.size(), 8u);
  EXPECT_EQ(attr[1] >> 1, attr[5] >> 1);
  EXPECT_EQ(attr[3] >> 1, attr[7] >> 1);
  EXPECT_NE(attr[1] >> 1, attr[3] >> 1);
  EXPECT_EQ(ReadBytes(Part(".pal")).size(), 64u);
}

// Mode 7's two halves, read from whichever files the layout wrote.
struct Mode7Files {
  Bytes map, tiles;
};

Mode7Files ReadMode7(bool separate) {
  Mode7Files f;
  const Bytes main = ReadBytes(kOut);
  if (separate) {
    f.tiles = main, f.map = ReadBytes(Part(".map"));
    EXPECT_EQ(f.map.size(), 16384u);
    EXPECT_EQ(f.tiles.size() % 64, 0u);
    return f;
  }
  EXPECT_FALSE(Exists(Part(".map"))) << "interleaved: one file";
  EXPECT_EQ(main.size(), 32768u);
  for (size_t k = 0; 2 * k + 1 < main.size(); ++k)
    f.map.push_back(main[2 * k]), f.tiles.push_back(main[2 * k + 1]);
  return f;
}

// Mode 7 with the identity matrix: pixel (x, y) is byte 8 * (y % 8) + x % 8 of the tile the map
// names at (x / 8, y / 8); index 0 shows the backdrop, word 0.
std::vector<uint32_t> DecodeMode7(const Mode7Files &f, uint32_t w, uint32_t h) {
  const Bytes pal = ReadBytes(Part(".pal"));
  std::vector<uint32_t> s;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const uint32_t i =
          f.tiles.at(64 * size_t(f.map.at((y / 8) * 128 + x / 8)) + 8 * (y % 8) + x % 8);
      s.push_back(i ? 0xFF000000u | Shown(Word16(pal, i)) : Shown(Word16(pal, 0)));
    }
  return s;
}

enum Mode7Source { kPatterns, kMirrors };

struct Mode7Case {
  const char *name;
  Mode7Source picture;
  uint32_t w, h, patterns, colours;
  std::string options;
  uint32_t tiles; // expected, the padding tile counted
};

void PrintTo(const Mode7Case &c, std::ostream *os) {
  *os << c.name;
}

class SnesMode7 : public ::testing::TestWithParam<Mode7Case> {};

// Mode 7 in either layout: the plane decoded shows the source, the map past the picture names an
// all-zero tile (the backdrop), mirrored tiles are stored apart, one palette of 256 words.
TEST_P(SnesMode7, PlaneShowsTheSourceInEitherLayout) {
  const Mode7Case &c = GetParam();
  const Picture p = c.picture == kMirrors ? MirroredTiles(c.w / 8, c.h / 8, 1, c.colours)
                                          : Mode7Picture(c.w, c.h, c.patterns, c.colours);
  const Outcome run = Convert(kSnesMode7, p, c.options);
  ASSERT_FALSE(IsRefusal(run.text.c_str())) << run.text;
  const bool separate = c.options.find("layout=separate") != std::string::npos;
  const Mode7Files f = ReadMode7(separate);
  if (separate) {
    EXPECT_EQ(f.tiles.size(), 64u * c.tiles);
  } else {
    EXPECT_TRUE(std::all_of(f.tiles.begin() + 64 * c.tiles, f.tiles.end(), [](uint8_t b) {
      return b == 0;
    })) << "no tile past the stored ones";
  }
  const std::vector<uint32_t> shown = DecodeMode7(f, p.width, p.height);
  EXPECT_EQ(shown, Expected(p));
  EXPECT_EQ(run.preview, shown);
  for (uint32_t ty = 0; ty < 128; ++ty)
    for (uint32_t tx = c.w / 8; tx < 128; ++tx) {
      const uint8_t tile = f.map[ty * 128 + tx];
      ASSERT_LT(tile, c.tiles);
      for (size_t k = 0; k < 64; ++k)
        ASSERT_EQ(f.tiles[64 * size_t(tile) + k], 0) << "padding at " << tx << "," << ty;
    }
  const Bytes pal = ReadBytes(Part(".pal"));
  EXPECT_EQ(pal.size(), 512u);
  EXPECT_EQ(Word16(pal, 0), 0x7C1Fu) << "the key is the backdrop";
  EXPECT_NE(run.text.find(std::to_string(c.tiles) + " distinct"), std::string::npos) << run.text;
}

INSTANTIATE_TEST_SUITE_P(
    Snes, SnesMode7,
    ::testing::Values(
        Mode7Case{"interleaved_padded", kPatterns, 80, 48, 12, 200, "", 13},
        Mode7Case{"separate_padded", kPatterns, 80, 48, 12, 200, "layout=separate", 13},
        Mode7Case{"whole_plane", kPatterns, 1024, 1024, 100, 60, "layout=separate", 100},
        Mode7Case{"mirrors_stay_apart", kMirrors, 32, 16, 0, 100, "layout=interleaved", 9}),
    [](const ::testing::TestParamInfo<Mode7Case> &i) { return std::string(i.param.name); });

// The interleave worked out by hand: a tile of two colours and its mirror, then the padding.
TEST(SnesMode7Layout, WordKHoldsMapByteKLowAndTileByteKHigh) {
  const Picture p = Pattern(16, 8, [](uint32_t x, uint32_t) {
    return (x < 8 ? x : 15 - x) < 3 ? GroupColour(0, 1) : GroupColour(0, 2);
  });
  const Outcome run = Convert(kSnesMode7, p, "");
  EXPECT_EQ(run.text, " 2 tiles, 3 distinct, 1 palette of 256, map 2x1, map 128x128 (padded with "
                      "tile 2, the backdrop), interleaved in 32 KiB, nothing transparent ");
  const Bytes v = ReadBytes(kOut);
  ASSERT_EQ(v.size(), 32768u);
  EXPECT_EQ(v[0], 0) << "map byte 0";
  EXPECT_EQ(v[2], 1) << "map byte 1: the mirror, a tile of its own";
  EXPECT_EQ(v[4], 2) << "map byte 2: padding";
  EXPECT_EQ(v[2 * 128], 2) << "map row 1: padding";
  EXPECT_EQ(v[1], 1) << "tile 0, pixel 0";
  EXPECT_EQ(v[2 * 7 + 1], 2) << "tile 0, pixel 7";
  EXPECT_EQ(v[2 * 64 + 1], 2) << "tile 1, pixel 0";
  EXPECT_EQ(v[2 * 69 + 1], 1) << "tile 1, pixel 5";
  EXPECT_EQ(ReadBytes(Part(".pal")).size(), 512u);
}

enum RefusedObject { kSheet, kDistinct, kNumberedMode7 };

struct ObjectRefusal {
  const char *name;
  SnesKind kind;
  RefusedObject picture;
  uint32_t w, h, fw, fh, groups, perGroup;
  std::string options, text;
};

void PrintTo(const ObjectRefusal &c, std::ostream *os) {
  *os << c.name;
}

Picture RefusedPicture(const ObjectRefusal &c) {
  switch (c.picture) {
  case kDistinct:
    return Pattern(c.w, c.h,
                   [&](uint32_t x, uint32_t y) { return GroupColour(0, 1 + y * c.w + x); });
  case kNumberedMode7:
    return Pattern(c.w, c.h, [&](uint32_t x, uint32_t y) {
      const uint32_t t = (y / 8) * (c.w / 8) + x / 8, k = (y % 8) * 8 + x % 8;
      return GroupColour(0, k < 11 && (t >> k & 1) ? 2 : 1);
    });
  case kSheet: break;
  }
  return SpriteSheet(c.w / c.fw, c.h / c.fh, c.fw, c.fh, c.groups, c.perGroup);
}

class SnesObjectRefusal : public ::testing::TestWithParam<ObjectRefusal> {};

TEST_P(SnesObjectRefusal, GivesItsTextAndWritesNothing) {
  const ObjectRefusal &c = GetParam();
  const Outcome run = Convert(c.kind, RefusedPicture(c), c.options);
  EXPECT_EQ(run.text, c.text);
  for (const char *part : {"", ".map", ".pal", ".attr"})
    EXPECT_FALSE(Exists(Part(part))) << part;
}

INSTANTIATE_TEST_SUITE_P(
    Snes, SnesObjectRefusal,
    ::testing::Values(
        ObjectRefusal{"sprite_frame_of_16", kSnesSprite, kDistinct, 16, 8, 8, 8, 0, 0, "frame=8x8",
                      " error: 2 of 2 frames have more than 15 colours, a sprite palette holds 15 "
                      "(first: tile 0, x 0, y 0, 64 colours); reduce the colours "},
        ObjectRefusal{"sprite_nine_palettes", kSnesSprite, kSheet, 72, 8, 8, 8, 9, 12, "frame=8x8",
                      " error: the frames' colours do not fit in 8 palettes of 15 (first left out: "
                      "tile 8, x 64, y 0); reduce the colours "},
        ObjectRefusal{
            "sprite_not_whole_frames", kSnesSprite, kSheet, 48, 16, 16, 16, 1, 3, "frame=32x32",
            " error: a 48x16 picture is not a whole number of 32x32 frames; pad it to 64x32 "},
        ObjectRefusal{"sprite_no_object_size", kSnesSprite, kSheet, 24, 24, 24, 24, 1, 3, "",
                      " error: a 24x24 picture is no SNES object size; choose frame=8x8, 16x16, "
                      "32x32, 64x64, 16x32 or 32x64 "},
        ObjectRefusal{"sprite_past_512_tiles", kSnesSprite, kSheet, 576, 64, 64, 64, 1, 3,
                      "frame=64x64",
                      " error: 9 frames of 64x64 take 640 tiles of the name tables, which hold "
                      "512; split the picture "},
        ObjectRefusal{"sprite_frame_shape", kSnesSprite, kSheet, 64, 64, 64, 64, 1, 3,
                      "frame=64x32", " error: options not understood "},
        ObjectRefusal{"mode7_past_256_tiles", kSnesMode7, kNumberedMode7, 256, 72, 0, 0, 0, 0, "",
                      " error: 289 distinct tiles, a mode 7 map names 256 (first past them: tile "
                      "256, x 0, y 64); draw fewer distinct tiles or split the picture "},
        ObjectRefusal{"mode7_larger_than_plane", kSnesMode7, kSheet, 1032, 8, 8, 8, 1, 3, "",
                      " error: a 1032x8 picture is larger than mode 7's plane of 1024x1024; crop "
                      "or split it "},
        ObjectRefusal{"mode7_layout", kSnesMode7, kSheet, 8, 8, 8, 8, 1, 3, "layout=both",
                      " error: options not understood "}),
    [](const ::testing::TestParamInfo<ObjectRefusal> &i) { return std::string(i.param.name); });

// Each new entry declares exactly the options it reads; the C file carries the frames' words.
// The options each entry declares, by name, in order.
std::vector<std::string> OptionNames(const PluginExtension *e) {
  std::vector<std::string> names;
  for (uint32_t i = 0; i < e->optionCount; ++i)
    names.push_back(e->options[i]->name);
  return names;
}

TEST(SnesObjectModule, EntriesDeclareTheirOptionsAndCOutputHoldsTheWords) {
  const PluginExtension *sprite = Extension(kSnesSprite), *mode7 = Extension(kSnesMode7);
  EXPECT_EQ(OptionNames(sprite),
            (std::vector<std::string>{"frame", "banks", "palette", "colours", "dither"}));
  EXPECT_EQ(OptionNames(mode7),
            (std::vector<std::string>{"layout", "palette", "colours", "dither", "max-colours"}));
  const Picture p = SpriteSheet(2, 1, 16, 16, 2, 9);
  const ConvertRequest base = p.Request();
  const ConvertRequest2 r = Request2(p, &base);
  remove("snes_obj.c"), remove("snes_obj.h");
  ASSERT_FALSE(IsRefusal(sprite->convert(&r, "", "snes_obj.c")));
  const Bytes c = ReadBytes("snes_obj.c");
  const std::string source(c.begin(), c.end());
  EXPECT_NE(source.find("snes_obj_attr[4]"), std::string::npos) << source;
  EXPECT_NE(source.find("snes_obj_pal[32]"), std::string::npos) << source;
}

// Every opaque pixel a colour of its own, the key where the pattern has it: too many colours for
// any palette the machine has.
Picture ManyColours(uint32_t w, uint32_t h) {
  Picture p = Pattern(w, h, [&](uint32_t x, uint32_t y) {
    return (x * 7 + y * 3) % 11 == 0 ? kKey : GroupColour(0, 1 + y * w + x);
  });
  p.SetKeyRgb(kKey);
  return p;
}

// palette=FILE on sprites: each frame takes the first palette of the file holding its colours,
// its indices the file's; the palette written is the file's; a colour the file lacks is refused
// with no file left.
TEST(SnesObjectPalettes, SpritesTakeTheFilesPalettes) {
  const uint16_t a = 0x001F, b = 0x03E0, c = 0x7C00, d = 0x7FFF;
  std::vector<uint16_t> words(32, 0);
  words[1] = c, words[2] = b, words[3] = a; // palette 0: c, b, a
  words[16 + 5] = d, words[16 + 9] = a;     // palette 1: d at 5, a at 9
  WriteFile("snes_sprite_given.pal.bin", Words(words));
  const uint32_t rgb[4] = {0xF80000, 0x00F800, 0x0000F8, 0xF8F8F8}; // a, b, c, d
  Picture p = Pattern(16, 8, [&](uint32_t x, uint32_t y) {
    if ((x + y) % 4 == 0)
      return kKey;
    return x < 8 ? rgb[(x + y) % 3] : rgb[(x + y) % 2 ? 3 : 0];
  });
  p.SetKeyRgb(kKey);
  const Outcome run = Convert(kSnesSprite, p, "frame=8x8\npalette=snes_sprite_given.pal.bin");
  ASSERT_FALSE(IsRefusal(run.text.c_str())) << run.text;
  EXPECT_EQ(ReadBytes(Part(".pal")), Words(words));
  const Bytes attr = ReadBytes(Part(".attr"));
  EXPECT_EQ(FrameWord(attr, 0) >> 9 & 7, 0u);
  EXPECT_EQ(FrameWord(attr, 1) >> 9 & 7, 1u);
  const Bytes tiles = ReadBytes(kOut);
  const uint32_t name1 = FrameWord(attr, 1) & 0x1FF;
  EXPECT_EQ(PlanarIndex(tiles, 0, 4, 1, 0), 2u) << "b is entry 2 of palette 0";
  EXPECT_EQ(PlanarIndex(tiles, 32 * name1, 4, 1, 0), 5u) << "d is entry 5 of palette 1";
  EXPECT_EQ(PlanarIndex(tiles, 32 * name1, 4, 2, 0), 9u) << "a is entry 9 of palette 1";
  const std::vector<uint32_t> shown = DecodeSprites(16, 8, 8, 8);
  EXPECT_EQ(shown, ExpectedSprites(p));
  EXPECT_EQ(run.preview, shown);

  WriteFile("snes_sprite_short.pal.bin", Words({0, c, b}));
  const Outcome refused = Convert(kSnesSprite, p, "frame=8x8\npalette=snes_sprite_short.pal.bin");
  EXPECT_TRUE(IsRefusal(refused.text.c_str())) << refused.text;
  EXPECT_NE(refused.text.find("frames"), std::string::npos) << refused.text;
  EXPECT_FALSE(Exists(kOut));
  EXPECT_FALSE(Exists(Part(".pal")));
}

// banks=keep on sprites: a colour map laid out in palettes of 16 keeps them: each frame's
// palette is its indices' block, its indices those mod 16, index 16k transparent.
TEST(SnesObjectPalettes, SpritesKeepTheColourMapsPalettes) {
  Picture p(16, 8, 8, 48);
  for (uint32_t i = 0; i < 48; ++i)
    p.SetColour(i, uint8_t(i * 5), uint8_t(255 - i * 5), uint8_t(i * 3));
  for (uint32_t y = 0; y < 8; ++y)
    for (uint32_t x = 0; x < 16; ++x)
      p.SetIndex(x, y, (x < 8 ? 32 : 16) + (x + 2 * y) % 7);
  const Outcome run = Convert(kSnesSprite, p, "frame=8x8\nbanks=keep");
  ASSERT_FALSE(IsRefusal(run.text.c_str())) << run.text;
  EXPECT_NE(run.text.find("of 16 kept"), std::string::npos) << run.text;
  const Bytes attr = ReadBytes(Part(".attr")), tiles = ReadBytes(kOut);
  EXPECT_EQ(FrameWord(attr, 0) >> 9 & 7, 2u);
  EXPECT_EQ(FrameWord(attr, 1) >> 9 & 7, 1u);
  for (uint32_t y = 0; y < 8; ++y)
    for (uint32_t x = 0; x < 8; ++x)
      EXPECT_EQ(PlanarIndex(tiles, 0, 4, x, y), uint32_t(p.Index(x, y) % 16)) << x << "," << y;
  const std::vector<uint32_t> shown = DecodeSprites(16, 8, 8, 8);
  EXPECT_EQ(run.preview, shown);
  for (uint32_t y = 0; y < 8; ++y)
    for (uint32_t x = 0; x < 16; ++x)
      EXPECT_EQ(shown[y * 16 + x], p.Index(x, y) % 16 ? 0xFF000000u | Shown5(p.Rgb(x, y)) : 0u)
          << x << "," << y;
  const Outcome truecolour = Convert(kSnesSprite, SpriteSheet(2, 1, 8, 8, 1, 3), "banks=keep");
  EXPECT_TRUE(IsRefusal(truecolour.text.c_str())) << truecolour.text;
}

// palette=FILE in mode 7: the tile bytes are the file's indices and the palette is the file's.
TEST(SnesObjectPalettes, Mode7TakesTheFilesPalette) {
  std::vector<uint16_t> words(256, 0);
  words[0] = ColourWord(0xFF, 0, 0xFF); // the key: the backdrop shows it
  const Picture p = Mode7Picture(32, 16, 8, 20);
  for (uint32_t i = 1; i <= 20; ++i)
    words[200 - 7 * i] = uint16_t(ColourWord(GroupColour(0, i) >> 16, GroupColour(0, i) >> 8 & 0xFF,
                                             GroupColour(0, i) & 0xFF));
  WriteFile("snes_mode7_given.pal.bin", Words(words));
  const Outcome run = Convert(kSnesMode7, p, "palette=snes_mode7_given.pal.bin\nlayout=separate");
  ASSERT_FALSE(IsRefusal(run.text.c_str())) << run.text;
  EXPECT_EQ(ReadBytes(Part(".pal")), Words(words));
  const Mode7Files f = ReadMode7(true);
  const std::vector<uint32_t> shown = DecodeMode7(f, p.width, p.height);
  EXPECT_EQ(run.preview, shown);
  EXPECT_EQ(shown, Expected(p));
  for (uint8_t b : f.tiles)
    EXPECT_TRUE(b == 0 || (b <= 193 && (200 - b) % 7 == 0)) << int(b);
}

// colours=reduce on sprites: one palette of 15 for every frame (as a 4bpp sprite on the GBA),
// key pixels stay transparent and no opaque one turns transparent; a sheet that fits is written
// as colours=exact writes it.
TEST(SnesObjectReduce, SpritesReduceToOnePaletteOf15) {
  const Picture p = ManyColours(32, 16);
  EXPECT_TRUE(IsRefusal(Convert(kSnesSprite, p, "frame=16x16").text.c_str()));
  const Outcome run = Convert(kSnesSprite, p, "frame=16x16\ncolours=reduce\ndither=ordered");
  ASSERT_FALSE(IsRefusal(run.text.c_str())) << run.text;
  EXPECT_NE(run.text.find("to 1 palette of 15, "), std::string::npos) << run.text;
  EXPECT_EQ(ReadBytes(Part(".pal")).size(), 32u);
  const std::vector<uint32_t> shown = DecodeSprites(32, 16, 16, 16);
  EXPECT_EQ(run.preview, shown);
  for (uint32_t y = 0; y < 16; ++y)
    for (uint32_t x = 0; x < 32; ++x)
      EXPECT_EQ(shown[y * 32 + x] >> 24 == 0, p.IsKey(x, y)) << x << "," << y;

  const Picture fits = SpriteSheet(2, 1, 16, 16, 2, 9);
  const Outcome exact = Convert(kSnesSprite, fits, "frame=16x16");
  const Bytes tiles = ReadBytes(kOut), pal = ReadBytes(Part(".pal")),
              attr = ReadBytes(Part(".attr"));
  const Outcome same = Convert(kSnesSprite, fits, "frame=16x16\ncolours=reduce");
  EXPECT_NE(same.text.find(", nothing reduced "), std::string::npos) << same.text;
  EXPECT_EQ(ReadBytes(kOut), tiles);
  EXPECT_EQ(ReadBytes(Part(".pal")), pal);
  EXPECT_EQ(ReadBytes(Part(".attr")), attr);
  EXPECT_EQ(same.preview, exact.preview);
}

// colours=reduce in mode 7: one palette of at most max-colours beside the backdrop; the plane
// decoded is the preview and the key still shows the backdrop.
TEST(SnesObjectReduce, Mode7ReducesToMaxColours) {
  const Picture p = ManyColours(64, 48);
  EXPECT_TRUE(IsRefusal(Convert(kSnesMode7, p, "").text.c_str()));
  const Outcome run = Convert(kSnesMode7, p, "colours=reduce\nmax-colours=40\ndither=diffusion");
  ASSERT_FALSE(IsRefusal(run.text.c_str())) << run.text;
  EXPECT_NE(run.text.find("reduced "), std::string::npos) << run.text;
  const Mode7Files f = ReadMode7(false);
  EXPECT_LE(*std::max_element(f.tiles.begin(), f.tiles.end()), 40u);
  const std::vector<uint32_t> shown = DecodeMode7(f, p.width, p.height);
  EXPECT_EQ(run.preview, shown);
  for (uint32_t y = 0; y < p.height; ++y)
    for (uint32_t x = 0; x < p.width; ++x)
      EXPECT_EQ(shown[y * p.width + x] >> 24 == 0, p.IsKey(x, y)) << x << "," << y;
}

} // namespace
