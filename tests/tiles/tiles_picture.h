// Test pictures for the tiles module, built the way the host hands them over (rows bottom-up,
// packed depths high bits first), and the files a conversion leaves, read back.
#pragma once
#include <stdio.h>

#include <algorithm>
#include <string>
#include <vector>

#include "velbrix_plugin.h"

typedef std::vector<uint8_t> Bytes;

struct Picture {
  uint32_t width, height, bits, stride;
  std::vector<uint8_t> colourMap; // blue, green, red per entry
  std::vector<uint8_t> pixels;
  int32_t key[3] = {-1, -1, -1};
  // The picture's own transparency as an interface-2 host hands it over: one byte a pixel in the
  // pixels' row order (empty: none), and the file's transparent index.
  std::vector<uint8_t> alpha;
  int32_t transparentIndex = -1;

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

// The extended request around base (built by Request() from the same picture).
inline ConvertRequest2 Request2(const Picture &p, const ConvertRequest *base) {
  ConvertRequest2 r = {sizeof(ConvertRequest2), p.transparentIndex, base, nullptr};
  r.alpha = p.alpha.empty() ? nullptr : p.alpha.data();
  return r;
}

// Sets the alpha of (x, y), counted from the top, making the plane when there is none.
inline void SetAlpha(Picture &p, uint32_t x, uint32_t y, uint8_t a) {
  if (p.alpha.empty())
    p.alpha.assign(size_t(p.width) * p.height, 255);
  p.alpha[size_t(p.height - 1 - y) * p.width + x] = a;
}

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

inline uint32_t Word32(const Bytes &b, size_t at) {
  return b[at] | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// An uncompressed 8- or 24-bit Windows bitmap (the kept fixtures) as the host hands it over:
// its rows are already bottom-up and padded to 4 bytes, its table as many entries as the bits
// allow. A picture of width 0 when the file is not one.
inline Picture ReadBitmapFile(const std::string &path) {
  const Bytes b = ReadBytes(path);
  if (b.size() < 54 || b[0] != 'B' || b[1] != 'M')
    return Picture(0, 0, 8);
  const uint32_t offset = Word32(b, 10), width = Word32(b, 18), height = Word32(b, 22);
  const uint32_t bits = b[28];
  Picture p(width, height, bits, bits <= 8 ? 1u << bits : 0);
  for (uint32_t i = 0; i < p.colourMap.size() / 3; ++i)
    for (uint32_t c = 0; c < 3; ++c)
      p.colourMap[3 * i + c] = b[54 + 4 * i + c];
  if (offset + p.pixels.size() > b.size())
    return Picture(0, 0, 8);
  std::copy(b.begin() + offset, b.begin() + offset + p.pixels.size(), p.pixels.begin());
  return p;
}
