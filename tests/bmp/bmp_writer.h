// Builds BMP files in memory for the reader tests and the fixture generator: both header forms,
// any depth, compression, bit-field masks and row order, and the odd offsets and truncations the
// refusal cases need.
#pragma once
#include <algorithm>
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
  uint32_t colorsUsed = 0;   // the header's used-colours field
  int32_t tableEntries = -1; // -1: colorsUsed if it is below 2^depth, else 2^depth (none above 8)
  // Bit-field masks, red, green, blue and alpha (a 40-byte header takes the first three after
  // it; a longer one holds up to four in its fields). Empty: none written.
  std::vector<uint32_t> masks;
  uint32_t gap = 0;         // bytes between the colour table and the pixel data
  int64_t pixelOffset = -1; // -1: right after the table and the gap
  Bytes pixelData;          // written at the pixel offset as is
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

inline uint32_t TableEntries(const BmpSpec &s) {
  uint32_t full = s.depth <= 8 ? uint32_t(1) << s.depth : 0;
  if (s.tableEntries >= 0)
    return uint32_t(s.tableEntries);
  return s.colorsUsed > 0 && s.colorsUsed < full ? s.colorsUsed : full;
}

// Masks in the fields of a header of 52 bytes or more; the rest of a V4 or V5 header describes an
// sRGB picture, as common writers put it.
inline void PutHeaderMasks(Bytes &b, const BmpSpec &s, uint32_t infoSize) {
  for (size_t i = 0; i < 4 && 40 + 4 * (i + 1) <= infoSize; ++i) // masks not given are 0
    for (int k = 0; k < 4; ++k)
      b[14 + 40 + 4 * i + k] = uint8_t(i < s.masks.size() ? s.masks[i] >> (8 * k) : 0);
  if (infoSize < 108)
    return;
  std::fill(b.begin() + 14 + 56, b.begin() + 14 + infoSize, 0);
  const uint8_t srgb[4] = {'B', 'G', 'R', 's'}; // 'sRGB' read as a little-endian word
  std::copy(srgb, srgb + 4, b.begin() + 14 + 56);
  if (infoSize >= 124)
    b[14 + 108] = 4; // rendering intent: pictures
}

inline Bytes MakeBmp(const BmpSpec &s) {
  uint32_t infoSize = s.infoSize ? s.infoSize : (s.os2 ? 12 : 40);
  uint32_t entries = TableEntries(s);
  uint32_t entrySize = s.os2 ? 3 : 4;
  bool masksFollow = !s.os2 && infoSize < 52 && !s.masks.empty();
  uint32_t tableEnd = 14 + infoSize + (masksFollow ? 12 : 0) + entries * entrySize;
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
    Put32(b, s.colorsUsed);
    Put32(b, 0);
    b.resize(14 + infoSize, 0xEE); // fields of later header versions: skipped by the reader
    if (!s.masks.empty() && !masksFollow)
      PutHeaderMasks(b, s, infoSize);
    for (size_t i = 0; masksFollow && i < 3; ++i)
      Put32(b, s.masks[i]);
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
// first unless topDown, each padded to 4 bytes. 24-bit values are 0xRRGGBB; 16- and 32-bit
// values are the pixel words as they are stored (little-endian).
inline Bytes PackRows(uint16_t depth, uint32_t width, uint32_t height,
                      const std::vector<uint32_t> &px, bool topDown = false) {
  uint32_t stride = ((width * depth + 7) / 8 + 3) & ~3u;
  Bytes out(size_t(stride) * height, 0);
  for (uint32_t y = 0; y < height; ++y) {
    uint8_t *row = out.data() + size_t(topDown ? y : height - 1 - y) * stride;
    for (uint32_t x = 0; x < width; ++x) {
      uint32_t v = px[size_t(y) * width + x];
      if (depth == 24) {
        row[3 * x] = uint8_t(v), row[3 * x + 1] = uint8_t(v >> 8),
                row[3 * x + 2] = uint8_t(v >> 16);
      } else if (depth >= 16) {
        for (int k = 0; k < depth / 8; ++k)
          row[depth / 8 * x + k] = uint8_t(v >> (8 * k));
      } else {
        uint32_t bit = x * depth;
        row[bit / 8] |= uint8_t(v << (8 - depth - bit % 8));
      }
    }
  }
  return out;
}

inline uint32_t NextRandom(uint32_t &state) {
  state = state * 1664525u + 1013904223u;
  return state >> 8;
}

// A picture with repeats and noise, values below `limit` (0: 2^depth; 0xRRGGBB for 24 bits).
inline std::vector<uint32_t> MakePicture(uint16_t depth, uint32_t w, uint32_t h, uint32_t seed,
                                         uint32_t limit = 0) {
  std::vector<uint32_t> px(size_t(w) * h);
  uint32_t mask = depth == 24 ? 0xFFFFFF : (1u << depth) - 1, v = 0;
  for (auto &p : px) {
    if (NextRandom(seed) % 3 == 0)
      v = NextRandom(seed) & mask;
    p = limit ? v % limit : v;
  }
  return px;
}

// A channel of a pixel word widened to 8 bits as readers must: at most its top 8 bits, repeated
// from the top until 8 bits are filled. Worked out bit by bit.
inline uint8_t WidenChannel(uint32_t word, uint32_t mask) {
  if (mask == 0)
    return 0;
  int top = 31, low = 0;
  while (!(mask >> top & 1))
    --top;
  while (!(mask >> low & 1))
    ++low;
  int kept = std::min(top - low + 1, 8);
  unsigned out = 0;
  for (int i = 0; i < 8; ++i)
    out = out << 1 | (word >> (top - i % kept) & 1);
  return uint8_t(out);
}

// Pixel words of a 16- or 32-bit picture and what a reader must make of them. Masks are red,
// green, blue and alpha: the alpha mask is 0 when the file's alpha does not count.
struct DirectPicture {
  std::vector<uint32_t> words; // top row first, every bit random (unused bits too)
  std::vector<uint32_t> rgb;   // 0xRRGGBB, composited over black when the alpha counts
  std::vector<uint8_t> alpha;  // the alpha plane; empty when the picture has none
};

// zeroAlpha clears the alpha bits of every word, as writers that mean "no alpha" do.
inline DirectPicture MakeDirectPicture(uint16_t depth, const uint32_t masks[4], uint32_t w,
                                       uint32_t h, uint32_t seed, bool zeroAlpha = false) {
  DirectPicture p;
  bool anyAlpha = false;
  for (size_t i = 0; i < size_t(w) * h; ++i) {
    uint32_t word = NextRandom(seed);
    word ^= NextRandom(seed) << 16;
    word &= depth == 16 ? 0xFFFFu : 0xFFFFFFFFu;
    if (zeroAlpha)
      word &= ~masks[3];
    anyAlpha |= (word & masks[3]) != 0;
    p.words.push_back(word);
  }
  for (uint32_t word : p.words) {
    unsigned a = WidenChannel(word, masks[3]), rgb = 0;
    for (int c = 0; c < 3; ++c) {
      unsigned v = WidenChannel(word, masks[c]);
      rgb = rgb << 8 | (anyAlpha ? v * a / 255 : v);
    }
    p.rgb.push_back(rgb);
    if (anyAlpha)
      p.alpha.push_back(uint8_t(a));
  }
  return p;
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
