// Compares a decoded bitmap with what its generator says it must be: geometry, colour map,
// every pixel, the alpha plane and the zeroed row padding.
#pragma once
#include <gtest/gtest.h>

#include <cstring>

#include "bmp_fixtures.h"
#include "image_buffer.h"

namespace bmptest {

// Checks colorCount first, then each three-byte blue-green-red entry against the test palette.
inline void ExpectColourMap(const ImageBuffer &img, const ExpectedPicture &e) {
  ASSERT_EQ(img.colorCount, e.colorCount);
  for (uint32_t i = 0; i < img.colorCount; ++i) {
    // The map can be longer than the file's table; for example, a two-colour minimum over one used
    // entry leaves entry 1 black.
    uint8_t bgr[3] = {0, 0, 0}; // entries past the file's table are black
    if (i < e.entries)
      PaletteEntry(i, bgr);
    ASSERT_EQ(0, std::memcmp(img.colorMap + 3 * i, bgr, 3)) << "entry " << i;
  }
}

inline void ExpectPixels(const ImageBuffer &img, const ExpectedPicture &e) {
  for (uint32_t y = 0; y < e.height; ++y)
    for (uint32_t x = 0; x < e.width; ++x) {
      // Expected values are stored top row first, so the index is y * width + x.
      uint32_t want = e.values[size_t(y) * e.width + x];
      uint8_t r, g, b;
      img.ColorAt(y, x, &r, &g, &b);
      int32_t index;
      img.IndexAt(y, x, &index);
      // For 24-bit results the channels are packed as 0xRRGGBB; otherwise only the palette index
      // counts.
      if (e.bitsPerPixel == 24) {
        ASSERT_EQ(uint32_t(r << 16 | g << 8 | b), want) << "row " << y << " col " << x;
      } else {
        ASSERT_EQ(uint32_t(index), want) << "row " << y << " col " << x;
      }
    }
}

inline void ExpectZeroPadding(const ImageBuffer &img) {
  // Example: 19 pixels at 1 bit give 19 bits and rowBytes 3, leaving 3 used bits in the last byte,
  // so mask 0xFF >> 3 = 0x1F must be zero.
  uint32_t bits = img.width * img.bitsPerPixel, rowBytes = (bits + 7) / 8;
  for (uint32_t y = 0; y < img.height; ++y) {
    const uint8_t *row = img.pixels + size_t(y) * img.rowStride;
    for (uint32_t i = rowBytes; i < img.rowStride; ++i)
      ASSERT_EQ(row[i], 0) << "padding of buffer row " << y;
    if (bits % 8) {
      ASSERT_EQ(row[rowBytes - 1] & (0xFF >> bits % 8), 0) << "unused bits of buffer row " << y;
    }
  }
}

inline void ExpectAlpha(const ImageBuffer &img, const ExpectedPicture &e) {
  // An empty expected alpha means the decoder must not make a plane at all.
  if (e.alpha.empty()) {
    EXPECT_EQ(img.alpha, nullptr);
    return;
  }
  ASSERT_NE(img.alpha, nullptr);
  for (uint32_t y = 0; y < e.height; ++y)
    ASSERT_EQ(0, std::memcmp(img.AlphaRowFromTop(y), &e.alpha[size_t(y) * e.width], e.width))
        << "alpha row " << y;
}

inline void ExpectDecoded(const ImageBuffer &img, const ExpectedPicture &e) {
  // A failed size assert returns from here before the loops below, which index by the expected
  // size.
  ASSERT_EQ(img.width, e.width);
  ASSERT_EQ(img.height, e.height);
  ASSERT_EQ(img.bitsPerPixel, e.bitsPerPixel);
  EXPECT_EQ(img.transparentIndex, -1);
  if (e.bitsPerPixel == 24) {
    EXPECT_EQ(img.colorCount, 0u);
    EXPECT_EQ(img.colorMap, nullptr);
  } else {
    ExpectColourMap(img, e);
  }
  ExpectPixels(img, e);
  ExpectAlpha(img, e);
  ExpectZeroPadding(img);
}

} // namespace bmptest
