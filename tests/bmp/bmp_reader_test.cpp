// The bitmap reader on files built in memory: every depth in both header forms, both row orders,
// shortened colour tables, 16- and 32-bit masks with and without alpha, RLE escapes, truncation,
// and each refusal with its exact exception type.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <typeinfo>

#include "bmp_check.h"
#include "readers.h"

using namespace bmptest;

namespace {

// Hands out the data a few bytes at a time and cannot tell its size, so the reader's buffering
// and its unknown-length paths are exercised.
class TrickleStream : public InStream {
public:
  // Only a reference to the bytes is kept, so the Bytes must outlive the stream.
  explicit TrickleStream(const Bytes &b) : data_(b) {}
  size_t Read(void *dst, size_t n) override {
    // The chunk size cycles with the position. From position 0 the reads give 1, 2, 4, 1, 2, 4
    // bytes (positions 0, 1, 3, 7, 8, 10), so a read rarely ends on a field boundary.
    size_t step = 1 + pos_ % 7;
    if (n > step)
      n = step;
    // The read is clamped to what remains, so at the end it returns 0. No size is ever reported.
    if (n > data_.size() - pos_)
      n = data_.size() - pos_;
    std::copy(data_.begin() + pos_, data_.begin() + pos_ + n, static_cast<uint8_t *>(dst));
    pos_ += n;
    return n;
  }

private:
  const Bytes &data_;
  size_t pos_ = 0;
};

// Both paths run the same reader. Only the stream differs: the memory stream knows the length, the
// trickle stream does not.
void Decode(const Bytes &file, ImageBuffer &image, bool trickle = false) {
  if (trickle) {
    TrickleStream in(file);
    ReadBmp(in, image);
  } else {
    MemInStream in(file.data(), file.size());
    ReadBmp(in, image);
  }
}

// Fills row padding and the unused low bits of each row's last byte with ones: the reader must
// leave them zero in the buffer.
void AddJunkPadding(Bytes &rows, uint16_t depth, uint32_t w, uint32_t h) {
  // A row takes ceil(w * depth / 8) bytes and is padded to a multiple of four. For w = 5 at 4
  // bits, that is 20 bits, 3 bytes and a stride of 4: byte 3 gets 0xA5, and 20 % 8 = 4 sets the
  // low nibble of byte 2, the unused sixth pixel.
  uint32_t bits = w * depth, rowBytes = (bits + 7) / 8, stride = (rowBytes + 3) & ~3u;
  for (uint32_t y = 0; y < h; ++y) {
    uint8_t *row = rows.data() + size_t(y) * stride;
    for (uint32_t i = rowBytes; i < stride; ++i)
      row[i] = 0xA5;
    if (bits % 8)
      row[rowBytes - 1] |= uint8_t(0xFF >> bits % 8);
  }
}

// Compares the decoded image with the picture (values top row first) and the test palette, of
// `entries` entries (0: all 2^depth).
void ExpectPicture(const ImageBuffer &img, uint16_t depth, uint32_t w, uint32_t h,
                   const std::vector<uint32_t> &px, uint32_t entries = 0) {
  // For depths up to 8, the palette has `entries` entries, or 2^depth when that is 0. colorCount
  // is at least 2, so a one-entry table reports two colours. Deeper pictures expect no palette.
  ExpectedPicture e;
  e.width = w, e.height = h, e.bitsPerPixel = depth, e.values = px;
  if (depth <= 8) {
    e.entries = entries ? entries : 1u << depth;
    e.colorCount = std::max(e.entries, 2u);
  }
  ExpectDecoded(img, e);
}

// Builds the SCOPED_TRACE text, so a failure shows which combination of header form, gap, depth,
// size and stream broke.
std::string Describe(const BmpSpec &s, bool trickle) {
  return std::string(s.os2 ? "os2" : "win") + " info " + std::to_string(s.infoSize) + " gap " +
         std::to_string(s.gap) + " depth " + std::to_string(s.depth) + " " +
         std::to_string(s.width) + "x" + std::to_string(s.height) + " used " +
         std::to_string(s.colorsUsed) + " compression " + std::to_string(s.compression) +
         (trickle ? " trickle" : "");
}

TEST(BmpUncompressed, EveryDepthBothHeaderFormsLayoutsAndRowOrders) {
  struct Layout {
    bool os2;
    uint32_t infoSize, gap;
  } layouts[] = {{true, 12, 0}, {true, 12, 5}, {false, 40, 0}, {false, 108, 3}, {false, 124, 0}};
  uint32_t seed = 1;
  for (const Layout &l : layouts)
    for (bool topDown : {false, true}) // negative height: rows stored top row first
      for (uint16_t depth : {1, 4, 8, 24})
        for (uint32_t w : {1u, 2u, 3u, 5u, 8u, 13u, 33u})
          for (uint32_t h : {1u, 4u})
            for (bool trickle : {false, true}) {
              if (topDown && l.os2) // its sizes are unsigned
                continue;
              // The seed advances every iteration, so each combination gets its own picture.
              std::vector<uint32_t> px = MakePicture(depth, w, h, seed++);
              BmpSpec s;
              s.os2 = l.os2, s.infoSize = l.infoSize, s.gap = l.gap;
              s.width = int32_t(w), s.height = topDown ? -int32_t(h) : int32_t(h), s.depth = depth;
              SCOPED_TRACE(Describe(s, trickle));
              // PackRows writes rows in the file order that topDown selects. The expected picture
              // px stays top row first either way.
              s.pixelData = PackRows(depth, w, h, px, topDown);
              AddJunkPadding(s.pixelData, depth, w, h);
              ImageBuffer img;
              Decode(MakeBmp(s), img, trickle);
              ExpectPicture(img, depth, w, h, px);
            }
}

TEST(BmpUncompressed, FirstFileRowIsBottomRow) {
  BmpSpec s;
  s.width = 2, s.height = 2, s.depth = 8;
  s.pixelData = {1, 2, 0, 0, 3, 4, 0, 0}; // file order: bottom row first
  ImageBuffer img;
  Decode(MakeBmp(s), img);
  // The buffer keeps the file bytes in file order, bottom row first.
  EXPECT_EQ(0, std::memcmp(img.pixels, "\x01\x02\x00\x00\x03\x04\x00\x00", 8));
  int32_t topLeft;
  img.IndexAt(0, 0, &topLeft);
  // IndexAt counts rows from the top. Row 0 is the second file row, which starts with 3.
  EXPECT_EQ(topLeft, 3);
}

TEST(BmpUncompressed, TopDownFirstFileRowIsTopRow) {
  BmpSpec s;
  s.width = 2, s.height = -2, s.depth = 8;
  s.pixelData = {1, 2, 0, 0, 3, 4, 0, 0}; // file order: top row first
  ImageBuffer img;
  Decode(MakeBmp(s), img);
  // A negative stored height still gives a positive image height.
  EXPECT_EQ(img.height, 2u);
  // The two file rows appear swapped in the buffer: a top-down file is stored bottom row first,
  // like the bottom-up case.
  EXPECT_EQ(0, std::memcmp(img.pixels, "\x03\x04\x00\x00\x01\x02\x00\x00", 8));
  int32_t topLeft;
  img.IndexAt(0, 0, &topLeft);
  EXPECT_EQ(topLeft, 1);
}

// The used-colours field gives the table's length when it is below 2^depth: the colour map holds
// those entries (at least two), uncompressed or RLE, in either row order.
TEST(BmpColourTable, UsedColoursShortenTheTable) {
  const struct {
    uint16_t depth;
    uint32_t colorsUsed, compression, entries;
  } cases[] = {{1, 1, 0, 1},     {1, 2, 0, 2},     {1, 7, 0, 2},   {4, 2, 0, 2},   {4, 12, 0, 12},
               {4, 16, 0, 16},   {4, 300, 0, 16},  {8, 2, 0, 2},   {8, 12, 0, 12}, {8, 200, 0, 200},
               {8, 255, 0, 255}, {8, 256, 0, 256}, {8, 12, 1, 12}, {4, 5, 2, 5}};
  uint32_t seed = 7;
  for (const auto &c : cases)
    for (uint32_t w : {1u, 5u, 13u})
      for (bool topDown : {false, true})
        for (uint32_t gap : {0u, 6u})
          for (bool trickle : {false, true}) {
            // Top-down RLE files are refused (see the refusal list), so those combinations are
            // skipped.
            if (topDown && c.compression)
              continue;
            std::vector<uint32_t> px = MakePicture(c.depth, w, 3, seed++, c.entries);
            BmpSpec s;
            s.width = int32_t(w), s.height = topDown ? -3 : 3, s.depth = c.depth;
            s.colorsUsed = c.colorsUsed, s.compression = c.compression, s.gap = gap;
            SCOPED_TRACE(Describe(s, trickle));
            if (c.compression) {
              // Reversing the whole vector puts the rows bottom first but also reverses each row's
              // pixels. The loop below puts each row back in order. For w = 2 with px = a b c d,
              // the result is d c b a, then c d a b.
              std::vector<uint32_t> bottomUp(px.rbegin(), px.rend()); // rows and pixels reversed
              for (uint32_t y = 0; y < 3; ++y)
                std::reverse(bottomUp.begin() + y * w, bottomUp.begin() + (y + 1) * w);
              s.pixelData = EncodeRle(c.depth, w, 3, bottomUp);
            } else {
              s.pixelData = PackRows(c.depth, w, 3, px, topDown);
            }
            ImageBuffer img;
            Decode(MakeBmp(s), img, trickle);
            ExpectPicture(img, c.depth, w, 3, px, c.entries);
          }
}

TEST(BmpColourTable, EntriesBeyondTheUsedColoursAreSkipped) {
  // A full 16-entry table while the field says 2: entries 2 to 15 are not the picture's colours
  // but lie between the table and the pixels, like any gap.
  BmpSpec s;
  // The table holds 16 entries but the used-colours field says 2.
  s.width = 3, s.height = 1, s.depth = 4, s.colorsUsed = 2, s.tableEntries = 16;
  // At 4 bits the high nibble comes first. Byte 0x10 gives pixels 1 and 0, and the next byte's
  // high nibble gives the third pixel, 1.
  s.pixelData = {0x10, 0x10, 0, 0};
  ImageBuffer img;
  Decode(MakeBmp(s), img);
  ExpectPicture(img, 4, 3, 1, {1, 0, 1}, 2);
}

TEST(BmpUncompressed, TruncatedTwentyFourBitKeepsMissingTopRowsBlack) {
  // A row is 9 pixel bytes plus 3 of padding.
  const uint32_t w = 3, h = 6; // stride 12
  std::vector<uint32_t> px(w * h);
  for (size_t i = 0; i < px.size(); ++i)
    px[i] = (0x102030u * uint32_t(i + 1) | 0x010101) & 0xFFFFFF;
  BmpSpec s;
  s.width = w, s.height = h, s.depth = 24;
  s.pixelData = PackRows(24, w, h, px);
  s.pixelData.resize(12 * 3 + 4); // three rows and one pixel and a bit of the fourth
  for (bool trickle : {false, true}) {
    ImageBuffer img;
    Decode(MakeBmp(s), img, trickle);
    // Every pixel starts black and only the rows that the file supplies are filled in.
    std::vector<uint32_t> want(w * h, 0);
    for (uint32_t y = 3; y < h; ++y) // the bottom three rows are complete
      for (uint32_t x = 0; x < w; ++x)
        want[y * w + x] = px[y * w + x];
    want[2 * w] = px[2 * w];                // the fourth row from the bottom got its first pixel
    want[2 * w + 1] = px[2 * w + 1] & 0xFF; // and the blue byte of its second
    ExpectPicture(img, 24, w, h, want);
  }
}

TEST(BmpUncompressed, TruncatedTopDownTwentyFourBitKeepsMissingBottomRowsBlack) {
  const uint32_t w = 2, h = 4; // stride 8
  std::vector<uint32_t> px = MakePicture(24, w, h, 5);
  BmpSpec s;
  s.width = w, s.height = -int32_t(h), s.depth = 24;
  s.pixelData = PackRows(24, w, h, px, true);
  // Two rows of 8 bytes are kept, plus one 3-byte pixel of the third row.
  s.pixelData.resize(8 * 2 + 3); // the top two rows and the first pixel of the third
  for (bool trickle : {false, true}) {
    ImageBuffer img;
    Decode(MakeBmp(s), img, trickle);
    // px is top row first, so its first five values are the two complete rows (four pixels) and
    // the one pixel read from the third row.
    std::vector<uint32_t> want(px.begin(), px.begin() + 5);
    want.resize(w * h, 0);
    ExpectPicture(img, 24, w, h, want);
  }
}

TEST(BmpUncompressed, TwentyFourBitEndingBeforeItsPixelsIsAllBlack) {
  BmpSpec s;
  s.width = 2, s.height = 2, s.depth = 24, s.gap = 10;
  Bytes file = MakeBmp(s);
  // The file is cut inside the gap, so no pixel byte is present. A 24-bit picture still decodes,
  // all black, while a truncated 8-bit file is refused with EBmpFileReadError in the refusal list.
  file.resize(file.size() - 4); // ends inside the gap
  ImageBuffer img;
  Decode(file, img);
  ExpectPicture(img, 24, 2, 2, std::vector<uint32_t>(4, 0));
}

TEST(BmpUncompressed, LastRowMayLackItsPadding) {
  BmpSpec s;
  s.width = 5, s.height = 2, s.depth = 8; // stride 8, 5 pixel bytes
  // The first file row has 5 pixel bytes and 3 of padding. The second has only its 5 pixel bytes.
  s.pixelData = {1, 2, 3, 4, 5, 0, 0, 0, 6, 7, 8, 9, 10};
  for (bool trickle : {false, true}) {
    ImageBuffer img;
    Decode(MakeBmp(s), img, trickle);
    // The second file row comes out as the top row.
    ExpectPicture(img, 8, 5, 2, {6, 7, 8, 9, 10, 1, 2, 3, 4, 5});
  }
}

TEST(BmpUncompressed, ZeroWidthOrHeightGivesAnEmptyPictureWithItsPalette) {
  // Width zero, height zero, and both.
  for (auto wh : {std::make_pair(0, 3), std::make_pair(4, 0), std::make_pair(0, 0)}) {
    BmpSpec s;
    s.width = wh.first, s.height = wh.second, s.depth = 8;
    ImageBuffer img;
    Decode(MakeBmp(s), img);
    // The picture holds no pixels, but the 8-bit palette is still expected with all 256 entries.
    ExpectPicture(img, 8, uint32_t(wh.first), uint32_t(wh.second), {});
  }
}

// The shared layout with junk in the row padding, which the reader must skip.
BmpSpec DirectSpec(const DirectCase &c, uint32_t w, uint32_t h, bool topDown,
                   const std::vector<uint32_t> &words) {
  // The layout comes from the shared DirectCaseSpec helper. Only the junk padding is added here.
  BmpSpec s = DirectCaseSpec(c, w, h, topDown, words);
  AddJunkPadding(s.pixelData, c.depth, w, h);
  return s;
}

TEST(BmpDirect, EveryMaskLayoutRowOrderAndWidth) {
  uint32_t seed = 3;
  for (const DirectCase &c : kDirectCases)
    for (bool topDown : {false, true})
      for (uint32_t w : {1u, 2u, 3u, 5u, 13u})
        for (uint32_t h : {1u, 4u})
          for (bool trickle : {false, true}) {
            DirectPicture p = MakeDirectPicture(c.depth, c.readMasks, w, h, seed++);
            BmpSpec s = DirectSpec(c, w, h, topDown, p.words);
            SCOPED_TRACE(std::string(c.name) + ": " + Describe(s, trickle));
            ImageBuffer img;
            Decode(MakeBmp(s), img, trickle);
            ExpectDecoded(img, DirectExpected(w, h, p));
          }
}

TEST(BmpDirect, AlphaZeroEverywhereMeansOpaque) {
  uint32_t seed = 11;
  for (const DirectCase &c : kDirectCases)
    if (c.readMasks[3]) {
      SCOPED_TRACE(c.name);
      DirectPicture p = MakeDirectPicture(c.depth, c.readMasks, 5, 3, seed++, true);
      // The test relies on this picture having zero alpha in every pixel. The empty alpha vector
      // confirms that no alpha plane is expected.
      ASSERT_TRUE(p.alpha.empty());
      ImageBuffer img;
      Decode(MakeBmp(DirectSpec(c, 5, 3, false, p.words)), img);
      ExpectDecoded(img, DirectExpected(5, 3, p)); // colours as they are, no alpha plane
    }
}

TEST(BmpDirect, AlphaGoesToThePlaneAndColoursOverBlack) {
  // Worked by hand: 200 * 128 / 255 = 100.4, 100 * 128 / 255 = 50.2, 50 * 128 / 255 = 25.1;
  // a pixel of alpha 0 beside them is black and transparent, one of alpha 255 unchanged.
  BmpSpec s;
  // Compression 3 means bit fields. The 124-byte header has room for the fourth, alpha mask.
  s.width = 3, s.height = 1, s.depth = 32, s.compression = 3, s.infoSize = 124;
  s.masks = {0xFF0000, 0xFF00, 0xFF, 0xFF000000};
  // Take the first pixel 0x80C86432: alpha 0x80 = 128, red 0xC8 = 200, green 0x64 = 100, blue 0x32
  // = 50. Scaled as worked above, it becomes 100, 50 and 25, which is 0x643219.
  s.pixelData = PackRows(32, 3, 1, {0x80C86432, 0x00FFFFFF, 0xFF0A141E});
  ImageBuffer img;
  Decode(MakeBmp(s), img);
  ExpectedPicture e;
  // The output is 24 bits with a separate alpha plane, not a 32-bit pixel.
  e.width = 3, e.height = 1, e.bitsPerPixel = 24;
  e.values = {0x643219, 0x000000, 0x0A141E};
  e.alpha = {128, 0, 255};
  ExpectDecoded(img, e);
}

TEST(BmpDirect, TruncatedKeepsMissingPixelsBlack) {
  // 3 pixels a row of 16 bits: 6 bytes and 2 of padding. The file ends inside the second file
  // row's second pixel: the first file row and one pixel of the second are read, the rest is
  // black (and opaque, where there is an alpha plane: every pixel here has its alpha bit set).
  const uint32_t masks[4] = {0x7C00, 0x3E0, 0x1F, 0x8000};
  std::vector<uint32_t> words(12);
  uint32_t seed = 21;
  for (uint32_t &word : words)
    word = (NextRandom(seed) & 0x7FFF) | 0x8000;
  // Case 0 has no alpha mask. The assertion confirms that case 10 has the one-bit alpha mask the
  // words were made for.
  const DirectCase &plain16 = kDirectCases[0], &v5alpha16 = kDirectCases[10];
  ASSERT_EQ(v5alpha16.readMasks[3], 0x8000u);
  for (const DirectCase *c : {&plain16, &v5alpha16})
    for (bool topDown : {false, true})
      for (bool trickle : {false, true}) {
        BmpSpec s = DirectSpec(*c, 3, 4, topDown, words);
        // 8 + 3 bytes: the first file row with its padding, one whole pixel of the second row and
        // one byte of the next pixel, which stays black.
        s.pixelData.resize(8 + 3);
        SCOPED_TRACE(std::string(c->name) + ": " + Describe(s, trickle));
        ImageBuffer img;
        Decode(MakeBmp(s), img, trickle);
        ExpectedPicture e;
        e.width = 3, e.height = 4, e.bitsPerPixel = 24, e.values.assign(12, 0);
        // The words are top row first. The first file row is picture row 3 when rows are
        // bottom-up, or row 0 when top-down.
        uint32_t firstRow = topDown ? 0 : 3, secondRow = topDown ? 1 : 2;
        // The expected colours are the helper's widening of each masked 5-bit field, packed as
        // red, green, blue.
        for (uint32_t at : {firstRow * 3, firstRow * 3 + 1, firstRow * 3 + 2, secondRow * 3})
          e.values[at] = uint32_t(WidenChannel(words[at], masks[0])) << 16 |
                         uint32_t(WidenChannel(words[at], masks[1])) << 8 |
                         WidenChannel(words[at], masks[2]);
        if (c->readMasks[3])
          e.alpha.assign(12, 255);
        ExpectDecoded(img, e);
      }
}

// Expected pictures are rows from the top, one hex digit per pixel.
struct RleCase {
  const char *name;
  uint16_t depth;
  uint32_t width, height;
  Bytes data;
  std::vector<std::string> rows;
};

TEST(BmpRle, EscapesAndRuns) {
  // Trace of the first case. {3,5} writes 555 on the bottom row and {0,0} ends the line, giving
  // 5550. {0,3,1,2,3,0} writes 1 2 3 plus a pad byte, and {1,9} adds 9. {0,2,1,0} skips one pixel,
  // {2,7} writes 77, and {0,1} ends the bitmap.
  const RleCase cases[] = {
      {"rle8 encoded, absolute odd with pad, delta, early end of line",
       8,
       4,
       3,
       {3, 5, 0, 0, 0, 3, 1, 2, 3, 0, 1, 9, 0, 0, 0, 2, 1, 0, 2, 7, 0, 1},
       {"0770", "1239", "5550"}},
      {"rle8 delta skips pixels and a whole row",
       8,
       3,
       3,
       {0, 2, 1, 1, 2, 4, 0, 1},
       {"000", "044", "000"}},
      {"rle8 end of bitmap before the last row", 8, 2, 2, {2, 3, 0, 1}, {"00", "33"}},
      {"rle8 absolute of even length has no pad, data after the end ignored",
       8,
       4,
       1,
       {0, 4, 0xA, 0xB, 0xC, 0xD, 0, 1, 0xEE, 0xEE},
       {"ABCD"}},
      {"rle8 end of line past the last row without pixels",
       8,
       2,
       1,
       {2, 1, 0, 0, 0, 0, 0, 1},
       {"11"}},
      {"rle8 zero delta and runs up to the right edge",
       8,
       3,
       1,
       {0, 2, 0, 0, 1, 6, 2, 8, 0, 1},
       {"688"}},
      {"rle4 encoded alternates nibbles, absolute of 3 nibbles is 2 bytes",
       4,
       5,
       2,
       {5, 0x12, 0, 0, 0, 3, 0x34, 0x50, 2, 0x77, 0, 1},
       {"34577", "12121"}},
      {"rle4 absolute of 5 nibbles is 3 bytes plus a pad",
       4,
       6,
       1,
       {0, 5, 0x12, 0x34, 0x50, 0, 1, 0xF0, 0, 1},
       {"12345F"}},
      {"rle4 delta", 4, 4, 2, {0, 2, 2, 1, 2, 0xAB, 0, 1}, {"00AB", "0000"}},
      {"rle4 odd run then run starting on a low nibble",
       4,
       4,
       1,
       {1, 0x9F, 3, 0x56, 0, 1},
       {"9565"}},
  };
  for (const RleCase &c : cases)
    for (bool trickle : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (trickle ? " trickle" : ""));
      BmpSpec s;
      s.width = int32_t(c.width), s.height = int32_t(c.height), s.depth = c.depth;
      // 8 bits use compression 1 (RLE8) and 4 bits use compression 2 (RLE4).
      s.compression = c.depth == 8 ? 1 : 2;
      s.pixelData = c.data;
      std::vector<uint32_t> want;
      for (const std::string &row : c.rows)
        for (char ch : row)
          want.push_back(uint32_t(std::stoul(std::string(1, ch), nullptr, 16)));
      ImageBuffer img;
      Decode(MakeBmp(s), img, trickle);
      ExpectPicture(img, c.depth, c.width, c.height, want);
    }
}

TEST(BmpRle, EncodedPicturesRoundTrip) {
  uint32_t seed = 99;
  for (uint16_t depth : {4, 8})
    for (uint32_t w : {1u, 2u, 3u, 7u, 64u, 300u})
      for (uint32_t h : {1u, 5u}) {
        SCOPED_TRACE("depth " + std::to_string(depth) + " " + std::to_string(w) + "x" +
                     std::to_string(h));
        std::vector<uint32_t> px = MakePicture(depth, w, h, seed++);
        std::vector<uint32_t> bottomUp;
        // y counts down from h - 1 to 0, so the rows are taken bottom first while each row keeps
        // its left-to-right order.
        for (uint32_t y = h; y-- > 0;)
          bottomUp.insert(bottomUp.end(), px.begin() + y * w, px.begin() + (y + 1) * w);
        BmpSpec s;
        s.width = int32_t(w), s.height = int32_t(h), s.depth = depth;
        s.compression = depth == 8 ? 1 : 2;
        s.pixelData = EncodeRle(depth, w, h, bottomUp);
        ImageBuffer img;
        Decode(MakeBmp(s), img);
        ExpectPicture(img, depth, w, h, px);
      }
}

// EXPECT_THROW accepts E or any type derived from it. The second decode catches the common base
// class and compares typeid, so a more derived exception fails as well.
template <class E> void ExpectRefused(const Bytes &file) {
  for (bool trickle : {false, true}) {
    ImageBuffer img;
    EXPECT_THROW(Decode(file, img, trickle), E) << (trickle ? "trickle" : "memory");
    try {
      Decode(file, img, trickle);
    } catch (const EGraphicsException &e) {
      EXPECT_EQ(typeid(e), typeid(E)) << "raised " << typeid(e).name();
    }
  }
}

// The copy is patched through at(), which throws if a value would land past the end of the file.
Bytes Patched(Bytes b, size_t at, std::initializer_list<uint8_t> values) {
  for (uint8_t v : values)
    b.at(at++) = v;
  return b;
}

Bytes Truncated(Bytes b, size_t size) {
  b.resize(size);
  return b;
}

BmpSpec Spec(int32_t w, int32_t h, uint16_t depth, uint32_t compression, Bytes data,
             bool os2 = false) {
  BmpSpec s;
  s.width = w, s.height = h, s.depth = depth, s.compression = compression, s.os2 = os2;
  s.pixelData = std::move(data);
  return s;
}

// w and h pass through int32_t in Spec, so a height of uint32_t(-1) becomes -1, a top-down
// picture.
Bytes Rle8(uint32_t w, uint32_t h, Bytes data) {
  return MakeBmp(Spec(w, h, 8, 1, data));
}
Bytes Rle4(uint32_t w, uint32_t h, Bytes data) {
  return MakeBmp(Spec(w, h, 4, 2, data));
}

// A 2x1 picture with bit fields: after a 40-byte header (three masks) or in a V5 header (four).
Bytes Masked(uint16_t depth, std::vector<uint32_t> masks, uint32_t infoSize = 40) {
  // Two pixels of 2 bytes fill 4 bytes, and two of 4 bytes fill 8. Either row is already a
  // multiple of four.
  BmpSpec s = Spec(2, 1, depth, 3, Bytes(depth == 16 ? 4 : 8));
  s.masks = std::move(masks), s.infoSize = infoSize;
  return MakeBmp(s);
}

// A picture whose table the used-colours field shortens to `used` entries.
Bytes ShortTable(uint16_t depth, uint32_t used, int32_t h, uint32_t compression, Bytes data) {
  BmpSpec s = Spec(4, h, depth, compression, std::move(data));
  s.colorsUsed = used;
  return MakeBmp(s);
}

struct Refusal {
  const char *name;
  Bytes file;
  void (*expect)(const Bytes &);
};

TEST(BmpRefusals, EachWithItsExceptionType) {
  const Bytes good8 = MakeBmp(Spec(3, 2, 8, 0, Bytes(8, 1)));       // 14 + 40 + 1024, then 8 bytes
  const Bytes good1os2 = MakeBmp(Spec(9, 2, 1, 0, Bytes(8), true)); // 14 + 12 + 6, then 8 bytes
  const Bytes top8 = MakeBmp(Spec(3, -2, 8, 0, Bytes(8, 1)));
  // The case table stores pointers to ExpectRefused instantiated for each exception type.
  auto readError = &ExpectRefused<EBmpFileReadError>;
  auto notBmp = &ExpectRefused<EBmpNotABmpFile>;
  auto corrupt = &ExpectRefused<EBmpCorruptFile>;
  auto unsupported = &ExpectRefused<EBmpNotSupported>;
  BmpSpec shortTable = Spec(2, 1, 8, 0, {1, 2, 0, 0});
  shortTable.tableEntries = 16; // pixels follow 16 entries directly
  BmpSpec offsetInsideHeader = Spec(1, 1, 24, 0, {1, 2, 3, 0});
  // Offset 50 points inside the 54 bytes of file and info header.
  offsetInsideHeader.pixelOffset = 50;
  BmpSpec v5Header = Spec(1, 1, 8, 0, {1, 0, 0, 0});
  // A 124-byte header, so a cut at 100 falls inside the bytes beyond the first 40.
  v5Header.infoSize = 124;
  // Offsets: 16 is 14 + 2, inside the 4-byte info size. 14 + 12 + 5 = 31 lies inside the two OS/2
  // entries, which end at 32. The masks after a 40-byte header occupy 54 to 66, so the cut at 60
  // and the offset 62 both fall inside them. A 12-entry table ends at 102, so the offset 94 falls
  // inside it. A single-byte patch at 14 changes only the low byte of the info size.
  const Refusal cases[] = {
      {"empty file", {}, readError},
      {"two bytes BM", {'B', 'M'}, readError},
      {"13 bytes of file header", Truncated(good8, 13), readError},
      {"ends before the info size", Truncated(good8, 16), readError},
      {"ends inside the Windows info header", Truncated(good8, 40), readError},
      {"ends inside the OS/2 info header", Truncated(good1os2, 25), readError},
      {"ends inside extra info header bytes", Truncated(MakeBmp(v5Header), 100), readError},
      {"ends inside the colour table", Truncated(good8, 54 + 1000), readError},
      {"signature BA", Patched(good8, 0, {'B', 'A'}), notBmp},
      {"signature mb", Patched(good8, 0, {'m', 'b'}), notBmp},
      {"info size 0", Patched(good8, 14, {0, 0, 0, 0}), corrupt},
      {"info size 11", Patched(good8, 14, {11}), corrupt},
      {"info size 13", Patched(good8, 14, {13}), corrupt},
      {"info size 39", Patched(good8, 14, {39}), corrupt},
      {"depth 2", MakeBmp(Spec(4, 1, 2, 0, Bytes(4))), unsupported},
      {"depth 0", MakeBmp(Spec(1, 1, 0, 0, Bytes(4))), unsupported},
      {"depth 15", MakeBmp(Spec(1, 1, 15, 0, Bytes(4))), unsupported},
      {"OS/2 depth 16", MakeBmp(Spec(1, 1, 16, 0, Bytes(4), true)), unsupported},
      {"OS/2 depth 32", MakeBmp(Spec(1, 1, 32, 0, Bytes(4), true)), unsupported},
      {"bit fields at 24 bits", MakeBmp(Spec(1, 1, 24, 3, Bytes(4))), unsupported},
      {"bit fields at 8 bits", MakeBmp(Spec(1, 1, 8, 3, Bytes(4))), unsupported},
      {"alpha bit fields (compression 6) at 32 bits", MakeBmp(Spec(1, 1, 32, 6, Bytes(4))),
       unsupported},
      {"16 bits RLE8", MakeBmp(Spec(1, 1, 16, 1, {0, 1})), unsupported},
      {"32 bits RLE4", MakeBmp(Spec(1, 1, 32, 2, {0, 1})), unsupported},
      {"8 bits RLE4", MakeBmp(Spec(1, 1, 8, 2, {0, 1})), unsupported},
      {"4 bits RLE8", MakeBmp(Spec(1, 1, 4, 1, {0, 1})), unsupported},
      {"1 bit RLE8", MakeBmp(Spec(1, 1, 1, 1, {0, 1})), unsupported},
      {"24 bits RLE8", MakeBmp(Spec(1, 1, 24, 1, {0, 1})), unsupported},
      {"compression 4", MakeBmp(Spec(1, 1, 8, 4, {0, 1})), unsupported},
      {"top-down rle8", Rle8(2, uint32_t(-1), {2, 1, 0, 1}), unsupported},
      {"top-down rle4", Rle4(2, uint32_t(-1), {2, 0x11, 0, 1}), unsupported},
      {"negative width", MakeBmp(Spec(-1, 1, 8, 0, Bytes(4))), unsupported},
      {"negative width, top-down", MakeBmp(Spec(-1, -1, 8, 0, Bytes(4))), unsupported},
      {"negative width at 32 bits", MakeBmp(Spec(-1, 1, 32, 0, Bytes(4))), unsupported},
      {"zero red mask", Masked(16, {0, 0x3E0, 0x1F}), corrupt},
      {"zero green mask", Masked(32, {0xFF0000, 0, 0xFF}), corrupt},
      {"zero blue mask in a V5 header", Masked(32, {0xFF0000, 0xFF00, 0, 0xFF000000}, 124),
       corrupt},
      {"all masks zero", Masked(16, {0, 0, 0}), corrupt},
      {"green mask in two pieces", Masked(16, {0x7C00, 0x0340, 0x1F}), corrupt},
      {"red mask in two pieces", Masked(32, {0xF000F0, 0xFF00, 0x0F}), corrupt},
      {"alpha mask in two pieces", Masked(32, {0xFF0000, 0xFF00, 0xFF, 0x81000000}, 124), corrupt},
      {"red and green overlap", Masked(16, {0xFC00, 0x07E0, 0x1F}), corrupt},
      {"red and blue the same", Masked(32, {0xFF, 0xFF00, 0xFF}), corrupt},
      {"alpha overlaps blue", Masked(32, {0xFF0000, 0xFF00, 0xFF, 0xF0}, 108), corrupt},
      {"16-bit mask past bit 15", Masked(16, {0x1F0000, 0x3E0, 0x1F}), corrupt},
      {"16-bit alpha mask past bit 15", Masked(16, {0x7C00, 0x3E0, 0x1F, 0x18000}, 124), corrupt},
      {"ends inside the masks after the header", Truncated(Masked(16, {0xF800, 0x7E0, 0x1F}), 60),
       readError},
      {"offset inside the masks after the header",
       Patched(Masked(32, {0xFF0000, 0xFF00, 0xFF}), 10, {14 + 40 + 8}), corrupt},
      {"index 12 with 12 used colours", ShortTable(8, 12, 1, 0, {0, 11, 12, 0}), corrupt},
      {"4-bit index 6 with 6 used colours",
       ShortTable(4, 6, 2, 0, {0x05, 0x50, 0, 0, 0x06, 0, 0, 0}), corrupt},
      {"1-bit index 1 with 1 used colour", ShortTable(1, 1, 1, 0, {0x10, 0, 0, 0}), corrupt},
      {"top-down index past the table", ShortTable(8, 3, -2, 0, {0, 1, 2, 0, 2, 1, 3, 0}), corrupt},
      {"rle8 run of an index past the table", ShortTable(8, 12, 1, 1, {2, 12, 0, 1}), corrupt},
      {"rle8 absolute index past the table", ShortTable(8, 12, 1, 1, {0, 3, 1, 2, 200, 0, 0, 1}),
       corrupt},
      {"rle4 run of an index past the table", ShortTable(4, 5, 1, 2, {2, 0x45, 0, 1}), corrupt},
      {"offset inside the shortened table",
       Patched(ShortTable(8, 12, 1, 0, Bytes(4)), 10, {14 + 40 + 40}), corrupt},
      {"8 bits with a 16-entry table", MakeBmp(shortTable), corrupt},
      {"offset inside the OS/2 colour table", Patched(good1os2, 10, {14 + 12 + 5}), corrupt},
      {"offset inside the info header", MakeBmp(offsetInsideHeader), corrupt},
      {"offset zero", Patched(good8, 10, {0, 0, 0, 0}), corrupt},
      {"8-bit row missing", Truncated(good8, good8.size() - 4), readError},
      {"8-bit last row missing a pixel", Truncated(good8, good8.size() - 2), readError},
      {"8-bit no pixel data", Truncated(good8, good8.size() - 8), readError},
      {"1-bit row cut", Truncated(good1os2, good1os2.size() - 3), readError},
      {"4-bit row cut", Truncated(MakeBmp(Spec(9, 3, 4, 0, Bytes(12))), 14 + 40 + 64 + 10),
       readError},
      {"8-bit huge height, tiny file", MakeBmp(Spec(100, 1000000, 8, 0, Bytes(100))), readError},
      {"top-down 8-bit huge height, tiny file", MakeBmp(Spec(100, -1000000, 8, 0, Bytes(100))),
       readError},
      {"top-down 8-bit last row missing a pixel", Truncated(top8, top8.size() - 2), readError},
      {"top-down 4-bit row cut",
       Truncated(MakeBmp(Spec(9, -3, 4, 0, Bytes(12))), 14 + 40 + 64 + 10), readError},
      {"rle8 encoded run past the right edge", Rle8(3, 1, {4, 1, 0, 1}), corrupt},
      {"rle8 second run past the right edge", Rle8(3, 1, {2, 1, 2, 1, 0, 1}), corrupt},
      {"rle8 absolute run past the right edge", Rle8(3, 1, {0, 4, 1, 2, 3, 4, 0, 1}), corrupt},
      {"rle8 delta then run past the edge", Rle8(3, 1, {0, 2, 2, 0, 2, 1, 0, 1}), corrupt},
      {"rle8 delta far right then run", Rle8(3, 2, {0, 2, 255, 0, 1, 1, 0, 1}), corrupt},
      {"rle8 run above the top row", Rle8(2, 1, {0, 0, 1, 1, 0, 1}), corrupt},
      {"rle8 delta above the top row then run", Rle8(2, 2, {0, 2, 0, 2, 1, 1, 0, 1}), corrupt},
      {"rle8 absolute above the top row", Rle8(4, 1, {0, 0, 0, 3, 1, 2, 3, 0, 0, 1}), corrupt},
      {"rle8 no end of bitmap", Rle8(2, 1, {2, 1, 0, 0}), corrupt},
      {"rle8 empty data", Rle8(2, 1, {}), corrupt},
      {"rle8 ends inside a pair", Rle8(2, 1, {2}), corrupt},
      {"rle8 ends inside a delta", Rle8(2, 1, {0, 2, 1}), corrupt},
      {"rle8 ends inside an absolute run", Rle8(4, 1, {0, 3, 1, 2}), corrupt},
      {"rle8 ends at the pad of an absolute run", Rle8(4, 1, {0, 3, 1, 2, 3}), corrupt},
      {"rle4 encoded run past the right edge", Rle4(3, 1, {4, 0x11, 0, 1}), corrupt},
      {"rle4 absolute run past the right edge", Rle4(4, 1, {0, 5, 0x12, 0x34, 0x50, 0, 0, 1}),
       corrupt},
      {"rle4 run above the top row", Rle4(2, 1, {0, 0, 1, 0x11, 0, 1}), corrupt},
      {"rle4 ends inside an absolute run", Rle4(8, 1, {0, 5, 0x12}), corrupt},
      {"rle4 no end of bitmap", Rle4(2, 1, {2, 0x11}), corrupt},
      {"rle on a zero-width picture", Rle8(0, 2, {1, 1, 0, 1}), corrupt},
  };
  // Each case calls its own ExpectRefused instance, so the expected exception type travels with
  // the case.
  for (const Refusal &c : cases) {
    SCOPED_TRACE(c.name);
    c.expect(c.file);
  }
}

TEST(BmpRefusals, FailedReadLeavesAnImageTheLoaderCanDiscard) {
  // Sized, partly written: RLE data that runs off the edge on its second row.
  ImageBuffer img;
  // {2,7} fills the bottom row and {0,0} ends the line. The run of 3 on the second row then passes
  // width 2.
  EXPECT_THROW(Decode(Rle8(2, 2, {2, 7, 0, 0, 3, 1, 0, 1}), img), EBmpCorruptFile);
  // The buffer was sized before the error and keeps that size after the throw.
  ASSERT_EQ(img.height, 2u);
  // The first file row was already written, and since the buffer is bottom-up it sits at
  // pixels[0].
  EXPECT_EQ(img.pixels[0], 7);
}

} // namespace
