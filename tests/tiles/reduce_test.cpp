// Colour reduction on synthetic pictures with known answers: pictures that fit come out exact,
// every dither mode keeps transparency and stays inside each tile's bank, ordered dithering keeps
// equal tiles equal, and the bytes are the same on every run and every platform.
#include <gtest/gtest.h>
#include <stdint.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <set>
#include <vector>

#include "tiles_reduce.h"

namespace {

struct Picture {
  uint32_t width, height;
  std::vector<uint8_t> rgb, opaque;
  Picture(uint32_t w, uint32_t h)
      : width(w), height(h), rgb(size_t(w) * h * 3), opaque(size_t(w) * h, 1) {}
  void Set(uint32_t x, uint32_t y, uint32_t r, uint32_t g, uint32_t b) {
    uint8_t *p = &rgb[(size_t(y) * width + x) * 3];
    p[0] = uint8_t(r);
    p[1] = uint8_t(g);
    p[2] = uint8_t(b);
  }
  ReduceSource Source() const {
    ReduceSource s;
    s.width = width;
    s.height = height;
    s.rgb = rgb.data();
    s.opaque = opaque.data();
    return s;
  }
};

// A colour the machine can show exactly: each channel a widened 5-bit value.
uint32_t Shown(std::mt19937 &rng) {
  return Widen5(rng() % 32);
}

// The PSNR of every pixel rounded to its nearest shown colour: the best any reduction reaches.
double RoundedPsnr(const Picture &p) {
  double sum = 0;
  for (uint8_t v : p.rgb) {
    int best = 255;
    for (uint32_t c = 0; c < 32; ++c)
      best = std::min(best, std::abs(int(Widen5(c)) - int(v)));
    sum += double(best) * best;
  }
  return sum == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 * double(p.rgb.size()) / sum);
}

// The 15-bit word a pixel was given, or -1 for transparent.
int32_t WordAt(const Picture &p, const ReduceResult &r, uint32_t x, uint32_t y) {
  const uint8_t i = r.index[size_t(y) * p.width + x];
  if (!i)
    return -1;
  const size_t bank =
      r.tileBank.empty() ? 0 : r.tileBank[size_t(y / 8) * ((p.width + 7) / 8) + x / 8];
  return r.banks.at(bank).at(i - 1);
}

// Checks what every reduction promises: banks and indices within their limits, transparent
// pixels index 0 and opaque ones not.
void ExpectWellFormed(const Picture &p, const ReduceResult &r, unsigned maxBanks,
                      unsigned perBank) {
  ASSERT_LE(r.banks.size(), maxBanks);
  for (const auto &bank : r.banks) {
    EXPECT_LE(bank.size(), perBank);
    for (uint16_t w : bank)
      EXPECT_EQ(w & 0x8000, 0);
  }
  ASSERT_EQ(r.index.size(), size_t(p.width) * p.height);
  for (uint32_t y = 0; y < p.height; ++y)
    for (uint32_t x = 0; x < p.width; ++x) {
      const size_t at = size_t(y) * p.width + x;
      if (!p.opaque[at]) {
        EXPECT_EQ(r.index[at], 0) << x << "," << y;
        continue;
      }
      ASSERT_GE(r.index[at], 1) << x << "," << y;
      const size_t bank =
          r.tileBank.empty() ? 0 : r.tileBank[size_t(y / 8) * ((p.width + 7) / 8) + x / 8];
      ASSERT_LT(bank, r.banks.size());
      ASSERT_LE(r.index[at], r.banks[bank].size()) << x << "," << y;
    }
}

// 16 hidden banks of 15 shown colours; every tile draws only from one of them.
Picture SixteenBanks(uint32_t w, uint32_t h, uint32_t seed) {
  std::mt19937 rng(seed);
  uint32_t banks[16][15][3];
  for (auto &bank : banks)
    for (auto &c : bank)
      for (auto &v : c)
        v = Shown(rng);
  Picture p(w, h);
  for (uint32_t ty = 0; ty < h / 8; ++ty)
    for (uint32_t tx = 0; tx < w / 8; ++tx) {
      const uint32_t b = rng() % 16;
      for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 8; ++x) {
          const uint32_t *c = banks[b][rng() % 15];
          p.Set(tx * 8 + x, ty * 8 + y, c[0], c[1], c[2]);
        }
    }
  return p;
}

TEST(Reduce, KnownAnswers) {
  struct Case {
    const char *name;
    Picture picture;
    double atLeast; // dB; 99 means exact
  };
  std::vector<Case> cases;
  // Fewer than 15 shown colours in all: exact in one bank.
  {
    Picture p(64, 32);
    std::mt19937 rng(7);
    uint32_t colours[12][3];
    for (auto &c : colours)
      for (auto &v : c)
        v = Shown(rng);
    for (uint32_t y = 0; y < 32; ++y)
      for (uint32_t x = 0; x < 64; ++x) {
        const uint32_t *c = colours[(x * 7 + y * 3) % 12];
        p.Set(x, y, c[0], c[1], c[2]);
      }
    cases.push_back(Case{"12 shown colours", p, 99});
  }
  // Two-colour tiles, 40 different pairs: more colours than one bank holds, but every tile fits
  // any bank that holds its pair, so 16 banks show all of them exactly.
  {
    Picture p(128, 128);
    std::mt19937 rng(11);
    uint32_t pairs[40][2][3];
    for (auto &pair : pairs)
      for (auto &c : pair)
        for (auto &v : c)
          v = Shown(rng);
    for (uint32_t t = 0; t < 256; ++t) {
      const auto &pair = pairs[(t * 7) % 40];
      for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 8; ++x) {
          const uint32_t *c = pair[(x + y) & 1];
          p.Set((t % 16) * 8 + x, (t / 16) * 8 + y, c[0], c[1], c[2]);
        }
    }
    cases.push_back(Case{"two-colour tiles", p, 99});
  }
  // A gradient along x in two channels: 32 shown levels in all and at most two in a tile, so the
  // best any reduction can do is round each pixel to its nearest shown level.
  {
    Picture p(240, 160);
    for (uint32_t y = 0; y < 160; ++y)
      for (uint32_t x = 0; x < 240; ++x)
        p.Set(x, y, x * 255 / 239, 255 - x * 255 / 239, 96);
    cases.push_back(Case{"gradient", p, RoundedPsnr(p)});
  }
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ReduceResult r;
    ReduceToBanks(c.picture.Source(), 16, 15, kDitherNone, &r);
    ExpectWellFormed(c.picture, r, 16, 15);
    EXPECT_GE(ReducedPsnr(c.picture.Source(), r), c.atLeast - 1e-9);
  }
}

TEST(Reduce, SixteenBanksOfShownColoursComeOutClose) {
  // The hidden banks are recovered well enough that the picture stays near exact.
  const Picture p = SixteenBanks(240, 160, 3);
  ReduceResult r;
  ReduceToBanks(p.Source(), 16, 15, kDitherNone, &r);
  ExpectWellFormed(p, r, 16, 15);
  EXPECT_GE(ReducedPsnr(p.Source(), r), 30.0);
  std::set<uint32_t> distinct;
  for (size_t i = 0; i < p.rgb.size(); i += 3)
    distinct.insert(uint32_t(p.rgb[i]) << 16 | uint32_t(p.rgb[i + 1]) << 8 | p.rgb[i + 2]);
  EXPECT_EQ(r.colours, distinct.size());
}

TEST(Reduce, SixteenHiddenBanksAreFoundExactly) {
  // Moving single tiles settles with two hidden banks sharing one bank and another split in two
  // for some of these seeds (2, 7, 15, 17); a bank freed and seeded again has to get out of that.
  for (uint32_t seed = 1; seed <= 20; ++seed) {
    SCOPED_TRACE(seed);
    const Picture p = SixteenBanks(240, 160, seed);
    ReduceResult r;
    ReduceToBanks(p.Source(), 16, 15, kDitherNone, &r);
    EXPECT_EQ(ReducedPsnr(p.Source(), r), 99.0);
  }
}

TEST(Reduce, EveryDitherKeepsTransparencyAndBanks) {
  Picture p(96, 64);
  std::mt19937 rng(5);
  for (uint32_t y = 0; y < 64; ++y)
    for (uint32_t x = 0; x < 96; ++x) {
      p.Set(x, y, (x * 3 + rng() % 40) & 255, (y * 4 + rng() % 40) & 255,
            (x + y + rng() % 40) & 255);
      p.opaque[size_t(y) * 96 + x] = (x * x + y * 3) % 7 != 0;
    }
  for (ReduceDither d : {kDitherNone, kDitherOrdered, kDitherDiffusion}) {
    SCOPED_TRACE(int(d));
    ReduceResult banks, palette;
    ReduceToBanks(p.Source(), 4, 15, d, &banks);
    ExpectWellFormed(p, banks, 4, 15);
    ReduceToPalette(p.Source(), 40, d, &palette);
    ExpectWellFormed(p, palette, 1, 40);
    EXPECT_GT(ReducedPsnr(p.Source(), banks), 20.0);
    EXPECT_GT(ReducedPsnr(p.Source(), palette), 22.0);
  }
}

TEST(Reduce, OrderedDitherKeepsEqualTilesEqual) {
  // One 8x8 tile of many colours repeated at several places; every copy maps to the same indices.
  Picture p(64, 48);
  std::mt19937 rng(9);
  uint8_t tile[64][3];
  for (auto &px : tile)
    for (auto &v : px)
      v = uint8_t(rng());
  for (uint32_t y = 0; y < 48; ++y)
    for (uint32_t x = 0; x < 64; ++x) {
      if ((x / 8 + y / 8) % 3 == 0) {
        const uint8_t *c = tile[(y % 8) * 8 + x % 8];
        p.Set(x, y, c[0], c[1], c[2]);
      } else {
        p.Set(x, y, rng() & 255, x * 4, y * 5);
      }
    }
  ReduceResult r;
  ReduceToBanks(p.Source(), 6, 15, kDitherOrdered, &r);
  ExpectWellFormed(p, r, 6, 15);
  std::vector<int32_t> first;
  for (uint32_t ty = 0; ty < 6; ++ty)
    for (uint32_t tx = 0; tx < 8; ++tx) {
      if ((tx + ty) % 3 != 0)
        continue;
      std::vector<int32_t> words;
      for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 8; ++x)
          words.push_back(WordAt(p, r, tx * 8 + x, ty * 8 + y));
      if (first.empty())
        first = words;
      EXPECT_EQ(words, first) << "tile " << tx << "," << ty;
    }
}

// FNV-1a over everything a reduction gives.
uint64_t Digest(const ReduceResult &r) {
  uint64_t h = 0xCBF29CE484222325ull;
  auto add = [&h](uint32_t v) { h = (h ^ v) * 0x100000001B3ull; };
  for (const auto &bank : r.banks) {
    add(uint32_t(bank.size()));
    for (uint16_t w : bank)
      add(w);
  }
  for (uint8_t b : r.tileBank)
    add(b);
  for (uint8_t i : r.index)
    add(i);
  return h;
}

TEST(Reduce, SameBytesOnEveryRunAndPlatform) {
  // The digests are the ones the native build gives; the Windows build must give the same.
  Picture p(120, 80);
  std::mt19937 rng(1234);
  for (uint32_t y = 0; y < 80; ++y)
    for (uint32_t x = 0; x < 120; ++x)
      p.Set(x, y, (x * 2 + rng() % 64) & 255, (y * 3 + rng() % 64) & 255, rng() & 255);
  const struct {
    bool banks;
    ReduceDither dither;
    uint64_t digest;
  } cases[] = {
      {true, kDitherNone, 0xea16be57396a7401ull},
      {true, kDitherOrdered, 0xdb599e59889053dfull},
      {true, kDitherDiffusion, 0x7f8b708535417766ull},
      {false, kDitherNone, 0xcd75a5928b175a84ull},
      {false, kDitherOrdered, 0x25a189031aca5e2aull},
      {false, kDitherDiffusion, 0x4ff76650f6550575ull},
  };
  for (const auto &c : cases) {
    ReduceResult a, b;
    if (c.banks) {
      ReduceToBanks(p.Source(), 16, 15, c.dither, &a);
      ReduceToBanks(p.Source(), 16, 15, c.dither, &b);
    } else {
      ReduceToPalette(p.Source(), 255, c.dither, &a);
      ReduceToPalette(p.Source(), 255, c.dither, &b);
    }
    EXPECT_EQ(Digest(a), Digest(b));
    EXPECT_EQ(Digest(a), c.digest)
        << std::hex << "0x" << Digest(a) << " banks " << c.banks << " dither " << int(c.dither);
  }
}

} // namespace
