// Test pictures for the tiles module, built the way the host hands them over (rows bottom-up,
// packed depths high bits first), and the files a conversion leaves, read back.
#pragma once
#include <stdio.h>

#include <string>
#include <vector>

#include "velbrix_plugin.h"

typedef std::vector<uint8_t> Bytes;

struct Picture {
  uint32_t width, height, bits, stride;
  std::vector<uint8_t> colourMap; // blue, green, red per entry
  std::vector<uint8_t> pixels;
  int32_t key[3] = {-1, -1, -1};

  Picture(uint32_t w, uint32_t h, uint32_t depth, uint32_t colours = 0)
      : width(w), height(h), bits(depth), stride(((w * depth + 7) / 8 + 3) & ~3u),
        colourMap(3 * colours, 0), pixels(size_t(stride) * h, 0) {}

  uint8_t *Row(uint32_t y) { return &pixels[size_t(height - 1 - y) * stride]; }
  const uint8_t *Row(uint32_t y) const { return &pixels[size_t(height - 1 - y) * stride]; }

  void SetColour(uint32_t i, uint8_t r, uint8_t g, uint8_t b) {
    colourMap[3 * i] = b, colourMap[3 * i + 1] = g, colourMap[3 * i + 2] = r;
  }
  void SetIndex(uint32_t x, uint32_t y, uint32_t index) {
    uint8_t *row = Row(y);
    const size_t bit = size_t(x) * bits;
    const uint32_t shift = 8 - bits - bit % 8, mask = ((1u << bits) - 1) << shift;
    row[bit / 8] = uint8_t((row[bit / 8] & ~mask) | (index << shift & mask));
  }
  uint32_t Index(uint32_t x, uint32_t y) const {
    const size_t bit = size_t(x) * bits;
    return (Row(y)[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
  }
  void SetRgb(uint32_t x, uint32_t y, uint32_t rgb) {
    uint8_t *p = Row(y) + 3 * x;
    p[0] = uint8_t(rgb), p[1] = uint8_t(rgb >> 8), p[2] = uint8_t(rgb >> 16);
  }
  // The pixel's colour as 0xRRGGBB (through the colour map when paletted).
  uint32_t Rgb(uint32_t x, uint32_t y) const {
    const uint8_t *p = bits == 24 ? Row(y) + 3 * x : &colourMap[3 * Index(x, y)];
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
  }
  bool IsKey(uint32_t x, uint32_t y) const {
    if (bits == 24)
      return key[0] >= 0 && Rgb(x, y) == uint32_t(key[2] | key[1] << 8 | key[0] << 16);
    return key[0] >= 0 && Index(x, y) == uint32_t(key[0]);
  }
  void SetKeyIndex(int32_t i) { key[0] = key[1] = key[2] = i; }
  void SetKeyRgb(uint32_t rgb) {
    key[0] = int32_t(rgb >> 16 & 0xFF), key[1] = int32_t(rgb >> 8 & 0xFF),
    key[2] = int32_t(rgb & 0xFF);
  }

  ConvertRequest Request() const {
    ConvertRequest r = {};
    r.width = width, r.height = height, r.bitsPerPixel = bits;
    r.colorCount = uint32_t(colourMap.size() / 3);
    r.rowStride = stride;
    r.keyRed = key[0], r.keyGreen = key[1], r.keyBlue = key[2];
    r.pixels = pixels.data();
    r.colorMap = bits == 24 ? nullptr : colourMap.data();
    return r;
  }
};

inline Bytes ReadBytes(const std::string &path) {
  Bytes out;
  FILE *f = fopen(path.c_str(), "rb");
  if (!f)
    return out;
  int c;
  while ((c = fgetc(f)) != EOF)
    out.push_back(uint8_t(c));
  fclose(f);
  return out;
}

inline bool Exists(const std::string &path) {
  FILE *f = fopen(path.c_str(), "rb");
  if (f)
    fclose(f);
  return f != nullptr;
}

inline uint32_t Word16(const Bytes &b, size_t i) {
  return b[2 * i] | uint32_t(b[2 * i + 1]) << 8;
}
