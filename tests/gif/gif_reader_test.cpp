// The GIF reader on committed fixtures (expected pixels written by their generator), on the
// loader's path with the display header, and on hand-built files: one per refusal, each with the
// exact exception type, and the accepted oddities (early end code, deferred clear, stray zeros).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <typeinfo>

#include "gif_bytes.h"
#include "image_loader.h"
#include "readers.h"

namespace {

using namespace gif_bytes;
using Codes = std::vector<std::pair<uint32_t, uint32_t>>;

// Reads the whole file in 4 KiB chunks. A file that cannot be opened records a non-fatal failure
// naming the path and returns empty bytes, so the caller's size assertions fail instead of the
// test crashing.
Bytes ReadFileBytes(const std::string &path) {
  Bytes out;
  FILE *f = std::fopen(path.c_str(), "rb");
  EXPECT_NE(f, nullptr) << path;
  if (!f)
    return out;
  uint8_t chunk[4096];
  for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;)
    out.insert(out.end(), chunk, chunk + n);
  std::fclose(f);
  return out;
}

// VX_TEST_DATA_DIR comes from the build; fixtures live in its gif subdirectory.
std::string Fixture(const std::string &name) {
  return std::string(VX_TEST_DATA_DIR) + "/gif/" + name;
}

uint32_t Get32(const Bytes &b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
         uint32_t(b[at + 3]) << 24;
}

// Wraps the bytes in a MemInStream and calls ReadGif directly, bypassing the file loader, so any
// exception the reader throws reaches the test unchanged.
void Decode(const Bytes &file, ImageBuffer &image) {
  MemInStream in(file.data(), file.size());
  ReadGif(in, image);
}

// Indices of the picture, top row first, and a check that the row padding is zero.
Bytes Indices(const ImageBuffer &image) {
  Bytes out;
  for (uint32_t y = 0; y < image.height; ++y) {
    const uint8_t *row = image.RowFromTop(y);
    out.insert(out.end(), row, row + image.width);
    for (uint32_t x = image.width; x < image.rowStride; ++x)
      EXPECT_EQ(row[x], 0) << "padding, row " << y;
  }
  return out;
}

// Alpha top row first, and a check that it is there exactly when the picture has a transparent
// index.
Bytes Alpha(const ImageBuffer &image) {
  // An alpha plane must exist exactly when transparentIndex is set (>= 0); with none, the empty
  // result lets callers compare against Bytes{}.
  EXPECT_EQ(image.alpha != nullptr, image.transparentIndex >= 0);
  if (!image.alpha)
    return {};
  Bytes out;
  for (uint32_t y = 0; y < image.height; ++y)
    out.insert(out.end(), image.AlphaRowFromTop(y), image.AlphaRowFromTop(y) + image.width);
  return out;
}

// Parameterised by a fixture's base name; each name pairs name.gif with the generator's
// name.expected.
class GifFixture : public ::testing::TestWithParam<const char *> {};

TEST_P(GifFixture, DecodesToTheGeneratorsPicture) {
  const std::string name = GetParam();
  // The .expected layout is "VXGE", then four little-endian words (width, height, colour count,
  // transparent index with -1 for none), then 3 bytes per colour, then width*height indices, top
  // row first.
  Bytes expected = ReadFileBytes(Fixture(name + ".expected"));
  ASSERT_GE(expected.size(), 20u);
  ASSERT_EQ(std::string(expected.begin(), expected.begin() + 4), "VXGE");
  const uint32_t w = Get32(expected, 4), h = Get32(expected, 8), colors = Get32(expected, 12);
  const int32_t transparent = int32_t(Get32(expected, 16));
  // For colors16, which is 23x17 with 16 colours, this is 20 + 48 + 391 = 459 bytes.
  ASSERT_EQ(expected.size(), 20 + 3 * colors + size_t(w) * h);

  ImageBuffer image;
  DecodeImageFileOrThrow(Fixture(name + ".gif").c_str(), 0, image);
  EXPECT_EQ(image.bitsPerPixel, 8u);
  EXPECT_EQ(image.width, w);
  EXPECT_EQ(image.height, h);
  EXPECT_EQ(image.colorCount, colors);
  EXPECT_EQ(image.transparentIndex, transparent);
  // For example, width 23 gives a stride of 24, and width 24 stays 24.
  EXPECT_EQ(image.rowStride, (w + 3) / 4 * 4);
  ASSERT_NE(image.colorMap, nullptr);
  EXPECT_EQ(Bytes(image.colorMap, image.colorMap + 3 * colors),
            Bytes(expected.begin() + 20, expected.begin() + 20 + 3 * colors));
  const Bytes indices(expected.begin() + 20 + 3 * colors, expected.end());
  EXPECT_EQ(Indices(image), indices);
  Bytes alpha;
  // The expected alpha is 0 where the index is the transparent one and 255 elsewhere.
  for (uint8_t index : indices)
    alpha.push_back(int32_t(index) == transparent ? 0 : 255);
  EXPECT_EQ(Alpha(image), transparent >= 0 ? alpha : Bytes{});
}

INSTANTIATE_TEST_SUITE_P(Fixtures, GifFixture,
                         ::testing::Values("colors16", "interlaced", "several", "transparent5",
                                           "gif87a_2colors", "tiny_extensions",
                                           "transparent0_interlaced"));

TEST(GifReader, SixteenColoursFillTheDisplayHeader) {
  ImageBuffer image;
  DisplayHeader header;
  std::memset(&header, 0xAB, sizeof header);
  ASSERT_TRUE(DecodeImageFile(Fixture("colors16.gif").c_str(), 0, &image, &header));
  EXPECT_EQ(header.bmiHeader.biBitCount, 8);
  EXPECT_EQ(header.bmiHeader.biWidth, 23);
  EXPECT_EQ(header.bmiHeader.biHeight, 17);
  ASSERT_EQ(image.colorCount, 16u);
  for (int i = 0; i < 16; ++i) {
    const DisplayColor &c = header.bmiColors[i];
    const uint8_t *e = image.ColorMapEntry(uint32_t(i));
    EXPECT_EQ(c.rgbBlue, e[0]) << i;
    EXPECT_EQ(c.rgbGreen, e[1]) << i;
    EXPECT_EQ(c.rgbRed, e[2]) << i;
    EXPECT_EQ(c.rgbReserved, 0) << i;
  }
  EXPECT_EQ(header.bmiColors[16].rgbBlue, 0xAB); // entries past the colour count are not written
}

// A 3x2 picture over a 16-entry global table: literal codes only, minimum code size 4.
const Bytes kPicture{1, 2, 3, 4, 5, 6};

// Builds a file around a 16-entry global table: the blocks before, the image, then after, which
// defaults to the trailer 0x3B. Passing {} as after leaves the file with no trailer.
Bytes Gif(const Bytes &beforeImage, const Bytes &image, const Bytes &after = {0x3B}) {
  Bytes file = Header(4);
  Append(file, beforeImage);
  Append(file, image);
  Append(file, after);
  return file;
}

// Codes are clear 16, the six pixels 1 to 6 and end 17, all 5 bits wide. No entry reaches 32, so
// the width never grows.
Bytes GoodImage() {
  return Image(3, 2, 4, LiteralCodes(kPicture, 4));
}

TEST(GifReader, HandBuiltFileAndTheBlocksItMayHold) {
  Bytes unknownExtension{0x21, 0x42, 3, 'a', 'b', 'c', 0};
  // A plain text extension: a 12-byte header sub-block, then the sub-block "hi" and a terminator.
  Bytes plainText{0x21, 0x01, 12, 0, 0, 0, 0, 8, 0, 8, 0, 1, 1, 0, 1, 2, 'h', 'i', 0};
  Bytes comment{0x21, 0xFE, 2, 'o', 'k', 1, '!', 0};
  Bytes before = unknownExtension;
  Append(before, Bytes{0, 0, 0}); // zero bytes between blocks are ignored
  Append(before, plainText);
  Append(before, comment);
  ImageBuffer image;
  // After the image come a stray zero, a one-byte comment and the trailer, all of which are
  // accepted.
  Decode(Gif(before, GoodImage(), Bytes{0, 0x21, 0xFE, 1, 'x', 0, 0x3B}), image);
  EXPECT_EQ(Indices(image), kPicture);
  EXPECT_EQ(image.colorCount, 16u);
  EXPECT_EQ(image.transparentIndex, -1);
  const uint8_t *e = image.ColorMapEntry(7); // file entry 7 is (7, 14, 21) red-green-blue
  EXPECT_EQ(e[0], 21);
  EXPECT_EQ(e[1], 14);
  EXPECT_EQ(e[2], 7);
}

TEST(GifReader, TransparencyComesFromTheLastFlaggedControlBeforeTheImage) {
  struct {
    Bytes before, after;
    int32_t expected;
  } cases[] = {
      {GraphicControl(1, 5), {}, 5},
      {GraphicControl(0, 5), {}, -1}, // flag clear
      {[] {
         Bytes b = GraphicControl(1, 3);
         Append(b, GraphicControl(1, 9));
         return b;
       }(),
       {},
       9},
      {[] {
         // An unflagged later control does not clear the transparent index; the earlier flagged
         // value 3 stays.
         Bytes b = GraphicControl(1, 3);
         Append(b, GraphicControl(0, 9));
         return b;
       }(),
       {},
       3},
      {GraphicControl(0x09, 255), {}, 255}, // other flags ignored
      {{}, GraphicControl(1, 7), -1},       // belongs to the next image
  };
  for (const auto &c : cases) {
    // Each case's after bytes get the trailer appended, so a control placed after the image is
    // followed only by the end of the file.
    Bytes after = c.after;
    after.push_back(0x3B);
    ImageBuffer image;
    Decode(Gif(c.before, GoodImage(), after), image);
    EXPECT_EQ(image.transparentIndex, c.expected);
  }
}

TEST(GifReader, DataEndingEarlyLeavesIndexZero) {
  for (uint8_t interlace : {uint8_t(0), uint8_t(0x40)}) {
    // 5x9 picture, 12 pixels decoded: two and a bit file rows.
    Bytes some{9, 8, 7, 6, 5, 4, 3, 2, 1, 15, 14, 13};
    ImageBuffer image;
    Decode(Gif({}, Image(5, 9, 4, LiteralCodes(some, 4), interlace)), image);
    Bytes expected(45, 0);
    // File rows 0, 1, 2 are picture rows 0, 1, 2 plainly, or 0, 8, 4 interlaced.
    const uint32_t rows[3] = {0, interlace ? 8u : 1u, interlace ? 4u : 2u};
    for (size_t i = 0; i < some.size(); ++i)
      expected[rows[i / 5] * 5 + i % 5] = some[i];
    EXPECT_EQ(Indices(image), expected) << int(interlace);
  }
}

// The same early end with a transparent index: the pixels never reached are index 0, so they
// are transparent exactly when index 0 is.
TEST(GifReader, DataEndingEarlyGivesUnreachedPixelsTheAlphaOfIndexZero) {
  for (uint8_t interlace : {uint8_t(0), uint8_t(0x40)}) {
    Bytes some{9, 8, 7, 6, 5, 4, 3, 2, 1, 15, 14, 13};
    const uint32_t rows[3] = {0, interlace ? 8u : 1u, interlace ? 4u : 2u};
    // With transparent index 0, every unreached pixel is transparent. With index 9, only pixel 0,
    // which holds 9, is transparent.
    for (uint8_t transparent : {uint8_t(0), uint8_t(9)}) {
      ImageBuffer image;
      Decode(Gif(GraphicControl(1, transparent), Image(5, 9, 4, LiteralCodes(some, 4), interlace)),
             image);
      // Index 0: all but the 12 pixels reached; index 9: only the first pixel.
      Bytes expected(45, transparent == 0 ? 0 : 255);
      for (size_t i = 0; i < some.size(); ++i)
        expected[rows[i / 5] * 5 + i % 5] = transparent == 0 || i > 0 ? 255 : 0;
      EXPECT_EQ(Alpha(image), expected) << int(interlace) << " " << int(transparent);
    }
  }
}

TEST(GifReader, LzwStreamsADecoderMustFollow) {
  // One-row pictures as wide as the expected indices. Code size 2: clear 4, end 5, first new 6.
  struct {
    const char *name;
    uint32_t minCodeSize;
    Codes codes;
    Bytes expected;
  } cases[] = {
      // "1 6": code 6 is defined by the code that uses it: 1, then 1 1.
      {"string being defined", 2, {{4, 3}, {1, 3}, {6, 3}, {5, 3}}, {1, 1, 1}},
      {"clear in the middle",
       2,
       {{4, 3}, {2, 3}, {3, 3}, {4, 3}, {1, 3}, {0, 3}, {5, 3}},
       {2, 3, 1, 0}},
      {"no leading clear", 2, {{3, 3}, {2, 3}, {5, 3}}, {3, 2}},
      // Entries 6 (0 1) and 7 (1 2) fill 3 bits: from the fourth code on codes are 4 bits wide.
      {"width grows once entry 7 exists",
       2,
       {{4, 3}, {0, 3}, {1, 3}, {2, 3}, {3, 4}, {7, 4}, {5, 4}},
       {0, 1, 2, 3, 1, 2}},
      {"one-bit picture, code size 2", 2, {{4, 3}, {1, 3}, {0, 3}, {1, 3}, {5, 3}}, {1, 0, 1}},
      {"clear after the picture is full", 2, {{1, 3}, {1, 3}, {4, 3}, {5, 3}}, {1, 1}},
      {"index above the table kept", 4, {{14, 5}, {17, 5}}, {14}},
  };
  for (const auto &c : cases) {
    // Index 14 lies beyond this 2-entry table and is still kept, as the last case shows.
    Bytes file = Header(1); // 2-entry table: indices are not checked against it
    Append(file, Image(uint32_t(c.expected.size()), 1, c.minCodeSize, c.codes));
    file.push_back(0x3B);
    ImageBuffer image;
    Decode(file, image);
    EXPECT_EQ(Indices(image), c.expected) << c.name;
  }
}

TEST(GifReader, FullTableIsKeptUntilAClear) {
  // 4000 literals at code size 8: the table fills after 3839 of them; the rest are 12-bit codes
  // against the full table, then code 4095 (literals 3837, 3838) and a clear with more codes.
  Bytes literals;
  // The literals vary in byte value without repeating in a short cycle, because i / 256 shifts the
  // pattern every 256 pixels.
  for (uint32_t i = 0; i < 4000; ++i)
    literals.push_back(uint8_t(i * 7 + i / 256));
  Codes codes = LiteralCodes(literals, 8);
  // Drops the end code LiteralCodes appended, so more codes can follow the literals.
  codes.pop_back();
  Bytes expected = literals;
  codes.push_back({4095, 12});
  expected.insert(expected.end(), {literals[3837], literals[3838]});
  // The clear is still 12 bits wide; after it the width falls back to 9. Code 9 gives 9. Code 258,
  // the first new code after a clear at code size 8, is not yet defined, so it decodes as 9 9.
  // Then 257 ends the data.
  codes.insert(codes.end(), {{256, 12}, {9, 9}, {258, 9}, {257, 9}});
  expected.insert(expected.end(), {9, 9, 9});
  Bytes file = Header(8);
  Append(file, Image(uint32_t(expected.size()), 1, 8, codes));
  file.push_back(0x3B);
  ImageBuffer image;
  Decode(file, image);
  EXPECT_EQ(Indices(image), expected);
}

// Sub-block framing does not matter: any split of the same data decodes the same.
TEST(GifReader, SubBlockSizesDoNotMatter) {
  // 37x27 = 999 pixels, so the packed literals fill the picture exactly.
  Bytes picture(999);
  for (size_t i = 0; i < picture.size(); ++i)
    picture[i] = uint8_t((i * i) % 16);
  // The data is packed once; only the sub-block split changes between runs.
  Bytes data = PackCodes(LiteralCodes(picture, 4));
  for (size_t chunk : {size_t(1), size_t(2), size_t(7), size_t(254), size_t(255)}) {
    Bytes file = Header(4);
    Append(file, Descriptor(37, 27));
    file.push_back(4);
    Append(file, SubBlocks(data, chunk));
    file.push_back(0x3B);
    ImageBuffer image;
    Decode(file, image);
    EXPECT_EQ(Indices(image), picture) << chunk;
  }
}

// A stream that hands out a few bytes per call, as a pipe may.
class TrickleStream : public InStream {
public:
  explicit TrickleStream(const Bytes &bytes) : bytes_(bytes) {}
  size_t Read(void *dst, size_t n) override {
    // Hands out 1 to 7 bytes per call, cycling with the position, and 0 once everything is read. A
    // reader that assumes full reads would fail here.
    size_t take = std::min({n, bytes_.size() - pos_, size_t(1 + pos_ % 7)});
    std::memcpy(dst, bytes_.data() + pos_, take);
    pos_ += take;
    return take;
  }

private:
  const Bytes &bytes_;
  size_t pos_ = 0;
};

TEST(GifReader, ShortReadsFromTheStreamDoNotMatter) {
  for (const char *name : {"several", "interlaced", "tiny_extensions"}) {
    Bytes file = ReadFileBytes(Fixture(std::string(name) + ".gif"));
    ImageBuffer whole, trickled;
    Decode(file, whole);
    TrickleStream in(file);
    ReadGif(in, trickled);
    EXPECT_EQ(Indices(trickled), Indices(whole)) << name;
    EXPECT_EQ(Bytes(trickled.colorMap, trickled.colorMap + 3 * trickled.colorCount),
              Bytes(whole.colorMap, whole.colorMap + 3 * whole.colorCount))
        << name;
  }
}

// typeid yields objects of static storage duration, so Refusal can hold a reference to one.
template <class T> const std::type_info &Type() {
  return typeid(T);
}

struct Refusal {
  const char *name;
  Bytes file;
  const std::type_info &type;
};

// Keeps only the first keep bytes, making a file cut short at that offset.
Bytes Cut(const Bytes &file, size_t keep) {
  return Bytes(file.begin(), file.begin() + long(keep));
}

Bytes WithByte(Bytes file, size_t at, uint8_t value) {
  file[at] = value;
  return file;
}

Bytes ImageData(const Codes &codes, uint32_t width = 3, uint32_t height = 2) {
  return Image(width, height, 4, codes);
}

std::vector<Refusal> Refusals() {
  const Bytes good = Gif({}, GoodImage());
  // These are offsets into good. The header is 6 bytes and the screen descriptor ends at 13. The
  // 48-byte global table ends at 61, and the 10-byte image descriptor ends at 71, which is where
  // the minimum code size byte lies.
  const size_t header = 6, screen = 13, global = 13 + 48, descriptor = global + 10;
  Codes clearAndOne{{16, 5}, {1, 5}};
  Bytes localCut = Header(4);
  // Flags 0x82 ask for a local table of 2^(2+1) = 8 entries.
  Append(localCut, Descriptor(3, 2, 0x82));
  Append(localCut, Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}); // 8 entries = 24 bytes are due
  Bytes noTable = Header(0);
  Append(noTable, GoodImage());
  noTable.push_back(0x3B);
  // 8 codes of 5 bits are exactly 40 bits, so the data is one 5-byte sub-block. Byte 11 of the
  // image is its length and byte 17 is its terminator.
  Bytes trailingBytes =
      ImageData({{16, 5}, {1, 5}, {2, 5}, {3, 5}, {4, 5}, {5, 5}, {6, 5}, {17, 5}});
  Bytes extraSubBlock = trailingBytes;
  extraSubBlock.insert(extraSubBlock.end() - 1, {1, 0}); // a 1-byte sub-block before the terminator
  Bytes extraByte = trailingBytes;                       // a whole byte after the end code's byte
  // Growing the length to 6 and inserting a 0 places a whole zero byte after the end code's byte.
  extraByte[11] += 1;
  extraByte.insert(extraByte.end() - 1, 0);
  Bytes pixelsAndMore =
      ImageData({{16, 5}, {1, 5}, {2, 5}, {3, 5}, {4, 5}, {5, 5}, {6, 5}, {7, 5}, {17, 5}});
  // Only 15 bits of codes, with no end code, before the terminator.
  Bytes noEndCode = ImageData({{16, 5}, {1, 5}, {2, 5}});
  // Without the trailer the file is one byte shorter than good; cutting one more byte drops the
  // data's terminator.
  Bytes missingTerminator = Cut(Gif({}, GoodImage(), {}), good.size() - 2);
  return {
      {"3-byte GIF", Bytes{'G', 'I', 'F'}, Type<EGifFileReadError>()},
      {"header cut short", Cut(good, header - 1), Type<EGifFileReadError>()},
      {"screen descriptor cut short", Cut(good, screen - 1), Type<EGifFileReadError>()},
      {"global table cut short", Cut(good, global - 1), Type<EGifFileReadError>()},
      {"image descriptor cut short", Cut(good, descriptor - 1), Type<EGifFileReadError>()},
      {"local table cut short", localCut, Type<EGifFileReadError>()},
      {"signature", WithByte(good, 2, 'T'), Type<EGifNotAGifFile>()},
      {"version 88a", WithByte(good, 4, '8'), Type<EGifNotAGifFile>()},
      {"trailer first", Gif({}, {}, {0x3B}), Type<EGifNoMoreImages>()},
      {"trailer after extensions", Gif(GraphicControl(1, 2), {0, 0x3B}), Type<EGifNoMoreImages>()},
      {"no colour table", noTable, Type<EGifCorruptFile>()},
      {"bad block introducer", Gif({0x2A}, GoodImage()), Type<EGifCorruptFile>()},
      {"bad block after the image", Gif({}, GoodImage(), {0x99, 0x3B}), Type<EGifCorruptFile>()},
      {"plain text block size 11",
       Gif({0x21, 0x01, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, GoodImage()),
       Type<EGifCorruptFile>()},
      {"graphic control size 5", Gif({0x21, 0xF9, 5, 1, 0, 0, 5, 0, 0}, GoodImage()),
       Type<EGifCorruptFile>()},
      {"application block size 10",
       Gif({0x21, 0xFF, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, GoodImage()),
       Type<EGifCorruptFile>()},
      {"graphic control not closed", Gif({0x21, 0xF9, 4, 1, 0, 0, 5, 1, 0, 0}, GoodImage()),
       Type<EGifCorruptFile>()},
      {"graphic control after the image not closed",
       Gif({}, GoodImage(), {0x21, 0xF9, 4, 0, 0, 0, 0, 7, 0x3B}), Type<EGifCorruptFile>()},
      {"ends after the image, no trailer", Gif({}, GoodImage(), {}), Type<EGifCorruptFile>()},
      {"ends after the screen", Header(4), Type<EGifCorruptFile>()},
      {"ends in an extension", Gif({0x21, 0xFE, 5, 'a'}, {}, {}), Type<EGifCorruptFile>()},
      {"ends before the code size", Cut(good, descriptor), Type<EGifCorruptFile>()},
      {"ends in the image data", Cut(good, descriptor + 3), Type<EGifCorruptFile>()},
      {"image data without terminator", missingTerminator, Type<EGifCorruptFile>()},
      {"minimum code size 1", WithByte(good, descriptor, 1), Type<EGifCorruptFile>()},
      {"minimum code size 9", WithByte(good, descriptor, 9), Type<EGifCorruptFile>()},
      {"code above the next code", Gif({}, ImageData({{16, 5}, {1, 5}, {19, 5}, {17, 5}})),
       Type<EGifCorruptFile>()},
      {"new code right after a clear", Gif({}, ImageData({{16, 5}, {18, 5}, {17, 5}})),
       Type<EGifCorruptFile>()},
      {"more pixels than the picture", Gif({}, pixelsAndMore), Type<EGifCorruptFile>()},
      {"string past the picture",
       Gif({}, ImageData({{16, 5}, {1, 5}, {1, 5}, {18, 5}, {20, 5}, {17, 5}})),
       Type<EGifCorruptFile>()},
      {"sub-block after the end code", Gif({}, extraSubBlock), Type<EGifCorruptFile>()},
      {"byte after the end code", Gif({}, extraByte), Type<EGifCorruptFile>()},
      {"sub-blocks end before the end code", Gif({}, noEndCode), Type<EGifFileReadError>()},
      {"empty data", Gif({}, Bytes{0x2C, 0, 0, 0, 0, 3, 0, 2, 0, 0, 4, 0}),
       Type<EGifFileReadError>()},
      {"too large", Gif({}, ImageData(clearAndOne, 65535, 65535)), Type<EImageTooLarge>()},
  };
}

// Exceptions are caught through their EGraphicsException base and compared by their dynamic type,
// so a subclass or a sibling type fails the check. Other exception types escape and fail the test.
TEST(GifReader, RefusalsRaiseTheirType) {
  for (const Refusal &r : Refusals()) {
    ImageBuffer image;
    try {
      Decode(r.file, image);
      ADD_FAILURE() << r.name << ": accepted";
    } catch (const EGraphicsException &e) {
      EXPECT_EQ(typeid(e), r.type) << r.name << ": " << e.what();
    }
  }
}

// Both bases the refusals are cut or altered from decode, so each refusal fails only because of
// its own change.
TEST(GifReader, GoodBaseOfTheRefusalsIsAccepted) {
  ImageBuffer image;
  Decode(Gif({}, GoodImage()), image);
  EXPECT_EQ(Indices(image), kPicture);
  Decode(Gif({}, ImageData({{16, 5}, {1, 5}, {2, 5}, {3, 5}, {4, 5}, {5, 5}, {6, 5}, {17, 5}})),
         image);
  EXPECT_EQ(Indices(image), kPicture);
}

// The 6-byte file holds just the signature, so the read fails at the screen descriptor. The
// picture set up beforehand must be released and its width reset.
TEST(GifReader, ResetsAnImageThatHeldAPicture) {
  ImageBuffer image;
  image.SetSize(2, 24, 100, 100);
  EXPECT_THROW(Decode(Bytes{'G', 'I', 'F', '8', '9', 'a'}, image), EGifFileReadError);
  EXPECT_EQ(image.pixels, nullptr);
  EXPECT_EQ(image.width, 0u);
}

} // namespace
