// The generated bitmaps the tests share: the table of 16- and 32-bit mask layouts, and the
// committed fixtures of tests/data/bmp/generated with what a reader must deliver for each.
// make_bmp_fixtures writes the fixtures; the tests check the committed bytes against this table
// and decode them, natively and under Wine.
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

// 16- and 32-bit pictures: the masks that apply (plain data has fixed ones; the header's mask
// fields count only for bit fields, the alpha mask only in a header long enough to hold it).
struct DirectCase {
  const char *name;
  uint16_t depth;
  uint32_t compression, infoSize;
  std::vector<uint32_t> fileMasks;
  uint32_t readMasks[4];
};

inline const std::vector<DirectCase> kDirectCases = {
    {"16 plain 5:5:5, top bit unused", 16, 0, 40, {}, {0x7C00, 0x03E0, 0x001F, 0}},
    {"16 plain in a V5 header: its mask fields are not used",
     16,
     0,
     124,
     {0xF800, 0x07E0, 0x001F, 0x8000},
     {0x7C00, 0x03E0, 0x001F, 0}},
    {"16 bit fields 5:6:5 after a 40-byte header",
     16,
     3,
     40,
     {0xF800, 0x07E0, 0x001F},
     {0xF800, 0x07E0, 0x001F, 0}},
    {"16 bit fields 4:4:4, top bits unused", 16, 3, 40, {0xF00, 0xF0, 0xF}, {0xF00, 0xF0, 0xF, 0}},
    {"16 bit fields 3:3:2 at the top", 16, 3, 40, {0xE000, 0x1C00, 0x300}, {0xE000, 0x1C00, 0x300}},
    {"16 bit fields 6:7:3", 16, 3, 40, {0xFC00, 0x3F8, 0x7}, {0xFC00, 0x3F8, 0x7, 0}},
    {"16 bit fields of one bit each", 16, 3, 40, {0x4, 0x2, 0x1}, {0x4, 0x2, 0x1, 0}},
    {"16 bit fields in a 52-byte header", 16, 3, 52, {0xF800, 0x7E0, 0x1F}, {0xF800, 0x7E0, 0x1F}},
    {"16 V3 56-byte header 1:5:5:5 alpha",
     16,
     3,
     56,
     {0x7C00, 0x3E0, 0x1F, 0x8000},
     {0x7C00, 0x3E0, 0x1F, 0x8000}},
    {"16 V4 4:4:4:4 alpha", 16, 3, 108, {0xF00, 0xF0, 0xF, 0xF000}, {0xF00, 0xF0, 0xF, 0xF000}},
    {"16 V5 1:5:5:5 alpha",
     16,
     3,
     124,
     {0x7C00, 0x3E0, 0x1F, 0x8000},
     {0x7C00, 0x3E0, 0x1F, 0x8000}},
    {"32 plain, fourth byte unused", 32, 0, 40, {}, {0xFF0000, 0xFF00, 0xFF, 0}},
    {"32 plain in a V5 header with an alpha mask field: fourth byte still unused",
     32,
     0,
     124,
     {0xFF0000, 0xFF00, 0xFF, 0xFF000000},
     {0xFF0000, 0xFF00, 0xFF, 0}},
    {"32 bit fields blue-green-red swapped",
     32,
     3,
     40,
     {0xFF, 0xFF00, 0xFF0000},
     {0xFF, 0xFF00, 0xFF0000, 0}},
    {"32 bit fields in the top three bytes",
     32,
     3,
     40,
     {0xFF000000, 0xFF0000, 0xFF00},
     {0xFF000000, 0xFF0000, 0xFF00, 0}},
    {"32 bit fields 10:10:10, top 8 bits of each kept",
     32,
     3,
     40,
     {0x3FF00000, 0xFFC00, 0x3FF},
     {0x3FF00000, 0xFFC00, 0x3FF, 0}},
    {"32 bit fields 7:7:7", 32, 3, 40, {0xFE0000, 0xFE00, 0xFE}, {0xFE0000, 0xFE00, 0xFE, 0}},
    {"32 bit fields in a 52-byte header",
     32,
     3,
     52,
     {0xFF0000, 0xFF00, 0xFF},
     {0xFF0000, 0xFF00, 0xFF, 0}},
    {"32 V3 56-byte header alpha",
     32,
     3,
     56,
     {0xFF0000, 0xFF00, 0xFF, 0xFF000000},
     {0xFF0000, 0xFF00, 0xFF, 0xFF000000}},
    {"32 V4 8:8:8:8 alpha",
     32,
     3,
     108,
     {0xFF0000, 0xFF00, 0xFF, 0xFF000000},
     {0xFF0000, 0xFF00, 0xFF, 0xFF000000}},
    {"32 V5 alpha in the low byte",
     32,
     3,
     124,
     {0xFF000000, 0xFF0000, 0xFF00, 0xFF},
     {0xFF000000, 0xFF0000, 0xFF00, 0xFF}},
    {"32 V5 10:10:10:2 alpha",
     32,
     3,
     124,
     {0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000},
     {0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000}},
};

inline BmpSpec DirectCaseSpec(const DirectCase &c, uint32_t w, uint32_t h, bool topDown,
                              const std::vector<uint32_t> &words) {
  BmpSpec s;
  s.width = int32_t(w), s.height = topDown ? -int32_t(h) : int32_t(h), s.depth = c.depth;
  s.compression = c.compression, s.infoSize = c.infoSize, s.masks = c.fileMasks;
  s.pixelData = PackRows(c.depth, w, h, words, topDown);
  return s;
}

inline ExpectedPicture DirectExpected(uint32_t w, uint32_t h, const DirectPicture &p) {
  ExpectedPicture e;
  e.width = w, e.height = h, e.bitsPerPixel = 24, e.values = p.rgb, e.alpha = p.alpha;
  return e;
}

// An indexed picture (colorsUsed 0: the full table) or a 24-bit one; a negative h is top-down.
inline Fixture PictureFixture(const char *name, uint16_t depth, uint32_t w, int32_t h,
                              uint32_t colorsUsed, uint32_t seed) {
  uint32_t rows = uint32_t(h < 0 ? -h : h);
  Fixture f{name, {}, {}};
  ExpectedPicture &e = f.expected;
  e.width = w, e.height = rows, e.bitsPerPixel = depth;
  if (depth <= 8) {
    e.entries = colorsUsed ? colorsUsed : 1u << depth;
    e.colorCount = std::max(e.entries, 2u);
  }
  e.values = MakePicture(depth, w, rows, seed, e.entries);
  BmpSpec s;
  s.width = int32_t(w), s.height = h, s.depth = depth, s.colorsUsed = colorsUsed;
  s.pixelData = PackRows(depth, w, rows, e.values, h < 0);
  f.file = MakeBmp(s);
  return f;
}

inline Fixture DirectFixture(const char *name, const DirectCase &c, uint32_t w, int32_t h,
                             uint32_t seed, bool zeroAlpha = false) {
  uint32_t rows = uint32_t(h < 0 ? -h : h);
  DirectPicture p = MakeDirectPicture(c.depth, c.readMasks, w, rows, seed, zeroAlpha);
  return {name, MakeBmp(DirectCaseSpec(c, w, rows, h < 0, p.words)), DirectExpected(w, rows, p)};
}

inline std::vector<Fixture> MakeFixtures() {
  const DirectCase rgb555{"", 16, 0, 40, {}, {0x7C00, 0x3E0, 0x1F, 0}};
  const DirectCase rgb565{"", 16, 3, 40, {0xF800, 0x7E0, 0x1F}, {0xF800, 0x7E0, 0x1F, 0}};
  const DirectCase argb1555{
      "", 16, 3, 124, {0x7C00, 0x3E0, 0x1F, 0x8000}, {0x7C00, 0x3E0, 0x1F, 0x8000}};
  const DirectCase xrgb{"", 32, 0, 40, {}, {0xFF0000, 0xFF00, 0xFF, 0}};
  const DirectCase argbV5{
      "", 32, 3, 124, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}};
  const DirectCase abgrV4{
      "", 32, 3, 108, {0xFF, 0xFF00, 0xFF0000, 0xFF000000}, {0xFF, 0xFF00, 0xFF0000, 0xFF000000}};
  return {
      // The 16-colour picture a common library writes: 8 bits, a table of the 12 colours used.
      PictureFixture("pal8_12colours", 8, 13, 7, 12, 1),
      PictureFixture("pal4_6colours_topdown", 4, 11, -5, 6, 2),
      PictureFixture("pal1_topdown", 1, 19, -4, 0, 3),
      PictureFixture("rgb24_topdown", 24, 9, -5, 0, 4),
      DirectFixture("rgb555", rgb555, 7, 5, 5),
      DirectFixture("rgb565_topdown", rgb565, 9, -4, 6),
      DirectFixture("argb1555_v5", argb1555, 5, 3, 7),
      DirectFixture("xrgb32", xrgb, 6, 4, 8),
      DirectFixture("argb32_v5", argbV5, 7, 5, 9),
      DirectFixture("abgr32_v4_topdown", abgrV4, 5, -3, 10),
      // Alpha 0 everywhere, as many writers leave it: an opaque picture, no alpha plane.
      DirectFixture("argb32_v5_zero_alpha", argbV5, 6, 3, 11, true),
  };
}

} // namespace bmptest
