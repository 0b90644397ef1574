// File kind recognition by the first bytes, and DecodeImageFile's argument checks.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "image_loader.h"

namespace {

// Creates the file in the working directory and returns its name for the caller to pass on; each
// test removes what it writes.
std::string WriteFile(const char *name, const std::string &bytes) {
  FILE *f = std::fopen(name, "wb");
  EXPECT_NE(f, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  return name;
}

// The explicit length of 11 keeps the embedded zero bytes, which the plain C-string constructor
// would stop at.
const std::string kJfif("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00", 11);

// Each case goes through both the path-based and the byte-based classifier, so the two must agree.
// The cases pin the prefix lengths: three bytes for GIF, two for BMP, four for PNG and ten for
// JPEG, where the two length bytes are not compared.
TEST(Detect, TableInOrderWithByteCounts) {
  struct {
    std::string bytes;
    ImageKind kind;
  } cases[] = {
      {"GIF", ImageKind::Gif},
      {"GI", ImageKind::Unknown},
      {"GIF89a", ImageKind::Gif},
      {"BM", ImageKind::Bmp},
      {"B", ImageKind::Unknown},
      {"BMGIF", ImageKind::Bmp},
      {std::string("\x89PNG", 4), ImageKind::Png},
      {std::string("\x89PN", 3), ImageKind::Unknown},
      {std::string("\x88PNG\r\n", 6), ImageKind::Unknown},
      {kJfif, ImageKind::Jpeg},
      {kJfif.substr(0, 10), ImageKind::Jpeg},
      {kJfif.substr(0, 9), ImageKind::Unknown},                              // needs all 10 bytes
      {std::string("\xFF\xD8\xFF\xE0\xAB\xCDJFIF", 10), ImageKind::Jpeg},    // length not looked at
      {std::string("\xFF\xD8\xFF\xE1\x00\x10JFIF", 10), ImageKind::Unknown}, // Exif APP1
      {std::string("\xFF\xD8\xFF\xE0\x00\x10JFXX", 10), ImageKind::Unknown},
      {"", ImageKind::Unknown},
      {"hello world", ImageKind::Unknown},
  };
  // The counter gives each case its own file name.
  int i = 0;
  for (const auto &c : cases) {
    std::string name = "detect_case_" + std::to_string(i++) + ".bin";
    WriteFile(name.c_str(), c.bytes);
    EXPECT_EQ(DetectImageKind(name.c_str()), c.kind) << name;
    EXPECT_EQ(ClassifyImageBytes(reinterpret_cast<const uint8_t *>(c.bytes.data()), c.bytes.size()),
              c.kind)
        << name;
    std::remove(name.c_str());
  }
}

TEST(Detect, AbsentEmptyOrMissingPath) {
  EXPECT_EQ(DetectImageKind(nullptr), ImageKind::Unknown);
  EXPECT_EQ(DetectImageKind(""), ImageKind::Unknown);
  EXPECT_EQ(DetectImageKind("no such file.bmp"), ImageKind::Unknown);
  EXPECT_EQ(DetectImageKind("."), ImageKind::Unknown); // a directory cannot be read
}

// biSize is set to 77 as a marker, so that every refused call below can be shown to leave the
// header untouched.
TEST(DecodeImageFile, RefusesBadArgumentsWithoutTouchingTheHeader) {
  WriteFile("decode_args.bmp", "BM");
  ImageBuffer image;
  DisplayHeader header{};
  header.bmiHeader.biSize = 77;
  EXPECT_FALSE(DecodeImageFile(nullptr, 1, &image, &header));
  EXPECT_FALSE(DecodeImageFile("decode_args.bmp", 1, nullptr, &header));
  // Modes 4 and -1 are refused, while mode 1 gets past the argument checks in the calls that
  // follow.
  EXPECT_FALSE(DecodeImageFile("decode_args.bmp", 4, &image, &header));
  EXPECT_FALSE(DecodeImageFile("decode_args.bmp", -1, &image, &header));
  EXPECT_FALSE(DecodeImageFile("missing.bmp", 1, &image, &header));
  // A file holding only "BM" is detected as BMP but has no body for the reader to decode.
  EXPECT_FALSE(DecodeImageFile("decode_args.bmp", 1, &image, &header)); // the reader refuses it
  EXPECT_EQ(header.bmiHeader.biSize, 77u);
  std::remove("decode_args.bmp");
}

TEST(DisplayHeader, WrittenFromTheImageAndOnlyItsEntries) {
  ImageBuffer image;
  // The expectations below read this as 16 map entries, 8 bits, width 7 and height 5.
  image.SetSize(16, 8, 7, 5);
  for (uint32_t i = 0; i < 16; ++i) {
    uint8_t *e = image.ColorMapEntry(i);
    e[0] = uint8_t(i), e[1] = uint8_t(2 * i), e[2] = uint8_t(3 * i);
  }
  DisplayHeader header{};
  header.bmiColors[16].rgbRed = 0x55; // left by an earlier load
  WriteDisplayHeader(image, header);
  EXPECT_EQ(header.bmiHeader.biSize, 40u);
  EXPECT_EQ(header.bmiHeader.biWidth, 7);
  EXPECT_EQ(header.bmiHeader.biHeight, 5);
  EXPECT_EQ(header.bmiHeader.biPlanes, 1);
  EXPECT_EQ(header.bmiHeader.biBitCount, 8);
  EXPECT_EQ(header.bmiHeader.biCompression, 0u);
  // Entry bytes 0, 1 and 2 become blue, green and red, so entry 15, holding 15, 30 and 45, appears
  // as blue 15, green 30 and red 45.
  EXPECT_EQ(header.bmiColors[15].rgbBlue, 15);
  EXPECT_EQ(header.bmiColors[15].rgbGreen, 30);
  EXPECT_EQ(header.bmiColors[15].rgbRed, 45);
  EXPECT_EQ(header.bmiColors[15].rgbReserved, 0);
  // Entry 16 keeps its old value because only the image's 16 entries are written.
  EXPECT_EQ(header.bmiColors[16].rgbRed, 0x55);

  ImageBuffer rgb;
  rgb.SetSize(0, 24, 3, 3);
  DisplayHeader h2{};
  h2.bmiColors[0].rgbRed = 9;
  WriteDisplayHeader(rgb, h2);
  EXPECT_EQ(h2.bmiHeader.biBitCount, 24);
  // A 24-bit image with no map entries leaves every colour slot as it was.
  EXPECT_EQ(h2.bmiColors[0].rgbRed, 9);
}

} // namespace
