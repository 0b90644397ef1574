// Side-by-side PNGs of a screen test's picture and the emulated screen, through libpng.
#include "screen_picture.h"

#include <png.h>

bool WriteScreenPicture(const std::string &path, const std::vector<uint32_t> &given,
                        const RgbFrame &screen) {
  const uint32_t width = uint32_t(screen.width), height = uint32_t(screen.height);
  // `given` must hold exactly one colour per screen pixel, otherwise nothing is written.
  if (given.size() != size_t(width) * height)
    return false;
  // For a 256x224 screen: w = 2*256*2 + 8 = 1032 and h = 448; every byte starts at 255, so the gap
  // between the halves stays white.
  const uint32_t scale = 2, gap = 8, w = 2 * width * scale + gap, h = height * scale;
  std::vector<uint8_t> rgb(size_t(w) * h * 3, 255);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < width * scale; ++x) {
      const uint32_t sx = x / scale, sy = y / scale;
      const uint32_t left = given[sy * width + sx], right = screen.At(int(sx), int(sy));
      for (uint32_t k = 0; k < 3; ++k) {
        // k = 0 takes bits 16-23 (red), k = 1 bits 8-15 and k = 2 bits 0-7, the byte order of
        // PNG_FORMAT_RGB.
        rgb[(size_t(y) * w + x) * 3 + k] = uint8_t(left >> (16 - 8 * k));
        rgb[(size_t(y) * w + x + width * scale + gap) * 3 + k] = uint8_t(right >> (16 - 8 * k));
      }
    }
  png_image image = {};
  image.version = PNG_IMAGE_VERSION;
  image.width = w, image.height = h, image.format = PNG_FORMAT_RGB;
  // Rows are w * 3 bytes apart; libpng returns non-zero when the file was written.
  return png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), int(w * 3), nullptr) != 0;
}
