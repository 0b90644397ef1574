// The committed bitmap fixtures of tests/data/bmp/generated: how each is made and what a reader
// must deliver for it. make_bmp_fixtures writes them; the tests check the committed bytes against
// this table and decode them, natively and under Wine.
#pragma once
#include <string>

#include "bmp_writer.h"

namespace bmptest {

// What a decode must give: indices into the test palette (its first `entries` entries, the map
// padded with black to colorCount), or 0xRRGGBB for 24-bit results; top row first.
struct ExpectedPicture {
  uint32_t width = 0, height = 0, bitsPerPixel = 0;
  uint32_t entries = 0, colorCount = 0;
  std::vector<uint32_t> values;
  std::vector<uint8_t> alpha; // empty: no alpha plane
};

struct Fixture {
  std::string name;
  Bytes file;
  ExpectedPicture expected;
};

// An indexed picture of `entries` colours; colorsUsed 0 means the full table.
inline Fixture IndexedFixture(const char *name, uint16_t depth, int32_t w, int32_t h,
                              uint32_t colorsUsed, uint32_t seed) {
  uint32_t full = 1u << depth, entries = colorsUsed ? colorsUsed : full;
  uint32_t rows = uint32_t(h < 0 ? -h : h);
  Fixture f{name, {}, {}};
  ExpectedPicture &e = f.expected;
  e.width = uint32_t(w), e.height = rows, e.bitsPerPixel = depth;
  e.entries = entries, e.colorCount = std::max(entries, 2u);
  e.values = MakePicture(depth, e.width, rows, seed, entries);
  BmpSpec s;
  s.width = w, s.height = h, s.depth = depth, s.colorsUsed = colorsUsed;
  s.pixelData = PackRows(depth, e.width, rows, e.values, h < 0);
  f.file = MakeBmp(s);
  return f;
}

inline Fixture TrueColourFixture(const char *name, int32_t w, int32_t h, uint32_t seed) {
  uint32_t rows = uint32_t(h < 0 ? -h : h);
  Fixture f{name, {}, {}};
  ExpectedPicture &e = f.expected;
  e.width = uint32_t(w), e.height = rows, e.bitsPerPixel = 24;
  e.values = MakePicture(24, e.width, rows, seed);
  BmpSpec s;
  s.width = w, s.height = h, s.depth = 24;
  s.pixelData = PackRows(24, e.width, rows, e.values, h < 0);
  f.file = MakeBmp(s);
  return f;
}

// A 16- or 32-bit picture. fileMasks go into the file (none for plain data); readMasks are the
// ones that apply, alpha 0 when the file's alpha does not count.
inline Fixture DirectFixture(const char *name, uint16_t depth, uint32_t infoSize, int32_t w,
                             int32_t h, std::vector<uint32_t> fileMasks,
                             const uint32_t readMasks[4], uint32_t seed, bool zeroAlpha = false) {
  uint32_t rows = uint32_t(h < 0 ? -h : h);
  DirectPicture p = MakeDirectPicture(depth, readMasks, uint32_t(w), rows, seed, zeroAlpha);
  Fixture f{name, {}, {}};
  ExpectedPicture &e = f.expected;
  e.width = uint32_t(w), e.height = rows, e.bitsPerPixel = 24;
  e.values = p.rgb, e.alpha = p.alpha;
  BmpSpec s;
  s.width = w, s.height = h, s.depth = depth, s.infoSize = infoSize;
  s.compression = fileMasks.empty() ? 0 : 3;
  s.masks = std::move(fileMasks);
  s.pixelData = PackRows(depth, e.width, rows, p.words, h < 0);
  f.file = MakeBmp(s);
  return f;
}

inline std::vector<Fixture> MakeFixtures() {
  const uint32_t m555[4] = {0x7C00, 0x03E0, 0x001F, 0}, m565[4] = {0xF800, 0x07E0, 0x001F, 0};
  const uint32_t m1555[4] = {0x7C00, 0x03E0, 0x001F, 0x8000};
  const uint32_t x888[4] = {0xFF0000, 0xFF00, 0xFF, 0},
                 a888[4] = {0xFF0000, 0xFF00, 0xFF, 0xFF000000};
  const uint32_t abgr[4] = {0xFF, 0xFF00, 0xFF0000, 0xFF000000};
  return {
      // The 16-colour picture a common library writes: 8 bits, a table of the 12 colours used.
      IndexedFixture("pal8_12colours", 8, 13, 7, 12, 1),
      IndexedFixture("pal4_6colours_topdown", 4, 11, -5, 6, 2),
      IndexedFixture("pal1_topdown", 1, 19, -4, 0, 3),
      TrueColourFixture("rgb24_topdown", 9, -5, 4),
      DirectFixture("rgb555", 16, 40, 7, 5, {}, m555, 5),
      DirectFixture("rgb565_topdown", 16, 40, 9, -4, {0xF800, 0x07E0, 0x001F}, m565, 6),
      DirectFixture("argb1555_v5", 16, 124, 5, 3, {0x7C00, 0x03E0, 0x001F, 0x8000}, m1555, 7),
      DirectFixture("xrgb32", 32, 40, 6, 4, {}, x888, 8),
      DirectFixture("argb32_v5", 32, 124, 7, 5, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, a888, 9),
      DirectFixture("abgr32_v4_topdown", 32, 108, 5, -3, {0xFF, 0xFF00, 0xFF0000, 0xFF000000}, abgr,
                    10),
      // Alpha 0 everywhere, as many writers leave it: an opaque picture, no alpha plane.
      DirectFixture("argb32_v5_zero_alpha", 32, 124, 6, 3, {0xFF0000, 0xFF00, 0xFF, 0xFF000000},
                    a888, 11, true),
  };
}

} // namespace bmptest
