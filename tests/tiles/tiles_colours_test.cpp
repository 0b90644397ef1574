// colours=reduce through the tiles converters: exact output unchanged, pictures that fit left as
// exact writes them, reduced pictures read back as the machine shows them (banks, limits,
// transparency from the picture's alpha), ordered dithering that keeps repeated tiles one tile,
// and the same bytes on every run.
#include <gtest/gtest.h>

#include <math.h>

#include <random>
#include <set>

#include "tiles_decode.h"

namespace {

// A photograph-like 24-bit picture: smooth colour fields with grain, far more colours than 16
// banks of 15 (or 255) hold.
Picture Photo(uint32_t w, uint32_t h, uint32_t seed) {
  Picture p(w, h, 24);
  std::mt19937 rng(seed);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const uint32_t r = (x * 255 / w + rng() % 24) & 255, g = (y * 255 / h + rng() % 24) & 255;
      const uint32_t b = ((x + y) * 128 / (w + h) + 64 + rng() % 24) & 255;
      p.SetRgb(x, y, r << 16 | g << 8 | b);
    }
  return p;
}

// PSNR of what the machine shows against the picture, over the opaque pixels.
double ShownPsnr(const std::vector<int> &shown, const Picture &p) {
  double sum = 0, n = 0;
  for (uint32_t y = 0; y < p.height; ++y)
    for (uint32_t x = 0; x < p.width; ++x) {
      const int w = shown[size_t(y) * p.width + x];
      if (w < 0)
        continue;
      const uint32_t rgb = p.Rgb(x, y);
      const uint32_t source[3] = {rgb >> 16 & 255, rgb >> 8 & 255, rgb & 255};
      const uint32_t word[3] = {uint32_t(w) & 31, uint32_t(w) >> 5 & 31, uint32_t(w) >> 10 & 31};
      for (int c = 0; c < 3; ++c) {
        const double d = double(source[c]) - double(word[c] << 3 | word[c] >> 2);
        sum += d * d;
        n += 1;
      }
    }
  return sum == 0 ? 99 : 10 * log10(255.0 * 255.0 * n / sum);
}

const TileKind kKinds[] = {kBackground4, kBackground8, kSprite4, kSprite8, kBitmap8};

TEST(TilesColours, ExactIsTheDefaultAndStillRefuses) {
  const Picture p = Photo(64, 64, 1);
  for (TileKind kind : kKinds) {
    SCOPED_TRACE(kind);
    const Result plain = ConvertWith(kind, p, ""), exact = ConvertWith(kind, p, "colours=exact\n");
    EXPECT_TRUE(IsError(plain.text)) << plain.text;
    EXPECT_EQ(plain.text, exact.text);
    EXPECT_TRUE(plain.data.empty() && plain.pal.empty() && plain.map.empty());
  }
}

TEST(TilesColours, PicturesThatFitAreLeftAsExactWritesThem) {
  // 4bpp: 12 colours; 8bpp: 200 colours (every kind of its depth fits these).
  Picture few(32, 16, 24), many(32, 16, 24);
  std::mt19937 rng(3);
  std::vector<uint32_t> colours(200);
  for (uint32_t &c : colours)
    c = rng() & 0xF8F8F8;
  for (uint32_t y = 0; y < 16; ++y)
    for (uint32_t x = 0; x < 32; ++x) {
      few.SetRgb(x, y, colours[(x * 3 + y) % 12]);
      many.SetRgb(x, y, colours[(x + 32 * y) % 200]);
    }
  for (TileKind kind : kKinds) {
    SCOPED_TRACE(kind);
    const Picture &p = kind == kBackground4 || kind == kSprite4 ? few : many;
    const Result exact = ConvertWith(kind, p, "");
    const Result reduce = ConvertWith(kind, p, "colours=reduce\ndither=diffusion\n");
    ASSERT_FALSE(IsError(exact.text)) << exact.text;
    EXPECT_EQ(reduce.data, exact.data);
    EXPECT_EQ(reduce.pal, exact.pal);
    EXPECT_EQ(reduce.map, exact.map);
    EXPECT_NE(reduce.text.find("nothing reduced"), std::string::npos) << reduce.text;
  }
}

TEST(TilesColours, SixteenBanksWorthOfColoursComesOutExact) {
  // 16 hidden banks of 15 colours, every tile drawn from one of them: 240 colours in all, more
  // than a reduction could keep by chance, and exactly what 16 banks hold.
  Picture p(128, 64, 24);
  std::mt19937 rng(21);
  uint32_t banks[16][15];
  for (auto &bank : banks)
    for (uint32_t &c : bank)
      c = rng() & 0xF8F8F8;
  for (uint32_t t = 0; t < 128; ++t) {
    const uint32_t *bank = banks[(t * 5) % 16];
    for (uint32_t y = 0; y < 8; ++y)
      for (uint32_t x = 0; x < 8; ++x)
        p.SetRgb((t % 16) * 8 + x, (t / 16) * 8 + y, bank[rng() % 15]);
  }
  const Result exact = ConvertWith(kBackground4, p, "");
  const Result reduce = ConvertWith(kBackground4, p, "colours=reduce\n");
  ASSERT_FALSE(IsError(reduce.text)) << reduce.text;
  EXPECT_EQ(reduce.data, exact.data);
  EXPECT_EQ(reduce.pal, exact.pal);
  EXPECT_EQ(reduce.map, exact.map);
  EXPECT_NE(reduce.text.find("nothing reduced"), std::string::npos) << reduce.text;
  const std::vector<int> shown = ShownPicture(kBackground4, reduce, p);
  for (uint32_t y = 0; y < p.height; ++y)
    for (uint32_t x = 0; x < p.width; ++x)
      ASSERT_EQ(shown[size_t(y) * p.width + x], PictureWord(p, x, y)) << x << "," << y;
}

TEST(TilesColours, ReducedPicturesKeepTransparencyAndTheirLimits) {
  Picture p = Photo(48, 40, 7);
  for (uint32_t y = 0; y < 40; ++y)
    for (uint32_t x = 0; x < 48; ++x)
      if ((x * 7 + y * 5) % 11 == 0 || (x > 30 && y < 9))
        SetAlpha(p, x, y, uint8_t((x + y) % 2 ? 0 : 100));
  struct Case {
    TileKind kind;
    const char *options;
    size_t maxPalette; // palette words the limits allow
  } cases[] = {
      {kBackground4, "", 16 * 16}, {kBackground4, "max-banks=3\n", 3 * 16},
      {kSprite4, "", 16},          {kBackground8, "max-colours=20\n", 256},
      {kSprite8, "", 256},         {kBitmap8, "max-colours=2\n", 256},
  };
  for (const Case &c : cases)
    for (const char *dither : {"none", "ordered", "diffusion"}) {
      SCOPED_TRACE(std::string(c.options) + dither + " kind " + std::to_string(c.kind));
      const Result res = ConvertWith(
          c.kind, p, std::string("colours=reduce\n") + c.options + "dither=" + dither + "\n");
      ASSERT_FALSE(IsError(res.text)) << res.text;
      EXPECT_NE(res.text.find(" reduced "), std::string::npos) << res.text;
      EXPECT_NE(res.text.find(" dB"), std::string::npos) << res.text;
      EXPECT_NE(res.text.find("from the picture's alpha"), std::string::npos) << res.text;
      EXPECT_LE(res.pal.size() / 2, c.maxPalette) << res.text;
      const std::vector<int> shown = ShownPicture(c.kind, res, p);
      ASSERT_EQ(shown.size(), size_t(48) * 40);
      std::set<int> words;
      for (uint32_t y = 0; y < 40; ++y)
        for (uint32_t x = 0; x < 48; ++x) {
          const int w = shown[size_t(y) * 48 + x];
          const bool clear = p.alpha[size_t(39 - y) * 48 + x] < 128;
          ASSERT_EQ(w == -1, clear) << x << "," << y; // never the one turned into the other
          ASSERT_NE(w, -2) << x << "," << y;
          if (w >= 0)
            words.insert(w);
        }
      if (std::string(c.options) == "max-colours=20\n") {
        EXPECT_LE(words.size(), 20u);
      } else if (std::string(c.options) == "max-colours=2\n") {
        EXPECT_LE(words.size(), 2u);
      } else if (c.kind == kSprite4) {
        EXPECT_LE(words.size(), 15u);
      }
      EXPECT_GT(ShownPsnr(shown, p), std::string(c.options) == "max-colours=2\n" ? 10.0 : 20.0);
    }
}

TEST(TilesColours, OrderedDitherKeepsRepeatedTilesOneTile) {
  // One busy tile repeated along the top row of tiles, the rest a photograph.
  Picture p = Photo(64, 32, 9);
  for (uint32_t t = 0; t < 8; t += 2)
    for (uint32_t y = 0; y < 8; ++y)
      for (uint32_t x = 0; x < 8; ++x)
        p.SetRgb(8 * t + x, y, p.Rgb(x, y + 16));
  const Result res = ConvertWith(kBackground4, p, "colours=reduce\ndither=ordered\nflips=no\n");
  ASSERT_FALSE(IsError(res.text)) << res.text;
  for (uint32_t t = 2; t < 8; t += 2)
    EXPECT_EQ(Word16(res.map, t), Word16(res.map, 0)) << "tile " << t;
}

TEST(TilesColours, SameBytesOnEveryRun) {
  const Picture p = Photo(40, 24, 5);
  for (TileKind kind : kKinds)
    for (const char *dither : {"none", "ordered", "diffusion"}) {
      const std::string options = std::string("colours=reduce\ndither=") + dither + "\n";
      const Result a = ConvertWith(kind, p, options), b = ConvertWith(kind, p, options);
      EXPECT_FALSE(IsError(a.text)) << a.text;
      EXPECT_EQ(a.text, b.text);
      EXPECT_EQ(a.data, b.data);
      EXPECT_EQ(a.pal, b.pal);
      EXPECT_EQ(a.map, b.map);
    }
}

} // namespace
