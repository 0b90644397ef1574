// The GBA screen test's fixture pictures, made from fixed formulas so every run converts the
// same pixels, and the small BMP and PNG writers that hand them over.
#include "gba_pictures.h"

#include <png.h>

#include <cstdlib>
#include <utility>

namespace {

const Rgb kMagenta = {255, 0, 255}; // the key colour of the 24-bit fixtures; never drawn otherwise

// Colour `band` (0-6) of theme t (0-3): red, green, blue and gold ramps whose low three bits
// vary, so the reduction to five bits shows.
Rgb ThemeColour(int t, int band) {
  const uint8_t up = uint8_t(61 + 31 * band), down = uint8_t(229 - 29 * band);
  switch (t) {
  case 0: return {down, uint8_t(37 + 9 * band), uint8_t(45 + 5 * band)};
  case 1: return {uint8_t(29 + 7 * band), down, uint8_t(up / 2 + 3)};
  case 2: return {uint8_t(up / 3 + 5), uint8_t(up / 2 + 11), down};
  default: return {down, uint8_t(down - 23), uint8_t(19 + 13 * band)};
  }
}

// A small fixed generator for the noise tiles.
uint32_t NextRandom(uint32_t *state) {
  *state = *state * 1103515245u + 12345u;
  return (*state >> 16) & 0x7FFF;
}

// Theme colour band of pixel (x, y) of a 16x16 block showing a ring around its centre, or -1
// outside it: each quarter of the block is a mirror of the top-left one.
int RingBand(int x, int y) {
  const int dx = 2 * x - 15, dy = 2 * y - 15; // twice the distance from the centre (7.5, 7.5)
  const int d2 = dx * dx + dy * dy;           // four times the squared distance
  if (d2 > 4 * 64 || d2 < 4 * 4)
    return -1;
  int band = 0;
  while (band < 6 && d2 > 4 * (16 + 8 * (band + 1)) + band * band * 20)
    ++band;
  return band;
}

void SetPixel(Picture *p, int x, int y, int theme, int band) {
  const size_t i = size_t(y) * p->width + x;
  if (p->paletted)
    p->index[i] = uint8_t(band < 0 ? p->keyIndex : theme * 7 + band);
  else
    p->rgb[i] = band < 0 ? kMagenta : ThemeColour(theme, band);
}

// A 24-bit picture of the given size, all of it the key colour (magenta).
Picture KeyedPicture(int width, int height) {
  Picture p;
  p.width = width;
  p.height = height;
  p.hasKeyColour = true;
  p.keyColour = kMagenta;
  p.rgb.assign(size_t(width) * height, kMagenta);
  return p;
}

} // namespace

// The paletted ones are padded to 64x48 by the module.
Picture RingTilesPicture(bool paletted, int themes) {
  return paletted ? RingTilesPicture(true, themes, 60, 44)
                  : RingTilesPicture(false, themes, 64, 48);
}

// 16x16 blocks in colour themes of seven colours: most are rings (one tile and its three
// mirrors, repeated across blocks), every third is noise (tiles stored as they are).
Picture RingTilesPicture(bool paletted, int themes, int width, int height) {
  Picture p;
  p.paletted = paletted;
  p.width = width;
  p.height = height;
  if (paletted) {
    // Index 0 is an ordinary colour and the key is another index: the module must swap the two.
    const int entries = themes * 7 + 2;
    for (int i = 0; i < (entries > 16 ? 64 : 16); ++i)
      p.palette.push_back(i < themes * 7
                              ? ThemeColour(i / 7, i % 7)
                              : Rgb{uint8_t(i * 3), uint8_t(200 - i), uint8_t(i * 2 + 1)});
    p.keyIndex = entries > 16 ? 40 : themes * 7;
    p.index.assign(size_t(p.width) * p.height, 0);
  } else {
    p.hasKeyColour = true;
    p.keyColour = kMagenta;
    p.rgb.assign(size_t(p.width) * p.height, kMagenta);
  }
  uint32_t seed = 2024;
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) {
      const int block = (y / 16) * ((p.width + 15) / 16) + x / 16, theme = block % themes;
      const bool noise = block % 3 == 2;
      const uint32_t r = NextRandom(&seed);
      const int band = noise ? (r % 8 == 7 ? -1 : int(r % 7)) : RingBand(x % 16, y % 16);
      SetPixel(&p, x, y, theme, band);
    }
  return p;
}

// Four 32x32 frames of a ball whose shading bands turn by 45 degrees a frame: eight colours in
// all, so one 16-colour bank holds every frame.
Picture SpriteStripPicture() {
  static const int kDirection[4][2] = {{1, 0}, {1, 1}, {0, 1}, {-1, 1}};
  Picture p = KeyedPicture(128, 32);
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) {
      const int frame = x / 32, dx = x % 32 - 16, dy = y - 16, d2 = dx * dx + dy * dy;
      if (d2 > 14 * 14)
        continue;
      if (d2 > 12 * 12) {
        p.rgb[size_t(y) * p.width + x] = {250, 251, 253}; // the outline
        continue;
      }
      const int along = dx * kDirection[frame][0] + dy * kDirection[frame][1];
      p.rgb[size_t(y) * p.width + x] = ThemeColour(2, (along + 17) * 7 / 35);
    }
  return p;
}

// An artist's banked palette: four blocks of 16 (entry 0 of each a clear colour that is never
// shown, 1-7 a theme, the rest unused), each 16x16 block drawing on block (x / 16 + y / 16) % 4
// only. Rings and noise as in the ring tiles, so the same index patterns recur in every bank.
Picture KeptBanksPicture() {
  Picture p;
  p.paletted = true;
  p.bankClear = true;
  p.width = 96;
  p.height = 64;
  for (int i = 0; i < 64; ++i) {
    const int bank = i / 16, j = i % 16;
    p.palette.push_back(j == 0   ? Rgb{uint8_t(250 - bank), 0, uint8_t(250 - bank)}
                        : j <= 7 ? ThemeColour(bank, j - 1)
                                 : Rgb{uint8_t(i * 3), uint8_t(i * 2), uint8_t(255 - i)});
  }
  p.index.assign(size_t(p.width) * p.height, 0);
  uint32_t seed = 77;
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) {
      const int bank = (x / 16 + y / 16) % 4, noise = (x / 16) % 3 == 2;
      const uint32_t r = NextRandom(&seed);
      const int band = noise ? int(r % 8) - 1 : RingBand(x % 16, y % 16);
      p.index[size_t(y) * p.width + x] = uint8_t(bank * 16 + band + 1);
    }
  return p;
}

// Eight 32x16 frames in a 64x64 sheet (two a row): an ellipse whose shading turns a band a frame,
// magenta key around; eight colours in all.
Picture FrameSheetPicture() {
  Picture p = KeyedPicture(64, 64);
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) {
      const int frame = (y / 16) * 2 + x / 32, dx = x % 32 - 16, dy = 2 * (y % 16) - 15;
      const int d2 = dx * dx + dy * dy;
      if (d2 < 15 * 15)
        p.rgb[size_t(y) * p.width + x] = ThemeColour(1, (d2 / 40 + frame) % 7);
      else if (d2 < 16 * 16)
        p.rgb[size_t(y) * p.width + x] = {250, 251, 253};
    }
  return p;
}

namespace {

// A paletted picture with the given colour map and key whose pixel (x, y) is indexAt(x, y).
template <typename IndexFn>
Picture PalettedPicture(int width, int height, std::vector<Rgb> palette, int keyIndex,
                        IndexFn indexAt) {
  Picture p;
  p.paletted = true;
  p.width = width;
  p.height = height;
  p.palette = std::move(palette);
  p.keyIndex = keyIndex;
  p.index.resize(size_t(width) * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      p.index[size_t(y) * width + x] = uint8_t(indexAt(x, y));
  return p;
}

} // namespace

// One 64x32 sprite (a shape the hardware has) of 90 colours in a diamond; the key is index 5.
Picture WideSpritePicture() {
  std::vector<Rgb> palette;
  for (int i = 0; i < 96; ++i)
    palette.push_back({uint8_t(255 - i * 2), uint8_t(40 + i * 2), uint8_t((i * 37) & 0xFF)});
  return PalettedPicture(64, 32, palette, 5, [](int x, int y) {
    const bool outside = std::abs(2 * x - 63) / 2 / 2 + std::abs(2 * y - 31) / 2 > 16;
    return outside ? 5 : 6 + (x / 2 + y) % 90;
  });
}

// One 16x32 sprite (the tall shape) from a 16-entry colour map: an arrow on stripes, every fourth
// one the key (index 3).
Picture TallSpritePicture() {
  std::vector<Rgb> palette;
  for (int i = 0; i < 16; ++i)
    palette.push_back({uint8_t(20 + i * 15), uint8_t(230 - i * 9), uint8_t(90 + (i % 4) * 41)});
  return PalettedPicture(16, 32, palette, 3, [](int x, int y) {
    const bool head = y < 10 && std::abs(2 * x - 15) < 2 * y, shaft = y >= 10 && x >= 5 && x < 11;
    return head || shaft ? (y / 2) % 12 + 4 : x % 4;
  });
}

// 8x8 cells of 150 colours with a key-coloured disc in the middle: for a 256-colour bitmap.
Picture GradientBitmapPicture() {
  Picture p = KeyedPicture(120, 80);
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) {
      const int cx = x / 8, cy = y / 8, dx = x - 60, dy = y - 40;
      p.rgb[size_t(y) * p.width + x] =
          dx * dx + dy * dy < 18 * 18
              ? kMagenta
              : Rgb{uint8_t(cx * 17 + 3), uint8_t(cy * 25 + 6), uint8_t((cx + cy) % 5 * 50 + 9)};
    }
  return p;
}

// A photograph's stand-in for colour reduction: warm smooth fields with grain (thousands of
// colours, far more than 16 banks of 15 or 255 hold) around a key-coloured disc. Red never drops
// below 90, so no colour near it is the backdrop's.
Picture PhotoPicture() {
  Picture p = KeyedPicture(240, 160);
  uint32_t seed = 12345;
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) {
      seed = seed * 1103515245u + 12345u;
      const int grain = int(seed >> 16) % 24, dx = x - 180, dy = y - 50;
      if (dx * dx + dy * dy < 20 * 20)
        continue;
      p.rgb[size_t(y) * p.width + x] =
          Rgb{uint8_t(90 + x * 120 / 239 + grain), uint8_t(40 + y * 150 / 159 + grain / 2),
              uint8_t(30 + (x + y) * 80 / 398 + grain / 3)};
    }
  return p;
}

// Smooth ramps of thousands of colours, a black bar and a key-coloured disc: for the raw
// converter's direct colour.
Picture DirectColourPicture() {
  Picture p = KeyedPicture(160, 128);
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) {
      const int dx = x - 100, dy = y - 64;
      Rgb c = {uint8_t(x * 255 / 159), uint8_t(y * 2 + 1), uint8_t((x * 3 + y * 5) & 0xFF)};
      if (dx * dx + dy * dy < 24 * 24)
        c = kMagenta;
      else if (y >= 8 && y < 16)
        c = {0, 0, 0};
      p.rgb[size_t(y) * p.width + x] = c;
    }
  return p;
}

void WriteBmp(const Picture &p, const std::string &path) {
  if (p.paletted)
    WriteBmp8(path, p.width, p.height, p.palette, p.index);
  else
    WriteBmp24(path, p.width, p.height, p.rgb);
}

bool WritePng(const std::string &path, int width, int height, const std::vector<Rgb> &pixels) {
  png_image image = {};
  image.version = PNG_IMAGE_VERSION;
  image.width = png_uint_32(width);
  image.height = png_uint_32(height);
  image.format = PNG_FORMAT_RGB;
  return png_image_write_to_file(&image, path.c_str(), 0, pixels.data(), width * 3, nullptr) != 0;
}

bool ReadPngRgba(const std::string &path, int *width, int *height, std::vector<uint8_t> *rgba) {
  png_image image = {};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str()))
    return false;
  image.format = PNG_FORMAT_RGBA;
  rgba->resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgba->data(), 0, nullptr))
    return false;
  *width = int(image.width);
  *height = int(image.height);
  return true;
}
