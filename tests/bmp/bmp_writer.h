// Builds BMP files in memory for the reader tests: both header forms, any depth and compression,
// and the odd offsets and truncations the refusal cases need.
#pragma once
#include <cstdint>
#include <vector>

namespace bmptest {

using Bytes = std::vector<uint8_t>;

struct BmpSpec {
  bool os2 = false;
  int32_t width = 0, height = 0;
  uint16_t depth = 8;
  uint32_t compression = 0;
  uint32_t infoSize = 0;     // 0: 12 for OS/2, 40 for Windows; larger adds zero bytes
  int32_t tableEntries = -1; // -1: 2^depth (none for 24 bits)
  uint32_t gap = 0;          // bytes between the colour table and the pixel data
  int64_t pixelOffset = -1;  // -1: right after the table and the gap
  Bytes pixelData;           // written at the pixel offset as is
};

// Colour-map entry i of the test palette, blue-green-red; every entry differs.
inline void PaletteEntry(uint32_t i, uint8_t bgr[3]) {
  bgr[0] = uint8_t(i * 3 + 1);
  bgr[1] = uint8_t(255 - i);
  bgr[2] = uint8_t(i * 7 + 5);
}

inline void Put16(Bytes &b, uint32_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
inline void Put32(Bytes &b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}

inline Bytes MakeBmp(const BmpSpec &s) {
  uint32_t infoSize = s.infoSize ? s.infoSize : (s.os2 ? 12 : 40);
  uint32_t entries = s.tableEntries >= 0 ? uint32_t(s.tableEntries)
                     : s.depth <= 8      ? uint32_t(1) << s.depth
                                         : 0;
  uint32_t entrySize = s.os2 ? 3 : 4;
  uint32_t tableEnd = 14 + infoSize + entries * entrySize;
  uint32_t offset = s.pixelOffset >= 0 ? uint32_t(s.pixelOffset) : tableEnd + s.gap;
  Bytes b = {'B', 'M'};
  Put32(b, uint32_t(offset + s.pixelData.size()));
  Put32(b, 0);
  Put32(b, offset);
  Put32(b, infoSize);
  if (s.os2) {
    Put16(b, uint32_t(s.width));
    Put16(b, uint32_t(s.height));
    Put16(b, 1);
    Put16(b, s.depth);
  } else {
    Put32(b, uint32_t(s.width));
    Put32(b, uint32_t(s.height));
    Put16(b, 1);
    Put16(b, s.depth);
    Put32(b, s.compression);
    Put32(b, uint32_t(s.pixelData.size()));
    Put32(b, 2835);
    Put32(b, 2835);
    Put32(b, 0);
    Put32(b, 0);
    b.resize(14 + infoSize, 0xEE); // fields of later header versions: skipped by the reader
  }
  for (uint32_t i = 0; i < entries; ++i) {
    uint8_t bgr[3];
    PaletteEntry(i, bgr);
    b.insert(b.end(), bgr, bgr + 3);
    if (!s.os2)
      b.push_back(0);
  }
  b.resize(offset > b.size() ? offset : b.size(), 0x77); // gap filler the reader must skip
  b.resize(offset);
  b.insert(b.end(), s.pixelData.begin(), s.pixelData.end());
  return b;
}

// Packs a picture (values row by row from the top) into uncompressed file rows, bottom row
// first, each padded to 4 bytes. 24-bit values are 0xRRGGBB.
inline Bytes PackRows(uint16_t depth, uint32_t width, uint32_t height,
                      const std::vector<uint32_t> &px) {
  uint32_t stride = ((width * depth + 7) / 8 + 3) & ~3u;
  Bytes out(size_t(stride) * height, 0);
  for (uint32_t y = 0; y < height; ++y) {
    uint8_t *row = out.data() + size_t(height - 1 - y) * stride;
    for (uint32_t x = 0; x < width; ++x) {
      uint32_t v = px[size_t(y) * width + x];
      if (depth == 24) {
        row[3 * x] = uint8_t(v), row[3 * x + 1] = uint8_t(v >> 8),
                row[3 * x + 2] = uint8_t(v >> 16);
      } else {
        uint32_t bit = x * depth;
        row[bit / 8] |= uint8_t(v << (8 - depth - bit % 8));
      }
    }
  }
  return out;
}

// A small RLE encoder: encoded runs for repeats, absolute runs (padded) for stretches of
// differing pixels, one end-of-line per row and end-of-bitmap. Rows are given bottom row first.
inline Bytes EncodeRle(uint16_t depth, uint32_t width, uint32_t height,
                       const std::vector<uint32_t> &pxBottomUp) {
  Bytes out;
  for (uint32_t y = 0; y < height; ++y) {
    const uint32_t *row = pxBottomUp.data() + size_t(y) * width;
    uint32_t x = 0;
    while (x < width) {
      uint32_t run = 1;
      while (x + run < width && run < 255 && row[x + run] == row[x])
        ++run;
      if (run >= 2 || width - x < 3) {
        out.push_back(uint8_t(run));
        out.push_back(uint8_t(depth == 8 ? row[x] : row[x] << 4 | row[x]));
        x += run;
        continue;
      }
      uint32_t n = 1; // literal stretch: stop before the next repeat
      while (x + n < width && n < 255 && (x + n + 1 >= width || row[x + n] != row[x + n + 1]))
        ++n;
      if (n < 3)
        n = 3;
      out.push_back(0);
      out.push_back(uint8_t(n));
      size_t start = out.size();
      for (uint32_t i = 0; i < n; ++i) {
        if (depth == 8)
          out.push_back(uint8_t(row[x + i]));
        else if (i % 2 == 0)
          out.push_back(uint8_t(row[x + i] << 4));
        else
          out.back() |= uint8_t(row[x + i]);
      }
      if ((out.size() - start) % 2)
        out.push_back(0);
      x += n;
    }
    out.push_back(0);
    out.push_back(0);
  }
  out.push_back(0);
  out.push_back(1);
  return out;
}

} // namespace bmptest
