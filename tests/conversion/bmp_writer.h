// Small uncompressed Windows bitmaps written by the tests themselves, rows given top first.
#pragma once
#include <stdint.h>

#include <string>
#include <vector>

struct Rgb {
  uint8_t r, g, b;
};

// 24 bits: pixels holds width * height colours, top row first.
void WriteBmp24(const std::string &path, int width, int height, const std::vector<Rgb> &pixels);
// 8 bits: indices holds width * height colour-map indices, top row first.
void WriteBmp8(const std::string &path, int width, int height, const std::vector<Rgb> &map,
               const std::vector<uint8_t> &indices);
