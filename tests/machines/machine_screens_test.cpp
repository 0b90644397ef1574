// Proof of the machine harnesses: generated pictures (random tiles, several palettes, flips, maps
// wider and taller than the screen, scrolled, sprites, mode 7, both Game Boy Color tile banks)
// encoded by the reference encoders, shown on the emulated SNES and Game Boy, and the whole
// screen compared pixel for pixel with what the pictures mean. A wrong bit anywhere in the
// encoding (plane order, a flip or palette bit, the screens of a wide map) changes the screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "machine_pictures.h"

namespace {

// What a screen should show, as 0xRRGGBB row by row.
struct Expected {
  int width, height;
  std::vector<uint32_t> pixels;
  uint32_t &At(int x, int y) { return pixels[size_t(y) * width + x]; }
};

void WritePpm(const std::string &path, int width, int height, const std::vector<uint32_t> &pixels) {
  FILE *file = std::fopen(path.c_str(), "wb");
  if (!file)
    return;
  std::fprintf(file, "P6 %d %d 255\n", width, height);
  for (uint32_t p : pixels) {
    const unsigned char rgb[3] = {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)};
    std::fwrite(rgb, 1, 3, file);
  }
  std::fclose(file);
}

// The whole screen must match; on a mismatch both pictures are left in `dir` as PPM files.
void ExpectScreen(const RgbFrame &screen, const Expected &expected, const std::string &dir) {
  ASSERT_EQ(screen.error, "");
  ASSERT_EQ(screen.width, expected.width);
  ASSERT_EQ(screen.height, expected.height);
  std::vector<uint32_t> shown;
  int wrong = 0;
  for (int y = 0; y < screen.height; ++y)
    for (int x = 0; x < screen.width; ++x) {
      shown.push_back(screen.At(x, y));
      const uint32_t want = expected.pixels[size_t(y) * expected.width + x];
      if (shown.back() != want && ++wrong <= 5)
        ADD_FAILURE() << "pixel " << x << "," << y << ": shown " << std::hex << shown.back()
                      << ", expected " << want;
    }
  EXPECT_EQ(wrong, 0) << "pixels wrong of " << screen.width * screen.height << "; see " << dir;
  if (wrong) {
    WritePpm(dir + "/screen.ppm", screen.width, screen.height, shown);
    WritePpm(dir + "/expected.ppm", expected.width, expected.height, expected.pixels);
  } else { // none left from an earlier failure
    std::remove((dir + "/screen.ppm").c_str());
    std::remove((dir + "/expected.ppm").c_str());
  }
}

bool Chance(std::mt19937 *random, int inEvery) {
  return (*random)() % unsigned(inEvery) == 0;
}

// Cells with random tiles, palettes below `palettes` and, when `flips`, random flips and
// priority.
std::vector<Cell> RandomCells(std::mt19937 *random, int count, int tiles, int palettes,
                              bool flips) {
  std::vector<Cell> cells(static_cast<size_t>(count));
  for (Cell &cell : cells) {
    cell.tile = int((*random)() % unsigned(tiles));
    cell.palette = int((*random)() % unsigned(palettes));
    cell.hflip = flips && Chance(random, 2);
    cell.vflip = flips && Chance(random, 2);
    cell.priority = flips && Chance(random, 2);
  }
  return cells;
}

std::string WorkDir(const std::string &name) {
  return std::string("screens/") + name;
}

} // namespace

// ---------------------------------------------------------------- SNES

namespace {

struct SnesCase {
  const char *name;
  SnesBackground background;
  int mapWidth, mapHeight; // in tiles
  int tiles;               // distinct background tiles
  int scrollX, scrollY;
  int smallSprites, largeSprites;
  int largeSize = 16; // 16 or 32
};

void PrintTo(const SnesCase &c, std::ostream *os) {
  *os << c.name;
}

int Bits(SnesBackground background) {
  switch (background) {
  case SnesBackground::kBg2bpp: return 2;
  case SnesBackground::kBg4bpp: return 4;
  default: return 8;
  }
}

// A picture of the case, the colours of the machine's colour memory and the sprite tiles.
struct SnesPicture {
  TiledPicture background;
  std::vector<uint16_t> colours; // all 256 entries of colour memory
  std::vector<TilePixels> spriteTiles;
  std::vector<SnesSprite> sprites;
};

// Sprites on a grid, none overlapping, of random tiles (large ones within their row), palettes
// and flips.
std::vector<SnesSprite> RandomSnesSprites(std::mt19937 *random, const SnesCase &c) {
  std::vector<SnesSprite> sprites;
  for (int i = 0; i < c.smallSprites + c.largeSprites; ++i) {
    SnesSprite s;
    const int across = 256 / (c.largeSize + 5), tilesAcross = c.largeSize / 8;
    s.large = i >= c.smallSprites;
    s.x = 4 + i % across * (c.largeSize + 5);
    s.y = 3 + i / across * (c.largeSize + 7);
    const int rows = 5 - tilesAcross, columns = 17 - tilesAcross; // where a large one fits
    s.tile = s.large ? int((*random)() % unsigned(rows) * 16 + (*random)() % unsigned(columns))
                     : int((*random)() % 64);
    s.palette = int((*random)() % 8);
    s.hflip = Chance(random, 2);
    s.vflip = Chance(random, 2);
    sprites.push_back(s);
  }
  return sprites;
}

SnesPicture MakeSnesPicture(const SnesCase &c, std::mt19937 *random) {
  const int bits = Bits(c.background);
  const bool mode7 = c.background == SnesBackground::kMode7;
  SnesPicture p;
  p.background.tiles = RandomTiles(random, c.tiles, bits, 4);
  p.background.widthTiles = c.mapWidth;
  p.background.heightTiles = c.mapHeight;
  p.background.cells =
      RandomCells(random, c.mapWidth * c.mapHeight, c.tiles, bits == 8 ? 1 : 8, !mode7);
  p.colours = RandomColours(random, 256);
  p.spriteTiles = RandomTiles(random, 64, 4, 4);
  p.sprites = RandomSnesSprites(random, c);
  return p;
}

SnesScene EncodeSnes(const SnesCase &c, const SnesPicture &p) {
  const int bits = Bits(c.background);
  SnesScene scene;
  scene.background = c.background;
  if (c.background == SnesBackground::kMode7) {
    scene.mode7 = EncodeMode7(p.background);
  } else {
    scene.tiles = EncodeSnesTiles(p.background.tiles, bits);
    scene.map = EncodeSnesMap(p.background);
    scene.mapWidth = c.mapWidth;
    scene.mapHeight = c.mapHeight;
  }
  const std::vector<uint8_t> colours = EncodeWords(p.colours);
  const size_t used = bits == 8 ? 256 : 8u << bits;
  scene.palette.assign(colours.begin(), colours.begin() + long(used * 2));
  if (!p.sprites.empty()) {
    scene.spriteTiles = EncodeSnesTiles(p.spriteTiles, 4);
    scene.spritePalette.assign(colours.begin() + 256, colours.end());
    scene.sprites = p.sprites;
  }
  scene.largeSpriteSize = c.largeSize;
  scene.scrollX = c.scrollX;
  scene.scrollY = c.scrollY;
  return scene;
}

// The sprites' pixels over `screen`, the first sprite in front.
void DrawSnesSprites(const SnesCase &c, const SnesPicture &p, Expected *screen) {
  for (auto s = p.sprites.rbegin(); s != p.sprites.rend(); ++s) {
    const int size = s->large ? c.largeSize : 8;
    for (int y = 0; y < size; ++y)
      for (int x = 0; x < size; ++x) {
        const int fx = s->hflip ? size - 1 - x : x, fy = s->vflip ? size - 1 - y : y;
        const TilePixels &tile = p.spriteTiles[size_t(s->tile + fx / 8 + fy / 8 * 16)];
        const int index = tile[size_t(fy % 8 * 8 + fx % 8)];
        if (index != 0)
          screen->At(s->x + x, s->y + y) = Shown(p.colours[size_t(128 + s->palette * 16 + index)]);
      }
  }
}

// Index 0 of every palette shows the backdrop, colour 0; 8bpp has a single palette.
Expected ExpectedSnesScreen(const SnesCase &c, const SnesPicture &p) {
  Expected screen{256, 224, {}};
  const int bits = Bits(c.background);
  const TiledPicture &bg = p.background;
  for (int y = 0; y < 224; ++y)
    for (int x = 0; x < 256; ++x) {
      const int bx = (x + c.scrollX) % (bg.widthTiles * 8),
                by = (y + c.scrollY) % (bg.heightTiles * 8);
      const int index = bg.IndexAt(bx, by);
      const int base = bits == 8 ? 0 : bg.At(bx / 8, by / 8).palette << bits;
      screen.pixels.push_back(Shown(p.colours[size_t(index == 0 ? 0 : base + index)]));
    }
  DrawSnesSprites(c, p, &screen);
  return screen;
}

class SnesScreenTest : public testing::TestWithParam<SnesCase> {};

TEST_P(SnesScreenTest, ShowsThePicture) {
  const SnesCase &c = GetParam();
  std::mt19937 random(std::hash<std::string>()(c.name) & 0xFFFFFFFF);
  const SnesPicture picture = MakeSnesPicture(c, &random);
  const std::string dir = WorkDir(std::string("snes_") + c.name);
  ExpectScreen(SnesScreen(EncodeSnes(c, picture), dir), ExpectedSnesScreen(c, picture), dir);
}

// Scrolls past the right or bottom edge show the map wrapping round.
const SnesCase kSnesCases[] = {
    {"Bg4bppWideMapInScreensWithSprites", SnesBackground::kBg4bpp, 64, 32, 300, 200, 100, 12, 12},
    {"Bg2bppOnBg3", SnesBackground::kBg2bpp, 32, 32, 200, 130, 90, 6, 6},
    {"Bg8bppTallMap", SnesBackground::kBg8bpp, 32, 64, 160, 40, 300, 0, 0},
    {"Bg8bppLargeMapWithSprites", SnesBackground::kBg8bpp, 64, 64, 90, 411, 333, 8, 4},
    {"Mode7WithSprites", SnesBackground::kMode7, 128, 128, 256, 700, 900, 10, 10},
    {"Bg4bppWithLargeSprites", SnesBackground::kBg4bpp, 32, 32, 64, 0, 0, 7, 14, 32},
};

INSTANTIATE_TEST_SUITE_P(Cases, SnesScreenTest, testing::ValuesIn(kSnesCases),
                         [](const testing::TestParamInfo<SnesCase> &info) {
                           return std::string(info.param.name);
                         });

} // namespace

// ---------------------------------------------------------------- Game Boy, Game Boy Color

namespace {

// The four shades as mGBA's Game Boy core shows them, lightest first: the 15-bit greys 31, 21,
// 10 and 0, widened like every colour (0xFFFFFF, 0xADADAD, 0x525252, 0x000000).
const uint16_t kDmgShades[4] = {0x7FFF, 0x56B5, 0x294A, 0x0000};

struct GameBoyCase {
  const char *name;
  bool color;
  int tiles; // distinct tiles (Game Boy Color: those past 256 in the second bank)
  int scrollX, scrollY;
  int sprites;
  bool tall;
  uint8_t bgp, obp0, obp1; // Game Boy
};

void PrintTo(const GameBoyCase &c, std::ostream *os) {
  *os << c.name;
}

struct GameBoyPicture {
  TiledPicture background;                        // 32x32 cells
  std::vector<uint16_t> bgColours, spriteColours; // Game Boy Color: 8 palettes of 4
  std::vector<GameBoySprite> sprites;
};

// Sprites on a grid, at most 8 on a line, none overlapping, of random tiles, palettes, banks,
// flips and priority.
std::vector<GameBoySprite> RandomGameBoySprites(std::mt19937 *random, const GameBoyCase &c) {
  std::vector<GameBoySprite> sprites;
  for (int i = 0; i < c.sprites; ++i) {
    GameBoySprite s;
    s.x = 3 + i % 8 * 19;
    s.y = 2 + i / 8 * 19;
    s.bank = c.color && c.tiles > 256 ? int((*random)() % 2) : 0;
    s.tile = int((*random)() % unsigned(std::min(c.tiles - s.bank * 256, 256)));
    s.palette = int((*random)() % (c.color ? 8 : 2));
    s.hflip = Chance(random, 2);
    s.vflip = Chance(random, 2);
    s.behind = Chance(random, 3);
    sprites.push_back(s);
  }
  return sprites;
}

GameBoyPicture MakeGameBoyPicture(const GameBoyCase &c, std::mt19937 *random) {
  GameBoyPicture p;
  p.background.tiles = RandomTiles(random, c.tiles, 2, 4);
  p.background.widthTiles = p.background.heightTiles = 32;
  p.background.cells = RandomCells(random, 32 * 32, c.tiles, c.color ? 8 : 1, c.color);
  p.bgColours = RandomColours(random, 32);
  p.spriteColours = RandomColours(random, 32);
  p.sprites = RandomGameBoySprites(random, c);
  return p;
}

GameBoyScene EncodeGameBoy(const GameBoyCase &c, const GameBoyPicture &p) {
  GameBoyScene scene;
  scene.color = c.color;
  scene.tiles = EncodeGameBoyTiles(p.background.tiles);
  scene.map = EncodeGameBoyMap(p.background);
  if (c.color) {
    scene.attributes = EncodeGameBoyAttributes(p.background);
    scene.bgPalettes = EncodeWords(p.bgColours);
    scene.spritePalettes = EncodeWords(p.spriteColours);
  }
  scene.bgp = c.bgp;
  scene.obp0 = c.obp0;
  scene.obp1 = c.obp1;
  scene.sprites = p.sprites;
  scene.tallSprites = c.tall;
  scene.scrollX = c.scrollX;
  scene.scrollY = c.scrollY;
  return scene;
}

// A screen with, for each pixel, the background's colour index and priority (sprites hide
// behind colours 1-3 of a priority tile or when they ask to).
struct GameBoyBackground {
  Expected screen{160, 144, {}};
  std::vector<int> index;
  std::vector<bool> priority;
};

uint32_t Shade(uint8_t shades, int index) {
  return Shown(kDmgShades[shades >> (2 * index) & 3]);
}

GameBoyBackground DrawGameBoyBackground(const GameBoyCase &c, const GameBoyPicture &p) {
  GameBoyBackground bg;
  for (int y = 0; y < 144; ++y)
    for (int x = 0; x < 160; ++x) {
      const int bx = (x + c.scrollX) % 256, by = (y + c.scrollY) % 256;
      const Cell &cell = p.background.At(bx / 8, by / 8);
      const int index = p.background.IndexAt(bx, by);
      bg.index.push_back(index);
      bg.priority.push_back(cell.priority);
      bg.screen.pixels.push_back(c.color ? Shown(p.bgColours[size_t(cell.palette * 4 + index)])
                                         : Shade(c.bgp, index));
    }
  return bg;
}

Expected ExpectedGameBoyScreen(const GameBoyCase &c, const GameBoyPicture &p) {
  GameBoyBackground bg = DrawGameBoyBackground(c, p);
  const int height = c.tall ? 16 : 8;
  for (const GameBoySprite &s : p.sprites)
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < 8; ++x) {
        const int fx = s.hflip ? 7 - x : x, fy = s.vflip ? height - 1 - y : y;
        const int tile = s.bank * 256 + (c.tall ? (s.tile & 0xFE) + fy / 8 : s.tile);
        const int index = p.background.tiles[size_t(tile)][size_t(fy % 8 * 8 + fx)];
        const size_t at = size_t(s.y + y) * 160 + size_t(s.x + x);
        if (index == 0 || ((s.behind || bg.priority[at]) && bg.index[at] != 0))
          continue;
        const uint8_t shades = s.palette ? c.obp1 : c.obp0;
        bg.screen.pixels[at] =
            c.color ? Shown(p.spriteColours[size_t(s.palette * 4 + index)]) : Shade(shades, index);
      }
  return bg.screen;
}

class GameBoyScreenTest : public testing::TestWithParam<GameBoyCase> {};

TEST_P(GameBoyScreenTest, ShowsThePicture) {
  const GameBoyCase &c = GetParam();
  std::mt19937 random(std::hash<std::string>()(c.name) & 0xFFFFFFFF);
  const GameBoyPicture picture = MakeGameBoyPicture(c, &random);
  const std::string dir = WorkDir(std::string("gameboy_") + c.name);
  ExpectScreen(GameBoyScreen(EncodeGameBoy(c, picture), dir), ExpectedGameBoyScreen(c, picture),
               dir);
}

// Scrolls past the map's right and bottom edges show it wrapping round.
const GameBoyCase kGameBoyCases[] = {
    {"ShadesWithSprites", false, 200, 100, 150, 24, false, 0x27, 0xE4, 0x78},
    {"ShadesWithTallSprites", false, 256, 37, 201, 16, true, 0xE4, 0x93, 0x6C},
    {"ColourBothBanksWithSprites", true, 512, 150, 120, 24, false, 0, 0, 0},
    {"ColourTallSprites", true, 300, 5, 250, 16, true, 0, 0, 0},
};

INSTANTIATE_TEST_SUITE_P(Cases, GameBoyScreenTest, testing::ValuesIn(kGameBoyCases),
                         [](const testing::TestParamInfo<GameBoyCase> &info) {
                           return std::string(info.param.name);
                         });

} // namespace

// ---------------------------------------------------------------- refusals

namespace {

// Data that cannot be shown as asked is refused with a reason, before anything is built.
TEST(MachineScreenRefusals, NameWhatCannotBeShown) {
  SnesScene wrongMap;
  wrongMap.map.assign(64 * 32 * 2, 0); // the scene says 32x32
  SnesScene crowdedVram;
  crowdedVram.map.assign(32 * 32 * 2, 0);
  crowdedVram.tiles.assign(0xD000, 0); // runs into the sprite tiles
  crowdedVram.sprites.resize(1);
  SnesScene shortMode7;
  shortMode7.background = SnesBackground::kMode7;
  shortMode7.mode7.assign(0x4000, 0);
  const struct {
    const char *name;
    SnesScene scene;
    const char *error;
  } snes[] = {
      {"wrong_map", wrongMap, "the map must hold 32 or 64 by 32 or 64 entries of 2 bytes"},
      {"crowded", crowdedVram, "background tiles: 53248 bytes do not fit"},
      {"short_mode7", shortMode7, "mode 7 data must be 32768 bytes"},
  };
  for (const auto &c : snes) {
    const RgbFrame frame = SnesScreen(c.scene, WorkDir(std::string("refused_") + c.name));
    EXPECT_EQ(frame.error, c.error) << c.name;
    EXPECT_TRUE(frame.rgb.empty()) << c.name;
  }
  GameBoyScene manyTiles;
  manyTiles.tiles.assign(257 * 16, 0); // the second bank is the Game Boy Color's
  GameBoyScene manySprites;
  manySprites.sprites.resize(41);
  EXPECT_EQ(GameBoyScreen(manyTiles, WorkDir("refused_tiles")).error, "too many tiles");
  EXPECT_EQ(GameBoyScreen(manySprites, WorkDir("refused_sprites")).error, "more than 40 sprites");
}

} // namespace

// ---------------------------------------------------------------- a second Game Boy emulator

namespace {

// gambatte, through the libretro frontend, shows the same Game Boy Color screen as mGBA: red and
// blue alike, green from its RGB565 output (the 5-bit value doubled) widened as g << 3 | g >> 3.
TEST(GambatteScreen, AgreesWithMgbaOnColour) {
  const GameBoyCase &c = kGameBoyCases[2];
  ASSERT_TRUE(c.color && c.tiles > 256);
  std::mt19937 random(std::hash<std::string>()(c.name) & 0xFFFFFFFF);
  const GameBoyPicture picture = MakeGameBoyPicture(c, &random);
  Expected expected = ExpectedGameBoyScreen(c, picture);
  for (uint32_t &p : expected.pixels) {
    const uint32_t g = (p >> 8 & 0xFF) >> 3;
    p = (p & 0xFF00FF) | (g << 3 | g >> 3) << 8;
  }
  const std::string dir = WorkDir("gambatte_colour");
  ExpectScreen(GameBoyScreen(EncodeGameBoy(c, picture), dir, GameBoyCore::kGambatte), expected,
               dir);
}

} // namespace
