// Real bitmap files through the loader: the samples and the display header they produce,
// reference files from an independent writer checked against that writer's own decode, and the
// committed fixtures of the in-tree generator (short colour tables, top-down rows, 16 and 32 bits,
// alpha) checked against the generator's own account of them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bmp_check.h"
#include "image_loader.h"

namespace {

// Reads the whole file one byte at a time. A file that cannot be opened gives an empty vector, so
// the size assertions and ParsePpm that follow fail instead of reading a missing file.
std::vector<uint8_t> ReadFile(const std::string &path) {
  std::vector<uint8_t> bytes;
  FILE *f = std::fopen(path.c_str(), "rb");
  if (!f)
    return bytes;
  int c;
  while ((c = std::fgetc(f)) != EOF)
    bytes.push_back(uint8_t(c));
  std::fclose(f);
  return bytes;
}

// Both directories are built from the VX_TEST_DATA_DIR macro, so the tests find their data
// wherever the build places it.
const std::string kSamples = std::string(VX_TEST_DATA_DIR) + "/samples/";
const std::string kReference = std::string(VX_TEST_DATA_DIR) + "/bmp/";

// A header whose colour table is filled with a marker, to see which entries a decode writes.
DisplayHeader MarkedHeader() {
  DisplayHeader h;
  // Every byte of the header is set to 0xAB, the header fields as well as the colour table. Any
  // byte still holding 0xAB after a decode was not written by the decoder.
  std::memset(&h, 0xAB, sizeof h);
  return h;
}

TEST(BmpLoader, TwentyFourBitSampleWritesHeaderAndNoColourEntries) {
  std::string path = kSamples + "sample24.bmp";
  std::vector<uint8_t> file = ReadFile(path);
  // 54 is the 14-byte file header plus the 40-byte info header. A row is 64 * 3 = 192 bytes,
  // already a multiple of four, so there is no row padding and the pixels take 192 * 48 bytes.
  ASSERT_EQ(file.size(), 54u + 64 * 3 * 48);
  ASSERT_EQ(DetectImageKind(path.c_str()), ImageKind::Bmp);
  ImageBuffer image;
  DisplayHeader header = MarkedHeader();
  ASSERT_TRUE(DecodeImageFile(path.c_str(), int(ImageKind::Bmp), &image, &header));
  const DisplayHeaderInfo &h = header.bmiHeader;
  EXPECT_EQ(h.biSize, 40u);
  EXPECT_EQ(h.biWidth, 64);
  EXPECT_EQ(h.biHeight, 48);
  EXPECT_EQ(h.biPlanes, 1);
  EXPECT_EQ(h.biBitCount, 24);
  EXPECT_EQ(h.biCompression, 0u);
  // OR-ing the three fields together passes only when each of them is zero.
  EXPECT_EQ(h.biSizeImage | h.biClrUsed | h.biClrImportant, 0u);
  EXPECT_EQ(h.biXPelsPerMeter | h.biYPelsPerMeter, 0);
  const uint8_t *colours = reinterpret_cast<const uint8_t *>(header.bmiColors);
  // A 24-bit file has no colour table, so not one byte of bmiColors may lose its marker.
  for (size_t i = 0; i < sizeof header.bmiColors; ++i)
    ASSERT_EQ(colours[i], 0xAB) << "colour table byte " << i << " was written";
  // File rows and buffer rows share stride and order.
  ASSERT_EQ(image.rowStride, 192u);
  // The pixels start right after the 54 header bytes, and the buffer matches them byte for byte in
  // the file's bottom-up order.
  EXPECT_EQ(0, std::memcmp(image.pixels, file.data() + 54, 192 * 48));
}

TEST(BmpLoader, EightBitSampleCopiesEveryColourEntry) {
  std::string path = kSamples + "sample8.bmp";
  std::vector<uint8_t> file = ReadFile(path);
  // 1024 is 256 table entries of four bytes each. A 64-byte row needs no padding, so the pixels
  // take 64 * 48 bytes.
  ASSERT_EQ(file.size(), 54u + 1024 + 64 * 48);
  ImageBuffer image;
  DisplayHeader header = MarkedHeader();
  ASSERT_TRUE(DecodeImageFile(path.c_str(), int(ImageKind::Bmp), &image, &header));
  EXPECT_EQ(header.bmiHeader.biBitCount, 8);
  ASSERT_EQ(image.colorCount, 256u);
  for (int i = 0; i < 256; ++i) {
    // Each file entry is stored blue, green, red, reserved. The header's reserved byte must be
    // zero whatever the file holds there.
    const uint8_t *entry = file.data() + 54 + 4 * i;
    const DisplayColor &c = header.bmiColors[i];
    ASSERT_EQ(c.rgbBlue, entry[0]) << i;
    ASSERT_EQ(c.rgbGreen, entry[1]) << i;
    ASSERT_EQ(c.rgbRed, entry[2]) << i;
    ASSERT_EQ(c.rgbReserved, 0) << i;
  }
  // 1078 = 54 header bytes + 1024 table bytes, the first pixel byte.
  EXPECT_EQ(0, std::memcmp(image.pixels, file.data() + 1078, 64 * 48));
}

TEST(BmpLoader, FailedDecodeLeavesHeaderUntouched) {
  std::vector<uint8_t> file = ReadFile(kSamples + "sample8.bmp");
  ASSERT_FALSE(file.empty());
  file.resize(file.size() - 100); // rows of an 8-bit file missing: refused
  // The cut copy is written to a relative path, so it lands in the test's working directory.
  FILE *f = std::fopen("cut8.bmp", "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(file.data(), 1, file.size(), f);
  std::fclose(f);
  ImageBuffer image;
  DisplayHeader header = MarkedHeader(), before = header;
  EXPECT_FALSE(DecodeImageFile("cut8.bmp", int(ImageKind::Bmp), &image, &header));
  // The header is compared with its marked copy byte for byte: a decode that fails must not write
  // any part of it.
  EXPECT_EQ(0, std::memcmp(&header, &before, sizeof header));
  ImageBuffer again;
  // The throwing entry point reports the same truncation as EBmpFileReadError.
  EXPECT_THROW(DecodeImageFileOrThrow("cut8.bmp", int(ImageKind::Bmp), again), EBmpFileReadError);
}

// Expected pixels: binary PPM, top row first.
bool ParsePpm(const std::vector<uint8_t> &ppm, uint32_t &w, uint32_t &h, size_t &data) {
  unsigned maxval = 0;
  int used = 0;
  // sscanf only sees the first 32 bytes, which is room enough for the magic number, width, height
  // and maxval.
  std::string head(ppm.begin(), ppm.begin() + std::min<size_t>(ppm.size(), 32));
  if (std::sscanf(head.c_str(), "P6 %u %u %u%n", &w, &h, &maxval, &used) != 3 || maxval != 255)
    return false;
  // %n gives the count of characters consumed through maxval, and one whitespace byte follows it.
  // For "P6 4 2 255\n", used is 10 and data starts at 11.
  data = size_t(used) + 1;
  // The file must hold exactly w * h * 3 bytes after its header: for the 4x2 example above, 11 +
  // 24 = 35 bytes.
  return ppm.size() == data + size_t(w) * h * 3;
}

TEST(BmpLoader, ReferenceFilesMatchTheirWritersDecode) {
  const struct {
    const char *name;
    uint32_t depth;
  } cases[] = {{"mono", 1},  {"pal4", 4},    {"rle8", 8},  {"rle8_14colours", 8},
               {"os2_8", 8}, {"os2_24", 24}, {"v5_24", 24}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = kReference + c.name + ".bmp";
    std::vector<uint8_t> ppm = ReadFile(kReference + c.name + ".ppm");
    uint32_t w = 0, h = 0;
    size_t at = 0;
    ASSERT_TRUE(ParsePpm(ppm, w, h, at));
    ImageBuffer image;
    // No display header is passed, so only the image buffer is checked.
    ASSERT_TRUE(DecodeImageFile(path.c_str(), int(ImageKind::Bmp), &image, nullptr));
    ASSERT_EQ(image.bitsPerPixel, c.depth);
    ASSERT_EQ(image.width, w);
    ASSERT_EQ(image.height, h);
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x, at += 3) {
        uint8_t rgb[3];
        image.ColorAt(y, x, &rgb[0], &rgb[1], &rgb[2]);
        ASSERT_EQ(0, std::memcmp(rgb, &ppm[at], 3)) << "row " << y << " col " << x;
      }
  }
}

TEST(BmpLoader, RunsPastTheRightEdgeAreRefusedAlsoFromOtherWriters) {
  // This writer fills each RLE8 row up to its 4-byte padding: width 37 gets runs up to column 40.
  ImageBuffer image;
  // The file is expected to be refused as corrupt, not clipped at the edge.
  EXPECT_THROW(DecodeImageFileOrThrow((kReference + "refused_rle8_past_edge.bmp").c_str(),
                                      int(ImageKind::Bmp), image),
               EBmpCorruptFile);
}

const std::string kGenerated = kReference + "generated/";

TEST(BmpFixtures, CommittedFilesAreTheGeneratorsOutput) {
  for (const bmptest::Fixture &f : bmptest::MakeFixtures()) {
    SCOPED_TRACE(f.name);
    // The committed file must equal the generator's bytes exactly. If it does not, the message
    // names the command that rewrites the fixtures.
    EXPECT_EQ(ReadFile(kGenerated + f.name + ".bmp"), f.file)
        << "run make_bmp_fixtures tests/data/bmp/generated";
  }
}

TEST(BmpFixtures, DecodeThroughTheLoaderAsGenerated) {
  for (const bmptest::Fixture &f : bmptest::MakeFixtures()) {
    SCOPED_TRACE(f.name);
    std::string path = kGenerated + f.name + ".bmp";
    ASSERT_EQ(DetectImageKind(path.c_str()), ImageKind::Bmp);
    ImageBuffer image;
    DisplayHeader header = MarkedHeader();
    ASSERT_TRUE(DecodeImageFile(path.c_str(), int(ImageKind::Bmp), &image, &header));
    bmptest::ExpectDecoded(image, f.expected);
    EXPECT_EQ(header.bmiHeader.biBitCount, f.expected.bitsPerPixel);
    // The expected height is compared as a positive number: the display header describes bottom-up
    // rows.
    EXPECT_EQ(header.bmiHeader.biHeight, int32_t(f.expected.height)); // rows bottom-up
  }
}

TEST(BmpFixtures, ShortTableFillsOnlyItsEntriesOfTheDisplayHeader) {
  // The picture a common library writes for 12 colours: 8 bits, a table of 12 entries.
  std::string path = kGenerated + "pal8_12colours.bmp";
  ImageBuffer image;
  DisplayHeader header = MarkedHeader();
  ASSERT_TRUE(DecodeImageFile(path.c_str(), int(ImageKind::Bmp), &image, &header));
  // colorCount follows the table's 12 entries, not the 256 that 8 bits allow.
  ASSERT_EQ(image.colorCount, 12u);
  for (uint32_t i = 0; i < 12; ++i) {
    uint8_t bgr[3];
    bmptest::PaletteEntry(i, bgr);
    const DisplayColor &c = header.bmiColors[i];
    EXPECT_EQ(c.rgbBlue, bgr[0]) << i;
    EXPECT_EQ(c.rgbGreen, bgr[1]) << i;
    EXPECT_EQ(c.rgbRed, bgr[2]) << i;
    EXPECT_EQ(c.rgbReserved, 0) << i;
  }
  // From entry 12 to the end of the 256 entries, every byte must keep its marker. The error
  // message counts bytes from the start of the table.
  const uint8_t *rest = reinterpret_cast<const uint8_t *>(&header.bmiColors[12]);
  for (size_t i = 0; i < sizeof(DisplayColor) * (256 - 12); ++i)
    ASSERT_EQ(rest[i], 0xAB) << "colour table byte " << 4 * 12 + i << " was written";
}

} // namespace
