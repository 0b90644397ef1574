// The raw 16-bit converter: words per colour, key colours and indices, row order, packed depths,
// empty images, the files it creates, truncates or cannot create, failed writes, and its preview.
#include <gtest/gtest.h>

#include <stdio.h>

#include <random>
#include <string>
#include <vector>

#include "conversion.h"
#include "raw16.h"

namespace {

typedef std::vector<uint8_t> Bytes;

Bytes ReadFile(const char *path) {
  Bytes out;
  FILE *f = fopen(path, "rb");
  if (!f)
    return out;
  int c;
  while ((c = fgetc(f)) != EOF)
    out.push_back(uint8_t(c));
  fclose(f);
  return out;
}

bool FileExists(const char *path) {
  FILE *f = fopen(path, "rb");
  if (f)
    fclose(f);
  return f != nullptr;
}

void WriteFile(const char *path, size_t bytes) {
  FILE *f = fopen(path, "wb");
  ASSERT_NE(f, nullptr);
  for (size_t i = 0; i < bytes; ++i)
    fputc('x', f);
  fclose(f);
}

const char *kOut = "raw16_out.bin";

// Converts and gives the file's bytes; the converter's text goes to *text.
Bytes Convert(const ConvertRequest &request, std::string *text = nullptr) {
  const char *result = ConvertToRaw16(&request, kOut);
  EXPECT_NE(result, nullptr);
  if (text)
    *text = result ? result : "";
  return ReadFile(kOut);
}

void SetPixel24(ImageBuffer &image, uint32_t row, uint32_t x, uint8_t r, uint8_t g, uint8_t b) {
  uint8_t *p = image.RowFromTop(row) + 3 * x;
  p[0] = b;
  p[1] = g;
  p[2] = r;
}

void SetEntry(ImageBuffer &image, uint32_t i, uint8_t r, uint8_t g, uint8_t b) {
  uint8_t *e = image.ColorMapEntry(i);
  e[0] = b;
  e[1] = g;
  e[2] = r;
}

KeyColourFields Key24(int32_t r, int32_t g, int32_t b) {
  return {r, g, b, -1};
}
KeyColourFields KeyIndex(int32_t i) {
  return {-1, -1, -1, i};
}

struct ColourCase {
  uint8_t r, g, b;
  Bytes expected;
};

class ColourTest : public ::testing::TestWithParam<ColourCase> {};

TEST_P(ColourTest, TwentyFourBitPixelGivesItsWord) {
  const ColourCase c = GetParam();
  ImageBuffer image;
  image.SetSize(0, 24, 1, 1);
  SetPixel24(image, 0, 0, c.r, c.g, c.b);
  std::string text;
  EXPECT_EQ(Convert(BuildConvertRequest(image, kNoKeyColour), &text), c.expected);
  EXPECT_EQ(text, " was a lame thinggy ");
}

TEST_P(ColourTest, PaletteEntryGivesTheSameWord) {
  const ColourCase c = GetParam();
  ImageBuffer image;
  image.SetSize(2, 8, 1, 1);
  SetEntry(image, 1, c.r, c.g, c.b);
  image.RowFromTop(0)[0] = 1;
  EXPECT_EQ(Convert(BuildConvertRequest(image, kNoKeyColour)), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Raw16, ColourTest,
    ::testing::Values(ColourCase{255, 0, 0, {0x1F, 0x80}}, ColourCase{0, 255, 0, {0xE0, 0x83}},
                      ColourCase{0, 0, 255, {0x00, 0xFC}}, ColourCase{0, 0, 0, {0x00, 0x80}},
                      ColourCase{255, 255, 255, {0xFF, 0xFF}}, ColourCase{8, 16, 24, {0x41, 0x8C}},
                      ColourCase{7, 7, 7, {0x00, 0x80}}));

struct KeyCase {
  const char *name;
  KeyColourFields key;
  Bytes expected; // for the pixels (255, 0, 255) and (255, 0, 254)
};

class Key24Test : public ::testing::TestWithParam<KeyCase> {};

TEST_P(Key24Test, OnlyAnExactMatchBecomesZero) {
  const KeyCase c = GetParam();
  ImageBuffer image;
  image.SetSize(0, 24, 2, 1);
  SetPixel24(image, 0, 0, 255, 0, 255);
  SetPixel24(image, 0, 1, 255, 0, 254);
  EXPECT_EQ(Convert(BuildConvertRequest(image, c.key)), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Raw16, Key24Test,
    ::testing::Values(KeyCase{"exact", Key24(255, 0, 255), {0x00, 0x00, 0x1F, 0xFC}},
                      KeyCase{"none", kNoKeyColour, {0x1F, 0xFC, 0x1F, 0xFC}},
                      KeyCase{"redMissing", Key24(-1, 0, 255), {0x1F, 0xFC, 0x1F, 0xFC}},
                      KeyCase{"blueMissing", Key24(255, 0, -1), {0x1F, 0xFC, 0x1F, 0xFC}},
                      KeyCase{"outOfRange", Key24(255 + 256, 0, 255), {0x1F, 0xFC, 0x1F, 0xFC}},
                      KeyCase{"otherPixel", Key24(255, 0, 254), {0x1F, 0xFC, 0x00, 0x00}}),
    [](const ::testing::TestParamInfo<KeyCase> &info) { return std::string(info.param.name); });

TEST(Raw16, PaletteKeyIsAnIndexNotAColour) {
  ImageBuffer image;
  image.SetSize(3, 8, 3, 1);
  SetEntry(image, 0, 10, 20, 30);
  SetEntry(image, 1, 10, 20, 30);
  SetEntry(image, 2, 255, 0, 0);
  uint8_t *row = image.RowFromTop(0);
  row[0] = 0, row[1] = 1, row[2] = 2;
  // (10, 20, 30) -> 1 | 2 << 5 | 3 << 10 | 0x8000 = 0x8C41
  EXPECT_EQ(Convert(BuildConvertRequest(image, KeyIndex(0))),
            (Bytes{0x00, 0x00, 0x41, 0x8C, 0x1F, 0x80}));
  EXPECT_EQ(Convert(BuildConvertRequest(image, KeyIndex(2))),
            (Bytes{0x41, 0x8C, 0x41, 0x8C, 0x00, 0x00}));
  EXPECT_EQ(Convert(BuildConvertRequest(image, KeyIndex(999))),
            (Bytes{0x41, 0x8C, 0x41, 0x8C, 0x1F, 0x80}));
  EXPECT_EQ(Convert(BuildConvertRequest(image, kNoKeyColour)),
            (Bytes{0x41, 0x8C, 0x41, 0x8C, 0x1F, 0x80}));
}

TEST(Raw16, RowsGoTopToBottomLeftToRight) {
  ImageBuffer image;
  image.SetSize(0, 24, 2, 2);
  SetPixel24(image, 0, 0, 255, 0, 0);     // top left: red
  SetPixel24(image, 0, 1, 0, 255, 0);     // top right: green
  SetPixel24(image, 1, 0, 0, 0, 255);     // bottom left: blue
  SetPixel24(image, 1, 1, 255, 255, 255); // bottom right: white
  EXPECT_EQ(Convert(BuildConvertRequest(image, kNoKeyColour)),
            (Bytes{0x1F, 0x80, 0xE0, 0x83, 0x00, 0xFC, 0xFF, 0xFF}));
}

TEST(Raw16, OneBitRowsIgnoreUnusedBitsAndPadding) {
  ImageBuffer image;
  image.SetSize(2, 1, 10, 2);
  ASSERT_EQ(image.rowStride, 4u);
  SetEntry(image, 1, 255, 255, 255);
  uint8_t *top = image.RowFromTop(0), *bottom = image.RowFromTop(1);
  top[0] = 0xB2, top[1] = 0x7F, top[2] = 0xFF, top[3] = 0xFF; // 10110010 01|111111 + padding
  bottom[0] = 0x00, bottom[1] = 0xBF, bottom[2] = 0xAA, bottom[3] = 0x55;
  const Bytes words = Convert(BuildConvertRequest(image, kNoKeyColour));
  ASSERT_EQ(words.size(), 40u);
  const int expected[20] = {1, 0, 1, 1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0};
  for (int i = 0; i < 20; ++i) {
    const uint16_t w = uint16_t(words[2 * i] | words[2 * i + 1] << 8);
    EXPECT_EQ(w, expected[i] ? 0xFFFF : 0x8000) << "pixel " << i;
  }
}

TEST(Raw16, TwoAndFourBitPixelsComeFromTheHighBitsFirst) {
  ImageBuffer four;
  four.SetSize(3, 4, 3, 1);
  SetEntry(four, 1, 255, 0, 0);
  SetEntry(four, 2, 0, 255, 0);
  four.RowFromTop(0)[0] = 0x12;
  four.RowFromTop(0)[1] = 0x0F; // x = 2 is index 0; the low nibble is past the row's end
  EXPECT_EQ(Convert(BuildConvertRequest(four, kNoKeyColour)),
            (Bytes{0x1F, 0x80, 0xE0, 0x83, 0x00, 0x80}));

  ImageBuffer two;
  two.SetSize(4, 2, 4, 1);
  SetEntry(two, 1, 255, 0, 0);
  SetEntry(two, 2, 0, 255, 0);
  SetEntry(two, 3, 0, 0, 255);
  two.RowFromTop(0)[0] = 0x1B; // 00 01 10 11
  EXPECT_EQ(Convert(BuildConvertRequest(two, KeyIndex(3))),
            (Bytes{0x00, 0x80, 0x1F, 0x80, 0xE0, 0x83, 0x00, 0x00}));
}

// Indices at or beyond colorCount are never looked up: the map here is exactly colorCount
// entries long (a sanitizer would catch a read past it), and such a pixel is opaque black.
TEST(Raw16, IndexBeyondTheColourMapIsOpaqueBlack) {
  const Bytes map = {30, 20, 10, 0, 0, 255}; // (10, 20, 30), red
  const uint8_t pixels[4] = {0, 200, 1, 2};
  ConvertRequest r = {4, 1, 8, 2, 4, -1, -1, -1, pixels, map.data()};
  EXPECT_EQ(Convert(r), (Bytes{0x41, 0x8C, 0x00, 0x80, 0x1F, 0x80, 0x00, 0x80}));
  r.keyRed = r.keyGreen = r.keyBlue = 200; // the key is an index: it still matches
  EXPECT_EQ(Convert(r), (Bytes{0x41, 0x8C, 0x00, 0x00, 0x1F, 0x80, 0x00, 0x80}));
}

TEST(Raw16, EmptyImagesGiveEmptyFiles) {
  const uint8_t pixel[4] = {};
  for (uint32_t w = 0; w <= 1; ++w) {
    ConvertRequest r = {w, 1 - w, 24, 4, 4, -1, -1, -1, pixel, nullptr};
    r.colorCount = 0;
    std::string text;
    WriteFile(kOut, 10);
    EXPECT_TRUE(Convert(r, &text).empty());
    EXPECT_EQ(text, " was a lame thinggy ");
    EXPECT_TRUE(FileExists(kOut));
  }
}

TEST(Raw16, ExistingFileIsTruncated) {
  WriteFile(kOut, 100);
  ImageBuffer image;
  image.SetSize(0, 24, 1, 1);
  EXPECT_EQ(Convert(BuildConvertRequest(image, kNoKeyColour)), (Bytes{0x00, 0x80}));
}

TEST(Raw16, UnopenableOutputCreatesNothing) {
  ImageBuffer image;
  image.SetSize(0, 24, 1, 1);
  const ConvertRequest r = BuildConvertRequest(image, kNoKeyColour);
  const char *path = "no-such-folder/out.bin";
  EXPECT_STREQ(ConvertToRaw16(&r, path), " could not create output file ");
  EXPECT_FALSE(FileExists(path));
}

TEST(Raw16, UnsupportedDepthLeavesAnEmptyFile) {
  WriteFile(kOut, 10);
  const uint8_t pixels[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  for (uint32_t bits : {0u, 3u, 16u, 32u}) {
    const ConvertRequest r = {2, 1, bits, 0, 8, -1, -1, -1, pixels, nullptr};
    std::string text;
    EXPECT_TRUE(Convert(r, &text).empty()) << bits;
    EXPECT_EQ(text, " image type not supported by this plugin ");
    EXPECT_TRUE(FileExists(kOut));
  }
}

#ifndef _WIN32
// A device that takes no byte: the small image fails only when the stream is flushed at close,
// the large one already while it is written. Neither may claim success.
TEST(Raw16, FailedWritesAreReported) {
  for (uint32_t side : {1u, 1000u}) {
    ImageBuffer image;
    image.SetSize(0, 24, side, side);
    const ConvertRequest r = BuildConvertRequest(image, kNoKeyColour);
    EXPECT_STREQ(ConvertToRaw16(&r, "/dev/full"), " write error ") << side;
  }
}
#endif

// Reference words, one pixel at a time, straight from the description of the format.
Bytes ReferenceWords(const ConvertRequest &r) {
  Bytes out;
  for (uint32_t y = r.height; y-- > 0;) {
    const uint8_t *row = r.pixels + size_t(y) * r.rowStride;
    for (uint32_t x = 0; x < r.width; ++x) {
      int red, green, blue;
      bool key;
      if (r.bitsPerPixel == 24) {
        blue = row[3 * x], green = row[3 * x + 1], red = row[3 * x + 2];
        key = red == r.keyRed && green == r.keyGreen && blue == r.keyBlue;
      } else {
        const uint32_t b = r.bitsPerPixel, p = x * b;
        const int index = (row[p / 8] >> (8 - b - p % 8)) & ((1 << b) - 1);
        blue = r.colorMap[3 * index], green = r.colorMap[3 * index + 1];
        red = r.colorMap[3 * index + 2];
        key = index == r.keyRed;
      }
      const int w = key ? 0 : 0x8000 | red >> 3 | (green >> 3) << 5 | (blue >> 3) << 10;
      out.push_back(uint8_t(w));
      out.push_back(uint8_t(w >> 8));
    }
  }
  return out;
}

// Random bytes, half of them from a few values, so that 24-bit pixels often repeat the key.
void FillRandom(ImageBuffer &image, std::mt19937 &rng) {
  const uint8_t few[4] = {0, 7, 8, 255};
  for (size_t i = 0; i < size_t(image.rowStride) * image.height; ++i)
    image.pixels[i] = (rng() & 1) ? uint8_t(rng()) : few[rng() % 4];
  for (uint32_t i = 0; i < 3 * image.colorCount; ++i)
    image.colorMap[i] = uint8_t(rng());
}

// Every way the converter makes words, forced in turn, against the reference: every depth,
// widths around each maker's step (8, 16 and 32 pixels) and its stopping rule, rows with no
// padding (a read past the pixels would leave the block), and rows long enough to cross the
// internal block in the middle of a row (and of a byte at 1, 2 and 4 bits).
class PathTest : public ::testing::TestWithParam<Raw16Path> {
protected:
  void TearDown() override { Raw16UsePath(kRaw16Best); }
};

// Calls check(request, what) for every random picture of the path test.
template <typename Check> void ForEachRandomPicture(Check check) {
  std::mt19937 rng(7);
  for (uint32_t bits : {1u, 2u, 4u, 8u, 24u}) {
    for (uint32_t width : {1u, 7u, 17u, 18u, 20u, 21u, 22u, 23u, 33u, 64u, 333u, 70001u}) {
      const uint32_t height = width > 1000 ? 9 : 57; // 630009 words: past one 1 MiB block
      ImageBuffer image;
      image.SetSize(bits == 24 ? 0 : 1u << bits, bits, width, height);
      FillRandom(image, rng);
      KeyColourFields key = {image.pixels[2], image.pixels[1], image.pixels[0], 1};
      check(BuildConvertRequest(image, key),
            std::to_string(bits) + " bits, width " + std::to_string(width));
    }
  }
}

TEST_P(PathTest, MatchesPixelByPixelReferenceOnRandomImages) {
  if (!Raw16UsePath(GetParam()))
    GTEST_SKIP() << "this processor lacks the instructions";
  ForEachRandomPicture([](const ConvertRequest &r, const std::string &what) {
    ASSERT_EQ(Convert(r), ReferenceWords(r)) << what;
  });
}

// The file's words (top row first) as the machine shows them, in the preview's row order
// (bottom-up): channels widened by bit replication, the key word transparent.
std::vector<uint32_t> ShownWords(const Bytes &file, uint32_t width, uint32_t height) {
  std::vector<uint32_t> shown(size_t(width) * height);
  for (size_t k = 0; k < shown.size(); ++k) {
    const uint32_t w = file[2 * k] | file[2 * k + 1] << 8;
    const uint32_t r = w & 31, g = w >> 5 & 31, b = w >> 10 & 31;
    const size_t at = (height - 1 - k / width) * size_t(width) + k % width;
    shown[at] =
        w == 0 ? 0
               : 0xFF000000u | (r << 3 | r >> 2) << 16 | (g << 3 | g >> 2) << 8 | (b << 3 | b >> 2);
  }
  return shown;
}

TEST_P(PathTest, PreviewShowsTheWordsTheFileHolds) {
  if (!Raw16UsePath(GetParam()))
    GTEST_SKIP() << "this processor lacks the instructions";
  ForEachRandomPicture([](const ConvertRequest &r, const std::string &what) {
    std::vector<uint32_t> argb(size_t(r.width) * r.height, 0x12345678);
    ASSERT_STREQ(PreviewRaw16(&r, argb.data()), kRaw16Done) << what;
    ASSERT_EQ(argb, ShownWords(Convert(r), r.width, r.height)) << what;
  });
}

std::string PathName(const ::testing::TestParamInfo<Raw16Path> &info) {
  const char *names[] = {"Best", "Avx512", "Avx2", "Sse2", "Scalar"};
  return names[info.param];
}

INSTANTIATE_TEST_SUITE_P(Raw16, PathTest,
                         ::testing::Values(kRaw16Best, kRaw16Avx512, kRaw16Avx2, kRaw16Sse2,
                                           kRaw16Scalar),
                         PathName);

TEST(Raw16, PreviewOfAnUnsupportedDepthGivesTheConversionsText) {
  ImageBuffer image;
  image.SetSize(0, 24, 2, 2);
  ConvertRequest r = BuildConvertRequest(image, kNoKeyColour);
  r.bitsPerPixel = 16;
  uint32_t argb[4];
  EXPECT_STREQ(PreviewRaw16(&r, argb), kRaw16Unsupported);
  std::string text;
  Convert(r, &text);
  EXPECT_EQ(text, kRaw16Unsupported);
}

// The scalar way exists on every processor, and a conversion after forcing it still works.
TEST(Raw16, ScalarPathIsAlwaysAvailable) {
  EXPECT_TRUE(Raw16UsePath(kRaw16Scalar));
  EXPECT_TRUE(Raw16UsePath(kRaw16Best));
}

} // namespace
