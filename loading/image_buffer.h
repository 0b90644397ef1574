// ImageBuffer: one decoded picture, rows bottom-up, with a colour map for depths up to 8 bits.
// Readers fill it; the strip, the panel, the conversion and every plug-in only read it.
#pragma once
#include <cstddef>
#include <cstdint>

#include "graphics_errors.h"

class ImageBuffer {
public:
  // Largest pixel block SetSize hands out; larger pictures are refused with EImageTooLarge.
  static const size_t kMaxPixelBytes = size_t(1) << 30;

  ImageBuffer() = default;
  virtual ~ImageBuffer();
  ImageBuffer(const ImageBuffer &) = delete;
  ImageBuffer &operator=(const ImageBuffer &) = delete;

  void Reset();
  // Zero pixels and a zero (black) colour map of colorCount entries.
  // Throws EInvalidBitCount for a depth other than 1, 2, 4, 8, 24 and EImageTooLarge when the
  // blocks cannot be represented or allocated; either way the image is left empty.
  void SetSize(uint32_t colorCount, uint32_t bitsPerPixel, uint32_t width, uint32_t height);
  uint8_t *ColorMapEntry(uint32_t index);
  void SetTransparentIndex(int32_t index);
  // Gives the picture an alpha plane: one byte a pixel (0 transparent .. 255 opaque), width bytes
  // a row with no padding, rows bottom-up like the pixels, every byte 255 to start with. Readers
  // call it only for pictures that carry transparency; the pixels are never changed by it.
  // Throws EImageTooLarge when the plane cannot be allocated (the picture stays as it was).
  uint8_t *AllocateAlpha();
  // Drops the alpha plane again: for a reader that finds, once the pixels are in, that the
  // transparency a file announced carries no information.
  void ReleaseAlpha();
  // Start of the alpha row `row` counted from the top; only while alpha is not null.
  uint8_t *AlphaRowFromTop(uint32_t row) const { return alpha + size_t(height - 1 - row) * width; }
  // Row counts from the top. A pixel whose index is not below colorCount (malformed input) yields
  // black: the colour map is never read past its end.
  void ColorAt(uint32_t row, uint32_t column, uint8_t *red, uint8_t *green, uint8_t *blue) const;
  void IndexAt(uint32_t row, uint32_t column, int32_t *index) const;

  // Start of row `row` counted from the top of the picture.
  uint8_t *RowFromTop(uint32_t row) const { return pixels + size_t(height - 1 - row) * rowStride; }

  uint32_t rowStride = 0;
  uint32_t bitsPerPixel = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint8_t *pixels = nullptr;
  uint32_t colorCount = 0;
  uint8_t *colorMap = nullptr;
  int32_t transparentIndex = -1;
  // Null unless the picture carries transparency (see AllocateAlpha); lives beside the pixels.
  uint8_t *alpha = nullptr;

private:
  size_t pixelBytes_ = 0; // size the pixel block was allocated with
  size_t alphaBytes_ = 0; // size the alpha plane was allocated with
  uint32_t PixelValue(uint32_t row, uint32_t column) const;
};
