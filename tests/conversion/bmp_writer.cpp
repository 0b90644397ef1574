// Writes the uncompressed bitmaps the conversion tests feed to the program and the CLI.
#include "bmp_writer.h"

#include <stdio.h>

namespace {

// Writes the low 16 bits, low byte first, as the bitmap headers store them.
void Put16(std::vector<uint8_t> &out, uint32_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}

// Low half first, so 0x12345678 becomes the bytes 78 56 34 12.
void Put32(std::vector<uint8_t> &out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

// Headers, colour table and rows (bottom-up, each padded to 4 bytes) around rowBytes(y).
template <typename RowFn>
void WriteBmp(const std::string &path, int width, int height, int bits, const std::vector<Rgb> &map,
              RowFn rowBytes) {
  // Row bytes rounded up to a multiple of 4; 3 pixels at 24 bits take 9 bytes, padded to 12.
  const uint32_t stride = (uint32_t(width) * bits / 8 + 3) & ~3u;
  // 14 file-header bytes and 40 info-header bytes make 54; each table entry adds 4.
  const uint32_t offset = 54 + 4 * uint32_t(map.size());
  std::vector<uint8_t> out = {'B', 'M'};
  Put32(out, offset + stride * height);
  Put32(out, 0);
  Put32(out, offset);
  Put32(out, 40);
  Put32(out, uint32_t(width));
  Put32(out, uint32_t(height));
  Put16(out, 1);
  Put16(out, uint32_t(bits));
  Put32(out, 0);
  Put32(out, stride * height);
  // 2835 pixels per metre, about 72 dots per inch, in both directions.
  Put32(out, 2835);
  Put32(out, 2835);
  Put32(out, uint32_t(map.size()));
  Put32(out, 0);
  for (const Rgb &c : map)
    out.insert(out.end(), {c.b, c.g, c.r, 0});
  // Bottom-up: the last picture row is written first.
  for (int y = height - 1; y >= 0; --y) {
    std::vector<uint8_t> row = rowBytes(y);
    // Pads the row with zeros up to the stride.
    row.resize(stride, 0);
    out.insert(out.end(), row.begin(), row.end());
  }
  FILE *f = fopen(path.c_str(), "wb");
  if (f) {
    fwrite(out.data(), 1, out.size(), f);
    fclose(f);
  }
}

} // namespace

void WriteBmp24(const std::string &path, int width, int height, const std::vector<Rgb> &pixels) {
  WriteBmp(path, width, height, 24, {}, [&](int y) {
    std::vector<uint8_t> row;
    for (int x = 0; x < width; ++x) {
      const Rgb &c = pixels[size_t(y) * width + x];
      row.insert(row.end(), {c.b, c.g, c.r});
    }
    return row;
  });
}

void WriteBmp8(const std::string &path, int width, int height, const std::vector<Rgb> &map,
               const std::vector<uint8_t> &indices) {
  std::vector<Rgb> full = map; // the reader takes the whole 256-entry table
  full.resize(256, Rgb{0, 0, 0});
  WriteBmp(path, width, height, 8, full, [&](int y) {
    // Row y is the slice of indices from y * width to (y + 1) * width.
    return std::vector<uint8_t>(indices.begin() + size_t(y) * width,
                                indices.begin() + size_t(y + 1) * width);
  });
}
