// The tiles module against an independent decoder of its files: every pixel of generated
// pictures drawn back from tiles, map (with mirrors and banks) and palette, its colour checked
// against the raw converter's word; mirrors, map bits, padding, sprite cuts, key handling,
// bank packing, every refusal (with no file left or changed) and the texts' lifetime.
#include <gtest/gtest.h>

#include <sys/stat.h>
#if defined(_WIN32)
#include <direct.h>
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <random>
#include <set>
#include <string>

#include "raw16.h"
#include "tiles_decode.h"

namespace {

const std::string kOut = "tiles_out.bin";

// The raw converter's word for every pixel, top row first: the reference for every colour.
std::vector<uint32_t> RawWords(const Picture &p) {
  const ConvertRequest r = p.Request();
  EXPECT_STREQ(ConvertToRaw16(&r, "tiles_raw.bin"), kRaw16Done);
  const Bytes b = ReadBytes("tiles_raw.bin");
  std::vector<uint32_t> words(b.size() / 2);
  for (size_t i = 0; i < words.size(); ++i)
    words[i] = Word16(b, i);
  return words;
}

// A paletted picture without a key shows index 0 as transparent (the machine never draws it),
// whether its colour map is kept or rebuilt from the colours; every other picture leaves
// transparent only what the raw converter writes as 0.
bool IndexZeroClear(const Picture &p, bool) {
  return p.bits != 24 && p.key[0] < 0;
}

// The raw converter's word for every pixel, 0 where the target shows nothing.
std::vector<uint32_t> ExpectedWords(const Picture &p, bool four) {
  std::vector<uint32_t> words = RawWords(p);
  if (IndexZeroClear(p, four))
    for (uint32_t y = 0; y < p.height; ++y)
      for (uint32_t x = 0; x < p.width; ++x)
        if (p.Index(x, y) == 0)
          words[size_t(y) * p.width + x] = 0;
  return words;
}

// Every pixel shows what the raw converter makes of it: transparent where it writes 0, else the
// same colour; padding is transparent.
void ExpectBackgroundShows(const Picture &p, const Result &res, bool four) {
  ASSERT_FALSE(IsError(res.text)) << res.text;
  const uint32_t mapWidth = (p.width + 7) / 8, mapHeight = (p.height + 7) / 8;
  ASSERT_EQ(res.map.size(), 2u * mapWidth * mapHeight);
  const std::vector<uint32_t> raw = ExpectedWords(p, four);
  for (uint32_t y = 0; y < 8 * mapHeight; ++y)
    for (uint32_t x = 0; x < 8 * mapWidth; ++x) {
      const int shown = BackgroundPixel(res, four, mapWidth, x, y);
      const bool inside = x < p.width && y < p.height;
      const uint32_t word = inside ? raw[size_t(y) * p.width + x] : 0;
      if (word == 0)
        ASSERT_EQ(shown, -1) << "x " << x << " y " << y;
      else
        ASSERT_EQ(shown, int(word & 0x7FFF)) << "x " << x << " y " << y;
    }
}

// ---- generated pictures ----

uint32_t Flip(uint32_t x, uint32_t y, uint32_t flip, uint32_t *fx) {
  *fx = flip & 1 ? 7 - x : x;
  return flip & 2 ? 7 - y : y;
}

// A 24-bit background of base tiles placed with random mirrors; tile t's colours come from
// theme t % themes (12 colours each, so several banks are needed); key-coloured pixels too.
Picture ThemedBackground(uint32_t tilesWide, uint32_t tilesHigh, uint32_t bases, uint32_t themes,
                         uint32_t seed, std::vector<uint32_t> *placedFlips = nullptr) {
  std::mt19937 rng(seed);
  std::vector<std::vector<uint32_t>> base(bases, std::vector<uint32_t>(64));
  for (uint32_t t = 0; t < bases; ++t)
    for (uint32_t &c : base[t]) {
      const uint32_t k = rng() % 13; // 12 colours and the key
      c = k == 12 ? 0xFF00FF : ((t % themes) * 40 + k * 3) << 16 | (k * 19) << 8 | (t % themes) * 8;
    }
  Picture p(8 * tilesWide, 8 * tilesHigh, 24);
  for (uint32_t ty = 0; ty < tilesHigh; ++ty)
    for (uint32_t tx = 0; tx < tilesWide; ++tx) {
      const uint32_t t = rng() % bases, flip = rng() % 4;
      if (placedFlips)
        placedFlips->push_back(flip);
      for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 8; ++x) {
          uint32_t fx;
          const uint32_t fy = Flip(x, y, flip, &fx);
          p.SetRgb(8 * tx + x, 8 * ty + y, base[t][8 * fy + fx]);
        }
    }
  p.SetKeyRgb(0xFF00FF);
  return p;
}

// An 8-bit picture of 36 colours whose tiles draw on 12 each (by tile column), so a 4bpp
// conversion builds banks from the colours.
Picture PalettedBands(uint32_t w, uint32_t h, uint32_t seed) {
  std::mt19937 rng(seed);
  Picture p(w, h, 8, 36);
  for (uint32_t i = 0; i < 36; ++i)
    p.SetColour(i, uint8_t(rng()), uint8_t(rng()), uint8_t(rng()));
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      p.SetIndex(x, y, (x / 8) % 3 * 12 + rng() % 12);
  return p;
}

// A paletted picture of the given depth and colours with random indices.
Picture RandomPaletted(uint32_t w, uint32_t h, uint32_t bits, uint32_t colours, uint32_t used,
                       uint32_t seed) {
  std::mt19937 rng(seed);
  Picture p(w, h, bits, colours);
  for (uint32_t i = 0; i < colours; ++i)
    p.SetColour(i, uint8_t(rng()), uint8_t(rng()), uint8_t(rng()));
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      p.SetIndex(x, y, rng() % used);
  return p;
}

TEST(TilesBackground, EveryPixelShowsTheRawConvertersColour) {
  struct Case {
    const char *name;
    Picture picture;
    bool four;
  } cases[] = {
      {"24-bit, themes over several banks, 4bpp", ThemedBackground(20, 12, 40, 5, 1), true},
      {"24-bit, 8bpp", ThemedBackground(20, 12, 40, 5, 2), false},
      {"8-bit with 36 colours, 4bpp from colours", PalettedBands(37, 21, 3), true},
      {"8-bit own palette, 4bpp", RandomPaletted(30, 18, 8, 256, 16, 4), true},
      {"8-bit own palette, 8bpp", RandomPaletted(30, 18, 8, 200, 200, 5), false},
      {"4-bit, 4bpp", RandomPaletted(13, 9, 4, 16, 16, 6), true},
      {"2-bit, 8bpp", RandomPaletted(11, 17, 2, 4, 4, 7), false},
      {"1-bit, 4bpp", RandomPaletted(9, 8, 1, 2, 2, 8), true},
  };
  cases[2].picture.SetKeyIndex(5);
  cases[4].picture.SetKeyIndex(199);
  cases[5].picture.SetKeyIndex(0);
  cases[6].picture.SetKeyIndex(3);
  for (Case &c : cases) {
    SCOPED_TRACE(c.name);
    const Result res = Convert(c.four ? kBackground4 : kBackground8, c.picture);
    ExpectBackgroundShows(c.picture, res, c.four);
    // Palette words keep bit 15 clear.
    for (size_t i = 0; i < res.pal.size() / 2; ++i)
      EXPECT_EQ(Word16(res.pal, i) & 0x8000, 0u);
  }
}

TEST(TilesBackground, ThemedPictureNeedsSeveralBanksAndStoresMirrorsOnce) {
  std::vector<uint32_t> flips;
  const Picture p = ThemedBackground(32, 32, 64, 6, 9, &flips);
  const Result res = Convert(kBackground4, p);
  ExpectBackgroundShows(p, res, true);
  std::set<uint32_t> banks, tiles, usedFlips;
  for (size_t i = 0; i < res.map.size() / 2; ++i) {
    banks.insert(Word16(res.map, i) >> 12);
    tiles.insert(Word16(res.map, i) & 0x3FF);
    usedFlips.insert(Word16(res.map, i) >> 10 & 3);
  }
  EXPECT_EQ(tiles.size(), res.data.size() / 32);
  EXPECT_LE(tiles.size(), 64u); // 64 base tiles, however mirrored
  EXPECT_EQ(usedFlips.size(), 4u);
  // Six themes of 12 colours: one bank each, as no two fit together.
  EXPECT_EQ(banks.size(), 6u);
  EXPECT_EQ(res.pal.size(), 2u * 16 * 6);
  EXPECT_NE(res.text.find("64 distinct, 6 banks, map 32x32"), std::string::npos) << res.text;
}

// One tile, then its three mirrors, then a tile symmetric left-to-right: one stored tile for the
// first four with the flip bits of each, and the symmetric one never needs a flip.
TEST(TilesBackground, MirroredDuplicatesGetTheirFlipBits) {
  for (TileKind kind : {kBackground4, kBackground8}) {
    Picture p(40, 8, 8, 16);
    for (uint32_t i = 0; i < 16; ++i)
      p.SetColour(i, uint8_t(16 * i), uint8_t(255 - 16 * i), uint8_t(i));
    for (uint32_t flip = 0; flip < 4; ++flip)
      for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 8; ++x) {
          uint32_t fx;
          const uint32_t fy = Flip(x, y, flip, &fx);
          p.SetIndex(8 * flip + x, y, (fx * 3 + fy * 5 + fx * fy) % 16);
        }
    for (uint32_t y = 0; y < 8; ++y)
      for (uint32_t x = 0; x < 8; ++x)
        p.SetIndex(32 + x, y, (x < 4 ? x : 7 - x) + y);
    const Result res = Convert(kind, p);
    const uint32_t expected[] = {0x000, 0x400, 0x800, 0xC00, 0x001};
    ASSERT_EQ(res.map.size(), 10u) << res.text;
    for (uint32_t i = 0; i < 5; ++i)
      EXPECT_EQ(Word16(res.map, i), expected[i]) << "tile " << i;
    EXPECT_EQ(res.data.size(), (kind == kBackground4 ? 32u : 64u) * 2);
    ExpectBackgroundShows(p, res, kind == kBackground4);
  }
}

// Map bits: tile number 0-9, banks 12-15 for 4bpp, 0 there for 8bpp; a picture of 1024 distinct
// tiles uses every tile number.
TEST(TilesBackground, MapEntriesUseTenBitsOfTileNumber) {
  Picture p(8 * 32, 8 * 32, 8, 33);
  for (uint32_t i = 0; i < 33; ++i)
    p.SetColour(i, uint8_t(8 * i), 0, uint8_t(255 - 8 * i));
  p.SetKeyIndex(0);
  for (uint32_t t = 0; t < 1024; ++t) { // two pixels of row 0 tell the tiles apart
    p.SetIndex(8 * (t % 32), 8 * (t / 32), 1 + t % 32);
    p.SetIndex(8 * (t % 32) + 1, 8 * (t / 32), 1 + t / 32);
  }
  const Result res = Convert(kBackground8, p);
  ExpectBackgroundShows(p, res, false);
  ASSERT_FALSE(HasFatalFailure());
  for (uint32_t t = 0; t < 1024; ++t)
    EXPECT_EQ(Word16(res.map, t), t);
  EXPECT_NE(res.text.find(" 1024 tiles, 1024 distinct"), std::string::npos) << res.text;
}

TEST(TilesBackground, SizesThatAreNotMultiplesOfEightArePadded) {
  struct Case {
    uint32_t w, h;
    const char *summary;
  } cases[] = {
      {8, 8, " 1 tiles, 1 distinct, 1 bank, map 1x1, index 0 transparent "},
      {9, 8, " 2 tiles, 2 distinct, 1 bank, map 2x1, padded to 16x8, index 0 transparent "},
      {13, 20, " 6 tiles, "},
      {1, 1, " 1 tiles, 1 distinct, 1 bank, map 1x1, padded to 8x8, index 0 transparent "},
      {24, 17, ", padded to 24x24, "},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    Picture p = RandomPaletted(c.w, c.h, 4, 16, 16, c.w * 100 + c.h);
    const Result res = Convert(kBackground4, p);
    EXPECT_NE(res.text.find(c.summary), std::string::npos) << res.text;
    EXPECT_EQ(res.text.find("padded") != std::string::npos, c.w % 8 || c.h % 8) << res.text;
    ExpectBackgroundShows(p, res, true);
  }
}

// ---- keys and palettes ----

// Paletted input that fits keeps its colour map in order; a key index trades places with 0.
TEST(TilesPalette, KeyIndexSwapsWithEntryZero) {
  struct Case {
    TileKind kind;
    uint32_t bits, colours;
    int32_t key;
    uint32_t paletteWords;
  } cases[] = {
      {kBackground4, 4, 16, -1, 16}, {kBackground4, 4, 16, 7, 16}, {kBackground8, 8, 100, 42, 100},
      {kSprite4, 4, 10, 9, 16},      {kSprite8, 8, 256, 255, 256}, {kBitmap8, 8, 30, 3, 30},
      {kBitmap8, 2, 4, 0, 4},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << " key " << c.key);
    Picture p = RandomPaletted(16, 8, c.bits, c.colours, c.colours, 11 + c.key);
    p.SetKeyIndex(c.key);
    const Result res = Convert(c.kind, p);
    ASSERT_EQ(res.pal.size(), 2u * c.paletteWords) << res.text;
    const uint32_t k = c.key < 0 ? 0 : uint32_t(c.key);
    for (uint32_t i = 0; i < c.colours; ++i) {
      const uint32_t to = i == k ? 0 : i == 0 ? k : i;
      const uint8_t *e = &p.colourMap[3 * i];
      EXPECT_EQ(Word16(res.pal, to), uint32_t(e[2] >> 3 | (e[1] >> 3) << 5 | (e[0] >> 3) << 10));
    }
    // Pixel indices follow their colours (the bitmap and 8bpp sprite read directly).
    if (c.kind == kBitmap8)
      for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 16; ++x) {
          const uint32_t i = p.Index(x, y);
          EXPECT_EQ(res.data[16 * y + x], i == k ? 0 : i == 0 ? k : i);
        }
  }
}

// Colours made into a palette: index 0 is the key's colour, or an unused 0x0000, so a black
// pixel stays visible; then colours in order of first appearance.
TEST(TilesPalette, BuiltPaletteKeepsIndexZeroForTransparency) {
  const uint32_t odd = 2 | 6 << 5 | 10 << 10; // 0x123456 reduced
  struct Case {
    bool keyed;
    std::vector<uint32_t> palette;
    Bytes indices;
  } cases[] = {
      {false, {0x0000, 0x0000, 0x001F, 0x03E0, odd, 0x7C00}, {1, 2, 3, 2, 4, 1, 5, 3}},
      {true, {odd, 0x0000, 0x001F, 0x03E0, 0x7C00}, {1, 2, 3, 2, 0, 1, 4, 3}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.keyed ? "keyed" : "no key");
    Picture p(4, 2, 24);
    const uint32_t colours[8] = {0x000000, 0xFF0000, 0x00FF00, 0xFF0000,
                                 0x123456, 0x000000, 0x0000FF, 0x00FF00};
    for (uint32_t i = 0; i < 8; ++i)
      p.SetRgb(i % 4, i / 4, colours[i]);
    if (c.keyed)
      p.SetKeyRgb(0x123456);
    const Result res = Convert(kBitmap8, p);
    std::vector<uint32_t> pal;
    for (size_t i = 0; i < res.pal.size() / 2; ++i)
      pal.push_back(Word16(res.pal, i));
    EXPECT_EQ(pal, c.palette);
    EXPECT_EQ(res.data, c.indices);
  }
}

// A key given for a 24-bit picture compares all 24 bits, as the raw converter does: a colour
// that only reduces to the key's word stays visible.
TEST(TilesPalette, TwentyFourBitKeyIsExact) {
  Picture p(8, 8, 24);
  for (uint32_t i = 0; i < 64; ++i)
    p.SetRgb(i % 8, i / 8, i % 3 == 0 ? 0x102030 : i % 3 == 1 ? 0x112131 : 0x405060);
  p.SetKeyRgb(0x102030);
  for (TileKind kind : {kBackground4, kBackground8}) {
    const Result res = Convert(kind, p);
    ExpectBackgroundShows(p, res, kind == kBackground4);
  }
}

// ---- sprites ----

TEST(TilesSprite, ShapesStripsAndOtherSizes) {
  struct Case {
    uint32_t w, h;
    const char *cut;
    uint32_t tiles;
  } cases[] = {
      {8, 8, "sprite 8x8", 1},           {64, 64, "sprite 64x64", 64},
      {16, 8, "sprite 16x8", 2},         {8, 32, "sprite 8x32", 4},
      {64, 32, "sprite 64x32", 32},      {32, 64, "sprite 32x64", 32},
      {64, 16, "4 frames of 16x16", 16}, {48, 16, "3 frames of 16x16", 12},
      {64, 8, "8 frames of 8x8", 8},     {36, 12, "3 frames of 12x12", 12},
      {24, 40, "sprite 24x40", 15},      {20, 12, "sprite 20x12", 6},
      {128, 128, "sprite 128x128", 256}, {16, 64, "sprite 16x64", 16},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    const Picture p = RandomPaletted(c.w, c.h, 4, 16, 16, c.w + c.h);
    const Result res = Convert(kSprite4, p);
    EXPECT_NE(res.text.find(std::string(" ") + c.cut + ","), std::string::npos) << res.text;
    EXPECT_EQ(res.data.size(), 32u * c.tiles);
    EXPECT_EQ(res.text.find("padded") != std::string::npos, c.w % 8 != 0 || c.h % 8 != 0);
    EXPECT_EQ(res.pal.size(), 32u);
  }
}

// Decodes a sprite's tiles in 1D order, frame by frame, and compares each frame's pixels with
// the strip's; padding inside a frame is transparent and never takes the next frame's pixels.
void ExpectFramesShow(const Picture &p, const Result &res, bool four, uint32_t frameW,
                      uint32_t frameH, uint32_t frames) {
  ASSERT_FALSE(IsError(res.text)) << res.text;
  const uint32_t tw = (frameW + 7) / 8, th = (frameH + 7) / 8;
  ASSERT_EQ(res.data.size(), (four ? 32u : 64u) * tw * th * frames);
  const std::vector<uint32_t> raw = ExpectedWords(p, four);
  for (uint32_t f = 0; f < frames; ++f)
    for (uint32_t y = 0; y < 8 * th; ++y)
      for (uint32_t x = 0; x < 8 * tw; ++x) {
        const size_t tile = size_t(f) * tw * th + (y / 8) * tw + x / 8;
        const uint32_t index = TileIndex(res.data, four, tile, x % 8, y % 8);
        const bool inside = x < frameW && y < frameH;
        const uint32_t word = inside ? raw[size_t(y) * p.width + f * frameW + x] : 0;
        const int shown = index == 0 ? -1 : int(Word16(res.pal, index));
        ASSERT_EQ(shown, word == 0 ? -1 : int(word & 0x7FFF)) << f << " " << x << " " << y;
      }
}

TEST(TilesSprite, StripFramesComeOutInOneDimensionalOrder) {
  Picture strip = RandomPaletted(36, 12, 8, 64, 12, 21); // 3 frames of 12x12, padded to 16x16
  strip.SetKeyIndex(2);
  ExpectFramesShow(strip, Convert(kSprite4, strip), true, 12, 12, 3);
  ExpectFramesShow(strip, Convert(kSprite8, strip), false, 12, 12, 3);
  Picture big = ThemedBackground(4, 2, 3, 1, 22); // 32x16: one sprite
  ExpectFramesShow(big, Convert(kSprite4, big), true, 32, 16, 1);
  Picture frames24(64, 16, 24);
  for (uint32_t y = 0; y < 16; ++y)
    for (uint32_t x = 0; x < 64; ++x)
      frames24.SetRgb(x, y, (x * 7 + y * 13) % 200 << 8 | (x / 16) * 60);
  ExpectFramesShow(frames24, Convert(kSprite8, frames24), false, 16, 16, 4);
}

TEST(TilesBitmap, RowsTopToBottomThroughThePalette) {
  for (uint32_t bits : {1u, 4u, 8u, 24u}) {
    SCOPED_TRACE(bits);
    Picture p = bits == 24 ? ThemedBackground(3, 2, 4, 2, 31)
                           : RandomPaletted(23, 7, bits, 1u << bits, 1u << bits, bits);
    const Result res = Convert(kBitmap8, p);
    ASSERT_EQ(res.data.size(), size_t(p.width) * p.height) << res.text;
    const std::vector<uint32_t> raw = ExpectedWords(p, false);
    for (size_t i = 0; i < raw.size(); ++i) {
      const int shown = res.data[i] == 0 ? -1 : int(Word16(res.pal, res.data[i]));
      ASSERT_EQ(shown, raw[i] == 0 ? -1 : int(raw[i] & 0x7FFF)) << i;
    }
  }
}

// ---- bank packing ----

ColourList Range(uint16_t from, uint16_t count) {
  ColourList l;
  for (uint16_t i = 0; i < count; ++i)
    l.push_back(uint16_t(from + i));
  return l;
}

// Every set lies inside its bank, no bank holds more than 15 colours or repeats one.
void ExpectValidPacking(const std::vector<ColourList> &sets, const std::vector<ColourList> &banks,
                        const std::vector<uint8_t> &bankOf, unsigned maxBanks) {
  ASSERT_LE(banks.size(), maxBanks);
  ASSERT_EQ(bankOf.size(), sets.size());
  for (const ColourList &b : banks) {
    EXPECT_LE(b.size(), kBankColours);
    EXPECT_EQ(std::set<uint16_t>(b.begin(), b.end()).size(), b.size());
  }
  for (size_t i = 0; i < sets.size(); ++i) {
    ASSERT_LT(bankOf[i], banks.size());
    const ColourList &b = banks[bankOf[i]];
    for (uint16_t c : sets[i])
      EXPECT_NE(std::find(b.begin(), b.end(), c), b.end()) << "set " << i << " colour " << c;
  }
}

TEST(TilesPacking, TableOfCases) {
  struct Case {
    const char *name;
    std::vector<ColourList> sets;
    unsigned maxBanks;
    int banks; // -1: refused
  } cases[] = {
      {"sets sharing colours share a bank", {{1, 2, 3}, {3, 4}, {4, 5, 6}, {1, 6}}, 16, 1},
      {"sixteen disjoint full sets", {}, 16, 16},
      {"seventeen disjoint full sets", {}, 16, -1},
      {"thirty one-colour sets merge into two banks", {}, 16, 2},
      {"subsets follow their superset", {{1, 2}, {20, 21}, Range(1, 15), Range(20, 15)}, 16, 2},
      {"a set goes where it adds the fewest colours",
       {Range(1, 10), Range(30, 10), {1, 2, 3, 4, 5, 30}},
       2,
       2},
      {"empty sets", {{}, {}, {7}}, 16, 1},
      {"no sets", {}, 16, 1},
      {"two banks for three sets of eight that pair up badly",
       {Range(1, 8), Range(9, 8), Range(17, 8)},
       2,
       -1},
  };
  for (uint16_t i = 0; i < 16; ++i)
    cases[1].sets.push_back(Range(uint16_t(100 + 15 * i), 15));
  cases[2].sets = cases[1].sets;
  cases[2].sets.push_back(Range(900, 15));
  for (uint16_t i = 0; i < 30; ++i)
    cases[3].sets.push_back({uint16_t(500 + i)});
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<ColourList> banks;
    std::vector<uint8_t> bankOf;
    const int failed = PackBanks(c.sets, c.maxBanks, &banks, &bankOf);
    if (c.banks < 0) {
      EXPECT_GE(failed, 0);
      EXPECT_LT(failed, int(c.sets.size()));
      continue;
    }
    ASSERT_EQ(failed, -1);
    ExpectValidPacking(c.sets, banks, bankOf, c.maxBanks);
    EXPECT_EQ(int(banks.size()), c.banks);
  }
}

// Hard cases: K hidden 15-colour banks, shuffled random subsets of them as the tiles' sets; a
// packing into K banks exists. shared: the hidden banks all hold colours 1-5 (outlines and
// shading every bank repeats), and each set takes two of them, so sets of different hidden banks
// overlap. Gives how many of the rounds packed into K banks, and fails the test when a round
// found no packing within 16 banks while K is at most must.
unsigned PackHiddenBanks(bool shared, unsigned must, std::mt19937 &rng, unsigned *rounds) {
  unsigned exact = 0;
  for (unsigned k = 1; k <= 16; ++k)
    for (unsigned round = 0; round < 20; ++round, ++*rounds) {
      std::vector<ColourList> sets;
      for (unsigned s = 0; s < 4 * k; ++s) {
        const unsigned hidden = rng() % k;
        ColourList own = Range(uint16_t(100 + 15 * hidden), shared ? 10 : 15);
        std::shuffle(own.begin(), own.end(), rng);
        ColourList set(own.begin(), own.begin() + 2 + rng() % 7);
        if (shared) {
          ColourList common = Range(1, 5);
          std::shuffle(common.begin(), common.end(), rng);
          set.insert(set.end(), common.begin(), common.begin() + 2);
        }
        sets.push_back(set);
      }
      std::vector<ColourList> banks;
      std::vector<uint8_t> bankOf;
      const int failed = PackBanks(sets, 16, &banks, &bankOf);
      EXPECT_TRUE(failed < 0 || k > must) << "k " << k << " round " << round;
      if (failed < 0) {
        ExpectValidPacking(sets, banks, bankOf, 16);
        exact += banks.size() <= k;
      }
    }
  return exact;
}

TEST(TilesPacking, RandomSubsetsOfHiddenBanks) {
  std::mt19937 rng(5);
  unsigned rounds = 0;
  const unsigned apart = PackHiddenBanks(false, 16, rng, &rounds);
  printf("packing, disjoint hidden banks: %u of %u rounds in the fewest banks\n", apart, rounds);
  rounds = 0;
  const unsigned shared = PackHiddenBanks(true, 16, rng, &rounds);
  printf("packing, hidden banks sharing 5 colours: %u of %u rounds in the fewest banks\n", shared,
         rounds);
}

// ---- refusals ----

struct Refusal {
  const char *name;
  TileKind kind;
  Picture picture;
  const char *text;
};

Picture ManyColours(uint32_t w, uint32_t h, uint32_t colours) {
  Picture p(w, h, 24);
  for (uint32_t i = 0; i < w * h; ++i)
    p.SetRgb(i % w, i / w, (i % colours & 31) << 19 | (i % colours >> 5 & 31) << 11 | 0x08);
  return p;
}

std::vector<Refusal> Refusals() {
  std::vector<Refusal> r;
  Picture sixteen = ManyColours(16, 8, 16); // tile 1 has 16 colours when tile 0 is plain
  for (uint32_t y = 0; y < 8; ++y)
    for (uint32_t x = 0; x < 8; ++x)
      sixteen.SetRgb(x, y, 0x000008);
  for (uint32_t i = 0; i < 64; ++i)
    sixteen.SetRgb(8 + i % 8, i / 8, (i % 16) * 8 << 8);
  r.push_back({"tile colours", kBackground4, sixteen,
               " error: 1 of 2 tiles have more than 15 colours (first: tile 1, x 8, y 0, 16 "
               "colours); use the 8bpp converter or reduce the colours "});
  Picture banks(8 * 17, 8, 24); // 17 tiles of 15 colours, no colour shared
  for (uint32_t t = 0; t < 17; ++t)
    for (uint32_t i = 0; i < 64; ++i)
      banks.SetRgb(8 * t + i % 8, i / 8, (t * 8) << 16 | ((i % 15) * 8) << 8);
  r.push_back({"banks", kBackground4, banks,
               " error: the tiles' colours do not fit in 16 banks of 15 (first left out: tile 16, "
               "x 128, y 0); use the 8bpp converter or reduce the colours "});
  Picture distinct(8 * 1025, 8, 8, 256); // 1025 distinct tiles of two colours
  distinct.SetColour(1, 255, 0, 0);
  distinct.SetColour(2, 0, 0, 255);
  for (uint32_t t = 0; t < 1025; ++t)
    for (uint32_t b = 0; b < 11; ++b)
      distinct.SetIndex(8 * t + b % 8, b / 8, (t >> b & 1) + 1);
  r.push_back({"distinct", kBackground8, distinct,
               " error: 1025 distinct tiles, tile numbers 0-1023 hold 1024 (first past them: tile "
               "1024, x 8192, y 0); draw fewer distinct tiles or split the picture "});
  const Picture colours256 = ManyColours(16, 16, 256);
  r.push_back({"8bpp colours", kBackground8, colours256,
               " error: the picture has 256 colours, an 8bpp palette holds 255 plus transparent "
               "(colour 256 first in tile 3, x 8, y 8); reduce the colours "});
  r.push_back({"sprite 8bpp colours", kSprite8, colours256,
               " error: the sprite has 256 colours, an 8bpp palette holds 255 plus transparent "
               "(colour 256 first in tile 3, x 8, y 8); reduce the colours "});
  r.push_back({"bitmap colours", kBitmap8, colours256,
               " error: the picture has 256 colours, an 8bpp palette holds 255 plus transparent "
               "(colour 256 first at x 15, y 15); reduce the colours "});
  r.push_back({"sprite 4bpp colours", kSprite4, ManyColours(16, 8, 16),
               " error: the sprite has 16 colours, a 4bpp sprite's palette holds 15 plus "
               "transparent (colour 16 first in tile 1, x 8, y 0); use the 8bpp converter or "
               "reduce the colours "});
  r.push_back({"16-bit picture", kBackground4, Picture(8, 8, 16),
               " error: image type not supported by this module "});
  r.push_back({"empty picture", kSprite4, Picture(0, 8, 8, 2),
               " error: image type not supported by this module "});
  return r;
}

// Refusals leave the files of an earlier conversion as they were and nothing half-written.
TEST(TilesRefusal, EveryRefusalNamesItsCauseAndLeavesNoFile) {
  for (Refusal &c : Refusals()) {
    SCOPED_TRACE(c.name);
    for (const std::string &path : {std::string("refused.bin"), std::string("refused.c")}) {
      const std::vector<std::string> names = {path, CompanionPath(path, ".pal"),
                                              CompanionPath(path, ".map"), "refused.h"};
      for (const std::string &n : names) {
        FILE *f = fopen(n.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fputs("earlier", f);
        fclose(f);
      }
      const ConvertRequest r = c.picture.Request();
      const char *text = ConvertTiles(c.kind, &r, path.c_str());
      ASSERT_NE(text, nullptr);
      EXPECT_STREQ(text, c.text);
      EXPECT_TRUE(IsError(text));
      for (const std::string &n : names) {
        EXPECT_EQ(ReadBytes(n), Bytes({'e', 'a', 'r', 'l', 'i', 'e', 'r'})) << n;
        EXPECT_FALSE(Exists(n + ".part~")) << n;
        remove(n.c_str());
      }
    }
  }
}

// A picture that is just inside each limit converts (the refusals above are not off by one).
TEST(TilesRefusal, LimitsThemselvesAreAccepted) {
  Picture fifteen = ManyColours(8, 8, 15);
  EXPECT_FALSE(IsError(Convert(kBackground4, fifteen).text));
  EXPECT_FALSE(IsError(Convert(kSprite4, fifteen).text));
  Picture c255 = ManyColours(16, 16, 255);
  for (TileKind k : {kBackground8, kSprite8, kBitmap8})
    EXPECT_FALSE(IsError(Convert(k, c255).text));
  Picture banks(8 * 16, 8, 24);
  for (uint32_t t = 0; t < 16; ++t)
    for (uint32_t i = 0; i < 64; ++i)
      banks.SetRgb(8 * t + i % 8, i / 8, (t * 8) << 16 | ((i % 15) * 8) << 8);
  const Result res = Convert(kBackground4, banks);
  EXPECT_NE(res.text.find("16 banks"), std::string::npos) << res.text;
  ExpectBackgroundShows(banks, res, true);
}

void MakeFolder(const std::string &path) {
#if defined(_WIN32)
  _mkdir(path.c_str());
#else
  mkdir(path.c_str(), 0755);
#endif
}

void RemoveFolder(const std::string &path) {
#if defined(_WIN32)
  _rmdir(path.c_str());
#else
  rmdir(path.c_str());
#endif
}

// A path whose folder does not exist: the create fails and says so. A part that cannot be
// created after another was written: the written one goes again, the earlier files stay.
TEST(TilesRefusal, FailedCreateLeavesNothing) {
  const Picture p = RandomPaletted(8, 8, 4, 16, 16, 1);
  const ConvertRequest r = p.Request();
  EXPECT_STREQ(ConvertTiles(kBackground4, &r, "no-such-folder/out.bin"),
               " error: could not create output file ");
  EXPECT_FALSE(Exists("no-such-folder/out.bin.part~"));
  Convert(kBackground4, p, "partly.bin");
  const Bytes before = ReadBytes("partly.bin");
  ASSERT_EQ(before.size(), 32u);
  MakeFolder("partly.map.bin.part~"); // the map's temporary name is taken by a folder
  const Picture q = RandomPaletted(16, 8, 4, 16, 16, 2);
  const ConvertRequest rq = q.Request();
  EXPECT_STREQ(ConvertTiles(kBackground4, &rq, "partly.bin"),
               " error: could not create output file ");
  RemoveFolder("partly.map.bin.part~");
  EXPECT_EQ(ReadBytes("partly.bin"), before);
  EXPECT_FALSE(Exists("partly.bin.part~"));
  EXPECT_FALSE(Exists("partly.pal.bin.part~"));
}

// A part that cannot be put in place (the map's old file cannot be moved aside, a folder
// holds its aside name): every file of the earlier conversion stays as it was, none is left over.
TEST(TilesRefusal, FilesArePutInPlaceAllOrNone) {
  const Picture first = RandomPaletted(16, 8, 4, 16, 16, 5),
                second = RandomPaletted(8, 8, 4, 16, 16, 6);
  const Result before = Convert(kBackground4, first, "whole.bin");
  ASSERT_EQ(before.map.size(), 4u) << before.text;
  MakeFolder("whole.map.bin.old~");
  MakeFolder("whole.map.bin.old~/inside");
  const ConvertRequest r = second.Request();
  EXPECT_STREQ(ConvertTiles(kBackground4, &r, "whole.bin"),
               " error: could not replace the output file ");
  RemoveFolder("whole.map.bin.old~/inside");
  RemoveFolder("whole.map.bin.old~");
  EXPECT_EQ(ReadBytes("whole.bin"), before.data);
  EXPECT_EQ(ReadBytes("whole.pal.bin"), before.pal);
  EXPECT_EQ(ReadBytes("whole.map.bin"), before.map);
  for (const char *left : {"whole.bin.part~", "whole.pal.bin.part~", "whole.map.bin.part~",
                           "whole.bin.old~", "whole.pal.bin.old~"})
    EXPECT_FALSE(Exists(left)) << left;
  // With the way clear the same conversion goes through.
  EXPECT_EQ(Convert(kBackground4, second, "whole.bin").map.size(), 2u);
}

// ---- output files ----

TEST(TilesOutput, CompanionNamesAndIdentifiers) {
  const char *companions[][3] = {
      {"level.bin", "level.pal.bin", "level.map.bin"},
      {"dir.v2/level", "dir.v2/level.pal", "dir.v2/level.map"},
      {"C:\\art.d\\hero.raw", "C:\\art.d\\hero.pal.raw", "C:\\art.d\\hero.map.raw"},
      {"a.b.c", "a.b.pal.c", "a.b.map.c"},
      {".hidden", ".hidden.pal", ".hidden.map"},
  };
  for (const auto &c : companions) {
    EXPECT_EQ(CompanionPath(c[0], ".pal"), c[1]);
    EXPECT_EQ(CompanionPath(c[0], ".map"), c[2]);
  }
  const char *ids[][2] = {
      {"level.c", "level"}, {"out/Level-1 final.c", "Level_1_final"},
      {"3d.c", "data_3d"},  {"int.c", "data_int"},
      {"_x.c", "data__x"},  {"C:\\a.b\\h\xc3\xa9ros.c", "h__ros"},
      {"x.y.c", "x_y"},     {".c", "data__c"},
  };
  for (const auto &c : ids)
    EXPECT_EQ(CIdentifier(c[0]), c[1]) << c[0];
}

// Texts stay as they were after later conversions (the host paints old results again).
TEST(TilesOutput, TextsStayValidAfterLaterConversions) {
  const Picture a = RandomPaletted(16, 8, 4, 16, 16, 1), b = RandomPaletted(24, 8, 4, 16, 16, 2);
  const ConvertRequest ra = a.Request(), rb = b.Request();
  const char *first = ConvertTiles(kBackground4, &ra, kOut.c_str());
  const std::string copy = first;
  const char *second = ConvertTiles(kBackground4, &rb, kOut.c_str());
  EXPECT_NE(copy, std::string(second));
  EXPECT_EQ(copy, first);
  EXPECT_EQ(ConvertTiles(kBackground4, &ra, kOut.c_str()), first); // kept once
}

// Converting again replaces every file whole (a shorter result leaves no old tail behind).
TEST(TilesOutput, ConvertingAgainReplacesFiles) {
  const Picture big = RandomPaletted(64, 64, 8, 200, 200, 3),
                small = RandomPaletted(8, 8, 4, 16, 3, 4);
  Convert(kBackground8, big, "again.bin");
  const Result res = Convert(kBackground8, small, "again.bin");
  ExpectBackgroundShows(small, res, false);
  EXPECT_EQ(res.map.size(), 2u);
  for (const char *left : {"again.bin.part~", "again.bin.old~", "again.map.bin.old~"})
    EXPECT_FALSE(Exists(left)) << left;
}

// A folder where a companion would go is not the module's to move: the conversion is refused
// as a failed replace, the folder and its contents stay, and no other output is put in place.
TEST(TilesOutput, FolderAtAnOutputNameIsLeftAlone) {
  const Picture p = RandomPaletted(8, 8, 4, 16, 16, 5);
  const ConvertRequest r = p.Request();
  for (const char *old : {"folder.bin", "folder.map.bin", "folder.pal.bin"})
    remove(old); // what an earlier run may have left
  MakeFolder("folder.pal.bin");
  const Bytes inside = {1, 2, 3};
  {
    FILE *f = fopen("folder.pal.bin/keep.txt", "wb");
    ASSERT_NE(f, nullptr);
    fwrite(inside.data(), 1, inside.size(), f);
    fclose(f);
  }
  EXPECT_STREQ(ConvertTiles(kBackground4, &r, "folder.bin"),
               " error: could not replace the output file ");
  EXPECT_EQ(ReadBytes("folder.pal.bin/keep.txt"), inside);
  for (const char *left : {"folder.bin", "folder.map.bin", "folder.pal.bin.old~",
                           "folder.bin.part~", "folder.map.bin.part~", "folder.pal.bin.part~"})
    EXPECT_FALSE(Exists(left)) << left;
  remove("folder.pal.bin/keep.txt");
  RemoveFolder("folder.pal.bin");
}

// The C output, compiled by the host's C compiler with a small program that writes its arrays
// back out as bytes: the same bytes as the binary files, word for word.
#if !defined(_WIN32)
// byteMap: the map is one byte an entry (affine).
std::string DriverSource(const std::string &id, bool bitmap, bool map, bool byteMap) {
  std::string upper = id;
  for (char &c : upper)
    c = char(toupper(c));
  std::string s =
      "#include <stdio.h>\n#include \"" + id +
      ".h\"\n"
      "static void Put16(const char *n, const unsigned short *a, unsigned long bytes) {\n"
      "  unsigned long i; FILE *f = fopen(n, \"wb\");\n"
      "  for (i = 0; i < bytes / 2; ++i) { fputc(a[i] & 255, f); fputc(a[i] >> 8, f); }\n"
      "  fclose(f);\n}\n"
      "static void Put32(const char *n, const unsigned int *a, unsigned long bytes) {\n"
      "  unsigned long i; FILE *f = fopen(n, \"wb\");\n"
      "  for (i = 0; i < bytes; ++i) fputc((a[i / 4] >> (8 * (i % 4))) & 255, f);\n"
      "  fclose(f);\n}\n"
      "static void Put8(const char *n, const unsigned char *a, unsigned long bytes) {\n"
      "  FILE *f = fopen(n, \"wb\"); fwrite(a, 1, bytes, f); fclose(f);\n}\n"
      "int main(void) {\n"
      "  (void)Put8;\n";
  const std::string data = bitmap ? "_bitmap" : "_tiles", DATA = bitmap ? "_BITMAP" : "_TILES";
  s += "  Put16(\"" + id + ".cpal\", " + id + "_pal, " + upper + "_PAL_SIZE);\n";
  s += "  Put32(\"" + id + ".cdata\", " + id + data + ", " + upper + DATA + "_SIZE);\n";
  if (map)
    s += std::string(byteMap ? "  Put8" : "  Put16") + "(\"" + id + ".cmap\", " + id + "_map, " +
         upper + "_MAP_SIZE);\n";
  // Every array starts on a 4-byte boundary (32-bit copies on the machine need it).
  s += "  if ((unsigned long)" + id + "_pal % 4 || (unsigned long)" + id + data +
       " % 4) return 3;\n";
  if (map)
    s += "  if ((unsigned long)" + id + "_map % 4) return 3;\n";
  return s + "  return 0;\n}\n";
}

TEST(TilesOutput, CSourceCompilesToTheBinaryFilesWords) {
  struct Case {
    const char *id;
    TileKind kind;
    Picture picture;
    const char *options;
  } cases[] = {
      {"c_bg4", kBackground4, ThemedBackground(12, 6, 20, 3, 41), ""},
      {"c_bg8", kBackground8, RandomPaletted(21, 13, 8, 90, 90, 42), ""},
      {"c_sprite4", kSprite4, RandomPaletted(48, 16, 4, 16, 16, 43), ""},
      {"c_sprite8", kSprite8, ThemedBackground(2, 2, 2, 1, 44), ""},
      {"c_bitmap", kBitmap8, RandomPaletted(23, 7, 8, 77, 77, 45), ""}, // 161 bytes: a partial word
      {"c_affine", kBackground8, RandomPaletted(21, 13, 8, 90, 90, 46), "map=affine\n"},
      {"c_blocks", kBackground4, ThemedBackground(40, 6, 20, 3, 47), "map=screenblock\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.id);
    const std::string id = c.id;
    const Result bin = ConvertWith(c.kind, c.picture, c.options, id + ".bin");
    ASSERT_FALSE(IsError(bin.text)) << bin.text;
    EXPECT_EQ(ConvertWith(c.kind, c.picture, c.options, id + ".c").text, bin.text);
    const bool map = c.kind == kBackground4 || c.kind == kBackground8;
    const std::string driver = id + "_driver.c";
    FILE *f = fopen(driver.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs(
        DriverSource(id, c.kind == kBitmap8, map, std::string(c.options) == "map=affine\n").c_str(),
        f);
    fclose(f);
    const std::string build = std::string(VX_HOST_CC) +
                              " -std=c99 -Wall -Wextra -pedantic -Werror -o " + id + "_prog " + id +
                              ".c " + driver + " && ./" + id + "_prog";
    ASSERT_EQ(system(build.c_str()), 0) << build;
    EXPECT_EQ(ReadBytes(id + ".cpal"), bin.pal);
    EXPECT_EQ(ReadBytes(id + ".cdata"), bin.data);
    EXPECT_EQ(ReadBytes(id + ".cmap"), map ? bin.map : Bytes());
  }
}
#endif

} // namespace
