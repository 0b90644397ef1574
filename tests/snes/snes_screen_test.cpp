// Proof on the target: pictures converted by the SNES module's own code (files written into a
// scratch folder, then read back), loaded as they are into an SNES scene, shown by the emulated
// machine, and the whole screen compared pixel for pixel with the module's preview (scrolled as
// the scene is) and with the picture as the machine shows its colours (keyed pixels: the
// backdrop, which is the key colour written at palette entry 0).
// VX_SNES_PICTURES=<dir> also writes each case as a side-by-side PNG (picture | screen).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "screen_picture.h"
#include "snes.h"
#include "snes_pictures.h"
#include "snes_screen.h"

namespace {

const uint32_t kScreenWidth = 256, kScreenHeight = 224;

// What a conversion wrote, read back, and the preview of the same request (top row first).
struct Converted {
  std::string text;
  Bytes tiles, map, palette, attr;
  std::vector<uint32_t> preview;
};

Converted Convert(SnesKind kind, const Picture &p, const char *optionText,
                  const std::string &folder) {
  Converted c;
  TileOptions options;
  std::string why;
  EXPECT_TRUE(ParseSnesOptions(kind, optionText, &options, &why)) << why;
  std::filesystem::create_directories(folder);
  const std::string path = folder + "/out.bin";
  const ConvertRequest base = p.Request();
  const ConvertRequest2 request = Request2(p, &base);
  c.text = ConvertSnes(kind, &request, options, path.c_str());
  c.tiles = ReadBytes(path);
  c.map = ReadBytes(CompanionPath(path, ".map"));
  c.palette = ReadBytes(CompanionPath(path, ".pal"));
  c.attr = ReadBytes(CompanionPath(path, ".attr"));
  std::vector<uint32_t> bottomUp(size_t(p.width) * p.height, 0xDEADBEEF);
  EXPECT_EQ(std::string(PreviewSnes(kind, &request, options, bottomUp.data())), c.text);
  for (uint32_t y = 0; y < p.height; ++y)
    c.preview.insert(c.preview.end(), bottomUp.begin() + long(p.height - 1 - y) * p.width,
                     bottomUp.begin() + long(p.height - y) * p.width);
  return c;
}

struct ScreenCase {
  const char *name;
  SnesKind kind;
  uint32_t tilesWide, groups, perGroup, palettes;
  const char *options;
  int scrollX;
};

void PrintTo(const ScreenCase &c, std::ostream *os) {
  *os << c.name;
}

const SnesBackground kBackgrounds[3] = {SnesBackground::kBg2bpp, SnesBackground::kBg4bpp,
                                        SnesBackground::kBg8bpp};

// Counts the screen's pixels that differ from want(x, y), naming the first few.
template <typename F> int Wrong(const RgbFrame &screen, F want, const char *what) {
  int wrong = 0;
  for (uint32_t y = 0; y < kScreenHeight; ++y)
    for (uint32_t x = 0; x < kScreenWidth; ++x) {
      const uint32_t shown = screen.At(int(x), int(y)), w = want(x, y) & 0xFFFFFF;
      if (shown != w && ++wrong <= 4)
        ADD_FAILURE() << what << ": pixel " << x << "," << y << " shows " << std::hex << shown
                      << ", expected " << w;
    }
  return wrong;
}

// With VX_SNES_PICTURES set, the picture as the machine should show it beside the screen.
template <typename F> void KeepPicture(const std::string &name, F source, const RgbFrame &screen) {
  const char *dir = std::getenv("VX_SNES_PICTURES");
  if (!dir)
    return;
  std::vector<uint32_t> given;
  for (uint32_t y = 0; y < kScreenHeight; ++y)
    for (uint32_t x = 0; x < kScreenWidth; ++x)
      given.push_back(source(x, y) & 0xFFFFFF);
  EXPECT_TRUE(WriteScreenPicture(std::string(dir) + "/snes-" + name + ".png", given, screen));
}

class SnesScreenTest : public ::testing::TestWithParam<ScreenCase> {};

TEST_P(SnesScreenTest, TheMachineShowsThePreviewAndThePicture) {
  const ScreenCase &c = GetParam();
  const Picture p = MirroredTiles(c.tilesWide, kScreenHeight / 8, c.groups, c.perGroup);
  const Converted bg = Convert(c.kind, p, c.options, "snes_screens/" + std::string(c.name));
  ASSERT_FALSE(IsRefusal(bg.text.c_str())) << bg.text;
  const uint32_t mapWidth = (c.tilesWide + 31) / 32 * 32;
  ASSERT_EQ(bg.map.size(), 2u * mapWidth * 32) << "whole 32x32 screens";
  EXPECT_EQ(bg.palette.size(), 2u * (1u << (2u << c.kind)) * c.palettes) << bg.text;
  SnesScene scene;
  scene.background = kBackgrounds[c.kind];
  scene.tiles = bg.tiles;
  scene.map = bg.map;
  scene.mapWidth = int(mapWidth);
  scene.mapHeight = 32;
  scene.palette = bg.palette;
  scene.scrollX = c.scrollX;
  const RgbFrame screen = SnesScreen(scene, "snes_screens/" + std::string(c.name) + "/rom");
  ASSERT_TRUE(screen.error.empty()) << screen.error;
  ASSERT_EQ(screen.width, int(kScreenWidth));
  ASSERT_EQ(screen.height, int(kScreenHeight));
  const auto at = [&](uint32_t x, uint32_t y) {
    return std::make_pair((x + uint32_t(c.scrollX)) % (8 * mapWidth), y);
  };
  const auto preview = [&](uint32_t x, uint32_t y) {
    const auto [px, py] = at(x, y);
    return px < p.width ? bg.preview[size_t(py) * p.width + px] : Shown5(kKey);
  };
  const auto source = [&](uint32_t x, uint32_t y) {
    const auto [px, py] = at(x, y);
    return px >= p.width || p.IsKey(px, py) ? Shown5(kKey) : Shown5(p.Rgb(px, py));
  };
  EXPECT_EQ(Wrong(screen, preview, "preview"), 0);
  EXPECT_EQ(Wrong(screen, source, "picture"), 0);
  KeepPicture(std::string(c.name), source, screen);
}

INSTANTIATE_TEST_SUITE_P(
    Snes, SnesScreenTest,
    ::testing::Values(ScreenCase{"bpp2", SnesKind::kSnes2bpp, 32, 8, 3, 8, "map=screens", 0},
                      ScreenCase{"bpp4", SnesKind::kSnes4bpp, 32, 5, 15, 5, "map=screens", 0},
                      ScreenCase{"bpp8", SnesKind::kSnes8bpp, 32, 1, 200, 1, "map=screens", 0},
                      ScreenCase{"bpp4_64_wide_scrolled", SnesKind::kSnes4bpp, 60, 3, 12, 3,
                                 "map=screens", 200}),
    [](const ::testing::TestParamInfo<ScreenCase> &i) { return std::string(i.param.name); });

struct SpriteScreenCase {
  const char *name;
  uint32_t fw, fh, across, down, groups, perGroup;
  int objectSizes; // OBSEL's size pair
  bool large;      // the frames are its large size
};

void PrintTo(const SpriteScreenCase &c, std::ostream *os) {
  *os << c.name;
}

class SnesSpriteScreenTest : public ::testing::TestWithParam<SpriteScreenCase> {};

// Each frame an object where the picture has it, its name and palette taken from the written
// OAM words, the name table file loaded as it is at the name base, its palettes at CGRAM 128.
TEST_P(SnesSpriteScreenTest, TheMachineShowsThePreviewAndThePicture) {
  const SpriteScreenCase &c = GetParam();
  const Picture p = SpriteSheet(c.across, c.down, c.fw, c.fh, c.groups, c.perGroup);
  const std::string frame = "frame=" + std::to_string(c.fw) + "x" + std::to_string(c.fh);
  const std::string dir = "snes_screens/sprites_" + std::string(c.name);
  const Converted out = Convert(kSnesSprite, p, frame.c_str(), dir);
  ASSERT_FALSE(IsRefusal(out.text.c_str())) << out.text;
  ASSERT_EQ(out.attr.size(), 2u * c.across * c.down);
  SnesScene scene;
  scene.background = SnesBackground::kNone;
  scene.spriteTiles = out.tiles;
  scene.spritePalette = out.palette;
  scene.objectSizes = c.objectSizes;
  for (uint32_t f = 0; f < c.across * c.down; ++f) {
    const uint32_t word = Word16(out.attr, f);
    SnesSprite s;
    s.x = int(f % c.across * c.fw), s.y = int(f / c.across * c.fh);
    s.tile = int(word & 0x1FF), s.palette = int(word >> 9 & 7), s.large = c.large;
    scene.sprites.push_back(s);
  }
  const RgbFrame screen = SnesScreen(scene, dir + "/rom");
  ASSERT_TRUE(screen.error.empty()) << screen.error;
  const auto inside = [&](uint32_t x, uint32_t y) { return x < p.width && y < p.height; };
  // Where no object shows, the backdrop: colour 0, black.
  const auto preview = [&](uint32_t x, uint32_t y) {
    return inside(x, y) ? out.preview[size_t(y) * p.width + x] : 0u;
  };
  const auto source = [&](uint32_t x, uint32_t y) {
    return !inside(x, y) || p.IsKey(x, y) ? 0u : Shown5(p.Rgb(x, y));
  };
  EXPECT_EQ(Wrong(screen, preview, "preview"), 0);
  EXPECT_EQ(Wrong(screen, source, "picture"), 0);
  KeepPicture("sprites_" + std::string(c.name), source, screen);
}

INSTANTIATE_TEST_SUITE_P(Snes, SnesSpriteScreenTest,
                         ::testing::Values(SpriteScreenCase{"8x8", 8, 8, 16, 4, 8, 12, 0, false},
                                           SpriteScreenCase{"16x16", 16, 16, 16, 2, 5, 15, 0, true},
                                           SpriteScreenCase{"32x32", 32, 32, 8, 2, 6, 10, 1, true},
                                           SpriteScreenCase{"64x64", 64, 64, 4, 1, 4, 13, 2, true},
                                           SpriteScreenCase{"16x32", 16, 32, 8, 2, 3, 14, 6, false},
                                           SpriteScreenCase{"32x64", 32, 64, 4, 1, 4, 11, 6, true}),
                         [](const ::testing::TestParamInfo<SpriteScreenCase> &i) {
                           return std::string(i.param.name);
                         });

struct Mode7ScreenCase {
  const char *name;
  uint32_t width, height, patterns, colours;
  const char *options;
};

void PrintTo(const Mode7ScreenCase &c, std::ostream *os) {
  *os << c.name;
}

class SnesMode7ScreenTest : public ::testing::TestWithParam<Mode7ScreenCase> {};

// Mode 7 with the identity matrix: the written video memory image (or the two files woven
// together as the machine stores them) shows the preview, and the backdrop past the picture.
TEST_P(SnesMode7ScreenTest, TheMachineShowsThePreviewAndThePicture) {
  const Mode7ScreenCase &c = GetParam();
  const Picture p = Mode7Picture(c.width, c.height, c.patterns, c.colours);
  const std::string dir = "snes_screens/mode7_" + std::string(c.name);
  const Converted out = Convert(kSnesMode7, p, c.options, dir);
  ASSERT_FALSE(IsRefusal(out.text.c_str())) << out.text;
  SnesScene scene;
  scene.background = SnesBackground::kMode7;
  scene.mode7 = out.map.empty() ? out.tiles : InterleaveMode7(out.map, out.tiles);
  scene.palette = out.palette;
  const RgbFrame screen = SnesScreen(scene, dir + "/rom");
  ASSERT_TRUE(screen.error.empty()) << screen.error;
  const auto inside = [&](uint32_t x, uint32_t y) { return x < p.width && y < p.height; };
  const auto preview = [&](uint32_t x, uint32_t y) {
    return inside(x, y) ? out.preview[size_t(y) * p.width + x] : Shown5(kKey);
  };
  const auto source = [&](uint32_t x, uint32_t y) {
    return !inside(x, y) || p.IsKey(x, y) ? Shown5(kKey) : Shown5(p.Rgb(x, y));
  };
  EXPECT_EQ(Wrong(screen, preview, "preview"), 0);
  EXPECT_EQ(Wrong(screen, source, "picture"), 0);
  KeepPicture("mode7_" + std::string(c.name), source, screen);
}

INSTANTIATE_TEST_SUITE_P(
    Snes, SnesMode7ScreenTest,
    ::testing::Values(Mode7ScreenCase{"interleaved", 256, 224, 150, 200, ""},
                      Mode7ScreenCase{"separate_padded", 200, 160, 90, 120, "layout=separate"}),
    [](const ::testing::TestParamInfo<Mode7ScreenCase> &i) { return std::string(i.param.name); });

// A photograph-like picture filling the screen (smooth gradients crossed by finer waves, about
// 50,000 colours) reduced at 4bpp into 8 palettes of 15: the machine shows exactly the preview.
TEST(SnesScreenReduced, AReducedPhotographShowsAsThePreview) {
  const Picture p = Pattern(kScreenWidth, kScreenHeight, [](uint32_t x, uint32_t y) {
    const uint32_t r = x, g = y * 255 / 223, b = (x * y / 64 + 37 * ((x / 5 + y / 3) % 7)) & 0xFF;
    return r << 16 | g << 8 | b;
  });
  const Converted bg =
      Convert(SnesKind::kSnes4bpp, p, "colours=reduce\ndither=ordered\nmap=screens",
              "snes_screens/reduced_4bpp");
  ASSERT_FALSE(IsRefusal(bg.text.c_str())) << bg.text;
  ASSERT_NE(bg.text.find(", reduced "), std::string::npos) << bg.text;
  ASSERT_LE(bg.palette.size(), 2u * 16 * 8);
  SnesScene scene;
  scene.background = SnesBackground::kBg4bpp;
  scene.tiles = bg.tiles;
  scene.map = bg.map;
  scene.palette = bg.palette;
  const RgbFrame screen = SnesScreen(scene, "snes_screens/reduced_4bpp/rom");
  ASSERT_TRUE(screen.error.empty()) << screen.error;
  EXPECT_EQ(Wrong(
                screen, [&](uint32_t x, uint32_t y) { return bg.preview[size_t(y) * p.width + x]; },
                "preview"),
            0);
}

} // namespace
