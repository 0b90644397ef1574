// ImageBuffer sizing, colour-map access and the pixel look-ups used by the pick.
#include "image_buffer.h"

#include <cstdlib>
#include <cstring>

#include "pixel_memory.h"

ImageBuffer::~ImageBuffer() {
  Reset();
}

// Frees both blocks with their recorded sizes and returns every field to its empty state, with
// transparentIndex back to -1.
void ImageBuffer::Reset() {
  FreeZeroedBlock(pixels, pixelBytes_);
  FreeZeroedBlock(alpha, alphaBytes_);
  std::free(colorMap);
  pixelBytes_ = alphaBytes_ = 0;
  pixels = alpha = nullptr;
  colorMap = nullptr;
  rowStride = bitsPerPixel = width = height = colorCount = 0;
  transparentIndex = -1;
}

void ImageBuffer::SetSize(uint32_t newColorCount, uint32_t depth, uint32_t newWidth,
                          uint32_t newHeight) {
  // Reset runs first, so a failed call leaves an empty buffer rather than the old image.
  Reset();
  if (depth != 1 && depth != 2 && depth != 4 && depth != 8 && depth != 24)
    throw EInvalidBitCount();
  // Rows are padded to a multiple of 4 bytes. Example: width 5 at 4 bits is 20 bits, which is 3
  // bytes and a stride of 4; width 3 at 24 bits is 9 bytes and a stride of 12.
  uint64_t rowBytes = (uint64_t(newWidth) * depth + 7) / 8;
  uint64_t stride = (rowBytes + 3) & ~uint64_t(3);
  // The stride test runs first, so stride * newHeight cannot overflow 64 bits.
  if (stride > UINT32_MAX || stride * newHeight > kMaxPixelBytes)
    throw EImageTooLarge();
  // Each colour-map entry is three bytes (blue, green, red), and 24-bit images have no map.
  uint64_t mapBytes = depth == 24 ? 0 : uint64_t(newColorCount) * 3;
  if (mapBytes > kMaxPixelBytes)
    throw EImageTooLarge();
  size_t pixelBytes = size_t(stride * newHeight);
  // Zeroed blocks straight from the allocator: nothing touches fresh pages twice.
  uint8_t *newPixels = nullptr;
  // A zero width or height allocates nothing and leaves pixels null.
  if (pixelBytes > 0 && !(newPixels = AllocZeroedBlock(pixelBytes)))
    throw EImageTooLarge();
  uint8_t *newMap = nullptr;
  if (mapBytes > 0 && !(newMap = static_cast<uint8_t *>(std::calloc(size_t(mapBytes), 1)))) {
    // No member holds the new pixel block yet, so it must be freed here or it would leak.
    FreeZeroedBlock(newPixels, pixelBytes);
    throw EImageTooLarge();
  }
  // Fields change only after every allocation has succeeded.
  pixels = newPixels;
  pixelBytes_ = pixelBytes;
  colorMap = newMap;
  rowStride = uint32_t(stride);
  bitsPerPixel = depth;
  width = newWidth;
  height = newHeight;
  colorCount = newColorCount;
}

uint8_t *ImageBuffer::ColorMapEntry(uint32_t index) {
  if (index >= colorCount || !colorMap)
    throw ESubscriptOutOfRange();
  return colorMap + size_t(index) * 3;
}

void ImageBuffer::SetTransparentIndex(int32_t index) {
  if (index < -1 || index > 255)
    throw ESubscriptOutOfRange();
  transparentIndex = index;
}

uint8_t *ImageBuffer::AllocateAlpha() {
  if (alpha)
    return alpha;
  // No overflow: width and height are 32-bit. The plane is held to the pixel block's limit.
  uint64_t bytes = uint64_t(width) * height;
  // An empty image gets no plane and a null result.
  if (bytes == 0)
    return nullptr;
  if (bytes > kMaxPixelBytes)
    throw EImageTooLarge();
  // From the pixel blocks' allocator: large planes come in big pages, whose first touch (the
  // fill below) costs a fraction of what 4 KiB pages cost here.
  uint8_t *plane = AllocZeroedBlock(size_t(bytes));
  if (!plane)
    throw EImageTooLarge();
  alphaBytes_ = size_t(bytes);
  // The plane is one byte per pixel without stride padding, and it starts fully opaque at 255.
  std::memset(plane, 255, size_t(bytes));
  alpha = plane;
  return alpha;
}

void ImageBuffer::ReleaseAlpha() {
  FreeZeroedBlock(alpha, alphaBytes_);
  alpha = nullptr;
  alphaBytes_ = 0;
}

uint32_t ImageBuffer::PixelValue(uint32_t row, uint32_t column) const {
  if (row >= height || column >= width)
    throw ESubscriptOutOfRange();
  const uint8_t *p = RowFromTop(row);
  switch (bitsPerPixel) {
  // Sub-byte pixels are packed from the most significant bit. Example at 2 bits, column 5: byte 1,
  // shift 6 - 2 = 4.
  case 1: return (p[column / 8] >> (7 - column % 8)) & 1;
  case 2: return (p[column / 4] >> (6 - 2 * (column % 4))) & 3;
  case 4: return (p[column / 2] >> (column % 2 ? 0 : 4)) & 15;
  case 8: return p[column];
  // 24-bit pixels have no index and read as 0.
  default: return 0;
  }
}

void ImageBuffer::ColorAt(uint32_t row, uint32_t column, uint8_t *red, uint8_t *green,
                          uint8_t *blue) const {
  uint32_t value = PixelValue(row, column);
  const uint8_t *bgr;
  static const uint8_t kBlack[3] = {0, 0, 0};
  // PixelValue has already checked row and column, and an index outside the map yields black.
  if (bitsPerPixel == 24)
    bgr = RowFromTop(row) + size_t(column) * 3;
  else
    bgr = (value < colorCount && colorMap) ? colorMap + size_t(value) * 3 : kBlack;
  *red = bgr[2];
  *green = bgr[1];
  *blue = bgr[0];
}

void ImageBuffer::IndexAt(uint32_t row, uint32_t column, int32_t *index) const {
  uint32_t value = PixelValue(row, column);
  *index = bitsPerPixel == 24 ? -1 : int32_t(value);
}
