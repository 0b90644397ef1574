// The tiles module's interface-2 records and its one transparency rule: pictures as the readers
// deliver them (an RGBA PNG composited over black beside its alpha plane, a palette PNG with tRNS,
// a GIF's transparent index, paletted art whose palette is rebuilt), converted by every entry and
// read back pixel by pixel: which pixels the machine leaves transparent, which colour the others
// show, and the words the result text uses for the rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "tiles_decode.h"

extern "C" const PluginInfo *VX_PLUGIN_CALL QueryModule(void);
extern "C" const PluginExtension *VX_PLUGIN_CALL QueryExtension(uint32_t hostVersion,
                                                                const PluginInfo *entry);

namespace {

const TileKind kKinds[] = {kBackground4, kBackground8, kSprite4, kSprite8, kBitmap8};

// What the machine shows of a conversion of p by kind (one sprite, or a flat map): -1 for
// transparent, else the palette word, per pixel from the top row.
std::vector<int> Shown(TileKind kind, const Result &res, const Picture &p) {
  if (kind == kBitmap8) {
    std::vector<int> shown;
    for (size_t i = 0; i < size_t(p.width) * p.height && i < res.data.size(); ++i)
      shown.push_back(res.data[i] == 0 ? -1 : int(Word16(res.pal, res.data[i])));
    return shown;
  }
  const bool four = kind == kBackground4 || kind == kSprite4;
  if (kind == kSprite4 || kind == kSprite8)
    return ShowFrame(res, four, p.width, p.height, 0);
  MapReading m;
  m.mapWidth = (p.width + 7) / 8;
  return ShowBackground(res, four, m, p.width, p.height);
}

// Every pixel shows what clear says: transparent, or the picture's own colour.
void ExpectShows(TileKind kind, const Result &res, const Picture &p,
                 const std::function<bool(uint32_t, uint32_t)> &clear) {
  ASSERT_FALSE(IsError(res.text)) << res.text;
  const std::vector<int> shown = Shown(kind, res, p);
  ASSERT_EQ(shown.size(), size_t(p.width) * p.height) << res.text;
  for (uint32_t y = 0; y < p.height; ++y)
    for (uint32_t x = 0; x < p.width; ++x)
      ASSERT_EQ(shown[size_t(y) * p.width + x], clear(x, y) ? -1 : PictureWord(p, x, y))
          << "kind " << kind << " x " << x << " y " << y << res.text;
}

// ---- the interface-2 records ----

TEST(TilesInterface, EveryEntryHasItsExtensionWithItsOptions) {
  const char *expected[] = {"banks map flips palette tile-base bank-base colours dither max-banks",
                            "map flips palette tile-base colours dither max-colours",
                            "banks frame palette colours dither",
                            "frame palette colours dither max-colours",
                            "palette colours dither max-colours"};
  const PluginInfo *entry = QueryModule();
  for (const char *names : expected) {
    SCOPED_TRACE(names);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(QueryExtension(1, entry), nullptr); // a host older than the extension gets none
    const PluginExtension *e = QueryExtension(VX_PLUGIN_INTERFACE_VERSION, entry);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->size, sizeof(PluginExtension));
    ASSERT_NE(e->convert, nullptr);
    std::string declared;
    for (uint32_t i = 0; i < e->optionCount; ++i) {
      const PluginOption &o = *e->options[i];
      declared += std::string(i ? " " : "") + o.name;
      EXPECT_EQ(o.size, sizeof(PluginOption));
      // Every default is a value the option takes, and parses to what ordinal 1 does.
      TileOptions parsed;
      std::string why;
      ASSERT_TRUE(ParseTileOptions((std::string(o.name) + "=" + o.defaultValue + "\n").c_str(),
                                   &parsed, &why))
          << why;
      EXPECT_EQ(parsed.banks, TileOptions().banks);
      EXPECT_EQ(parsed.frameWidth, 0u);
      EXPECT_EQ(parsed.map, kMapFlat);
      EXPECT_TRUE(parsed.flips);
      EXPECT_EQ(parsed.paletteFile, "");
      EXPECT_EQ(parsed.tileBase + parsed.bankBase, 0u);
      EXPECT_EQ(parsed.colours, kColoursExact);
      EXPECT_EQ(parsed.dither, 0u);
      EXPECT_EQ(parsed.maxBanks, 16u);
      EXPECT_EQ(parsed.maxColours, 255u);
    }
    EXPECT_EQ(declared, names);
    entry = entry->next;
  }
  EXPECT_EQ(entry, nullptr);
  PluginInfo stranger = *QueryModule();
  EXPECT_EQ(QueryExtension(2, &stranger), nullptr); // a copy is not the module's entry
}

// The extended convert through the module's record: the ordinal-1 files at the defaults, other
// options taking effect, and a text no host would send refused rather than guessed.
TEST(TilesInterface, ExtendedConvertTakesTheOptionsText) {
  Picture p(16, 8, 8, 4);
  for (uint32_t i = 0; i < 4; ++i)
    p.SetColour(i, uint8_t(60 * i), 0, uint8_t(200 - 40 * i));
  for (uint32_t y = 0; y < 8; ++y)
    for (uint32_t x = 0; x < 16; ++x)
      p.SetIndex(x, y, x < 8 ? (x + y) % 4 : (15 - x + y) % 4); // the right tile mirrors the left
  const PluginExtension *e = QueryExtension(2, QueryModule());
  const Result plain = Convert(kBackground4, p, "ext.bin");
  const ConvertRequest base = p.Request();
  const ConvertRequest2 r = Request2(p, &base);
  const std::string defaults =
      "banks=pack\nmap=flat\nflips=yes\npalette=\ntile-base=0\nbank-base=0\n";
  RemoveOutputs("ext.bin");
  const Result same = ReadOutputs(e->convert(&r, defaults.c_str(), "ext.bin"), "ext.bin");
  EXPECT_EQ(same.text, plain.text);
  EXPECT_EQ(same.data, plain.data);
  EXPECT_EQ(same.map, plain.map);
  EXPECT_EQ(same.pal, plain.pal);
  const std::string noFlips =
      "banks=pack\nmap=flat\nflips=no\npalette=\ntile-base=0\nbank-base=0\n";
  RemoveOutputs("ext.bin");
  const Result unmirrored = ReadOutputs(e->convert(&r, noFlips.c_str(), "ext.bin"), "ext.bin");
  EXPECT_EQ(plain.data.size(), 32u);
  EXPECT_EQ(unmirrored.data.size(), 64u) << unmirrored.text;
  RemoveOutputs("ext.bin");
  EXPECT_STREQ(e->convert(&r, "map=sideways\n", "ext.bin"), " error: options not understood ");
  EXPECT_FALSE(Exists("ext.bin"));
}

// ---- the transparency rule ----

// A 16x16 RGBA sprite as a PNG reader delivers it: a black-outlined ring in two colours on a
// transparent background; the pixels composited over black, so the background is black too.
Picture OutlinedSprite() {
  Picture p(16, 16, 24);
  for (uint32_t y = 0; y < 16; ++y)
    for (uint32_t x = 0; x < 16; ++x) {
      const int dx = int(x) - 8, dy = int(y) - 8, d = dx * dx + dy * dy;
      const bool outline = d >= 30 && d < 42, inside = d < 30;
      p.SetRgb(x, y, inside ? (x < 8 ? 0xE03020 : 0x20A0E0) : 0x000000);
      SetAlpha(p, x, y, outline || inside ? 255 : 0);
    }
  return p;
}

// A paletted picture: 16x16 of 4 bits or 8 bits, each entry a different colour; tile t draws on
// entries 12t .. 12t + 11 (modulo used), so a tile never has more than 12 colours.
Picture Paletted(uint32_t bits, uint32_t used, uint32_t seed) {
  Picture p(16, 16, bits, bits == 8 ? 256 : 16);
  for (uint32_t i = 0; i < p.colourMap.size() / 3; ++i)
    p.SetColour(i, uint8_t(8 * (i % 32)), uint8_t(8 * ((i * 7 + seed) % 32)),
                uint8_t(8 * (i / 32)));
  for (uint32_t y = 0; y < 16; ++y)
    for (uint32_t x = 0; x < 16; ++x)
      p.SetIndex(x, y, (12 * (y / 8 * 2 + x / 8) + (x * 3 + y * 5 + seed + x * y) % 12) % used);
  return p;
}

// Makes every pixel of index i transparent in the alpha plane (as a reader does for tRNS or a
// GIF's transparent index).
void ClearIndexInAlpha(Picture &p, uint32_t i) {
  for (uint32_t y = 0; y < p.height; ++y)
    for (uint32_t x = 0; x < p.width; ++x)
      SetAlpha(p, x, y, p.Index(x, y) == i ? 0 : 255);
}

struct RuleCase {
  const char *name;
  Picture picture;
  std::function<bool(const Picture &, uint32_t, uint32_t)> clear;
  std::string words;          // what the result text says of the rule
  std::vector<TileKind> skip; // entries that cannot take the picture as it is
};

// "N pixels transparent from the picture's alpha", N counted in the plane.
std::string AlphaWords(const Picture &p) {
  size_t n = 0;
  for (uint8_t a : p.alpha)
    n += a < 128;
  return std::to_string(n) + " pixels transparent from the picture's alpha";
}

std::vector<RuleCase> RuleCases() {
  const std::vector<TileKind> manyColours = {kSprite4}; // one palette of 15 for the sprite
  std::vector<RuleCase> cases;
  const auto alphaClear = [](const Picture &p, uint32_t x, uint32_t y) {
    return p.alpha[size_t(p.height - 1 - y) * p.width + x] < 128;
  };
  const auto indexClear = [](uint32_t i) {
    return [i](const Picture &p, uint32_t x, uint32_t y) { return p.Index(x, y) == i; };
  };
  cases.push_back({"RGBA sprite with black outlines",
                   OutlinedSprite(),
                   alphaClear,
                   AlphaWords(OutlinedSprite()),
                   {}});
  Picture trns = Paletted(8, 40, 1); // palette PNG, tRNS makes entry 5 transparent
  ClearIndexInAlpha(trns, 5);
  trns.transparentIndex = 5;
  cases.push_back({"palette PNG with tRNS", trns, indexClear(5), AlphaWords(trns), manyColours});
  Picture gif = Paletted(4, 16, 2); // GIF with transparent index 7
  ClearIndexInAlpha(gif, 7);
  gif.transparentIndex = 7;
  cases.push_back({"GIF with its transparent index", gif, indexClear(7), AlphaWords(gif), {}});
  Picture indexOnly = Paletted(8, 12, 3); // a host that hands over the index alone
  indexOnly.transparentIndex = 9;
  cases.push_back({"the file's index without a plane",
                   indexOnly,
                   indexClear(9),
                   "index 9 transparent (the picture's own)",
                   {}});
  cases.push_back({"rebuilt palette, index 0 transparent", Paletted(8, 40, 4), indexClear(0),
                   "index 0 transparent", manyColours});
  cases.push_back({"own palette, index 0 transparent",
                   Paletted(4, 16, 5),
                   indexClear(0),
                   "index 0 transparent",
                   {}});
  Picture keyed = OutlinedSprite(); // the user's key wins over the picture's alpha
  keyed.SetKeyRgb(0xE03020);
  cases.push_back({"key over alpha",
                   keyed,
                   [](const Picture &p, uint32_t x, uint32_t y) { return p.Rgb(x, y) == 0xE03020; },
                   "key 224,48,32 transparent",
                   {}});
  Picture keyIndex = Paletted(8, 40, 6);
  keyIndex.SetKeyIndex(17);
  keyIndex.transparentIndex = 3;
  cases.push_back({"key index over the file's index", keyIndex, indexClear(17),
                   "key index 17 transparent", manyColours});
  Picture opaque = OutlinedSprite(); // a plane that makes nothing transparent counts for nothing
  opaque.alpha.assign(opaque.alpha.size(), 200);
  cases.push_back({"24 bits, nothing transparent",
                   opaque,
                   [](const Picture &, uint32_t, uint32_t) { return false; },
                   "nothing transparent",
                   {}});
  Picture twoClear = Paletted(8, 40, 7); // tRNS on two entries
  for (uint32_t y = 0; y < 16; ++y)
    for (uint32_t x = 0; x < 16; ++x)
      SetAlpha(twoClear, x, y, twoClear.Index(x, y) == 2 || twoClear.Index(x, y) == 30 ? 0 : 255);
  cases.push_back({"two transparent entries", twoClear,
                   [](const Picture &p, uint32_t x, uint32_t y) {
                     return p.Index(x, y) == 2 || p.Index(x, y) == 30;
                   },
                   AlphaWords(twoClear), manyColours});
  Picture perPixel = Paletted(8, 12, 8); // alpha not by index: the left half of index 4 only
  for (uint32_t y = 0; y < 16; ++y)
    for (uint32_t x = 0; x < 16; ++x)
      SetAlpha(perPixel, x, y, perPixel.Index(x, y) == 4 && x < 8 ? 0 : 255);
  cases.push_back(
      {"alpha pixel by pixel",
       perPixel,
       [](const Picture &p, uint32_t x, uint32_t y) { return p.Index(x, y) == 4 && x < 8; },
       AlphaWords(perPixel),
       {}});
  return cases;
}

TEST(TilesTransparency, OneRuleForEveryEntryAndPath) {
  for (const RuleCase &c : RuleCases()) {
    SCOPED_TRACE(c.name);
    for (TileKind kind : kKinds) {
      if (std::find(c.skip.begin(), c.skip.end(), kind) != c.skip.end())
        continue;
      const Result res = ConvertWith(kind, c.picture, "");
      const Picture &p = c.picture;
      ExpectShows(kind, res, p, [&](uint32_t x, uint32_t y) { return c.clear(p, x, y); });
      EXPECT_NE(res.text.find(std::string(", ") + c.words), std::string::npos) << res.text;
    }
  }
}

// Transparent pixels are index 0 of their bank; an opaque pixel never is, a black one
// included, and index 0 of every 4bpp bank holds the same colour (the transparent one's).
TEST(TilesTransparency, TransparentPixelsAreIndexZeroOfTheirBank) {
  Picture p = Paletted(8, 60, 9); // 60 colours: several banks once rebuilt
  p.SetColour(3, 0, 0, 0);
  const Result res = ConvertWith(kBackground4, p, "");
  ASSERT_FALSE(IsError(res.text)) << res.text;
  ASSERT_GE(res.pal.size(), 64u) << res.text;
  for (size_t b = 0; b < res.pal.size() / 32; ++b)
    EXPECT_EQ(Word16(res.pal, 16 * b), Word16(res.pal, 0));
  for (uint32_t y = 0; y < 16; ++y)
    for (uint32_t x = 0; x < 16; ++x) {
      const uint32_t e = Word16(res.map, (y / 8) * 2 + x / 8);
      EXPECT_EQ(TileIndex(res.data, true, e & 0x3FF, x % 8, y % 8) == 0, p.Index(x, y) == 0)
          << x << " " << y;
    }
}

} // namespace
