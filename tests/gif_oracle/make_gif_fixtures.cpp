// Writes the GIF fixtures of tests/data/gif with giflib's encoder, each with a .expected file made
// from the picture that was encoded: "VXGE", width, height, colour count, transparent index
// (32-bit little-endian each), the colour map blue-green-red, then the indices top row first.
// Usage: make_gif_fixtures <dir>
#include <cstdio>
#include <string>

#include "giflib_io.h"

namespace {

std::vector<uint8_t> Palette(uint32_t entries, uint32_t salt) {
  std::vector<uint8_t> p;
  for (uint32_t i = 0; i < entries; ++i)
    p.insert(p.end(), {uint8_t(i * 37 + salt), uint8_t(255 - i * 11), uint8_t(i * 5 + salt * 3)});
  return p;
}

GifTestImage Picture(uint32_t w, uint32_t h, uint32_t colors, uint32_t salt) {
  GifTestImage im;
  im.width = w;
  im.height = h;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      im.pixels.push_back(uint8_t(((x + salt) * (y + 1) / 3 + y) % colors));
  return im;
}

void Put32(std::vector<uint8_t> &out, uint32_t v) {
  for (int i = 0; i < 4; ++i)
    out.push_back(uint8_t(v >> (8 * i)));
}

bool WriteFile(const std::string &path, const std::vector<uint8_t> &bytes) {
  FILE *f = std::fopen(path.c_str(), "wb");
  if (!f)
    return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

bool Write(const std::string &dir, const char *name, const GifTestFile &f) {
  const GifTestImage &im = f.images[0];
  const std::vector<uint8_t> &rgb = im.palette.empty() ? f.palette : im.palette;
  std::vector<uint8_t> expected{'V', 'X', 'G', 'E'};
  Put32(expected, im.width);
  Put32(expected, im.height);
  Put32(expected, uint32_t(rgb.size() / 3));
  Put32(expected, uint32_t(im.transparent));
  for (size_t i = 0; i < rgb.size(); i += 3)
    expected.insert(expected.end(), {rgb[i + 2], rgb[i + 1], rgb[i]});
  expected.insert(expected.end(), im.pixels.begin(), im.pixels.end());
  return WriteFile(dir + "/" + name + ".gif", EncodeWithGiflib(f)) &&
         WriteFile(dir + "/" + name + ".expected", expected);
}

} // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_gif_fixtures <dir>\n");
    return 2;
  }
  std::string dir = argv[1];
  bool ok = true;

  GifTestFile colors16; // 16 colours, odd width
  colors16.palette = Palette(16, 1);
  colors16.images.push_back(Picture(23, 17, 16, 1));
  ok &= Write(dir, "colors16", colors16);

  GifTestFile interlaced; // 8 colours, interlaced, a height that is no multiple of 8
  interlaced.palette = Palette(8, 2);
  interlaced.images.push_back(Picture(13, 21, 8, 2));
  interlaced.images[0].interlaced = true;
  ok &= Write(dir, "interlaced", interlaced);

  GifTestFile several; // a local table on the first of three images, a 256-entry global one
  several.palette = Palette(256, 3);
  several.images = {Picture(9, 7, 4, 3), Picture(30, 30, 256, 4), Picture(5, 5, 256, 5)};
  several.images[0].palette = Palette(4, 9);
  ok &= Write(dir, "several", several);

  GifTestFile transparent; // graphic control extension with transparency for index 5
  transparent.palette = Palette(32, 4);
  transparent.images.push_back(Picture(10, 10, 32, 4));
  transparent.images[0].transparent = 5;
  ok &= Write(dir, "transparent5", transparent);

  GifTestFile transparentInterlaced; // transparency for index 0, rows in four passes
  transparentInterlaced.palette = Palette(8, 7);
  transparentInterlaced.images.push_back(Picture(11, 19, 8, 7));
  transparentInterlaced.images[0].interlaced = true;
  transparentInterlaced.images[0].transparent = 0;
  ok &= Write(dir, "transparent0_interlaced", transparentInterlaced);

  GifTestFile twoColors; // GIF87a, one bit per pixel
  twoColors.gif89 = false;
  twoColors.palette = Palette(2, 5);
  twoColors.images.push_back(Picture(33, 5, 2, 5));
  ok &= Write(dir, "gif87a_2colors", twoColors);

  GifTestFile tiny; // 1x1, 256 colours, comment and application extensions first
  tiny.palette = Palette(256, 6);
  tiny.comment = tiny.application = true;
  tiny.images.push_back(Picture(1, 1, 256, 200));
  ok &= Write(dir, "tiny_extensions", tiny);

  if (!ok)
    std::fprintf(stderr, "could not write the fixtures to %s\n", dir.c_str());
  return ok ? 0 : 1;
}
