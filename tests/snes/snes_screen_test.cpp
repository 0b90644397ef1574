// Proof on the target: pictures converted by the SNES module's own code (files written into a
// scratch folder, then read back), loaded as they are into an SNES scene, shown by the emulated
// machine, and the whole screen compared pixel for pixel with the module's preview (scrolled as
// the scene is) and with the picture as the machine shows its colours (keyed pixels: the
// backdrop, which is the key colour written at palette entry 0).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "snes.h"
#include "snes_pictures.h"
#include "snes_screen.h"

namespace {

const uint32_t kScreenWidth = 256, kScreenHeight = 224;

// What a conversion wrote, read back, and the preview of the same request (top row first).
struct Converted {
  std::string text;
  Bytes tiles, map, palette;
  std::vector<uint32_t> preview;
};

Converted Convert(SnesKind kind, const Picture &p, const char *optionText,
                  const std::string &folder) {
  Converted c;
  TileOptions options;
  std::string why;
  EXPECT_TRUE(ParseSnesOptions(optionText, &options, &why)) << why;
  std::filesystem::create_directories(folder);
  const std::string path = folder + "/out.bin";
  const ConvertRequest base = p.Request();
  const ConvertRequest2 request = Request2(p, &base);
  c.text = ConvertSnes(kind, &request, options, path.c_str());
  c.tiles = ReadBytes(path);
  c.map = ReadBytes(CompanionPath(path, ".map"));
  c.palette = ReadBytes(CompanionPath(path, ".pal"));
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
}

INSTANTIATE_TEST_SUITE_P(
    Snes, SnesScreenTest,
    ::testing::Values(ScreenCase{"bpp2", SnesKind::kSnes2bpp, 32, 8, 3, 8, "map=screens", 0},
                      ScreenCase{"bpp4", SnesKind::kSnes4bpp, 32, 5, 15, 5, "map=screens", 0},
                      ScreenCase{"bpp8", SnesKind::kSnes8bpp, 32, 1, 200, 1, "map=screens", 0},
                      ScreenCase{"bpp4_64_wide_scrolled", SnesKind::kSnes4bpp, 60, 3, 12, 3,
                                 "map=screens", 200}),
    [](const ::testing::TestParamInfo<ScreenCase> &i) { return std::string(i.param.name); });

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
