// The bitmap reader on files built in memory: every depth in both header forms, RLE escapes,
// truncation, and each refusal with its exact exception type.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <typeinfo>

#include "bmp_writer.h"
#include "readers.h"

using namespace bmptest;

namespace {

// Hands out the data a few bytes at a time and cannot tell its size, so the reader's buffering
// and its unknown-length paths are exercised.
class TrickleStream : public InStream {
public:
  explicit TrickleStream(const Bytes &b) : data_(b) {}
  size_t Read(void *dst, size_t n) override {
    size_t step = 1 + pos_ % 7;
    if (n > step)
      n = step;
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

void Decode(const Bytes &file, ImageBuffer &image, bool trickle = false) {
  if (trickle) {
    TrickleStream in(file);
    ReadBmp(in, image);
  } else {
    MemInStream in(file.data(), file.size());
    ReadBmp(in, image);
  }
}

uint32_t NextRandom(uint32_t &state) {
  state = state * 1664525u + 1013904223u;
  return state >> 8;
}

// A picture with repeats and noise, values below 2^depth (0xRRGGBB for 24 bits).
std::vector<uint32_t> MakePicture(uint16_t depth, uint32_t w, uint32_t h, uint32_t seed) {
  std::vector<uint32_t> px(size_t(w) * h);
  uint32_t mask = depth == 24 ? 0xFFFFFF : (1u << depth) - 1, v = 0;
  for (auto &p : px) {
    if (NextRandom(seed) % 3 == 0)
      v = NextRandom(seed) & mask;
    p = v;
  }
  return px;
}

// Fills row padding and the unused low bits of each row's last byte with ones: the reader must
// leave them zero in the buffer.
void AddJunkPadding(Bytes &rows, uint16_t depth, uint32_t w, uint32_t h) {
  uint32_t bits = w * depth, rowBytes = (bits + 7) / 8, stride = (rowBytes + 3) & ~3u;
  for (uint32_t y = 0; y < h; ++y) {
    uint8_t *row = rows.data() + size_t(y) * stride;
    for (uint32_t i = rowBytes; i < stride; ++i)
      row[i] = 0xA5;
    if (bits % 8)
      row[rowBytes - 1] |= uint8_t(0xFF >> bits % 8);
  }
}

// Compares the decoded image with the picture (values top row first) and the test palette.
void ExpectPicture(const ImageBuffer &img, uint16_t depth, uint32_t w, uint32_t h,
                   const std::vector<uint32_t> &px) {
  ASSERT_EQ(img.width, w);
  ASSERT_EQ(img.height, h);
  ASSERT_EQ(img.bitsPerPixel, depth);
  EXPECT_EQ(img.transparentIndex, -1);
  if (depth == 24) {
    EXPECT_EQ(img.colorCount, 0u);
    EXPECT_EQ(img.colorMap, nullptr);
  } else {
    ASSERT_EQ(img.colorCount, 1u << depth);
    for (uint32_t i = 0; i < img.colorCount; ++i) {
      uint8_t bgr[3];
      PaletteEntry(i, bgr);
      ASSERT_EQ(0, std::memcmp(img.colorMap + 3 * i, bgr, 3)) << "entry " << i;
    }
  }
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      uint32_t want = px[size_t(y) * w + x];
      uint8_t r, g, b;
      img.ColorAt(y, x, &r, &g, &b);
      int32_t index;
      img.IndexAt(y, x, &index);
      if (depth == 24) {
        ASSERT_EQ(uint32_t(r << 16 | g << 8 | b), want) << "row " << y << " col " << x;
      } else {
        ASSERT_EQ(uint32_t(index), want) << "row " << y << " col " << x;
      }
    }
  uint32_t bits = w * depth, rowBytes = (bits + 7) / 8;
  for (uint32_t y = 0; y < h; ++y) {
    const uint8_t *row = img.pixels + size_t(y) * img.rowStride;
    for (uint32_t i = rowBytes; i < img.rowStride; ++i)
      ASSERT_EQ(row[i], 0) << "padding of buffer row " << y;
    if (bits % 8) {
      ASSERT_EQ(row[rowBytes - 1] & (0xFF >> bits % 8), 0) << "unused bits of buffer row " << y;
    }
  }
}

TEST(BmpUncompressed, EveryDepthBothHeaderFormsAndLayouts) {
  struct Layout {
    bool os2;
    uint32_t infoSize, gap;
  } layouts[] = {{true, 12, 0}, {true, 12, 5}, {false, 40, 0}, {false, 108, 3}, {false, 124, 0}};
  uint32_t seed = 1;
  for (const Layout &l : layouts)
    for (uint16_t depth : {1, 4, 8, 24})
      for (uint32_t w : {1u, 2u, 3u, 5u, 8u, 13u, 33u})
        for (uint32_t h : {1u, 4u})
          for (bool trickle : {false, true}) {
            SCOPED_TRACE(std::string(l.os2 ? "os2" : "win") + " info " +
                         std::to_string(l.infoSize) + " gap " + std::to_string(l.gap) + " depth " +
                         std::to_string(depth) + " " + std::to_string(w) + "x" + std::to_string(h) +
                         (trickle ? " trickle" : ""));
            std::vector<uint32_t> px = MakePicture(depth, w, h, seed++);
            BmpSpec s;
            s.os2 = l.os2, s.infoSize = l.infoSize, s.gap = l.gap;
            s.width = int32_t(w), s.height = int32_t(h), s.depth = depth;
            s.pixelData = PackRows(depth, w, h, px);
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
  EXPECT_EQ(0, std::memcmp(img.pixels, "\x01\x02\x00\x00\x03\x04\x00\x00", 8));
  int32_t topLeft;
  img.IndexAt(0, 0, &topLeft);
  EXPECT_EQ(topLeft, 3);
}

TEST(BmpUncompressed, ColourTableAlwaysFullSizeWhateverClrUsedSays) {
  // biClrUsed (offset 46) claims 2 colours; the reader still takes all 16 entries.
  BmpSpec s;
  s.width = 2, s.height = 1, s.depth = 4;
  s.pixelData = {0xF1, 0, 0, 0};
  Bytes file = MakeBmp(s);
  file[46] = 2;
  ImageBuffer img;
  Decode(file, img);
  ASSERT_EQ(img.colorCount, 16u);
  uint8_t r, g, b, bgr[3];
  img.ColorAt(0, 0, &r, &g, &b);
  PaletteEntry(15, bgr);
  EXPECT_EQ(r, bgr[2]);
  EXPECT_EQ(g, bgr[1]);
  EXPECT_EQ(b, bgr[0]);
}

TEST(BmpUncompressed, TruncatedTwentyFourBitKeepsMissingTopRowsBlack) {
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
    std::vector<uint32_t> want(w * h, 0);
    for (uint32_t y = 3; y < h; ++y) // the bottom three rows are complete
      for (uint32_t x = 0; x < w; ++x)
        want[y * w + x] = px[y * w + x];
    want[2 * w] = px[2 * w];                // the fourth row from the bottom got its first pixel
    want[2 * w + 1] = px[2 * w + 1] & 0xFF; // and the blue byte of its second
    ExpectPicture(img, 24, w, h, want);
  }
}

TEST(BmpUncompressed, TwentyFourBitEndingBeforeItsPixelsIsAllBlack) {
  BmpSpec s;
  s.width = 2, s.height = 2, s.depth = 24, s.gap = 10;
  Bytes file = MakeBmp(s);
  file.resize(file.size() - 4); // ends inside the gap
  ImageBuffer img;
  Decode(file, img);
  ExpectPicture(img, 24, 2, 2, std::vector<uint32_t>(4, 0));
}

TEST(BmpUncompressed, LastRowMayLackItsPadding) {
  BmpSpec s;
  s.width = 5, s.height = 2, s.depth = 8; // stride 8, 5 pixel bytes
  s.pixelData = {1, 2, 3, 4, 5, 0, 0, 0, 6, 7, 8, 9, 10};
  for (bool trickle : {false, true}) {
    ImageBuffer img;
    Decode(MakeBmp(s), img, trickle);
    ExpectPicture(img, 8, 5, 2, {6, 7, 8, 9, 10, 1, 2, 3, 4, 5});
  }
}

TEST(BmpUncompressed, ZeroWidthOrHeightGivesAnEmptyPictureWithItsPalette) {
  for (auto wh : {std::make_pair(0, 3), std::make_pair(4, 0), std::make_pair(0, 0)}) {
    BmpSpec s;
    s.width = wh.first, s.height = wh.second, s.depth = 8;
    ImageBuffer img;
    Decode(MakeBmp(s), img);
    ExpectPicture(img, 8, uint32_t(wh.first), uint32_t(wh.second), {});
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

Bytes Rle8(uint32_t w, uint32_t h, Bytes data) {
  return MakeBmp(Spec(w, h, 8, 1, data));
}
Bytes Rle4(uint32_t w, uint32_t h, Bytes data) {
  return MakeBmp(Spec(w, h, 4, 2, data));
}

struct Refusal {
  const char *name;
  Bytes file;
  void (*expect)(const Bytes &);
};

TEST(BmpRefusals, EachWithItsExceptionType) {
  const Bytes good8 = MakeBmp(Spec(3, 2, 8, 0, Bytes(8, 1)));       // 14 + 40 + 1024, then 8 bytes
  const Bytes good1os2 = MakeBmp(Spec(9, 2, 1, 0, Bytes(8), true)); // 14 + 12 + 6, then 8 bytes
  auto readError = &ExpectRefused<EBmpFileReadError>;
  auto notBmp = &ExpectRefused<EBmpNotABmpFile>;
  auto corrupt = &ExpectRefused<EBmpCorruptFile>;
  auto unsupported = &ExpectRefused<EBmpNotSupported>;
  BmpSpec shortTable = Spec(2, 1, 8, 0, {1, 2, 0, 0});
  shortTable.tableEntries = 16; // pixels follow 16 entries directly
  BmpSpec offsetInsideHeader = Spec(1, 1, 24, 0, {1, 2, 3, 0});
  offsetInsideHeader.pixelOffset = 50;
  BmpSpec v5Header = Spec(1, 1, 8, 0, {1, 0, 0, 0});
  v5Header.infoSize = 124;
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
      {"depth 16", MakeBmp(Spec(1, 1, 16, 0, Bytes(4))), unsupported},
      {"depth 32", MakeBmp(Spec(1, 1, 32, 0, Bytes(4))), unsupported},
      {"depth 0", MakeBmp(Spec(1, 1, 0, 0, Bytes(4))), unsupported},
      {"OS/2 depth 16", MakeBmp(Spec(1, 1, 16, 0, Bytes(4), true)), unsupported},
      {"bit fields", MakeBmp(Spec(1, 1, 24, 3, Bytes(4))), unsupported},
      {"8 bits RLE4", MakeBmp(Spec(1, 1, 8, 2, {0, 1})), unsupported},
      {"4 bits RLE8", MakeBmp(Spec(1, 1, 4, 1, {0, 1})), unsupported},
      {"1 bit RLE8", MakeBmp(Spec(1, 1, 1, 1, {0, 1})), unsupported},
      {"24 bits RLE8", MakeBmp(Spec(1, 1, 24, 1, {0, 1})), unsupported},
      {"compression 4", MakeBmp(Spec(1, 1, 8, 4, {0, 1})), unsupported},
      {"negative height (top-down rows)", MakeBmp(Spec(1, -1, 8, 0, Bytes(4))), unsupported},
      {"negative width", MakeBmp(Spec(-1, 1, 8, 0, Bytes(4))), unsupported},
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
  for (const Refusal &c : cases) {
    SCOPED_TRACE(c.name);
    c.expect(c.file);
  }
}

TEST(BmpRefusals, FailedReadLeavesAnImageTheLoaderCanDiscard) {
  // Sized, partly written: RLE data that runs off the edge on its second row.
  ImageBuffer img;
  EXPECT_THROW(Decode(Rle8(2, 2, {2, 7, 0, 0, 3, 1, 0, 1}), img), EBmpCorruptFile);
  ASSERT_EQ(img.height, 2u);
  EXPECT_EQ(img.pixels[0], 7);
}

} // namespace
