// The Game Boy module through its own extension records: each case converts a small picture,
// reads the files back, decodes them here by the machines' rules (2bpp planes, one-byte map,
// attribute bits, BGP/OBP0, BGR555 palettes) into what the screen shows, and compares that with
// the source picture and with the module's preview. Refusals give their text and no file.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "gameboy.h"
#include "tiles_picture.h"

VX_PLUGIN_EXTERN_C const PluginInfo *VX_PLUGIN_CALL QueryModule(void);
VX_PLUGIN_EXTERN_C const PluginExtension *VX_PLUGIN_CALL QueryExtension(uint32_t,
                                                                        const PluginInfo *);

namespace {

const std::string kOut = "gb_out.bin";

const PluginExtension *Extension(GameboyKind kind) {
  const PluginInfo *e = QueryModule();
  for (int i = 0; i < int(kind); ++i)
    e = e->next;
  return QueryExtension(VX_PLUGIN_INTERFACE_VERSION, e);
}

std::string Part(const char *part) {
  return CompanionPath(kOut, part);
}

void RemoveOutputs() {
  for (const char *part : {"", ".map", ".attr", ".pal", ".bgp", ".obp0"})
    remove(Part(part).c_str());
}

// 0xRRGGBB of a 15-bit word as the GBC shows it.
uint32_t Gbc(uint32_t w) {
  const auto widen = [](uint32_t c) { return c << 3 | c >> 2; };
  return widen(w & 31) << 16 | widen(w >> 5 & 31) << 8 | widen(w >> 10 & 31);
}

// Index of pixel (x, y) of the 16-byte tile at bytes[at]: bit 7 - x of the row's low-plane byte,
// then of its high-plane byte.
uint32_t PlaneIndex(const Bytes &b, size_t at, uint32_t x, uint32_t y) {
  return (b[at + 2 * y] >> (7 - x) & 1) | (b[at + 2 * y + 1] >> (7 - x) & 1) << 1;
}

struct Screen {
  uint32_t width, height;
  std::vector<uint32_t> argb; // top-down here
};

// What the machine shows for the written files of a background.
Screen DecodeBackground(bool gbc, uint32_t w, uint32_t h, uint32_t tileBase) {
  const Bytes tiles = ReadBytes(kOut), map = ReadBytes(Part(".map"));
  const Bytes attr = ReadBytes(Part(".attr")), pal = ReadBytes(Part(".pal"));
  const Bytes bgp = ReadBytes(Part(".bgp"));
  Screen s = {w, h, std::vector<uint32_t>(size_t(w) * h, 0)};
  const uint32_t wide = (w + 7) / 8;
  EXPECT_EQ(map.size(), size_t(wide) * ((h + 7) / 8));
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const size_t n = size_t(y / 8) * wide + x / 8;
      const uint32_t a = gbc ? attr.at(n) : 0;
      EXPECT_EQ(a & 0x90, 0u) << "priority and bit 4 stay 0";
      const uint32_t number = map.at(n) + (a >> 3 & 1) * 256 - tileBase;
      const uint32_t tx = a & 0x20 ? 7 - x % 8 : x % 8, ty = a & 0x40 ? 7 - y % 8 : y % 8;
      const uint32_t i = PlaneIndex(tiles, 16 * size_t(number), tx, ty);
      const uint32_t rgb = gbc ? Gbc(Word16(pal, 4 * (a & 7) + i))
                               : kShadeGrey[bgp.at(0) >> (2 * i) & 3] * 0x010101u;
      s.argb[size_t(y) * w + x] = 0xFF000000u | rgb;
    }
  return s;
}

// Sprites: frames of 8 x frameHeight in reading order, index 0 transparent.
Screen DecodeSprites(bool gbc, uint32_t w, uint32_t h, uint32_t frameHeight) {
  const Bytes tiles = ReadBytes(kOut), attr = ReadBytes(Part(".attr"));
  const Bytes pal = ReadBytes(Part(".pal")), obp = ReadBytes(Part(".obp0"));
  Screen s = {w, h, std::vector<uint32_t>(size_t(w) * h, 0)};
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const uint32_t f = (y / frameHeight) * (w / 8) + x / 8;
      const uint32_t tile = f * (frameHeight / 8) + (y % frameHeight) / 8;
      const uint32_t i = PlaneIndex(tiles, 16 * size_t(tile), x % 8, y % 8);
      if (i == 0)
        continue;
      const uint32_t rgb = gbc ? Gbc(Word16(pal, 4 * (attr.at(f) & 7) + i))
                               : kShadeGrey[obp.at(0) >> (2 * i) & 3] * 0x010101u;
      s.argb[size_t(y) * w + x] = 0xFF000000u | rgb;
    }
  return s;
}

struct Outcome {
  std::string text;
  std::vector<uint32_t> preview; // top-down
};

Outcome Convert(GameboyKind kind, const Picture &p, const std::string &options) {
  RemoveOutputs();
  const ConvertRequest base = p.Request();
  const ConvertRequest2 r = Request2(p, &base);
  const PluginExtension *e = Extension(kind);
  Outcome run;
  run.text = e->convert(&r, options.c_str(), kOut.c_str());
  std::vector<uint32_t> bottomUp(size_t(p.width) * p.height, 0xDEADBEEF);
  EXPECT_EQ(std::string(e->preview(&r, options.c_str(), bottomUp.data())), run.text);
  for (uint32_t y = 0; y < p.height; ++y)
    run.preview.insert(run.preview.end(), bottomUp.begin() + size_t(p.height - 1 - y) * p.width,
                       bottomUp.begin() + size_t(p.height - y) * p.width);
  return run;
}

// The source as the GBC shows it: each channel cut to 5 bits and widened again.
uint32_t Shown5(uint32_t rgb) {
  const auto cut = [](uint32_t c) { return (c >> 3) << 3 | (c >> 3) >> 2; };
  return 0xFF000000u | cut(rgb >> 16 & 0xFF) << 16 | cut(rgb >> 8 & 0xFF) << 8 | cut(rgb & 0xFF);
}

// The DMG's shades as the preview (and an emulator) shows them.
const uint32_t kGreys[4] = {0xFFFFFF, 0xADADAD, 0x525252, 0x000000};

// A 24-bit picture from a pattern function.
template <typename F> Picture Pattern(uint32_t w, uint32_t h, F colourAt) {
  Picture p(w, h, 24);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      p.SetRgb(x, y, colourAt(x, y));
  return p;
}

// Tile t of a picture made of varied tiles: a diagonal-ish pattern of 4 greys, not symmetric.
uint32_t GreyTile(uint32_t t, uint32_t x, uint32_t y) {
  return kGreys[(x * (t % 3 + 1) + y * 2 + t / 3 + (x > y)) % 4];
}

TEST(GameboyBackground, DmgShadesAreTheGreysAndEachMirrorIsStoredApart) {
  // 16x8: a tile and its left-right mirror; the DMG cannot mirror, so both are stored.
  const Picture p =
      Pattern(16, 8, [](uint32_t x, uint32_t y) { return GreyTile(1, x < 8 ? x : 15 - x, y); });
  const Outcome run = Convert(kDmgBackground, p, "");
  EXPECT_EQ(run.text, " 2 tiles, 2 distinct, 4 shades, BGP 0xE4, map 2x1, nothing transparent (a "
                      "background shows all 4 colours) ");
  EXPECT_EQ(ReadBytes(Part(".bgp")), Bytes({0xE4}));
  EXPECT_EQ(ReadBytes(kOut).size(), 32u);
  EXPECT_EQ(ReadBytes(Part(".map")), Bytes({0, 1}));
  const Screen s = DecodeBackground(false, 16, 8, 0);
  for (uint32_t y = 0; y < 8; ++y)
    for (uint32_t x = 0; x < 16; ++x)
      EXPECT_EQ(s.argb[y * 16 + x], 0xFF000000u | p.Rgb(x, y)) << x << "," << y;
  EXPECT_EQ(run.preview, s.argb);
}

struct ShadeCase {
  const char *name;
  std::vector<uint32_t> colours; // the picture's colour map, in its order
  std::string options;
  uint8_t bgp;
  std::vector<uint8_t> firstRow; // index of the 4 leftmost pixels as stored (entries 0..3)
};

class DmgShades : public ::testing::TestWithParam<ShadeCase> {};

// Pixel x of the top row shows colour map entry x % colours; the stored index and BGP follow.
TEST_P(DmgShades, RegisterAndIndicesFollowBrightnessOrTheOwnMap) {
  const ShadeCase &c = GetParam();
  Picture p(8, 8, 8, uint32_t(c.colours.size()));
  for (uint32_t i = 0; i < c.colours.size(); ++i)
    p.SetColour(i, uint8_t(c.colours[i] >> 16), uint8_t(c.colours[i] >> 8), uint8_t(c.colours[i]));
  for (uint32_t y = 0; y < 8; ++y)
    for (uint32_t x = 0; x < 8; ++x)
      p.SetIndex(x, y, x % c.colours.size());
  const Outcome run = Convert(kDmgBackground, p, c.options);
  ASSERT_FALSE(IsRefusal(run.text.c_str())) << run.text;
  EXPECT_EQ(ReadBytes(Part(".bgp")), Bytes({c.bgp})) << run.text;
  const Bytes tiles = ReadBytes(kOut);
  for (uint32_t x = 0; x < c.firstRow.size(); ++x)
    EXPECT_EQ(PlaneIndex(tiles, 0, x, 0), c.firstRow[x]) << x;
  EXPECT_EQ(run.preview, DecodeBackground(false, 8, 8, 0).argb);
}

INSTANTIATE_TEST_SUITE_P(
    Gameboy, DmgShades,
    ::testing::Values(
        // Brightness: lightest index 0, the greys exactly the shades, so BGP E4.
        ShadeCase{"four_greys", {0x000000, 0xFFFFFF, 0x555555, 0xAAAAAA}, "", 0xE4, {3, 0, 2, 1}},
        // Two colours: white shade 0, black shade 3 (indices 0 and 1).
        ShadeCase{"black_white", {0x000000, 0xFFFFFF}, "", 0x0C, {1, 0, 1, 0}},
        // Three mid colours keep apart: light grey 1, red 2 (brightness 76), navy 3.
        ShadeCase{"three", {0xB0B0B0, 0xFF0000, 0x000040}, "", 0x39, {0, 1, 2, 0}},
        // shades=own: the map's order kept; BGP gives each index the shade of its brightness.
        ShadeCase{
            "own", {0x000000, 0xFFFFFF, 0xAAAAAA, 0x555555}, "shades=own", 0x93, {0, 1, 2, 3}}),
    [](const ::testing::TestParamInfo<ShadeCase> &i) { return std::string(i.param.name); });

TEST(GameboyBackground, GbcPalettesFlipsAndTheSecondBank) {
  // 300 distinct tiles of 2 colours, each from one of 3 pairs (2 palettes of 4 hold them), then
  // tile 0 mirrored every way: tiles 256 and up go to bank 1.
  const uint32_t colours[6] = {0xF80000, 0x00F800, 0x0000F8, 0xF8F800, 0x00F8F8, 0xF800F8};
  const uint32_t w = 8 * 20, h = 8 * 16;
  const Picture p = Pattern(w, h, [&](uint32_t x, uint32_t y) {
    uint32_t t = (y / 8) * 20 + x / 8, tx = x % 8, ty = y % 8;
    if (t >= 300) { // mirrors of tile 0: left-right, upside down, both
      tx = (t % 3 != 1) ? 7 - tx : tx, ty = (t % 3 != 0) ? 7 - ty : ty;
      t = 0;
    }
    const uint32_t k = tx * 8 + ty; // t's bits down the first column, and one mark
    const bool on = (k < 9 && (t >> k & 1)) || k == 20;
    return colours[(t % 3) * 2 + on];
  });
  const Outcome run = Convert(kGbcBackground, p, "");
  ASSERT_FALSE(IsRefusal(run.text.c_str())) << run.text;
  EXPECT_NE(run.text.find("tiles 256 and up in bank 1"), std::string::npos) << run.text;
  const Bytes attr = ReadBytes(Part(".attr"));
  ASSERT_EQ(attr.size(), size_t(20 * 16));
  bool bank1 = false, flipX = false, flipY = false;
  for (uint8_t a : attr)
    bank1 |= (a & 8) != 0, flipX |= (a & 0x20) != 0, flipY |= (a & 0x40) != 0;
  EXPECT_TRUE(bank1 && flipX && flipY);
  EXPECT_EQ(ReadBytes(Part(".pal")).size() % 8, 0u);
  const Screen s = DecodeBackground(true, w, h, 0);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      ASSERT_EQ(s.argb[y * w + x], Shown5(p.Rgb(x, y))) << x << "," << y;
  EXPECT_EQ(run.preview, s.argb);
}

TEST(GameboyBackground, TileBaseOffsetsTheMapAndFlipsNoStoresMirrors) {
  const Picture p = Pattern(
      16, 8, [](uint32_t x, uint32_t y) { return kGreys[((x < 8 ? x : 15 - x) + 3 * y) % 4]; });
  Outcome run = Convert(kGbcBackground, p, "tile-base=300\nflips=no\n");
  ASSERT_FALSE(IsRefusal(run.text.c_str())) << run.text;
  EXPECT_EQ(ReadBytes(kOut).size(), 32u) << "the mirror stored too";
  EXPECT_EQ(ReadBytes(Part(".map")), Bytes({300 - 256, 301 - 256}));
  EXPECT_EQ(ReadBytes(Part(".attr")), Bytes({8, 8}));
  EXPECT_EQ(run.preview, DecodeBackground(true, 16, 8, 300).argb);
  run = Convert(kGbcBackground, p, "");
  EXPECT_EQ(ReadBytes(kOut).size(), 16u) << "one tile and its mirror";
  EXPECT_EQ(ReadBytes(Part(".attr")), Bytes({0, 0x20}));
}

TEST(GameboySprite, DmgTallFramesTransparentKeyAndObp0) {
  // Two 8x16 frames; magenta is the key; three greys.
  Picture p = Pattern(16, 16, [](uint32_t x, uint32_t y) {
    return (x + y) % 5 == 0 ? 0xFF00FF : kGreys[1 + (x * 3 + y) % 3];
  });
  p.SetKeyRgb(0xFF00FF);
  const Outcome run = Convert(kDmgSprite, p, "frame=8x16\n");
  EXPECT_EQ(run.text, " 2 frames of 8x16, 4 tiles, 3 shades, OBP0 0xE4, key 255,0,255 "
                      "transparent ");
  const Screen s = DecodeSprites(false, 16, 16, 16);
  for (uint32_t y = 0; y < 16; ++y)
    for (uint32_t x = 0; x < 16; ++x)
      EXPECT_EQ(s.argb[y * 16 + x], p.IsKey(x, y) ? 0u : 0xFF000000u | p.Rgb(x, y));
  EXPECT_EQ(run.preview, s.argb);
}

TEST(GameboySprite, GbcFramesTakeTheirOwnPalettes) {
  // Four 8x8 frames, index 0 transparent, each frame with 3 colours of its own set.
  Picture p(32, 8, 8, 13);
  for (uint32_t i = 1; i < 13; ++i)
    p.SetColour(i, uint8_t(i * 20), uint8_t(255 - i * 20), uint8_t(i * 7));
  for (uint32_t y = 0; y < 8; ++y)
    for (uint32_t x = 0; x < 32; ++x)
      p.SetIndex(x, y, (x + y) % 4 == 0 ? 0 : 1 + (x / 8) * 3 + (x + y) % 3);
  const Outcome run = Convert(kGbcSprite, p, "");
  EXPECT_NE(run.text.find("4 palettes of 3, index 0 transparent"), std::string::npos) << run.text;
  EXPECT_EQ(ReadBytes(Part(".attr")), Bytes({0, 1, 2, 3}));
  const Screen s = DecodeSprites(true, 32, 8, 8);
  for (uint32_t y = 0; y < 8; ++y)
    for (uint32_t x = 0; x < 32; ++x)
      EXPECT_EQ(s.argb[y * 32 + x], p.Index(x, y) == 0 ? 0u : Shown5(p.Rgb(x, y)));
  EXPECT_EQ(run.preview, s.argb);
}

struct RefusalCase {
  const char *name;
  GameboyKind kind;
  uint32_t width, height, colours; // colours: distinct colours of the pattern (x + y * w) % n
  std::string options, text;
};

class GameboyRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(GameboyRefusal, GivesItsTextAndWritesNothing) {
  const RefusalCase &c = GetParam();
  const Picture p = Pattern(c.width, c.height, [&](uint32_t x, uint32_t y) {
    return 0x101010u * ((x + y * 3) % c.colours) + 0x08;
  });
  const Outcome run = Convert(c.kind, p, c.options);
  EXPECT_EQ(run.text, c.text);
  for (const char *part : {"", ".map", ".attr", ".pal", ".bgp", ".obp0"})
    EXPECT_FALSE(Exists(Part(part))) << part;
}

INSTANTIATE_TEST_SUITE_P(
    Gameboy, GameboyRefusal,
    ::testing::Values(
        RefusalCase{"dmg_tile_of_5", kDmgBackground, 16, 8, 5, "",
                    " error: 2 of 2 tiles have more than 4 colours, a palette holds 4 (first: tile "
                    "0, x 0, y 0, 5 colours); reduce the colours "},
        RefusalCase{"gbc_tile_of_6", kGbcBackground, 8, 8, 6, "",
                    " error: 1 of 1 tiles have more than 4 colours, a palette holds 4 (first: tile "
                    "0, x 0, y 0, 6 colours); reduce the colours "},
        RefusalCase{"own_needs_a_map", kDmgBackground, 8, 8, 2, "shades=own",
                    " error: shades=own keeps a colour map of 4, and this picture has none (24 "
                    "bits a pixel); use shades=brightness "},
        RefusalCase{"sprite_of_4", kDmgSprite, 8, 8, 4, "",
                    " error: the picture has more than 3 colours, a Game Boy sprite shows 3 "
                    "(colour 4 first in tile 0, x 0, y 0); reduce the colours "},
        RefusalCase{"gbc_frame_of_4", kGbcSprite, 16, 8, 4, "",
                    " error: 2 of 2 frames have more than 3 colours, a sprite palette shows 3 "
                    "(first: tile 0, x 0, y 0, 4 colours); reduce the colours "},
        RefusalCase{"not_whole_frames", kDmgSprite, 8, 24, 2, "frame=8x16",
                    " error: a 8x24 picture is not a whole number of 8x16 frames; pad it to "
                    "8x32 "}),
    [](const ::testing::TestParamInfo<RefusalCase> &i) { return std::string(i.param.name); });

// Whether the DMG background with more than 4 colours over its tiles names the first one past.
TEST(GameboyBackground, FiveColoursOverTheTilesAreRefused) {
  const Picture p =
      Pattern(16, 8, [](uint32_t x, uint32_t) { return x < 8 ? kGreys[x % 4] : 0xFF0000u; });
  const Outcome run = Convert(kDmgBackground, p, "");
  EXPECT_EQ(run.text, " error: the picture has more than 4 colours, a Game Boy background shows 4 "
                      "(colour 5 first in tile 1, x 8, y 0); reduce the colours ");
  EXPECT_FALSE(Exists(kOut));
}

// C output: the register value a developer loads, the arrays of the binary files.
TEST(GameboyBackground, COutputNamesTheRegisterAndTheAttributes) {
  const Picture p = Pattern(8, 8, [](uint32_t x, uint32_t y) { return GreyTile(2, x, y); });
  const ConvertRequest base = p.Request();
  const ConvertRequest2 r = Request2(p, &base);
  remove("gb_c.c"), remove("gb_c.h");
  ASSERT_FALSE(IsRefusal(Extension(kDmgBackground)->convert(&r, "", "gb_c.c")));
  const Bytes h = ReadBytes("gb_c.h"), c = ReadBytes("gb_c.c");
  const std::string header(h.begin(), h.end()), source(c.begin(), c.end());
  EXPECT_NE(header.find("#define GB_C_BGP_VALUE 0xE4"), std::string::npos) << header;
  EXPECT_NE(source.find("const unsigned char gb_c_bgp[1] VELBRIX_ALIGN4 = {\n0xE4,\n};"),
            std::string::npos)
      << source;
  EXPECT_NE(source.find("Made by velbrix tiles_gameboy.vxm"), std::string::npos);
  ASSERT_FALSE(IsRefusal(Extension(kGbcBackground)->convert(&r, "", "gb_c.c")));
  const Bytes c2 = ReadBytes("gb_c.c");
  EXPECT_NE(std::string(c2.begin(), c2.end()).find("const unsigned char gb_c_attr[1]"),
            std::string::npos);
}

TEST(GameboyModule, EachEntryDeclaresItsOptions) {
  const std::vector<std::vector<std::string>> expected = {
      {"shades", "tile-base", "palette", "colours", "dither"},
      {"frame", "palette", "colours", "dither"},
      {"flips", "tile-base", "banks", "palette", "bank-base", "colours", "dither", "max-banks"},
      {"frame", "banks", "palette", "colours", "dither", "max-banks"}};
  for (int k = 0; k < 4; ++k) {
    const PluginExtension *e = Extension(GameboyKind(k));
    ASSERT_EQ(e->optionCount, expected[k].size());
    for (uint32_t i = 0; i < e->optionCount; ++i) {
      const PluginOption &o = *e->options[i];
      EXPECT_EQ(o.name, expected[k][i]);
      const std::string name = o.name;
      if (name == "tile-base") {
        EXPECT_EQ(o.maximum, k == kDmgBackground ? 255 : 511);
      } else if (name == "bank-base") {
        EXPECT_EQ(o.maximum, 7);
      } else if (name == "max-banks") {
        EXPECT_TRUE(o.minimum == 1 && o.maximum == 8 && std::string(o.defaultValue) == "8");
      }
    }
  }
}

void WriteFile(const std::string &path, const std::string &bytes) {
  FILE *f = fopen(path.c_str(), "wb");
  ASSERT_TRUE(f);
  fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
}

// A JASC palette file of the colours given.
void WriteJasc(const std::string &path, const std::vector<uint32_t> &rgb) {
  std::string text = "JASC-PAL\r\n0100\r\n" + std::to_string(rgb.size()) + "\r\n";
  for (uint32_t c : rgb)
    text += std::to_string(c >> 16) + " " + std::to_string(c >> 8 & 0xFF) + " " +
            std::to_string(c & 0xFF) + "\r\n";
  WriteFile(path, text);
}

// DMG palette=FILE: index i shows the file's entry i, BGP gives each the shade of its
// brightness (a sprite: entries 1-3, entry 0 the transparent one).
TEST(GameboyOptions, DmgPaletteFileGivesTheIndicesOrder) {
  WriteJasc("gb_order.pal", {0x525252, 0xFFFFFF, 0x000000, 0xADADAD});
  const Picture p = Pattern(8, 8, [](uint32_t x, uint32_t) { return kGreys[x % 4]; });
  Outcome run = Convert(kDmgBackground, p, "palette=gb_order.pal");
  ASSERT_FALSE(IsRefusal(run.text.c_str())) << run.text;
  // Entries: dark grey (shade 2), white (0), black (3), light grey (1).
  EXPECT_EQ(ReadBytes(Part(".bgp")), Bytes({2 | 0 << 2 | 3 << 4 | 1 << 6}));
  const Bytes tiles = ReadBytes(kOut);
  const uint32_t want[4] = {1, 3, 0, 2}; // white, light, dark, black
  for (uint32_t x = 0; x < 4; ++x)
    EXPECT_EQ(PlaneIndex(tiles, 0, x, 0), want[x]) << x;
  EXPECT_EQ(run.preview, DecodeBackground(false, 8, 8, 0).argb);
  // The sprite takes entries 1-3; its key stays index 0.
  const uint32_t spriteGreys[3] = {kGreys[0], kGreys[1], kGreys[3]};
  Picture q = Pattern(
      8, 8, [&](uint32_t x, uint32_t) { return x % 4 == 3 ? 0xFF00FFu : spriteGreys[x % 3]; });
  q.SetKeyRgb(0xFF00FF);
  run = Convert(kDmgSprite, q, "palette=gb_order.pal");
  ASSERT_FALSE(IsRefusal(run.text.c_str())) << run.text;
  EXPECT_EQ(ReadBytes(Part(".obp0")), Bytes({0 << 2 | 3 << 4 | 1 << 6}));
  EXPECT_EQ(PlaneIndex(ReadBytes(kOut), 0, 0, 0), 1u) << "white is entry 1";
  EXPECT_EQ(PlaneIndex(ReadBytes(kOut), 0, 3, 0), 0u) << "the key";
  EXPECT_EQ(run.preview, DecodeSprites(false, 8, 8, 8).argb);
}

// A picture of many colours: a gradient of every grey and hue, 32x16.
Picture Photograph(uint32_t w, uint32_t h) {
  return Pattern(w, h, [&](uint32_t x, uint32_t y) {
    return (x * 255 / (w - 1)) << 16 | (y * 255 / (h - 1)) << 8 | ((x * 7 + y * 13) * 5 & 0xFF);
  });
}

struct ReduceCase {
  const char *name;
  GameboyKind kind;
  std::string options;
  uint32_t maxPalettes; // GBC: palettes of 4 written at most
};

class GameboyReduce : public ::testing::TestWithParam<ReduceCase> {};

// A many-colour picture reduced fits the machine: the DMG's greys with BGP 0xE4 (a sprite: 3 of
// them), the GBC's palettes of 4 with every index shown on a background (index 0 too) and
// index 0 transparent on sprites (keyed pixels only); the preview is the files.
TEST_P(GameboyReduce, ManyColoursFitTheMachine) {
  const ReduceCase &c = GetParam();
  const bool gbc = c.kind == kGbcBackground || c.kind == kGbcSprite;
  const bool sprite = c.kind == kDmgSprite || c.kind == kGbcSprite;
  Picture p = Photograph(32, 16);
  if (sprite) {
    for (uint32_t x = 0; x < 32; x += 3)
      p.SetRgb(x, x % 16, 0xFF00FF);
    p.SetKeyRgb(0xFF00FF);
  }
  const Outcome run = Convert(c.kind, p, c.options);
  ASSERT_FALSE(IsRefusal(run.text.c_str())) << run.text;
  EXPECT_NE(run.text.find(", reduced "), std::string::npos) << run.text;
  EXPECT_NE(run.text.find(" dB "), std::string::npos) << run.text;
  const uint32_t frameHeight = c.options.find("8x16") != std::string::npos ? 16 : 8;
  const Screen s =
      sprite ? DecodeSprites(gbc, 32, 16, frameHeight) : DecodeBackground(gbc, 32, 16, 0);
  EXPECT_EQ(run.preview, s.argb);
  const Bytes tiles = ReadBytes(kOut);
  std::set<uint32_t> indices, shown;
  for (uint32_t y = 0; y < 16; ++y)
    for (uint32_t x = 0; x < 32; ++x) {
      const uint32_t v = s.argb[y * 32 + x];
      EXPECT_EQ(v == 0, sprite && p.IsKey(x, y)) << x << "," << y;
      shown.insert(v);
    }
  for (size_t t = 0; t < tiles.size() / 16; ++t)
    for (uint32_t k = 0; k < 64; ++k)
      indices.insert(PlaneIndex(tiles, 16 * t, k % 8, k / 8));
  if (!gbc) {
    EXPECT_EQ(ReadBytes(Part(sprite ? ".obp0" : ".bgp")).size(), 1u);
    for (uint32_t v : shown)
      EXPECT_TRUE(v == 0 || ((v & 0xFF) * 0x010101u | 0xFF000000u) == v) << std::hex << v;
    EXPECT_LE(shown.size(), 4u);
    if (!sprite) {
      EXPECT_EQ(ReadBytes(Part(".bgp")), Bytes({0xE4})) << "the 4 greys, lightest index 0";
    }
    return;
  }
  EXPECT_LE(ReadBytes(Part(".pal")).size(), 8u * c.maxPalettes);
  for (uint8_t a : ReadBytes(Part(".attr")))
    EXPECT_LT(a & 7u, c.maxPalettes);
  if (!sprite) {
    EXPECT_EQ(indices.size(), 4u) << "a background shows index 0 too";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Gameboy, GameboyReduce,
    ::testing::Values(
        ReduceCase{"dmg_background", kDmgBackground, "colours=reduce", 0},
        ReduceCase{"dmg_background_ordered", kDmgBackground, "colours=reduce\ndither=ordered", 0},
        ReduceCase{"dmg_sprite_diffusion", kDmgSprite, "colours=reduce\ndither=diffusion", 0},
        ReduceCase{"gbc_background", kGbcBackground, "colours=reduce", 8},
        ReduceCase{"gbc_background_two_diffusion", kGbcBackground,
                   "colours=reduce\nmax-banks=2\ndither=diffusion", 2},
        ReduceCase{"gbc_sprite", kGbcSprite, "colours=reduce", 8},
        ReduceCase{"gbc_sprite_tall_ordered", kGbcSprite,
                   "colours=reduce\nframe=8x16\ndither=ordered\nmax-banks=3", 3}),
    [](const ::testing::TestParamInfo<ReduceCase> &i) { return std::string(i.param.name); });

// colours=reduce on a picture that fits: byte for byte what colours=exact writes.
TEST(GameboyReduce, APictureThatFitsIsWrittenAsExactWritesIt) {
  Picture p = Pattern(32, 8, [](uint32_t x, uint32_t y) { return GreyTile(x / 8, x % 8, y); });
  for (GameboyKind kind : {kDmgBackground, kGbcBackground, kGbcSprite}) {
    if (kind == kGbcSprite)
      p.SetKeyRgb(kGreys[0]); // 3 colours a frame beside the transparent white
    const Outcome exact = Convert(kind, p, "");
    ASSERT_FALSE(IsRefusal(exact.text.c_str())) << exact.text;
    std::vector<Bytes> files;
    for (const char *part : {"", ".map", ".attr", ".pal", ".bgp"})
      files.push_back(ReadBytes(Part(part)));
    const Outcome reduced = Convert(kind, p, "colours=reduce\ndither=ordered");
    EXPECT_NE(reduced.text.find(", nothing reduced "), std::string::npos) << reduced.text;
    size_t i = 0;
    for (const char *part : {"", ".map", ".attr", ".pal", ".bgp"})
      EXPECT_EQ(ReadBytes(Part(part)), files[i++]) << part;
  }
}

// Two tiles of a paletted picture: the left in indices 4-7 (palette 1), the right in 0-3.
Picture TwoBlocks() {
  Picture p(16, 8, 8, 8);
  for (uint32_t i = 0; i < 8; ++i)
    p.SetColour(i, uint8_t(i * 30), uint8_t(250 - i * 30), uint8_t(i * 16));
  for (uint32_t y = 0; y < 8; ++y)
    for (uint32_t x = 0; x < 16; ++x)
      p.SetIndex(x, y, (x < 8 ? 4 : 0) + (x + 2 * y) % 4);
  return p;
}

// GBC banks=keep: a background keeps the palettes of 4 with all 4 shown (index 4 is a colour);
// bank-base moves the attributes' palettes, and the preview reads them back the same.
TEST(GameboyOptions, GbcKeepShowsAllFourAndBankBaseMovesTheAttributes) {
  const Picture p = TwoBlocks();
  const Outcome kept = Convert(kGbcBackground, p, "banks=keep");
  ASSERT_FALSE(IsRefusal(kept.text.c_str())) << kept.text;
  EXPECT_NE(kept.text.find("2 palettes of 4 kept"), std::string::npos) << kept.text;
  EXPECT_EQ(ReadBytes(Part(".attr")), Bytes({1, 0}));
  const Bytes pal = ReadBytes(Part(".pal"));
  ASSERT_EQ(pal.size(), 16u);
  for (uint32_t i = 0; i < 8; ++i)
    EXPECT_EQ(Word16(pal, i), uint32_t(ColourWord(i * 30, 250 - i * 30, i * 16))) << i;
  const Screen s = DecodeBackground(true, 16, 8, 0);
  for (uint32_t y = 0; y < 8; ++y)
    for (uint32_t x = 0; x < 16; ++x)
      EXPECT_EQ(s.argb[y * 16 + x], Shown5(p.Rgb(x, y))) << x << "," << y;
  EXPECT_EQ(kept.preview, s.argb);
  const Outcome based = Convert(kGbcBackground, p, "banks=keep\nbank-base=5");
  EXPECT_NE(based.text.find("palettes from 5"), std::string::npos) << based.text;
  EXPECT_EQ(ReadBytes(Part(".attr")), Bytes({6, 5}));
  EXPECT_EQ(based.preview, kept.preview);
  Convert(kGbcBackground, p, "");
  EXPECT_EQ(ReadBytes(Part(".attr")), Bytes({0, 1})) << "pack: the first tile's palette first";
}

// GBC palette=FILE: each tile (or frame) takes the first palette holding its colours, at the
// file's indices; a background's palettes use all 4 entries, a sprite's entries 1-3.
TEST(GameboyOptions, GbcPaletteFileOrderIsKept) {
  WriteJasc("gb_given.pal",
            {0xF80000, 0x00F800, 0x0000F8, 0xF8F800, 0x0000F8, 0xF8F8F8, 0x00F800, 0xF80000});
  const uint32_t first[4] = {0xF80000, 0x00F800, 0x0000F8, 0xF8F800};
  const Picture p = Pattern(16, 8, [&](uint32_t x, uint32_t y) {
    return x < 8 ? first[(x + y) % 4] : (x + y) % 2 ? 0xF8F8F8u : 0x00F800u;
  });
  Outcome run = Convert(kGbcBackground, p, "palette=gb_given.pal");
  ASSERT_FALSE(IsRefusal(run.text.c_str())) << run.text;
  EXPECT_EQ(ReadBytes(Part(".attr")), Bytes({0, 1}));
  Bytes tiles = ReadBytes(kOut);
  for (uint32_t x = 0; x < 4; ++x)
    EXPECT_EQ(PlaneIndex(tiles, 0, x, 0), x) << "entry x of the file";
  EXPECT_EQ(PlaneIndex(tiles, 16, 0, 0), 2u)
      << "green: entry 2 of palette 1 (the first lacks white)";
  EXPECT_EQ(PlaneIndex(tiles, 16, 1, 0), 1u) << "white: entry 1 of palette 1";
  EXPECT_EQ(run.preview, DecodeBackground(true, 16, 8, 0).argb);
  Picture q = p;
  q.SetKeyRgb(0xF80000);
  run = Convert(kGbcSprite, q, "palette=gb_given.pal");
  ASSERT_FALSE(IsRefusal(run.text.c_str())) << run.text;
  EXPECT_EQ(ReadBytes(Part(".attr")), Bytes({0, 1}));
  tiles = ReadBytes(kOut);
  EXPECT_EQ(PlaneIndex(tiles, 0, 0, 0), 0u) << "the key";
  EXPECT_EQ(PlaneIndex(tiles, 0, 1, 0), 1u) << "green, entry 1";
  EXPECT_EQ(PlaneIndex(tiles, 16, 0, 0), 2u) << "green, entry 2 of palette 1";
  EXPECT_EQ(run.preview, DecodeSprites(true, 16, 8, 8).argb);
}

struct OptionRefusal {
  const char *name;
  GameboyKind kind;
  bool paletted;
  std::string options, text;
};

class GameboyOptionRefusal : public ::testing::TestWithParam<OptionRefusal> {};

TEST_P(GameboyOptionRefusal, GivesItsTextAndWritesNothing) {
  const OptionRefusal &c = GetParam();
  WriteJasc("gb_five.pal", {0, 0x555555, 0xAAAAAA, 0xFFFFFF, 0xFF0000});
  WriteJasc("gb_two.pal", {0xFFFFFF, 0x000000});
  const Picture p =
      c.paletted ? TwoBlocks()
                 : Pattern(16, 8, [](uint32_t x, uint32_t y) { return GreyTile(x / 8, x % 8, y); });
  const Outcome run = Convert(c.kind, p, c.options);
  EXPECT_EQ(run.text, c.text);
  for (const char *part : {"", ".map", ".attr", ".pal", ".bgp", ".obp0"})
    EXPECT_FALSE(Exists(Part(part))) << part;
}

INSTANTIATE_TEST_SUITE_P(
    Gameboy, GameboyOptionRefusal,
    ::testing::Values(
        OptionRefusal{"dmg_file_of_five", kDmgBackground, false, "palette=gb_five.pal",
                      " error: the palette file holds 5 colours, a Game Boy background takes 1 "
                      "to 4; give a file of at most 4 colours "},
        OptionRefusal{"dmg_colour_not_in_file", kDmgBackground, false, "palette=gb_two.pal",
                      " error: the picture's colour 82,82,82 (0x294A) is not in the palette "
                      "file; add it to the file, or leave palette= empty "},
        OptionRefusal{"gbc_keep_needs_a_map", kGbcBackground, false, "banks=keep",
                      " error: banks=keep keeps a colour map's palettes of 4, and this picture "
                      "has none (24 bits a pixel); use banks=pack "},
        OptionRefusal{"gbc_keep_bank_base_past_7", kGbcBackground, true, "banks=keep\nbank-base=7",
                      " error: bank-base 7 moves palette 1 past palette 7; use bank-base 6 or "
                      "lower "},
        OptionRefusal{"gbc_colours_not_in_file", kGbcBackground, false, "palette=gb_two.pal",
                      " error: 2 of 2 tiles find no palette of the file with their colours "
                      "(first: tile 0, x 0, y 0, colour 82,82,82 (0x294A) in no palette); add "
                      "the colours to the palette, or leave palette= empty "},
        OptionRefusal{"gbc_sprite_keep_needs_a_map", kGbcSprite, false, "banks=keep",
                      " error: banks=keep keeps a colour map's palettes of 4, and this picture "
                      "has none (24 bits a pixel); use banks=pack "},
        OptionRefusal{"reduce_with_a_file", kDmgBackground, true,
                      "palette=gb_two.pal\ncolours=reduce",
                      " error: colours=reduce chooses its own colours and cannot keep to "
                      "palette=FILE; convert with colours=exact, or leave the palette out "},
        OptionRefusal{"bank_base_out_of_range", kGbcBackground, false, "bank-base=8",
                      " error: options not understood "}),
    [](const ::testing::TestParamInfo<OptionRefusal> &i) { return std::string(i.param.name); });

} // namespace
