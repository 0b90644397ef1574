// The tiles converters' options, each read back from the files it makes: kept banks (and the
// note that points at them), frames, screen-block and affine maps, mirrors, given palettes in
// every file form, tile and bank bases, tiles shared across banks or by colour; every refusal
// with its text and no file written; every declared value on assorted pictures without a crash.
#include <gtest/gtest.h>

#include <sys/stat.h>
#if defined(_WIN32)
#include <direct.h>
#endif

#include <string.h>

#include <functional>
#include <string>

#include "tiles_decode.h"

namespace {

// The part of p's pixels in the rectangle, as words (index 0 rule: clear says which are not).
std::vector<int> Expected(const Picture &p, uint32_t left, uint32_t top, uint32_t w, uint32_t h,
                          const std::function<bool(uint32_t, uint32_t)> &clear) {
  // Fills the words row by row over the rectangle, the order ShowBackground and ShowFrame use, so
  // whole vectors compare at once; a pixel that clear marks expects -1 and every other pixel its
  // own word.
  std::vector<int> words;
  for (uint32_t y = top; y < top + h; ++y)
    for (uint32_t x = left; x < left + w; ++x)
      words.push_back(clear(x, y) ? -1 : PictureWord(p, x, y));
  return words;
}

// The clear test for pictures with no transparent pixel, where every pixel is expected as its
// word.
bool None(uint32_t, uint32_t) {
  return false;
}

// Checks a conversion text for one phrase, so a test can ignore the rest of the message.
bool Has(const std::string &text, const std::string &part) {
  return text.find(part) != std::string::npos;
}

// One map entry for each tile across, rounding up: a 20-pixel-wide picture gives (20 + 7) / 8 = 3
// entries a row. The bases are subtracted from each entry's tile and bank when ShowBackground
// reads it.
MapReading Flat(const Picture &p, uint32_t tileBase = 0, uint32_t bankBase = 0) {
  MapReading m;
  m.mapWidth = (p.width + 7) / 8, m.tileBase = tileBase, m.bankBase = bankBase;
  return m;
}

// ---- banks=keep ----

// 32x16, 8 bits, 64 colours: tile t draws on bank t % 3 (indices 16b + 1 .. 16b + 15, and, when
// clear, 16b where the artist meant transparent); tiles 0 and 1 have the same pattern in banks 0
// and 1.
Picture Arranged(bool clear = true) {
  // Sixty-four colour-map entries, four banks of 16. Red steps through 32 values and green through
  // 64, so no two entries share a word.
  Picture p(32, 16, 8, 64);
  for (uint32_t i = 0; i < 64; ++i)
    p.SetColour(i, uint8_t(8 * (i % 32)), uint8_t(4 * i), uint8_t(255 - 4 * i));
  for (uint32_t y = 0; y < 16; ++y)
    for (uint32_t x = 0; x < 32; ++x) {
      // t numbers the eight tiles in reading order, four a row, and bank cycles 0, 1, 2, 0, and so
      // on. Tiles 0 and 1 use one pattern formula that reads only x % 8 and y, so they draw one
      // pattern in banks 0 and 1.
      const uint32_t t = y / 8 * 4 + x / 8, bank = t % 3;
      const uint32_t pattern = t < 2 ? (x % 8 * 5 + y * 3) % 16 : (x * 7 + y * 11 + t) % 16;
      // When clear is false, each pattern 0 becomes 1 + x % 15. No pixel then lands on 16b, so
      // nothing is left that the artist meant transparent.
      p.SetIndex(x, y, 16 * bank + (clear || pattern ? pattern : 1 + x % 15));
    }
  return p;
}

// True for indices 0, 16, 32 and 48, index 0 of each bank, which banks=keep shows as transparent.
bool IndexInBankZero(const Picture &p, uint32_t x, uint32_t y) {
  return p.Index(x, y) % 16 == 0;
}

TEST(TilesBanks, KeepKeepsThePicturesBanksAndPackPointsAtIt) {
  // Packed, only index 0 is transparent: the pixels meant transparent in banks 1 and 2 are one
  // colour too many for their tiles, and the refusal says where to look.
  const Picture p = Arranged();
  // Tiles on banks 1 and 2 (t % 3 of 1 or 2: tiles 1, 2, 4, 5 and 7) are the five the expected
  // text counts. Under packing, their bank's index 16b is one more opaque colour.
  const Result refused = ConvertWith(kBackground4, p, "banks=pack\n");
  EXPECT_EQ(refused.text,
            " error: 5 of 8 tiles have more than 15 colours (first: tile 1, x 8, y 0, "
            "16 colours); the palette looks arranged in banks of 16: use banks=keep, "
            "or the 8bpp converter, or reduce the colours ");
  // With no pixel on any 16b, the same arrangement packs. The text still points out that the
  // palette looks banked, and the pixels read back with only index 0 clear.
  const Picture opaque = Arranged(false);
  const Result pack = ConvertWith(kBackground4, opaque, "banks=pack\n");
  EXPECT_TRUE(Has(pack.text, "; the palette looks arranged in banks of 16: banks=keep keeps them"))
      << pack.text;
  EXPECT_EQ(ShowBackground(pack, true, Flat(opaque), 32, 16),
            Expected(opaque, 0, 0, 32, 16,
                     [&](uint32_t x, uint32_t y) { return opaque.Index(x, y) == 0; }));

  const Result keep = ConvertWith(kBackground4, p, "banks=keep\n");
  ASSERT_FALSE(IsError(keep.text)) << keep.text;
  EXPECT_FALSE(Has(keep.text, "looks arranged"));
  // Seven distinct tiles, because tiles 0 and 1 share one pattern across banks 0 and 1. The four
  // kept banks are the 64-entry colour map's, although the tiles draw only on banks 0-2.
  EXPECT_TRUE(Has(keep.text, " 8 tiles, 7 distinct, 4 banks kept, map 4x2, 1 tiles shared across "
                             "banks, index 0 of every bank transparent "))
      << keep.text;
  // The palette is the picture's, entry for entry, so a bank can be swapped by its address.
  ASSERT_EQ(keep.pal.size(), 2u * 64);
  // Each entry's three bytes keep their top five bits: e[2] goes to bits 0-4, e[1] to bits 5-9 and
  // e[0] to bits 10-14, the same word layout PictureWord builds.
  for (uint32_t i = 0; i < 64; ++i) {
    const uint8_t *e = &p.colourMap[3 * i];
    EXPECT_EQ(Word16(keep.pal, i), uint32_t(e[2] >> 3 | (e[1] >> 3) << 5 | (e[0] >> 3) << 10));
  }
  // The top four bits of an entry are its bank, so tile t must name bank t % 3, as it was drawn.
  for (uint32_t t = 0; t < 8; ++t)
    EXPECT_EQ(Word16(keep.map, t) >> 12, t % 3) << "tile " << t;
  // Bits 0-9 are the tile number, so equal numbers mean one stored tile serves both banks.
  EXPECT_EQ(Word16(keep.map, 0) & 0x3FF, Word16(keep.map, 1) & 0x3FF); // shared across banks
  EXPECT_EQ(
      ShowBackground(keep, true, Flat(p), 32, 16),
      Expected(p, 0, 0, 32, 16, [&](uint32_t x, uint32_t y) { return IndexInBankZero(p, x, y); }));
  // Banks from bank-base on.
  const Result based = ConvertWith(kBackground4, p, "banks=keep\nbank-base=12\n");
  for (uint32_t t = 0; t < 8; ++t)
    EXPECT_EQ(Word16(based.map, t) >> 12, 12 + t % 3) << "tile " << t;
  EXPECT_EQ(ShowBackground(based, true, Flat(p, 0, 12), 32, 16),
            ShowBackground(keep, true, Flat(p), 32, 16));
}

TEST(TilesBanks, KeptSpriteFramesEachTakeTheirBank) {
  Picture p = Arranged(); // frame=16x16: frames hold tiles 0,1,4,5 and 2,3,6,7
  // The left half moves onto bank 1 and the right half onto bank 2, and each pixel keeps its index
  // within the bank. Each 16x16 frame then draws on a single bank.
  for (uint32_t y = 0; y < 16; ++y)
    for (uint32_t x = 0; x < 32; ++x)
      p.SetIndex(x, y, (x < 16 ? 16 : 32) + p.Index(x, y) % 16);
  const Result res = ConvertWith(kSprite4, p, "banks=keep\nframe=16x16\n");
  ASSERT_FALSE(IsError(res.text)) << res.text;
  EXPECT_TRUE(Has(res.text, " 2 frames of 16x16, 8 tiles, palette of 64, banks 1, 2, "))
      << res.text;
  // Frame f reads with bank 1 + f, the banks the text lists.
  for (uint32_t f = 0; f < 2; ++f)
    EXPECT_EQ(ShowFrame(res, true, 16, 16, f, 1 + f),
              Expected(p, 16 * f, 0, 16, 16,
                       [&](uint32_t x, uint32_t y) { return IndexInBankZero(p, x, y); }));
}

// ---- frames ----

TEST(TilesFrames, FramesOfTheGivenSizeInReadingOrder) {
  // Sixteen entries, but pixels take indices 1-15 only. No pixel is index 0, so None is the right
  // clear test.
  Picture p(64, 32, 8, 16);
  for (uint32_t i = 0; i < 16; ++i)
    p.SetColour(i, uint8_t(16 * i), uint8_t(200 - 8 * i), 90);
  for (uint32_t y = 0; y < 32; ++y)
    for (uint32_t x = 0; x < 64; ++x)
      p.SetIndex(x, y, 1 + (x / 16 + 4 * (y / 16) + x * y) % 15);
  // w and h give the frame size; across and down give the frames in the picture, which multiply to
  // the frame count.
  struct Case {
    const char *options, *text;
    uint32_t w, h, across, down;
  } cases[] = {
      {"", " sprite 64x32, 32 tiles,", 64, 32, 1, 1}, // a hardware shape: one sprite
      {"frame=32x32\n", " 2 frames of 32x32, 32 tiles,", 32, 32, 2, 1},
      {"frame=16x16\n", " 8 frames of 16x16, 32 tiles,", 16, 16, 4, 2},
      {"frame=8x32\n", " 8 frames of 8x32, 32 tiles,", 8, 32, 8, 1},
      {"frame=32x16\n", " 4 frames of 32x16, 32 tiles,", 32, 16, 2, 2},
  };
  for (const Case &c : cases)
    for (TileKind kind : {kSprite4, kSprite8}) {
      SCOPED_TRACE(std::string(c.options) + (kind == kSprite4 ? " 4bpp" : " 8bpp"));
      const Result res = ConvertWith(kind, p, c.options);
      EXPECT_TRUE(Has(res.text, c.text)) << res.text;
      // Frames run in reading order. On 64x32 with 16x16 frames, across is 4, so frame 5 is the
      // rectangle at x 16, y 16.
      for (uint32_t f = 0; f < c.across * c.down; ++f)
        EXPECT_EQ(ShowFrame(res, kind == kSprite4, c.w, c.h, f),
                  Expected(p, f % c.across * c.w, f / c.across * c.h, c.w, c.h, None))
            << "frame " << f;
    }
}

// ---- map layouts ----

// A 24-bit picture of w x h tiles on 12 colours with a magenta key: tiles repeat, so maps grow
// while the tiles stay few.
Picture Tiled(uint32_t tilesWide, uint32_t tilesHigh) {
  // t picks one of 11 patterns from the tile's position, and k depends only on t and the pixel's
  // place in its tile. Tiles with equal t are identical, so at most 11 are distinct, each with up
  // to 12 opaque colours and the magenta of k == 12.
  Picture p(8 * tilesWide, 8 * tilesHigh, 24);
  for (uint32_t y = 0; y < p.height; ++y)
    for (uint32_t x = 0; x < p.width; ++x) {
      const uint32_t t = (x / 8 * 7 + y / 8 * 3) % 11, k = (x % 8 + t * (y % 8)) % 13;
      p.SetRgb(x, y, k == 12 ? 0xFF00FF : (k * 20) << 16 | (t * 23) << 8 | 0x40);
    }
  // Marks the magenta pixels as the key. KeyClear reads them back through IsKey as transparent.
  p.SetKeyRgb(0xFF00FF);
  return p;
}

bool KeyClear(const Picture &p, uint32_t x, uint32_t y) {
  return p.IsKey(x, y);
}

// Each case tries both 4bpp and 8bpp tiles with map=screenblock on a picture of tw x th tiles.
TEST(TilesMaps, ScreenBlocksLeftToRightTopToBottomPaddedWithATransparentTile) {
  struct Case {
    // tw and th count tiles; blocks counts the 32x32-entry blocks the padded map fills. For
    // example, 40x20 pads to 64x32, which is two blocks.
    uint32_t tw, th, blocks;
    const char *note;
  } cases[] = {
      {40, 20, 2, ", 2 screen blocks of 32x32 (padded to 64x32 entries with tile "},
      {64, 64, 4, ", 4 screen blocks of 32x32, "},
      {20, 40, 2, ", 2 screen blocks of 32x32 (padded to 32x64 entries with tile "},
      {32, 32, 1, ", 1 screen block of 32x32, "},
  };
  for (const Case &c : cases)
    for (TileKind kind : {kBackground4, kBackground8}) {
      SCOPED_TRACE(testing::Message() << c.tw << "x" << c.th << " kind " << kind);
      const Picture p = Tiled(c.tw, c.th);
      const bool four = kind == kBackground4;
      const Result res = ConvertWith(kind, p, "map=screenblock\n");
      ASSERT_FALSE(IsError(res.text)) << res.text;
      EXPECT_TRUE(Has(res.text, c.note)) << res.text;
      // The picture's distinct tiles are counted; the padding's transparent tile apart.
      const bool padded = c.tw % 32 || c.th % 32;
      const size_t stored = res.data.size() / (four ? 32 : 64);
      EXPECT_TRUE(Has(res.text, " " + std::to_string(stored - padded) + " distinct" +
                                    (padded ? " + 1 transparent, " : ", ")))
          << res.text;
      // Each block holds 1024 two-byte entries.
      ASSERT_EQ(res.map.size(), 2u * 1024 * c.blocks);
      MapReading m;
      m.layout = kMapScreenBlock;
      // The map is 64 entries across when the picture is wider than 32 tiles, else 32. The height
      // follows from the blocks: 40x20 gives 1024 * 2 / 64 = 32 rows, 256 pixels.
      m.mapWidth = c.tw > 32 ? 64 : 32;
      const uint32_t w = m.mapWidth * 8, h = 1024 * c.blocks / m.mapWidth * 8;
      const std::vector<int> shown = ShowBackground(res, four, m, w, h);
      for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
          const bool inside = x < p.width && y < p.height;
          // Outside the picture the padding tile shows, so the expected value there is -1.
          const int want = !inside || p.IsKey(x, y) ? -1 : PictureWord(p, x, y);
          ASSERT_EQ(shown[size_t(y) * w + x], want) << x << " " << y;
        }
      // The second block starts with the entry of the tile at column 32 (or row 32).
      const Result flat = ConvertWith(kind, p, "");
      // In the flat map, the tile at column 32 is entry 32 of row 0 when the picture is wider.
      // When it is taller (20x40), row 32 starts at entry 32 * 20 = 640.
      const size_t second = c.tw > 32 ? 32 : size_t(32) * c.tw;
      if (c.blocks > 1) {
        EXPECT_EQ(Word16(res.map, 1024), Word16(flat.map, second));
      }
    }
}

TEST(TilesMaps, AffineMapsAreSquareBytesWithTileZeroTransparent) {
  Picture p = Tiled(20, 12); // mirrored copies must stay apart: no flips in an affine map
  // Tile 1 becomes tile 0 mirrored left to right. An affine map has no flip bits, so both tiles
  // must be stored.
  for (uint32_t y = 0; y < 8; ++y)
    for (uint32_t x = 0; x < 8; ++x)
      p.SetRgb(8 + x, y, p.Rgb(7 - x, y));
  const Result res = ConvertWith(kBackground8, p, "map=affine\n");
  ASSERT_FALSE(IsError(res.text)) << res.text;
  EXPECT_TRUE(Has(res.text, ", affine map 32x32 (one byte an entry, tile 0 transparent), "))
      << res.text;
  EXPECT_TRUE(Has(res.text, " distinct + 1 transparent, ")) << res.text; // no key tile in it
  ASSERT_EQ(res.map.size(), 32u * 32);
  // The first stored tile is all zero bytes: tile 0, the transparent tile the padding names.
  EXPECT_EQ(Bytes(res.data.begin(), res.data.begin() + 64), Bytes(64, 0));
  EXPECT_EQ(res.map[32 * 31 + 31], 0); // padding shows tile 0
  MapReading m;
  // An affine map is a square of single-byte entries, 32 a row here.
  m.layout = kMapAffine, m.mapWidth = 32;
  EXPECT_EQ(ShowBackground(res, false, m, 160, 96),
            Expected(p, 0, 0, 160, 96, [&](uint32_t x, uint32_t y) { return KeyClear(p, x, y); }));
  const Result flat = ConvertWith(kBackground8, p, "");
  EXPECT_EQ(res.data.size(), flat.data.size() + 64 + 64) << flat.text; // tile 0 and the mirror
  // Sizes: the smallest square that holds the picture.
  for (uint32_t side : {16u, 64u, 128u}) {
    // One tile more than half the side forces that side. For example, 9 tiles across does not fit
    // in 8, so the square is 16.
    const Result sized = ConvertWith(kBackground8, Tiled(side / 2 + 1, 3), "map=affine\n");
    EXPECT_EQ(sized.map.size(), size_t(side) * side) << sized.text;
  }
}

TEST(TilesMaps, FlipsNoStoresMirrorsApart) {
  Picture p(32, 8, 8, 16);
  for (uint32_t i = 0; i < 16; ++i)
    p.SetColour(i, uint8_t(16 * i), uint8_t(255 - 16 * i), 7);
  // Tile flip is one pattern mirrored: bit 0 mirrors it across and bit 1 down. Under flips all
  // four are one tile.
  for (uint32_t flip = 0; flip < 4; ++flip)
    for (uint32_t y = 0; y < 8; ++y)
      for (uint32_t x = 0; x < 8; ++x) {
        const uint32_t fx = flip & 1 ? 7 - x : x, fy = flip & 2 ? 7 - y : y;
        p.SetIndex(8 * flip + x, y, (fx * 3 + fy * 5 + fx * fy) % 16);
      }
  for (TileKind kind : {kBackground4, kBackground8}) {
    const bool four = kind == kBackground4;
    const Result yes = ConvertWith(kind, p, "flips=yes\n"), no = ConvertWith(kind, p, "flips=no\n");
    // flips=yes stores one tile and flips=no stores four, at 32 bytes a 4bpp tile or 64 an 8bpp
    // tile.
    EXPECT_EQ(yes.data.size(), four ? 32u : 64u);
    EXPECT_EQ(no.data.size(), four ? 128u : 256u);
    // Without flips, each entry is just its tile number 0-3, with no flip bits and bank 0.
    for (uint32_t t = 0; t < 4; ++t)
      EXPECT_EQ(Word16(no.map, t), t);
    EXPECT_EQ(ShowBackground(no, four, Flat(p), 32, 8), ShowBackground(yes, four, Flat(p), 32, 8));
  }
}

// ---- tiles stored once ----

// Two 15-colour tiles of one pattern and disjoint colours, and the second's mirror: two banks,
// one stored tile.
TEST(TilesSharing, FourBppPatternsRepeatedInOtherBanksAreStoredOnce) {
  // Tile 0 ramps red on blue 8, tile 1 ramps green on blue 0x80, and tile 2 is tile 1 mirrored (23
  // - x). k runs 0-14, so each tile has 15 colours and tiles 0 and 1 share none.
  Picture p(24, 8, 24);
  for (uint32_t y = 0; y < 8; ++y)
    for (uint32_t x = 0; x < 8; ++x) {
      const uint32_t k = (x * 3 + y * 5 + x * y) % 15;
      p.SetRgb(x, y, (k * 16) << 16 | 0x08);
      p.SetRgb(8 + x, y, (k * 16) << 8 | 0x80);
      p.SetRgb(23 - x, y, (k * 16) << 8 | 0x80);
    }
  const Result res = ConvertWith(kBackground4, p, "");
  EXPECT_TRUE(Has(res.text, " 3 tiles, 1 distinct, 2 banks, map 3x1, 1 tiles shared across banks"))
      << res.text;
  EXPECT_EQ(res.data.size(), 32u);
  // Disjoint colours put tiles 0 and 1 in different banks, even though they share the stored tile.
  EXPECT_NE(Word16(res.map, 0) >> 12, Word16(res.map, 1) >> 12);
  // Tile 2 is tile 1's entry with bit 10, the horizontal flip, added.
  EXPECT_EQ(Word16(res.map, 2), Word16(res.map, 1) | 0x400);
  EXPECT_EQ(ShowBackground(res, true, Flat(p), 24, 8), Expected(p, 0, 0, 24, 8, None));
}

// Entries 3 and 7 hold one colour: tiles that differ only in them show the same and are stored
// once, with the indices of the first.
TEST(TilesSharing, EightBppTilesThatShowTheSameColoursAreStoredOnce) {
  // Sixteen entries, each with its own word, until entry 7 is set to entry 3's colour, 16 * 3 = 48
  // red and 255 - 48 = 207 blue.
  Picture p(16, 8, 8, 16);
  for (uint32_t i = 0; i < 16; ++i)
    p.SetColour(i, uint8_t(16 * i), 80, uint8_t(255 - 16 * i));
  p.SetColour(7, 48, 80, 207); // entry 3's colour
  for (uint32_t y = 0; y < 8; ++y)
    for (uint32_t x = 0; x < 8; ++x) {
      // Pixels take index 3 or 1-12 and never 0. Index 7 is moved to 8, so the two tiles differ
      // only where one holds 3 and the other 7.
      const uint32_t i = (x + y) % 5 == 0 ? 3 : 1 + (x * y) % 12;
      p.SetIndex(x, y, i == 3 ? 3 : i == 7 ? 8 : i);
      p.SetIndex(8 + x, y, i == 3 ? 7 : i == 7 ? 8 : i);
    }
  for (TileKind kind : {kBackground8, kBackground4}) {
    const Result res = ConvertWith(kind, p, "");
    EXPECT_TRUE(Has(res.text, " 2 tiles, 1 distinct,")) << res.text;
    // Tile 1's entry is 0: stored tile 0, no flip, bank 0, for both depths.
    EXPECT_EQ(Word16(res.map, 1), 0u);
    EXPECT_EQ(ShowBackground(res, kind == kBackground4, Flat(p), 16, 8),
              Expected(p, 0, 0, 16, 8, [&](uint32_t x, uint32_t y) { return p.Index(x, y) == 0; }));
  }
}

// ---- tile and bank bases ----

TEST(TilesBases, EntriesNameTilesAndBanksFromTheBases) {
  const Picture p = Tiled(12, 6);
  const Result plain = ConvertWith(kBackground4, p, "");
  const Result based = ConvertWith(kBackground4, p, "tile-base=700\nbank-base=3\n");
  ASSERT_FALSE(IsError(based.text)) << based.text;
  EXPECT_TRUE(Has(based.text, ", tiles from 700, banks from 3, ")) << based.text;
  EXPECT_EQ(based.data, plain.data);
  EXPECT_EQ(based.pal, plain.pal);
  for (size_t i = 0; i < plain.map.size() / 2; ++i)
    EXPECT_EQ(Word16(based.map, i), Word16(plain.map, i) + 700 + (3u << 12));
  EXPECT_EQ(ShowBackground(based, true, Flat(p, 700, 3), p.width, p.height),
            ShowBackground(plain, true, Flat(p), p.width, p.height));
  // At 8bpp only tile-base applies; the read-back subtracts 1000 before finding the tile.
  const Result eight = ConvertWith(kBackground8, p, "tile-base=1000\n");
  EXPECT_EQ(ShowBackground(eight, false, Flat(p, 1000), p.width, p.height),
            Expected(p, 0, 0, p.width, p.height,
                     [&](uint32_t x, uint32_t y) { return KeyClear(p, x, y); }))
      << eight.text;
}

// ---- palette files ----

uint32_t Crc32(const std::string &bytes) {
  // A bitwise CRC-32 with the reflected polynomial, starting from all ones and inverted at the
  // end, as PNG chunk CRCs are computed. 0u - (crc & 1) is all ones only when the low bit is set,
  // so the polynomial is applied only then.
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char c : bytes) {
    crc ^= c;
    for (int k = 0; k < 8; ++k)
      crc = crc >> 1 ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

// Big-endian, as PNG writes chunk lengths and CRCs.
std::string Be32(uint32_t v) {
  return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

// The low bytes of v, least significant first, as BMP and GIF fields are stored.
std::string Le(uint32_t v, int bytes) {
  std::string s;
  for (int i = 0; i < bytes; ++i)
    s += char(v >> (8 * i));
  return s;
}

// The length counts the data alone, and the CRC covers the type and the data.
std::string PngChunk(const std::string &type, const std::string &data) {
  return Be32(uint32_t(data.size())) + type + data + Be32(Crc32(type + data));
}

typedef std::vector<uint32_t> Rgbs; // 0xRRGGBB

// The same colours in every form palette= reads.
std::string PaletteFile(const std::string &form, const Rgbs &c) {
  std::string s;
  // JASC: header, version and count lines, then one "red green blue" line for each colour, all
  // ending in CRLF.
  if (form == "jasc") {
    s = "JASC-PAL\r\n0100\r\n" + std::to_string(c.size()) + "\r\n";
    for (uint32_t v : c)
      s += std::to_string(v >> 16) + " " + std::to_string(v >> 8 & 255) + " " +
           std::to_string(v & 255) + "\r\n";
  } else if (form == "gimp") {
    // GIMP: header, Name and Columns lines and a comment line, then tab-separated colours with a
    // name after each.
    s = "GIMP Palette\nName: shared\nColumns: 4\n# made for a test\n";
    for (uint32_t v : c)
      s += std::to_string(v >> 16) + "\t" + std::to_string(v >> 8 & 255) + " " +
           std::to_string(v & 255) + "\tcolour\n";
  } else if (form == "bmp") {
    // A BMP colour table stores blue, green, red and a reserved byte for each entry.
    std::string table;
    for (uint32_t v : c)
      table += Le(v & 255, 1) + Le(v >> 8 & 255, 1) + Le(v >> 16, 1) + '\0';
    // 54 is the 14-byte file header plus the 40-byte info header. The file holds one 1x1 picture
    // at 8 bits, with no compression and the colour count in the colours-used field. Its single
    // pixel row is padded to 4 bytes, so the file is offset + 4 bytes long.
    const uint32_t offset = 54 + uint32_t(table.size());
    s = "BM" + Le(offset + 4, 4) + Le(0, 4) + Le(offset, 4) + Le(40, 4) + Le(1, 4) + Le(1, 4) +
        Le(1, 2) + Le(8, 2) + Le(0, 4) + Le(4, 4) + Le(2835, 4) + Le(2835, 4) +
        Le(uint32_t(c.size()), 4) + Le(0, 4) + table + std::string(4, '\0');
  } else if (form == "png") {
    // PLTE holds red, green and blue for each entry. IHDR says 1x1, bit depth 8, colour type 3
    // (paletted). A tEXt chunk comes before PLTE, so the reader has to step over chunks; the
    // explicit length 28 keeps the NUL between keyword and text.
    std::string plte;
    for (uint32_t v : c)
      plte += Le(v >> 16, 1) + Le(v >> 8 & 255, 1) + Le(v & 255, 1);
    s = "\x89PNG\r\n\x1a\n" +
        PngChunk("IHDR", Be32(1) + Be32(1) + "\x08\x03" + std::string(3, '\0')) +
        PngChunk("tEXt", std::string("Comment\0ahead of the palette", 28)) +
        PngChunk("PLTE", plte) + PngChunk("IEND", "");
  } else if (form == "gif") {
    // A global table holds 2 << size entries. For example, 7 colours: size 1 gives 4, too few, and
    // size 2 gives 8.
    uint32_t size = 1;
    while ((2u << size) < c.size())
      ++size;
    std::string table;
    // Entries past the colours are padded with black to fill the power of two.
    for (uint32_t i = 0; i < (2u << size); ++i) {
      const uint32_t v = i < c.size() ? c[i] : 0;
      table += Le(v >> 16, 1) + Le(v >> 8 & 255, 1) + Le(v & 255, 1);
    }
    // "GIF89a", a 1x1 screen, then the packed byte with the global-table flag and the size field,
    // background index and aspect 0, the table and the ';' trailer.
    s = "GIF89a" + Le(1, 2) + Le(1, 2) + char(0x80 | size) + '\0' + '\0' + table + ";";
  }
  return s;
}

// ASSERT_NE in a void function returns from it when the file cannot be opened, so nothing is
// written.
void WriteFile(const std::string &path, const std::string &bytes) {
  FILE *f = fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
}

// The same word as PictureWord, from a raw 0xRRGGBB. For example, 0x123456 gives 2 | 6 << 5 | 10
// << 10 = 10434.
uint32_t WordOf(uint32_t rgb) {
  return (rgb >> 19 & 31) | (rgb >> 11 & 31) << 5 | (rgb >> 3 & 31) << 10;
}

TEST(TilesPaletteFile, EveryFormReadsToTheSameWords) {
  const Rgbs colours = {0x000000, 0xF80000, 0x00F800, 0x0000F8, 0x808080, 0xFFFFFF, 0x123456};
  std::vector<uint16_t> expected;
  for (uint32_t c : colours)
    expected.push_back(uint16_t(WordOf(c)));
  for (const char *form : {"jasc", "gimp", "bmp", "png", "gif"}) {
    SCOPED_TRACE(form);
    const std::string path = std::string("shared.") + form;
    WriteFile(path, PaletteFile(form, colours));
    std::vector<uint16_t> words;
    EXPECT_EQ(ReadPaletteFile(path, &words), "");
    if (std::string(form) == "gif") // a GIF's table has a power of two entries
      words.resize(expected.size());
    EXPECT_EQ(words, expected);
  }
  // A .pal.bin holds the words as little-endian 16-bit values.
  std::string bin;
  for (uint16_t w : expected)
    bin += Le(w | 0x8000u, 2); // bit 15 is ignored, as the machine ignores it
  WriteFile("shared.pal.bin", bin);
  std::vector<uint16_t> words;
  EXPECT_EQ(ReadPaletteFile("shared.pal.bin", &words), "");
  EXPECT_EQ(words, expected);
}

TEST(TilesPaletteFile, FilesItCannotReadAreRefusedNamingThem) {
  // Colour type 2 is truecolour, so this PNG has no PLTE to read.
  const std::string rgbPng =
      "\x89PNG\r\n\x1a\n" + PngChunk("IHDR", Be32(1) + Be32(1) + "\x08\x02" + std::string(3, '\0'));
  // Byte 28 is the info header's bits-a-pixel field, 14 bytes into it after the 14-byte file
  // header; 24 bits leaves no colour map.
  std::string bmp24 = PaletteFile("bmp", {0});
  bmp24[28] = 24;
  struct Case {
    const char *name;
    std::string bytes; // empty: no file at all
    const char *text;
  } cases[] = {
      {"absent.pal", "", " error: palette file 'absent.pal' cannot be read "},
      {"bad.pal", "JASC-PAL\n0100\n3\n0 0 0\n255 0\n",
       " error: palette file 'bad.pal' line 5 is not a colour (red green blue, 0-255) "},
      {"zero.pal", "JASC-PAL\n0100\n0\n",
       " error: palette file 'zero.pal' is a JASC palette whose "
       "count is not 1-256 "},
      {"bad.gpl", "GIMP Palette\n1 2 300 over\n",
       " error: palette file 'bad.gpl' line 2 is not a colour (red green blue, 0-255) "},
      {"empty.gpl", "GIMP Palette\nName: x\n",
       " error: palette file 'empty.gpl' is a GIMP palette "
       "without colours "},
      {"rgb.png", rgbPng,
       " error: palette file 'rgb.png' is a PNG without a colour map (only "
       "paletted PNGs have one) "},
      {"deep.bmp", bmp24,
       " error: palette file 'deep.bmp' is a BMP without a colour map (more than "
       "8 bits a pixel) "},
      {"plain.gif", "GIF89a\x01\x00\x01\x00\x00\x00\x00;",
       " error: palette file 'plain.gif' is a GIF without a global colour map "},
      {"odd.pal.bin", "abc",
       " error: palette file 'odd.pal.bin' is not a palette this module reads "
       "(.pal.bin of 1-256 colours, JASC .pal, GIMP .gpl, or a paletted BMP, "
       "PNG or GIF) "},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Removing first keeps a file left by an earlier run from hiding the absent case.
    remove(c.name);
    if (!c.bytes.empty())
      WriteFile(c.name, c.bytes);
    std::vector<uint16_t> words;
    EXPECT_EQ(ReadPaletteFile(c.name, &words), c.text);
    // A refused file must leave the word list empty.
    EXPECT_TRUE(words.empty());
  }
#if defined(_WIN32)
  // A directory with a palette's name cannot be read as a file, and must give the same text as an
  // absent one.
  _mkdir("folder.pal");
#else
  mkdir("folder.pal", 0755);
#endif
  std::vector<uint16_t> words;
  EXPECT_EQ(ReadPaletteFile("folder.pal", &words),
            " error: palette file 'folder.pal' cannot be read ");
}

// A picture drawing on some of a palette's colours.
Picture OnColours(const Rgbs &colours, uint32_t w, uint32_t h, uint32_t first, uint32_t count) {
  // Each pixel takes colours[first + (5x + 3y + xy / 4) % count], so the picture uses only count
  // colours, from first on.
  Picture p(w, h, 24);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      p.SetRgb(x, y, colours[first + (x * 5 + y * 3 + x * y / 4) % count]);
  return p;
}

TEST(TilesPaletteFile, ConversionsUseTheGivenPalette) {
  Rgbs colours = {0xF800F8}; // entry 0 (transparent), then two banks of 15 and a 33rd colour
  // Entries 1-32 step red by 7, green down by 4 and blue between two values, so their words
  // differ.
  for (uint32_t i = 1; i < 33; ++i)
    colours.push_back((7 * i) << 16 | (240 - 4 * i) << 8 | (i % 2 ? 0x30 : 0xA0));
  // Entry 16 is bank 1's index 0, set to black.
  colours[16] = 0x000000;
  WriteFile("given.gpl", PaletteFile("gimp", colours));
  std::vector<uint16_t> words;
  ASSERT_EQ(ReadPaletteFile("given.gpl", &words), "");
  // 8 bits: any of the colours, indices into the file's order.
  const Picture all = OnColours(colours, 24, 16, 1, 32);
  for (TileKind kind : {kBackground8, kSprite8, kBitmap8}) {
    SCOPED_TRACE(kind);
    const Result res = ConvertWith(kind, all, "palette=given.gpl\n");
    ASSERT_FALSE(IsError(res.text)) << res.text;
    // The palette written is the file's words in order, as many as the file holds.
    ASSERT_EQ(res.pal.size(), 2 * words.size());
    for (size_t i = 0; i < words.size(); ++i)
      EXPECT_EQ(Word16(res.pal, i), words[i]);
    if (kind == kBitmap8)
      for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 24; ++x)
          EXPECT_EQ(words[res.data[24 * y + x]], uint32_t(PictureWord(all, x, y)));
    else if (kind == kBackground8)
      EXPECT_EQ(ShowBackground(res, false, Flat(all), 24, 16), Expected(all, 0, 0, 24, 16, None));
    else
      EXPECT_EQ(ShowFrame(res, false, 24, 16, 0), Expected(all, 0, 0, 24, 16, None));
  }
  // 4 bits: each tile takes the bank holding its colours (entries 17-31 are bank 1's).
  Picture banked = OnColours(colours, 16, 8, 1, 15);
  for (uint32_t y = 0; y < 8; ++y)
    for (uint32_t x = 8; x < 16; ++x)
      banked.SetRgb(x, y, colours[17 + (x + y) % 15]);
  const Result bg = ConvertWith(kBackground4, banked, "palette=given.gpl\nbank-base=4\n");
  ASSERT_FALSE(IsError(bg.text)) << bg.text;
  EXPECT_EQ(bg.pal.size(), 2u * 48); // the file's 33 colours, padded to whole banks
  // bank-base 4 moves bank 0 to 4 and bank 1 to 5.
  EXPECT_EQ(Word16(bg.map, 0) >> 12, 4u);
  EXPECT_EQ(Word16(bg.map, 1) >> 12, 5u);
  EXPECT_EQ(ShowBackground(bg, true, Flat(banked, 0, 4), 16, 8),
            Expected(banked, 0, 0, 16, 8, None));
  const Result sprite = ConvertWith(kSprite4, banked, "palette=given.gpl\nframe=8x8\n");
  EXPECT_TRUE(Has(sprite.text, " 2 frames of 8x8, 2 tiles, palette of 48, banks 0, 1, "))
      << sprite.text;
  // Frame f reads with bank f, as the text lists banks 0 and 1.
  for (uint32_t f = 0; f < 2; ++f)
    EXPECT_EQ(ShowFrame(sprite, true, 8, 8, f, f), Expected(banked, 8 * f, 0, 8, 8, None));
}

// Pictures converted one after the other share the first one's palette, byte for byte.
TEST(TilesPaletteFile, AnEarlierConversionsPaletteIsShared) {
  const Picture first = Tiled(6, 4);
  // Writes first.bin and its companion first.pal.bin, which the second conversion names as its
  // palette.
  const Result a = ConvertWith(kBackground4, first, "", "first.bin");
  ASSERT_FALSE(IsError(a.text)) << a.text;
  Picture second = Tiled(3, 2); // fewer tiles, so fewer of the colours, placed elsewhere
  for (uint32_t y = 0; y < second.height; ++y)
    for (uint32_t x = 0; x < second.width; ++x)
      second.SetRgb(x, y, first.Rgb(x + 8, y + 8));
  const Result b = ConvertWith(kBackground4, second, "palette=first.pal.bin\n", "second.bin");
  ASSERT_FALSE(IsError(b.text)) << b.text;
  EXPECT_EQ(b.pal, a.pal);
  EXPECT_EQ(ShowBackground(b, true, Flat(second), second.width, second.height),
            Expected(second, 0, 0, second.width, second.height,
                     [&](uint32_t x, uint32_t y) { return KeyClear(second, x, y); }));
}

// ---- refusals ----

struct Refusal {
  // name labels the case in traces; text is the whole refusal expected, spaces included.
  const char *name;
  TileKind kind;
  Picture picture;
  std::string options;
  std::string text;
};

std::vector<Refusal> Refusals() {
  std::vector<Refusal> r;
  Picture mixed = Arranged(); // tile 3 strays into bank 1
  // (30, 2) lies in tile 3 (x / 8 = 3, y / 8 = 0), whose bank is 3 % 3 = 0. Index 17, from bank 1,
  // mixes the banks, and the text's first index is the tile's own at (24, 0).
  mixed.SetIndex(30, 2, 17);
  r.push_back({"a kept tile across banks", kBackground4, mixed, "banks=keep\n",
               " error: 1 of 8 tiles use indices of more than one bank of 16 (first: tile 3, x 24, "
               "y 0, indices " +
                   std::to_string(mixed.Index(24, 0)) +
                   " and 17); use banks=pack, or redraw them in one bank "});
  // Tiled is 24-bit, so there is no colour map whose banks could be kept.
  r.push_back({"keep without a colour map", kBackground4, Tiled(2, 2), "banks=keep\n",
               " error: banks=keep keeps a colour map's banks, and this picture has none (24 bits "
               "a pixel); use banks=pack "});
  // Banks 0-2 with base 14 put bank 2 at 16. Base 13 is the highest that keeps it at 15.
  r.push_back({"kept banks past 15", kBackground4, Arranged(), "banks=keep\nbank-base=14\n",
               " error: bank-base 14 moves bank 2 past bank 15; use bank-base 13 or lower "});
  Picture spriteMixed = Arranged();
  // Unchanged, frame 0 holds tiles 0, 1, 4 and 5 on banks 0, 1, 1 and 2, and frame 1 holds tiles
  // 2, 3, 6 and 7 on banks 2, 0, 0 and 1, so both frames mix banks.
  r.push_back({"a kept frame across banks", kSprite4, spriteMixed, "banks=keep\nframe=16x16\n",
               " error: 2 of 2 frames use indices of more than one bank of 16 (first: tile 0, x 0, "
               "y 0, frame 0, indices 1 and 47); use banks=pack, or redraw them in one bank "});
  // Tiled(6, 4) is 48x32, and 48 is no multiple of 32, so the text offers padding the width to 64
  // or cropping it to 32.
  r.push_back({"frames that do not divide", kSprite8, Tiled(6, 4), "frame=32x32\n",
               " error: a 48x32 picture is not a whole number of 32x32 frames; pad it to 64x32 or "
               "crop it to 32x32 "});
  // An 8x8 picture is smaller than one frame, so only padding is offered.
  r.push_back({"frames larger than the picture", kSprite4, Tiled(1, 1), "frame=16x16\n",
               " error: a 8x8 picture is not a whole number of 16x16 frames; pad it to 16x16 "});
  r.push_back({"affine with 4bpp", kBackground4, Tiled(2, 2), "map=affine\n",
               " error: map=affine needs 8bpp tiles; use the 8bpp background converter "});
  // 129 tiles across is one more than an affine map holds.
  r.push_back({"affine too large", kBackground8, Tiled(129, 1), "map=affine\n",
               " error: a map of 129x1 tiles is larger than an affine map's 128x128; split the "
               "picture "});
  r.push_back({"affine tile-base", kBackground8, Tiled(2, 2), "map=affine\ntile-base=256\n",
               " error: tile-base 256 is past 255, the last tile an affine map names "});
  Picture many(128, 128, 8, 256); // 256 distinct tiles and the transparent tile 0
  for (uint32_t i = 1; i < 256; ++i)
    many.SetColour(i, uint8_t(8 * (i % 32)), uint8_t(8 * (i / 32)), 64); // distinct in 5 bits
  // Each tile's top-left pixel takes index t, and tile 0 takes 1, so the 256 tiles are meant to
  // differ.
  for (uint32_t t = 0; t < 256; ++t)
    many.SetIndex(8 * (t % 16), 8 * (t / 16), t == 0 ? 1 : t);
  // Without this pixel, tile 0 would match tile 1, whose top-left pixel is also index 1. With it,
  // 256 picture tiles plus the transparent tile 0 make 257.
  many.SetIndex(1, 0, 2);
  r.push_back(
      {"affine tiles past 255", kBackground8, many, "map=affine\n",
       " error: 257 distinct tiles, tile numbers 0-255 hold 256 (first past them: tile 255, "
       "x 120, y 120); draw fewer distinct tiles or split the picture "});
  // Tiled(12, 6) has 11 distinct tiles. Numbers 1020-1023 hold only four, so the fifth, found at x
  // 32 in the first row, is the first past them.
  r.push_back({"tile-base past 1023", kBackground8, Tiled(12, 6), "tile-base=1020\n",
               " error: 11 distinct tiles, tile numbers 1020-1023 hold 4 (first past them: tile 4, "
               "x 32, y 0); lower tile-base, draw fewer distinct tiles or split the picture "});
  // Red t * 40 keeps each tile's colours apart, and green (i % 15) * 8 gives each tile 15.
  // bank-base 13 leaves banks 13-15 for five tiles, so tile 3 is the first left out.
  Picture five(8 * 5, 8, 24); // five tiles of 15 colours, none shared: five banks
  for (uint32_t t = 0; t < 5; ++t)
    for (uint32_t i = 0; i < 64; ++i)
      five.SetRgb(8 * t + i % 8, i / 8, (t * 40) << 16 | ((i % 15) * 8) << 8);
  r.push_back({"banks past bank-base", kBackground4, five, "bank-base=13\n",
               " error: the tiles' colours do not fit in 3 banks of 15 after bank-base (first left "
               "out: tile 3, x 24, y 0); use the 8bpp converter or reduce the colours "});
  // Tile 0 is one blue. Each other tile takes (x % 8 + 8y) % 16 over its 64 pixels, 16 greens, and
  // all 36 are counted, not only the first.
  Picture wide(8 * 37, 8, 24); // tile 0 of one colour, 36 tiles of 16
  for (uint32_t y = 0; y < 8; ++y)
    for (uint32_t x = 0; x < 8 * 37; ++x)
      wide.SetRgb(x, y, x < 8 ? 0x0000F8 : ((x % 8 + 8 * y) % 16) << 4 | 0x0800);
  r.push_back({"colours counted over the picture", kBackground4, wide, "",
               " error: 36 of 37 tiles have more than 15 colours (first: tile 1, x 8, y 0, 16 "
               "colours); use the 8bpp converter or reduce the colours "});
  const Rgbs colours = {0, 0xF80000, 0x00F800};
  // The picture draws on red, green and blue; the palette file holds black, red and green. 0x7C00
  // is blue's five top bits in bits 10-14.
  Picture lacking = OnColours({0xF80000, 0x00F800, 0x0000F8}, 16, 8, 0, 3);
  r.push_back(
      {"a colour the palette lacks", kBackground8, lacking, "palette=lacking.jasc\n",
       " error: 2 of 2 tiles have colours the palette lacks (first: tile 0, x 0, y 0, "
       "colour 0,0,255 (0x7C00)); add the colours to the palette, or leave palette= empty "});
  r.push_back(
      {"a colour in no bank", kBackground4, lacking, "palette=lacking.jasc\n",
       " error: 2 of 2 tiles find no bank of the palette with their colours (first: tile 0, "
       "x 0, y 0, colour 0,0,255 (0x7C00) in no bank); add the colours to the palette, or "
       "leave palette= empty "});
  uint32_t blue = 0, firstBlue = 0;
  // Counting down, firstBlue ends at the lowest index, the first blue pixel in reading order of
  // the 16x8 picture.
  for (uint32_t i = 128; i-- > 0;)
    if (lacking.Rgb(i % 16, i / 16) == 0x0000F8)
      ++blue, firstBlue = i;
  r.push_back(
      {"a bitmap's colour the palette lacks", kBitmap8, lacking, "palette=lacking.jasc\n",
       " error: " + std::to_string(blue) +
           " of 128 pixels have colours the palette lacks "
           "(first: x " +
           std::to_string(firstBlue % 16) + ", y " + std::to_string(firstBlue / 16) +
           ", colour 0,0,255 (0x7C00)); add the colours to the palette, or leave palette= empty "});
  // The expected text names the file by its last path part only.
  r.push_back({"a missing palette file", kSprite4, lacking, "palette=nowhere/none.pal\n",
               " error: palette file 'none.pal' cannot be read "});
  return r;
}

TEST(TilesOptionRefusals, EachNamesItsCauseCountsItsFaultsAndWritesNothing) {
  // Written once for the three cases that name palette=lacking.jasc.
  WriteFile("lacking.jasc", PaletteFile("jasc", {0, 0xF80000, 0x00F800}));
  for (Refusal &c : Refusals()) {
    SCOPED_TRACE(c.name);
    const std::string path = "refused_option.bin";
    const Result res = ConvertWith(c.kind, c.picture, c.options, path);
    EXPECT_EQ(res.text, c.text);
    for (const char *part : {"", ".pal", ".map"}) {
      // A refusal must leave no output and no '.part~' file behind.
      EXPECT_FALSE(Exists(CompanionPath(path, part))) << part;
      EXPECT_FALSE(Exists(CompanionPath(path, part) + ".part~")) << part;
    }
  }
}

// ---- every declared value ----

// Every value each entry declares (each choice, each integer's ends, a missing file) on
// pictures of every depth: a text every time, a refusal leaves no file, a success writes one.
TEST(TilesOptionValues, EveryDeclaredValueOnEveryDepth) {
  // Pictures of 24, 8, 4, 1 and 2 bits. One 24-bit picture carries alpha, and the 9x7 one is not a
  // whole number of tiles.
  std::vector<Picture> pictures = {Tiled(4, 4),         Arranged(),
                                   Tiled(2, 4),         Picture(9, 7, 4, 16),
                                   Picture(8, 8, 1, 2), Picture(64, 32, 2, 4)};
  for (uint32_t y = 0; y < 32; ++y)
    for (uint32_t x = 0; x < 16; ++x)
      SetAlpha(pictures[2], x, y, uint8_t(x * 16));
  pictures[3].transparentIndex = 3;
  const TileKind kinds[] = {kBackground4, kBackground8, kSprite4, kSprite8, kBitmap8};
  for (TileKind kind : kinds) {
    uint32_t count = 0;
    const PluginOption *const *options = TileOptionList(kind, &count);
    for (uint32_t i = 0; i < count; ++i) {
      const PluginOption &o = *options[i];
      std::vector<std::string> values;
      // Choices are NUL-terminated strings one after another, ended by an empty one.
      if (o.kind == VX_OPTION_CHOICE)
        for (const char *c = o.choices; *c; c += strlen(c) + 1)
          values.push_back(c);
      else if (o.kind == VX_OPTION_INTEGER)
        values = {std::to_string(o.minimum), std::to_string(o.maximum)};
      else
        values = {"", "missing.pal"};
      for (const std::string &v : values)
        for (const Picture &p : pictures) {
          SCOPED_TRACE(testing::Message() << "kind " << kind << " " << o.name << "=" << v << " "
                                          << p.width << "x" << p.height << "x" << p.bits);
          const Result res = ConvertWith(kind, p, std::string(o.name) + "=" + v + "\n");
          // ReadOutputs puts "(null)" only when the converter returns no text.
          ASSERT_NE(res.text, "(null)");
          // Data must be written exactly when the text is not a refusal.
          EXPECT_EQ(res.data.empty(), IsError(res.text)) << res.text;
        }
    }
  }
}

} // namespace
