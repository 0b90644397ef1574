// The portable half of the convert command: the request built from an image and the key fields,
// and the output name proposed from the input path.
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "conversion.h"

namespace {

// capacity is the buffer size passed to ProposeOutputName, counting the terminating NUL.
struct NameCase {
  const char *input, *expected; // expected null: refused, path unchanged
  size_t capacity;
};

void PrintTo(const NameCase &c, std::ostream *os) {
  *os << c.input;
}

class ProposeNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(ProposeNameTest, ReplacesTheFileNamesExtension) {
  const NameCase c = GetParam();
  char path[1040];
  // The '#' bytes show whether anything was written past the resulting text.
  memset(path, '#', sizeof path);
  strcpy(path, c.input);
  const bool ok = ProposeOutputName(path, c.capacity, "bin");
  EXPECT_EQ(ok, c.expected != nullptr);
  EXPECT_STREQ(path, c.expected ? c.expected : c.input);
  const size_t used = strlen(path) + 1;
  // The proposed name together with its NUL must fit the capacity that was given.
  EXPECT_LE(used, c.capacity);
  // Bytes inside the input's own span may keep what strcpy left there; every byte beyond that span
  // must still be '#'.
  for (size_t i = used; i < sizeof path; ++i)
    ASSERT_EQ(path[i], i < strlen(c.input) + 1 ? path[i] : '#') << "written past the text at " << i;
}

// "C:\\" is 3 characters, so 3 + 1013 + 4 = 1020, 3 + 1016 = 1019 and 3 + 1015 = 1018.
const std::string kLong1020 = "C:\\" + std::string(1013, 'a') + ".gif";
const std::string kNoDot1019 = "C:\\" + std::string(1016, 'a');
const std::string kNoDot1018 = "C:\\" + std::string(1015, 'a');

// A dot in a folder name is not an extension, only the last extension is swapped, and ".profile"
// becomes ".bin"; "photo.bin" plus NUL needs 10 bytes, so capacity 9 refuses both "photo.g" and
// "photo".
INSTANTIATE_TEST_SUITE_P(
    Conversion, ProposeNameTest,
    ::testing::Values(NameCase{"D:\\pics\\photo.gif", "D:\\pics\\photo.bin", 1024},
                      NameCase{"D:\\pics\\photo", "D:\\pics\\photo.bin", 1024},
                      NameCase{"D:\\pics\\photo.", "D:\\pics\\photo.bin", 1024},
                      NameCase{"D:\\my.pics\\photo", "D:\\my.pics\\photo.bin", 1024},
                      NameCase{"D:\\my.pics\\photo.x.gif", "D:\\my.pics\\photo.x.bin", 1024},
                      NameCase{"/home/u/my.pics/photo", "/home/u/my.pics/photo.bin", 1024},
                      NameCase{"C:photo", "C:photo.bin", 1024}, NameCase{".profile", ".bin", 1024},
                      NameCase{"", ".bin", 1024}, NameCase{"photo.gif", "photo.bin", 10},
                      NameCase{"photo.g", nullptr, 9}, NameCase{"photo", "photo.bin", 10},
                      NameCase{"photo", nullptr, 9}));

TEST(Conversion, LongNamesFitOrAreRefusedAtTheDialogsLimit) {
  char path[1040];
  strcpy(path, kLong1020.c_str()); // same length after the swap: 1020 + NUL fits 1024
  EXPECT_TRUE(ProposeOutputName(path, 1024, "bin"));
  EXPECT_EQ(strlen(path), 1020u);
  strcpy(path, kNoDot1018.c_str()); // 1018 + ".bin" = 1022 characters
  EXPECT_TRUE(ProposeOutputName(path, 1024, "bin"));
  strcpy(path, kNoDot1019.c_str()); // 1019 + ".bin" = 1023: still fits with its NUL
  EXPECT_TRUE(ProposeOutputName(path, 1024, "bin"));
  strcpy(path, (kNoDot1019 + "a").c_str()); // 1024 characters would need 1025 bytes
  EXPECT_FALSE(ProposeOutputName(path, 1024, "bin"));
  EXPECT_TRUE(std::string(path) == kNoDot1019 + "a") << "left unchanged";
}

// Five 24-bit pixels take 15 bytes, padded to a row stride of 16; the three colour fields pass
// through separately and the fourth value, 7, goes to none of them.
TEST(Conversion, TwentyFourBitRequestTakesEachKeyFieldOnItsOwn) {
  ImageBuffer image;
  image.SetSize(0, 24, 5, 3);
  const ConvertRequest r = BuildConvertRequest(image, {255, -1, 0, 7});
  EXPECT_EQ(r.width, 5u);
  EXPECT_EQ(r.height, 3u);
  EXPECT_EQ(r.bitsPerPixel, 24u);
  EXPECT_EQ(r.colorCount, 0u);
  EXPECT_EQ(r.rowStride, 16u);
  EXPECT_EQ(r.keyRed, 255);
  EXPECT_EQ(r.keyGreen, -1);
  EXPECT_EQ(r.keyBlue, 0);
  EXPECT_EQ(r.pixels, image.pixels);
  EXPECT_EQ(r.colorMap, nullptr);
}

// With a 16-colour map, only the fourth key value is used and goes into all three fields, even
// 999, which is beyond the map; the colour values 1, 2, 3 are dropped.
TEST(Conversion, PaletteRequestPutsTheIndexInAllThreeKeyFields) {
  ImageBuffer image;
  image.SetSize(16, 8, 3, 2);
  ConvertRequest r = BuildConvertRequest(image, {1, 2, 3, 999});
  EXPECT_EQ(r.bitsPerPixel, 8u);
  EXPECT_EQ(r.colorCount, 16u);
  EXPECT_EQ(r.colorMap, image.ColorMapEntry(0));
  EXPECT_EQ(r.keyRed, 999);
  EXPECT_EQ(r.keyGreen, 999);
  EXPECT_EQ(r.keyBlue, 999);
  r = BuildConvertRequest(image, {1, 2, 3, -1});
  EXPECT_EQ(r.keyRed, -1);
  EXPECT_EQ(r.keyGreen, -1);
  EXPECT_EQ(r.keyBlue, -1);
}

// 33 one-bit pixels need 5 bytes, padded to 8.
TEST(Conversion, OneBitRowsKeepTheirPadding) {
  ImageBuffer image;
  image.SetSize(2, 1, 33, 1);
  const ConvertRequest r = BuildConvertRequest(image, kNoKeyColour);
  EXPECT_EQ(r.rowStride, 8u);
  EXPECT_EQ(r.colorCount, 2u);
}

} // namespace
