// The PNG that velbrix-cli preview writes, read back by libpng: the encoder on pictures of many
// sizes, contents and alphas (large pictures span many IDAT chunks), and velbrix-cli preview over
// the sample module against the words its convert writes.
#include <gtest/gtest.h>
#include <png.h>

#include <random>
#include <string>
#include <vector>

#include "cli_runner.h"
#include "image_loader.h"
#include "png_writer.h"

namespace {

// The PNG read by libpng as 8-bit RGBA, top row first; also checks that the file is RGBA itself.
std::vector<uint8_t> ReadWithLibpng(const std::vector<uint8_t> &png, uint32_t *width,
                                    uint32_t *height) {
  png_image image = {};
  image.version = PNG_IMAGE_VERSION;
  std::vector<uint8_t> rgba;
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) {
    ADD_FAILURE() << "libpng: " << image.message;
    return rgba;
  }
  EXPECT_EQ(image.format, uint32_t(PNG_FORMAT_RGBA)) << "8-bit RGBA in the file";
  image.format = PNG_FORMAT_RGBA;
  rgba.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr))
    ADD_FAILURE() << "libpng: " << image.message;
  *width = image.width;
  *height = image.height;
  return rgba;
}

// argb (rows bottom-up) as RGBA bytes, top row first.
std::vector<uint8_t> Expected(const std::vector<uint32_t> &argb, uint32_t width, uint32_t height) {
  std::vector<uint8_t> rgba;
  for (uint32_t y = height; y-- > 0;)
    for (uint32_t x = 0; x < width; ++x) {
      const uint32_t p = argb[size_t(y) * width + x];
      rgba.insert(rgba.end(), {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p), uint8_t(p >> 24)});
    }
  return rgba;
}

struct PictureCase {
  uint32_t width, height;
  int content; // 0 random, 1 smooth gradients, 2 one colour, 3 stripes of transparency
};

void PrintTo(const PictureCase &c, std::ostream *os) {
  *os << c.width << "x" << c.height << " content " << c.content;
}

std::vector<uint32_t> MakePicture(const PictureCase &c) {
  std::mt19937 rng(c.width * 131 + c.height * 7 + c.content);
  std::vector<uint32_t> argb(size_t(c.width) * c.height);
  for (uint32_t y = 0; y < c.height; ++y)
    for (uint32_t x = 0; x < c.width; ++x) {
      uint32_t &p = argb[size_t(y) * c.width + x];
      switch (c.content) {
      case 0: p = rng(); break;
      case 1: p = 0xFF000000u | (x * 3 & 255) << 16 | (y * 5 & 255) << 8 | ((x + y) & 255); break;
      case 2: p = 0x80402010u; break;
      default: p = (x / 3 % 2 ? 0xFF000000u : 0) | (rng() & 0xFFFFFF); break;
      }
    }
  return argb;
}

class PngWriterTest : public ::testing::TestWithParam<PictureCase> {};

TEST_P(PngWriterTest, LibpngReadsBackEveryPixelAndAlpha) {
  const PictureCase c = GetParam();
  const std::vector<uint32_t> argb = MakePicture(c);
  std::vector<uint8_t> png;
  ASSERT_TRUE(EncodePng(argb.data(), c.width, c.height, &png));
  uint32_t width = 0, height = 0;
  const std::vector<uint8_t> rgba = ReadWithLibpng(png, &width, &height);
  EXPECT_EQ(width, c.width);
  EXPECT_EQ(height, c.height);
  EXPECT_TRUE(rgba == Expected(argb, c.width, c.height)) << "pixels differ";
}

INSTANTIATE_TEST_SUITE_P(Preview, PngWriterTest,
                         ::testing::Values(PictureCase{1, 1, 0}, PictureCase{1, 1, 2},
                                           PictureCase{2, 3, 0}, PictureCase{7, 5, 1},
                                           PictureCase{64, 1, 1}, PictureCase{1, 64, 1},
                                           PictureCase{257, 13, 3}, PictureCase{33, 33, 2},
                                           PictureCase{1024, 97, 0}, PictureCase{640, 480, 1},
                                           PictureCase{640, 480, 3}));

TEST(Preview, EmptyPicturesAreRefused) {
  std::vector<uint8_t> png = {1, 2, 3};
  const uint32_t pixel = 0;
  EXPECT_FALSE(EncodePng(&pixel, 0, 1, &png));
  EXPECT_TRUE(png.empty());
  EXPECT_FALSE(EncodePng(&pixel, 1, 0, &png));
}

std::vector<uint8_t> FileBytes(const std::string &path) {
  const std::string text = ReadCapturedText(path);
  return std::vector<uint8_t>(text.begin(), text.end());
}

// What the machine shows for the sample module's file: each word's channels widened by bit
// replication, the key word transparent (black, alpha 0), top row first like the file.
std::vector<uint8_t> ShownWords(const std::vector<uint8_t> &file) {
  std::vector<uint8_t> rgba;
  for (size_t k = 0; k + 1 < file.size(); k += 2) {
    const uint32_t w = file[k] | file[k + 1] << 8;
    if (w == 0) {
      rgba.insert(rgba.end(), {0, 0, 0, 0});
      continue;
    }
    for (uint32_t c : {w & 31, w >> 5 & 31, w >> 10 & 31})
      rgba.push_back(uint8_t(c << 3 | c >> 2));
    rgba.push_back(255);
  }
  return rgba;
}

// The sample pictures, keyed by a colour they hold and by a colour-map index.
TEST(Preview, CliPreviewOfTheSampleModuleIsWhatItsFileShows) {
  const std::string data = VX_TEST_DATA_DIR "/samples/";
  ImageBuffer picture24, picture8;
  DecodeImageFileOrThrow((data + "sample24.bmp").c_str(), int(ImageKind::Bmp), picture24);
  DecodeImageFileOrThrow((data + "sample8.bmp").c_str(), int(ImageKind::Bmp), picture8);
  uint8_t r, g, b;
  picture24.ColorAt(0, 0, &r, &g, &b);
  int32_t index = -1;
  picture8.IndexAt(0, 0, &index);
  // The top-left pixel's colour and index: keys that some pixels surely match.
  const std::string key = std::to_string(r) + "," + std::to_string(g) + "," + std::to_string(b);
  const std::vector<std::vector<std::string>> keys = {
      {"sample24.bmp", "--key", key}, {"sample8.bmp", "--key-index", std::to_string(index)}};
  for (const auto &k : keys) {
    SCOPED_TRACE(k[0]);
    std::remove("preview.png");
    const CliRun convert =
        RunCliProgram({"convert", data + k[0], k[1], k[2], "-o", "preview.bin"}, "convert");
    ASSERT_EQ(convert.exitCode, 0) << convert.err;
    const CliRun preview =
        RunCliProgram({"preview", data + k[0], k[1], k[2], "-o", "preview.png"}, "preview");
    ASSERT_EQ(preview.exitCode, 0) << preview.err;
    EXPECT_EQ(preview.out, data + k[0] + " -> preview.png: was a lame thinggy\n");
    uint32_t width = 0, height = 0;
    const std::vector<uint8_t> shown = ShownWords(FileBytes("preview.bin"));
    EXPECT_TRUE(ReadWithLibpng(FileBytes("preview.png"), &width, &height) == shown);
    size_t transparent = 0;
    for (size_t i = 3; i < shown.size(); i += 4)
      transparent += shown[i] == 0;
    EXPECT_GT(transparent, 0u) << "the key must show";
  }
}

} // namespace
