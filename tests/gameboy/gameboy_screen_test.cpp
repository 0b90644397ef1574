// Proof on the target: screen-sized pictures converted by the Game Boy module's own code (files
// written into a scratch folder, then read back), loaded as they are into a Game Boy or Game Boy
// Color scene, shown by mGBA's Game Boy core, and the whole screen compared pixel for pixel with
// the module's preview of the same request (backgrounds, and sprites pasted where they are
// placed) and, where the picture's colours are ones the machine can show, with the picture.
// VX_GAMEBOY_PICTURES=<dir> also writes each case as a side-by-side PNG (pictures | screen).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "gameboy.h"
#include "gameboy_screen.h"
#include "screen_picture.h"
#include "tiles_picture.h"

namespace {

const uint32_t kWidth = 160, kHeight = 144, kKey = 0xFF00FF;
// Where the sprite sheet's top-left frame goes on the screen: not on a tile boundary.
const uint32_t kSheetX = 13, kSheetY = 21;

// Index 0-3 of pixel (x, y) of pattern tile u (below 512): a ramp that no mirror maps onto
// itself, with u's bits 0-7 down the first column and bit 8 beside the top one, so that tiles of
// different u differ (the same pattern in two palettes is stored once).
uint32_t PatternIndex(uint32_t u, uint32_t x, uint32_t y) {
  if (x == 0)
    return (u >> y & 1) ? 3 : 0;
  if (x == 1 && y == 0)
    return (u >> 8 & 1) ? 1 : 2;
  return (x + 2 * y + (x > y)) % 4;
}

// A background of `distinct` pattern tiles scattered over the screen's 20x18 cells, tile t in
// palette group t % groups (colours[4 g + index]); with `mirrors` the last 30 cells repeat the
// first tiles mirrored every way. Paletted (a colour map of 4) when `own`.
struct BackgroundPlan {
  std::vector<uint32_t> colours;
  uint32_t groups, distinct;
  bool mirrors, own;
};

Picture MakeBackground(const BackgroundPlan &plan) {
  Picture p(kWidth, kHeight, plan.own ? 8 : 24, plan.own ? 4 : 0);
  for (uint32_t i = 0; plan.own && i < 4; ++i)
    p.SetColour(i, uint8_t(plan.colours[i] >> 16), uint8_t(plan.colours[i] >> 8),
                uint8_t(plan.colours[i]));
  const uint32_t cells = (kWidth / 8) * (kHeight / 8), plain = plan.mirrors ? cells - 30 : cells;
  for (uint32_t y = 0; y < kHeight; ++y)
    for (uint32_t x = 0; x < kWidth; ++x) {
      const uint32_t n = (y / 8) * (kWidth / 8) + x / 8;
      uint32_t t = plan.mirrors ? n : n * 37 % plan.distinct, tx = x % 8, ty = y % 8;
      if (n >= plain) { // left-right, upside down, both
        t = n - plain;
        tx = t % 3 != 1 ? 7 - tx : tx, ty = t % 3 != 0 ? 7 - ty : ty;
      }
      const uint32_t g = t % plan.groups, index = PatternIndex(t, tx, ty);
      if (plan.own)
        p.SetIndex(x, y, index);
      else
        p.SetRgb(x, y, plan.colours[4 * g + index]);
    }
  return p;
}

// A sheet of 8 frames across and `rows` down, frame f in group f % groups: its index 0 the key,
// 1-3 colours[3 g + index - 1].
Picture MakeSheet(const std::vector<uint32_t> &colours, uint32_t groups, uint32_t frameHeight,
                  uint32_t rows) {
  Picture p(64, frameHeight * rows, 24);
  p.SetKeyRgb(kKey);
  for (uint32_t y = 0; y < p.height; ++y)
    for (uint32_t x = 0; x < p.width; ++x) {
      const uint32_t f = (y / frameHeight) * 8 + x / 8,
                     tile = f * (frameHeight / 8) + y % frameHeight / 8;
      const uint32_t index = PatternIndex(tile + 1, x % 8, y % 8);
      p.SetRgb(x, y, index ? colours[3 * (f % groups) + index - 1] : kKey);
    }
  return p;
}

// The machine's four greys (mGBA's shades 31, 21, 10 and 0 widened), lightest first.
const uint32_t kMachineGreys[4] = {0xFFFFFF, 0xADADAD, 0x525252, 0x000000};

// What a conversion wrote, read back, and the preview of the same request (top row first).
struct Converted {
  std::string text;
  Bytes tiles, map, attributes, palette, shades;
  std::vector<uint32_t> preview;
};

Converted Convert(GameboyKind kind, const Picture &p, const char *optionText,
                  const std::string &folder) {
  Converted c;
  TileOptions options;
  std::string why;
  EXPECT_TRUE(ParseGameboyOptions(optionText, &options, &why)) << why;
  std::filesystem::create_directories(folder);
  const std::string path = folder + "/out.bin";
  const ConvertRequest base = p.Request();
  const ConvertRequest2 request = Request2(p, &base);
  c.text = ConvertGameboy(kind, &request, options, path.c_str());
  c.tiles = ReadBytes(path);
  c.map = ReadBytes(CompanionPath(path, ".map"));
  c.attributes = ReadBytes(CompanionPath(path, ".attr"));
  c.palette = ReadBytes(CompanionPath(path, ".pal"));
  const bool background = kind == kDmgBackground || kind == kGbcBackground;
  c.shades = ReadBytes(CompanionPath(path, background ? ".bgp" : ".obp0"));
  std::vector<uint32_t> bottomUp(size_t(p.width) * p.height, 0xDEADBEEF);
  EXPECT_EQ(std::string(PreviewGameboy(kind, &request, options, bottomUp.data())), c.text);
  for (uint32_t y = 0; y < p.height; ++y)
    c.preview.insert(c.preview.end(), bottomUp.begin() + long(p.height - 1 - y) * p.width,
                     bottomUp.begin() + long(p.height - y) * p.width);
  return c;
}

// The module's map rows (`columns` entries each) laid into the machine's 32-entry rows.
std::vector<uint8_t> MachineRows(const Bytes &entries, uint32_t columns) {
  std::vector<uint8_t> rows;
  for (size_t at = 0; at < entries.size(); at += columns) {
    rows.insert(rows.end(), entries.begin() + long(at), entries.begin() + long(at + columns));
    rows.resize(rows.size() + 32 - columns, 0);
  }
  return rows;
}

struct ScreenCase {
  const char *name;
  bool colour;
  BackgroundPlan background;
  const char *backgroundOptions;
  std::vector<uint32_t> spriteColours; // 3 a group; none: no sprites
  uint32_t spriteGroups, frameHeight, sheetRows;
  // The pictures' colours are all ones the machine shows (GBC: after the cut to 5 bits).
  bool sourceExact;
};

void PrintTo(const ScreenCase &c, std::ostream *os) {
  *os << c.name;
}

// The expected screen in two forms: from the previews, and from the pictures as the machine
// shows their colours; and the pictures as given (sprites pasted over the background).
struct Expected {
  std::vector<uint32_t> preview, source, given;
};

uint32_t Cut5(uint32_t rgb) { // each channel cut to 5 bits and widened as the GBC shows it
  const auto cut = [](uint32_t c) { return (c >> 3) << 3 | (c >> 3) >> 2; };
  return cut(rgb >> 16 & 0xFF) << 16 | cut(rgb >> 8 & 0xFF) << 8 | cut(rgb & 0xFF);
}

// A background with mirrored tiles past the first bank's 256 uses both mirror bits and bank 1.
void ExpectMirrorsAndBanks(const Bytes &attributes, bool mirrors) {
  uint32_t seen = 0;
  for (uint8_t a : attributes)
    seen |= a;
  EXPECT_EQ(seen & 0x68, mirrors ? 0x68u : 0u) << "bank bit 3, mirror bits 5 and 6";
}

class GameboyScreen : public ::testing::TestWithParam<ScreenCase> {
protected:
  const ScreenCase &c = GetParam();
  const std::string folder = "gameboy_screens/" + std::string(c.name);
  GameBoyScene scene;
  Expected expected;

  uint32_t Shown(uint32_t rgb) const { return c.colour ? Cut5(rgb) : rgb; }
  void ShowBackground();
  void ShowSprites();
};

void GameboyScreen::ShowBackground() {
  const Picture p = MakeBackground(c.background);
  const Converted bg = Convert(c.colour ? kGbcBackground : kDmgBackground, p, c.backgroundOptions,
                               folder + "/background");
  ASSERT_FALSE(IsRefusal(bg.text.c_str())) << bg.text;
  ASSERT_EQ(bg.map.size(), size_t(20 * 18));
  scene.color = c.colour;
  scene.tiles = bg.tiles;
  scene.map = MachineRows(bg.map, 20);
  if (c.colour) {
    ASSERT_EQ(bg.attributes.size(), bg.map.size());
    scene.attributes = MachineRows(bg.attributes, 20);
    scene.bgPalettes = bg.palette;
    EXPECT_EQ(bg.palette.size(), 8u * c.background.groups) << "a palette a colour group";
    ExpectMirrorsAndBanks(bg.attributes, c.background.mirrors);
  } else {
    ASSERT_EQ(bg.shades.size(), 1u);
    scene.bgp = bg.shades[0];
  }
  expected.preview = bg.preview;
  for (uint32_t y = 0; y < kHeight; ++y)
    for (uint32_t x = 0; x < kWidth; ++x) {
      expected.source.push_back(0xFF000000u | Shown(p.Rgb(x, y)));
      expected.given.push_back(p.Rgb(x, y));
    }
}

// The sheet's frames placed as the sheet lays them out, from kSheetX, kSheetY, their tiles after
// the background's (an even number, as 8x16 sprites need).
void GameboyScreen::ShowSprites() {
  const Picture p = MakeSheet(c.spriteColours, c.spriteGroups, c.frameHeight, c.sheetRows);
  const Converted s = Convert(c.colour ? kGbcSprite : kDmgSprite, p,
                              c.frameHeight == 16 ? "frame=8x16" : "", folder + "/sprites");
  ASSERT_FALSE(IsRefusal(s.text.c_str())) << s.text;
  const uint32_t tallness = c.frameHeight / 8, frames = 8 * c.sheetRows;
  scene.tiles.resize((scene.tiles.size() + 31) / 32 * 32, 0);
  const uint32_t first = uint32_t(scene.tiles.size() / 16);
  scene.tiles.insert(scene.tiles.end(), s.tiles.begin(), s.tiles.end());
  ASSERT_LE(first + frames * tallness, 256u) << "sprite tiles must stay in bank 0 here";
  scene.tallSprites = c.frameHeight == 16;
  if (c.colour) {
    ASSERT_EQ(s.attributes.size(), frames);
    scene.spritePalettes = s.palette;
    EXPECT_EQ(s.palette.size(), 8u * c.spriteGroups) << "a palette a colour group";
  } else {
    ASSERT_EQ(s.shades.size(), 1u);
    scene.obp0 = s.shades[0];
  }
  for (uint32_t f = 0; f < frames; ++f) {
    GameBoySprite sprite;
    sprite.x = int(kSheetX + f % 8 * 8), sprite.y = int(kSheetY + f / 8 * c.frameHeight);
    sprite.tile = int(first + f * tallness);
    sprite.palette = c.colour ? s.attributes[f] & 7 : 0;
    scene.sprites.push_back(sprite);
  }
  for (uint32_t y = 0; y < p.height; ++y)
    for (uint32_t x = 0; x < p.width; ++x) {
      const size_t at = size_t(kSheetY + y) * kWidth + kSheetX + x;
      const uint32_t shown = s.preview[size_t(y) * p.width + x];
      if (shown >> 24)
        expected.preview[at] = shown;
      if (!p.IsKey(x, y)) {
        expected.source[at] = 0xFF000000u | Shown(p.Rgb(x, y));
        expected.given[at] = p.Rgb(x, y);
      }
    }
}

// Counts the screen's pixels that differ from `want`, naming the first few.
int Wrong(const RgbFrame &screen, const std::vector<uint32_t> &want, const char *what) {
  int wrong = 0;
  for (uint32_t y = 0; y < kHeight; ++y)
    for (uint32_t x = 0; x < kWidth; ++x) {
      const uint32_t shown = screen.At(int(x), int(y)), w = want[y * kWidth + x] & 0xFFFFFF;
      if (shown != w && ++wrong <= 4)
        ADD_FAILURE() << what << ": pixel " << x << "," << y << " shows " << std::hex << shown
                      << ", expected " << w;
    }
  return wrong;
}

TEST_P(GameboyScreen, ShowsThePreview) {
  ASSERT_NO_FATAL_FAILURE(ShowBackground());
  if (!c.spriteColours.empty()) {
    ASSERT_NO_FATAL_FAILURE(ShowSprites());
  }
  const RgbFrame screen = GameBoyScreen(scene, folder + "/rom");
  ASSERT_EQ(screen.error, "");
  ASSERT_EQ(screen.width, int(kWidth));
  ASSERT_EQ(screen.height, int(kHeight));
  EXPECT_EQ(Wrong(screen, expected.preview, "preview"), 0);
  if (c.sourceExact) {
    EXPECT_EQ(Wrong(screen, expected.source, "picture"), 0);
  }
  if (const char *dir = std::getenv("VX_GAMEBOY_PICTURES")) {
    EXPECT_TRUE(WriteScreenPicture(std::string(dir) + "/gameboy-" + c.name + ".png", expected.given,
                                   screen));
  }
}

const std::vector<uint32_t> kGreys(kMachineGreys, kMachineGreys + 4);
// Four colours that are not greys: the module gives them shades by brightness.
const std::vector<uint32_t> kWarm = {0xFFE080, 0xE07020, 0x902040, 0x100830};
// The greys in a colour map's own order: shades=own keeps it, BGP 0x72 (not the plain 0xE4).
const std::vector<uint32_t> kOwnOrder = {0x525252, 0xFFFFFF, 0x000000, 0xADADAD};

// GBC: 6 groups of 4 colours (already 5-bit, so the machine shows them as they are).
std::vector<uint32_t> ColourGroups(uint32_t groups, uint32_t perGroup) {
  std::vector<uint32_t> colours;
  for (uint32_t g = 0; g < groups; ++g)
    for (uint32_t i = 0; i < perGroup; ++i) {
      const uint32_t r = (g * 5 + i * 9) % 32, gr = (g * 11 + i * 7 + 3) % 32;
      const uint32_t b = (g * 3 + i * 13 + 17) % 32;
      colours.push_back(Cut5(r << 19 | gr << 11 | b << 3));
    }
  return colours;
}

const std::vector<uint32_t> kSpriteGreys = {0xFFFFFF, 0x525252, 0x000000}; // OBP0 0xE0

// clang-format off
const ScreenCase kCases[] = {
    {"dmg_background_greys", false, {kGreys, 1, 97, false, false}, "", {}, 0, 8, 0, true},
    {"dmg_background_own_order", false, {kOwnOrder, 1, 131, false, true}, "shades=own", {}, 0, 8,
     0, true},
    {"dmg_background_colours", false, {kWarm, 1, 256, false, false}, "", {}, 0, 8, 0, false},
    {"dmg_sprites_8x8", false, {kWarm, 1, 40, false, false}, "", kSpriteGreys, 1, 8, 5, false},
    {"dmg_sprites_8x16", false, {kGreys, 1, 40, false, false}, "", kSpriteGreys, 1, 16, 2, true},
    {"gbc_background_banks_flips", true, {ColourGroups(6, 4), 6, 330, true, false}, "", {}, 0, 8,
     0, true},
    {"gbc_sprites_8x8", true, {ColourGroups(3, 4), 3, 60, false, false}, "", ColourGroups(8, 3),
     8, 8, 5, true},
    {"gbc_sprites_8x16", true, {ColourGroups(2, 4), 2, 30, false, false}, "", ColourGroups(5, 3),
     5, 16, 3, true},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Gameboy, GameboyScreen, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ScreenCase> &i) {
                           return std::string(i.param.name);
                         });

// A photograph-like picture filling the screen (gradients crossed by finer waves, thousands of
// colours) reduced into the GBC's 8 palettes of 4, every colour shown: the machine shows exactly
// the preview.
TEST(GameboyScreenReduced, AReducedGbcPhotographShowsAsThePreview) {
  Picture p(kWidth, kHeight, 24);
  for (uint32_t y = 0; y < kHeight; ++y)
    for (uint32_t x = 0; x < kWidth; ++x)
      p.SetRgb(x, y,
               (x * 255 / 159) << 16 | (y * 255 / 143) << 8 |
                   ((x * y / 40 + 29 * ((x / 3 + y / 5) % 9)) & 0xFF));
  const Converted bg =
      Convert(kGbcBackground, p, "colours=reduce\ndither=diffusion", "gameboy_screens/gbc_reduced");
  ASSERT_FALSE(IsRefusal(bg.text.c_str())) << bg.text;
  ASSERT_NE(bg.text.find(", reduced "), std::string::npos) << bg.text;
  ASSERT_LE(bg.palette.size(), 8u * 8);
  GameBoyScene scene;
  scene.color = true;
  scene.tiles = bg.tiles;
  scene.map = MachineRows(bg.map, 20);
  scene.attributes = MachineRows(bg.attributes, 20);
  scene.bgPalettes = bg.palette;
  const RgbFrame screen = GameBoyScreen(scene, "gameboy_screens/gbc_reduced/rom");
  ASSERT_EQ(screen.error, "");
  EXPECT_EQ(Wrong(screen, bg.preview, "preview"), 0);
}

} // namespace
