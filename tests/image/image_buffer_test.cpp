// ImageBuffer: sizing, strides, row order, pixel encodings, colour-map bounds and refusals.
#include <gtest/gtest.h>

#include <vector>

#include "image_buffer.h"
#include "pixel_memory.h"

namespace {

// One expected outcome of SetSize: the four arguments it is given, then the row stride in bytes it
// should produce.
struct SizeCase {
  uint32_t colors, bpp, width, height, stride;
};

class SetSizeTest : public ::testing::TestWithParam<SizeCase> {};

// Checks that SetSize records the geometry, clears the transparent index and hands out a pixel
// block of stride × height bytes and a colour map that are all zero.
TEST_P(SetSizeTest, StrideAndZeroedBlocks) {
  const SizeCase c = GetParam();
  ImageBuffer image;
  image.SetSize(c.colors, c.bpp, c.width, c.height);
  EXPECT_EQ(image.rowStride, c.stride);
  EXPECT_EQ(image.bitsPerPixel, c.bpp);
  EXPECT_EQ(image.width, c.width);
  EXPECT_EQ(image.height, c.height);
  EXPECT_EQ(image.colorCount, c.colors);
  EXPECT_EQ(image.transparentIndex, -1);
  // The size_t cast keeps stride × height from wrapping in 32 bits before the comparison.
  for (size_t i = 0; i < size_t(c.stride) * c.height; ++i)
    ASSERT_EQ(image.pixels[i], 0) << i;
  // A 24-bit image keeps no map even when a colour count is passed.
  if (c.bpp == 24) {
    EXPECT_EQ(image.colorMap, nullptr);
  } else {
    for (uint32_t i = 0; i < c.colors; ++i) {
      const uint8_t *e = image.ColorMapEntry(i);
      EXPECT_EQ(e[0] | e[1] | e[2], 0);
    }
  }
}

// Each expected stride is the row's bit count rounded up to whole bytes and then to a multiple of
// four: 33 one-bit pixels need 33 bits, which is 5 bytes and so 8, and 5 × 24 bits is 15 bytes and
// so 16. Zero width gives stride 0 and no bytes to check.
INSTANTIATE_TEST_SUITE_P(Strides, SetSizeTest,
                         ::testing::Values(SizeCase{2, 1, 1, 1, 4}, SizeCase{0, 24, 5, 2, 16},
                                           SizeCase{16, 4, 3, 1, 4}, SizeCase{0, 24, 1, 3, 4},
                                           SizeCase{0, 24, 4, 1, 12}, SizeCase{2, 1, 33, 2, 8},
                                           SizeCase{4, 2, 17, 1, 8}, SizeCase{256, 8, 5, 3, 8},
                                           SizeCase{256, 8, 0, 0, 0}));

// A default-constructed image holds no blocks; the accessors throw a range error instead of
// dereferencing the null pointers.
TEST(ImageBuffer, EmptyState) {
  ImageBuffer image;
  EXPECT_EQ(image.bitsPerPixel, 0u);
  EXPECT_EQ(image.pixels, nullptr);
  EXPECT_EQ(image.colorMap, nullptr);
  EXPECT_EQ(image.transparentIndex, -1);
  uint8_t r, g, b;
  EXPECT_THROW(image.ColorAt(0, 0, &r, &g, &b), ESubscriptOutOfRange);
  int32_t index;
  EXPECT_THROW(image.IndexAt(0, 0, &index), ESubscriptOutOfRange);
  EXPECT_THROW(image.ColorMapEntry(0), ESubscriptOutOfRange);
}

// Each bad depth is tried on an image that already holds a 1-bit picture with a transparent index,
// so the refusal must also discard that earlier state.
TEST(ImageBuffer, BadDepthLeavesImageEmptyEvenAfterAPicture) {
  for (uint32_t bpp : {0u, 3u, 5u, 16u, 32u}) {
    ImageBuffer image;
    image.SetSize(2, 1, 8, 8);
    image.SetTransparentIndex(1);
    try {
      image.SetSize(256, bpp, 10, 10);
      FAIL() << bpp;
    } catch (const EInvalidBitCount &e) {
      EXPECT_STREQ(e.what(), "Invalid bit count");
    }
    // After the throw every field is back to its empty value, including transparentIndex at -1.
    EXPECT_EQ(image.pixels, nullptr);
    EXPECT_EQ(image.colorMap, nullptr);
    EXPECT_EQ(image.width, 0u);
    EXPECT_EQ(image.bitsPerPixel, 0u);
    EXPECT_EQ(image.colorCount, 0u);
    EXPECT_EQ(image.transparentIndex, -1);
  }
}

// The first three sizes overflow when stride × height is computed: 0x60000000 pixels of 3 bytes
// give a row of 0x120000000 bytes, and multiplying that by 0x60000000 passes 2^64. The colour
// count 0xFFFFFFFF is out of reach for 8 bits. 65535 × 65535 at 24 bits fits in 64 bits (about
// 12.9 GB) and is still expected to be refused.
TEST(ImageBuffer, OversizedOrOverflowingSizesFailCleanly) {
  struct {
    uint32_t colors, bpp, w, h;
  } cases[] = {{0, 24, 0xFFFFFFFFu, 1},
               {0, 24, 0x60000000u, 0x60000000u},
               {256, 8, 0xFFFFFFFFu, 0xFFFFFFFFu},
               {0xFFFFFFFFu, 8, 1, 1},
               {2, 1, 0xFFFFFFFFu, 0x10000u},
               {0, 24, 65535, 65535}};
  for (auto c : cases) {
    ImageBuffer image;
    // A valid picture first, so each refusal must also clear what was there.
    image.SetSize(2, 1, 4, 4);
    // Any EGraphicsException subclass satisfies the check.
    EXPECT_THROW(image.SetSize(c.colors, c.bpp, c.w, c.h), EGraphicsException);
    EXPECT_EQ(image.pixels, nullptr);
    EXPECT_EQ(image.width, 0u);
    EXPECT_EQ(image.height, 0u);
  }
}

TEST(ImageBuffer, ColorMapEntryBounds) {
  ImageBuffer image;
  image.SetSize(16, 4, 3, 1);
  // Entries are 3 bytes each, so entry 15 starts 45 bytes into the map.
  EXPECT_EQ(image.ColorMapEntry(15), image.colorMap + 45);
  EXPECT_EQ(image.ColorMapEntry(0), image.colorMap);
  try {
    // 16 is one past the last entry of a 16-colour map.
    image.ColorMapEntry(16);
    FAIL();
  } catch (const ESubscriptOutOfRange &e) {
    EXPECT_STREQ(e.what(), "Subscript out of range");
  }
  ImageBuffer rgb;
  rgb.SetSize(5, 24, 2, 2); // a count is stored, but a 24-bit image has no map to hand out
  EXPECT_EQ(rgb.colorCount, 5u);
  EXPECT_THROW(rgb.ColorMapEntry(0), ESubscriptOutOfRange);
}

// -1 means no transparent colour; only -1 to 255 are accepted, and a refused call leaves the
// previous value (7) in place.
TEST(ImageBuffer, TransparentIndexRange) {
  ImageBuffer image;
  image.SetTransparentIndex(255);
  EXPECT_EQ(image.transparentIndex, 255);
  image.SetTransparentIndex(-1);
  EXPECT_EQ(image.transparentIndex, -1);
  image.SetTransparentIndex(7);
  EXPECT_THROW(image.SetTransparentIndex(256), ESubscriptOutOfRange);
  EXPECT_THROW(image.SetTransparentIndex(-2), ESubscriptOutOfRange);
  EXPECT_EQ(image.transparentIndex, 7);
}

TEST(ImageBuffer, RowsAreStoredBottomUp) {
  ImageBuffer image;
  image.SetSize(0, 24, 1, 2);
  // First pixel of the block is the bottom row; the second row holds the top row.
  uint8_t *bottom = image.pixels;
  uint8_t *top = image.pixels + image.rowStride;
  // Pixel bytes are stored blue, green, red, so the 10 written to byte 0 of the top row comes back
  // as blue.
  bottom[0] = 1, bottom[1] = 2, bottom[2] = 3;
  top[0] = 10, top[1] = 20, top[2] = 30;
  uint8_t r, g, b;
  // ColorAt takes the row counted from the top, then the column; row 0 is the second row in
  // memory.
  image.ColorAt(0, 0, &r, &g, &b);
  EXPECT_EQ(r, 30);
  EXPECT_EQ(g, 20);
  EXPECT_EQ(b, 10);
  image.ColorAt(1, 0, &r, &g, &b);
  EXPECT_EQ(r, 3);
  EXPECT_EQ(g, 2);
  EXPECT_EQ(b, 1);
  int32_t index = 0;
  // A 24-bit picture has no palette index, so IndexAt reports -1.
  image.IndexAt(1, 0, &index);
  EXPECT_EQ(index, -1);
  EXPECT_EQ(image.RowFromTop(0), top);
}

// One row written byte by byte; the expected index of every column per depth.
struct EncodingCase {
  // Bits per pixel of the case.
  uint32_t bpp;
  // Bytes copied into the top row.
  std::vector<uint8_t> row;
  // Expected palette index for each column, left to right.
  std::vector<int32_t> indices;
};

// Pixels are packed most significant bits first: 0xA5 is 10100101 at 1 bit; 0x1B splits into 00 01
// 10 11 at 2 bits and 0xC0 supplies a fifth pixel 3; 0x3C gives 3 then 12 at 4 bits.
TEST(ImageBuffer, PackedEncodingsAndMapLookup) {
  const EncodingCase cases[] = {
      {1, {0xA5}, {1, 0, 1, 0, 0, 1, 0, 1}},
      {2, {0x1B, 0xC0}, {0, 1, 2, 3, 3}},
      {4, {0x3C, 0x70}, {3, 12, 7}},
      {8, {9, 0, 255}, {9, 0, 255}},
  };
  for (const auto &c : cases) {
    ImageBuffer image;
    // A full map for the depth: 2, 4, 16 or 256 entries.
    uint32_t colors = 1u << c.bpp;
    image.SetSize(colors, c.bpp, uint32_t(c.indices.size()), 2);
    for (uint32_t i = 0; i < colors; ++i) {
      uint8_t *e = image.ColorMapEntry(i);
      // Entry i holds i, i+1, i+2, so the blue and red checks show which entry was read and that
      // byte 0 is blue and byte 2 is red.
      e[0] = uint8_t(i), e[1] = uint8_t(i + 1), e[2] = uint8_t(i + 2);
    }
    std::copy(c.row.begin(), c.row.end(), image.RowFromTop(0));
    for (uint32_t x = 0; x < c.indices.size(); ++x) {
      int32_t index;
      image.IndexAt(0, x, &index);
      EXPECT_EQ(index, c.indices[x]) << "bpp " << c.bpp << " x " << x;
      uint8_t r, g, b;
      image.ColorAt(0, x, &r, &g, &b);
      // The uint8_t casts match the wrap in the entries: for index 255, red is uint8_t(257), which
      // is 1.
      EXPECT_EQ(b, uint8_t(c.indices[x]));
      EXPECT_EQ(r, uint8_t(c.indices[x] + 2)) << "red is byte 2 of the entry";
      image.IndexAt(1, x, &index);
      EXPECT_EQ(index, 0) << "the other row stays zero";
    }
    uint8_t r, g, b;
    // Column width and row 2 of a two-row image are each one past their valid range.
    EXPECT_THROW(image.ColorAt(0, image.width, &r, &g, &b), ESubscriptOutOfRange);
    EXPECT_THROW(image.ColorAt(2, 0, &r, &g, &b), ESubscriptOutOfRange);
  }
}

TEST(ImageBuffer, IndexBeyondColorCountReadsBlackNotPastTheMap) {
  ImageBuffer image;
  image.SetSize(2, 8, 2, 1); // a malformed file can leave index 200 with two entries
  uint8_t *e = image.ColorMapEntry(1);
  e[0] = e[1] = e[2] = 0xFF;
  // pixels[0] is column 0 of the only row; index 200 lies far beyond the two entries. r, g and b
  // start at 1, so reading 0 shows they were written.
  image.pixels[0] = 200;
  image.pixels[1] = 1;
  uint8_t r = 1, g = 1, b = 1;
  image.ColorAt(0, 0, &r, &g, &b);
  EXPECT_EQ(r | g | b, 0);
  image.ColorAt(0, 1, &r, &g, &b);
  EXPECT_EQ(r & g & b, 0xFF);
}

// Calling SetSize again drops the old map, transparent index and pixel contents; Reset then
// returns to the empty state with stride 0.
TEST(ImageBuffer, ResizeStartsOver) {
  ImageBuffer image;
  image.SetSize(256, 8, 4, 4);
  image.pixels[0] = 5;
  image.ColorMapEntry(3)[0] = 9;
  image.SetTransparentIndex(3);
  image.SetSize(0, 24, 2, 2);
  EXPECT_EQ(image.transparentIndex, -1);
  EXPECT_EQ(image.colorMap, nullptr);
  EXPECT_EQ(image.pixels[0], 0);
  image.Reset();
  EXPECT_EQ(image.pixels, nullptr);
  EXPECT_EQ(image.rowStride, 0u);
}

TEST(ImageBuffer, AlphaPlaneComesAndGoesBesideThePixels) {
  ImageBuffer image;
  image.SetSize(0, 24, 3, 2);
  image.pixels[0] = 42;
  // The alpha plane is one byte per pixel with no row padding, kept bottom-up like the pixels, and
  // starts fully opaque at 255.
  uint8_t *alpha = image.AllocateAlpha();
  ASSERT_NE(alpha, nullptr);
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(alpha[i], 255) << i;
  EXPECT_EQ(image.AlphaRowFromTop(1), alpha); // bottom-up like the pixels
  // The top alpha row is the second 3-byte row in memory, so its column 2 is alpha[5].
  image.AlphaRowFromTop(0)[2] = 7;
  EXPECT_EQ(alpha[5], 7);
  // Releasing alpha leaves the pixel block untouched, and releasing again with no plane does
  // nothing.
  image.ReleaseAlpha();
  EXPECT_EQ(image.alpha, nullptr);
  EXPECT_EQ(image.pixels[0], 42);
  image.ReleaseAlpha();                     // nothing left to release
  EXPECT_EQ(image.AllocateAlpha()[5], 255); // a fresh plane
  image.Reset();
  EXPECT_EQ(image.alpha, nullptr);
}

// Large blocks may come from a different allocator than small ones: both must be zeroed, fully
// writable and released by size.
TEST(PixelMemory, SmallAndLargeBlocksAreZeroedAndWritable) {
  // Sizes from one byte to 48 MiB + 12, the last one not a multiple of a page.
  for (size_t bytes : {size_t(1), size_t(4096), size_t(4) << 20, (size_t(48) << 20) + 12}) {
    uint8_t *block = AllocZeroedBlock(bytes);
    ASSERT_NE(block, nullptr) << bytes;
    // The odd step samples many different offsets within pages without touching every byte.
    for (size_t i = 0; i < bytes; i += 4093)
      ASSERT_EQ(block[i], 0) << bytes << " at " << i;
    // The last byte is checked on its own because the step can skip it.
    EXPECT_EQ(block[bytes - 1], 0);
    block[0] = 1;
    block[bytes - 1] = 2;
    // The block is freed with the size it was allocated with.
    FreeZeroedBlock(block, bytes);
  }
}

// 4096 × 4096 × 3 bytes is 48 MiB; the stride of 12288 needs no padding because 4096 × 3 is
// already a multiple of four.
TEST(ImageBuffer, LargePictureRowsAddressTheWholeBlock) {
  ImageBuffer image;
  image.SetSize(0, 24, 4096, 4096);
  ASSERT_EQ(image.rowStride, 12288u);
  // Row 0 from the top is the last row in memory, so its byte 12287 is the final byte of the
  // block.
  image.RowFromTop(0)[12287] = 7; // last byte of the block
  image.RowFromTop(4095)[0] = 9;  // first byte of the block
  uint8_t r, g, b;
  // The top row's last pixel occupies bytes 12285 to 12287, and red is its third byte, so it reads
  // 7.
  image.ColorAt(0, 4095, &r, &g, &b);
  EXPECT_EQ(r, 7);
  image.ColorAt(4095, 0, &r, &g, &b);
  EXPECT_EQ(b, 9);
  image.SetSize(2, 1, 8, 8); // the big block goes back by its own size
  // The new, smaller block comes back zeroed.
  EXPECT_EQ(image.pixels[0], 0);
}

} // namespace
