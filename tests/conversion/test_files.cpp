// Files the conversion tests feed to the program and the CLI, and the demonstration box's closer.
#include "test_files.h"

#include <stdio.h>

namespace {

// Writes the low 16 bits of v, low byte first: 0x1234 becomes 0x34, 0x12.
void Put16(std::vector<uint8_t> &out, uint32_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}

// Little-endian 32-bit value as two halves, low half first.
void Put32(std::vector<uint8_t> &out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

// Headers, colour table and rows (bottom-up, each padded to 4 bytes) around rowBytes(y).
template <typename RowFn>
void WriteBmp(const std::string &path, int width, int height, int bits, const std::vector<Rgb> &map,
              RowFn rowBytes) {
  // Each stored row is rounded up to a multiple of 4 bytes: width 3 at 24 bits gives 9 bytes,
  // padded to 12.
  const uint32_t stride = (uint32_t(width) * bits / 8 + 3) & ~3u;
  // 14-byte file header plus 40-byte info header, then 4 bytes per colour-table entry; a 256-entry
  // table puts the rows at 1078.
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
  Put32(out, 2835);
  Put32(out, 2835);
  // Colours used: 0 when there is no table, as for 24 bits.
  Put32(out, uint32_t(map.size()));
  Put32(out, 0);
  for (const Rgb &c : map)
    out.insert(out.end(), {c.b, c.g, c.r, 0});
  // Stored bottom row first, while rowBytes takes y counted from the top.
  for (int y = height - 1; y >= 0; --y) {
    std::vector<uint8_t> row = rowBytes(y);
    // Fills the padding with zeros up to the stride.
    row.resize(stride, 0);
    out.insert(out.end(), row.begin(), row.end());
  }
  FILE *f = fopen(path.c_str(), "wb");
  // If the file cannot be opened nothing is written and no error is reported.
  if (f) {
    fwrite(out.data(), 1, out.size(), f);
    fclose(f);
  }
}

} // namespace

void WriteBmp24(const std::string &path, int width, int height, const std::vector<Rgb> &pixels) {
  WriteBmp(path, width, height, 24, {}, [&](int y) {
    std::vector<uint8_t> row(size_t(width) * 3);
    for (int x = 0; x < width; ++x) {
      const Rgb &c = pixels[size_t(y) * width + x];
      row[3 * x] = c.b, row[3 * x + 1] = c.g, row[3 * x + 2] = c.r;
    }
    return row;
  });
}

void WriteBmp8(const std::string &path, int width, int height, const std::vector<Rgb> &map,
               const std::vector<uint8_t> &indices) {
  std::vector<Rgb> full = map; // the reader takes the whole 256-entry table
  full.resize(256, Rgb{0, 0, 0});
  WriteBmp(path, width, height, 8, full, [&](int y) {
    return std::vector<uint8_t>(indices.begin() + size_t(y) * width,
                                indices.begin() + size_t(y + 1) * width);
  });
}

void WriteBmp4(const std::string &path, int width, int height, const std::vector<Rgb> &map,
               const std::vector<uint8_t> &indices) {
  std::vector<Rgb> full = map; // the reader takes the whole 16-entry table
  full.resize(16, Rgb{0, 0, 0});
  WriteBmp(path, width, height, 4, full, [&](int y) {
    std::vector<uint8_t> row((size_t(width) + 1) / 2);
    for (int x = 0; x < width; ++x)
      row[size_t(x) / 2] |= uint8_t((indices[size_t(y) * width + x] & 15) << (x % 2 ? 0 : 4));
    return row;
  });
}

Bytes ReadBytes(const std::string &path) {
  Bytes out;
  FILE *f = fopen(path.c_str(), "rb");
  // An unopenable file yields the same empty result as an empty file.
  if (!f)
    return out;
  for (int c; (c = fgetc(f)) != EOF;)
    out.push_back(uint8_t(c));
  fclose(f);
  return out;
}

void WriteSample24(const std::string &path) {
  WriteBmp24(path, 3, 2,
             {{255, 0, 0}, {255, 0, 255}, {0, 0, 0}, {8, 16, 24}, {255, 255, 255}, {255, 0, 255}});
}

void WriteSample8(const std::string &path) {
  WriteBmp8(path, 4, 1, {{10, 20, 30}, {10, 20, 30}, {0, 0, 255}, {255, 255, 255}}, {0, 1, 2, 3});
}

#ifdef _WIN32
void NopBoxCloser::Watch() {
  // Polls every 25 ms, up to 400 times, until the box appears or the destructor sets stop_.
  for (int i = 0; i < 400 && !stop_; ++i) {
    if (HWND box = FindWindowA("#32770", "nop")) {
      char buffer[256] = {};
      GetDlgItemTextA(box, 0xFFFF, buffer, sizeof buffer);
      // Drops CR so that the line ends compare as LF alone.
      for (const char *p = buffer; *p; ++p)
        if (*p != '\r')
          text += *p;
      owner = GetWindow(box, GW_OWNER);
      // Posted rather than sent, so this watcher thread does not wait on the box's own thread.
      PostMessageA(box, WM_COMMAND, IDOK, 0);
      return;
    }
    Sleep(25);
  }
}
#endif
