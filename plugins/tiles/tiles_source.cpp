// The picture as keys: paletted pixels through a 256-entry table, 24-bit pixels reduced to colour
// words (the key colour compared on all 24 bits, as the raw converter does).
#include "tiles_source.h"

namespace {

bool InByteRange(int32_t v) {
  return v >= 0 && v <= 255;
}

const uint8_t *RowFromTop(const ConvertRequest &r, uint32_t y) {
  return r.pixels + size_t(r.height - 1 - y) * r.rowStride;
}

// The picture index at x of a paletted row (packed depths: leftmost pixel in the high bits).
inline uint32_t IndexAt(const uint8_t *row, uint32_t bits, uint32_t x) {
  if (bits == 8)
    return row[x];
  const size_t bit = size_t(x) * bits;
  return (row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
}

inline uint16_t Key24(const TileSource &s, const uint8_t *p) {
  const uint32_t value = p[0] | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
  return value == s.key24 ? kClear : ColourWord(p[2], p[1], p[0]);
}

inline uint16_t KeyAt(const TileSource &s, const uint8_t *row, uint32_t x) {
  const uint32_t bits = s.request->bitsPerPixel;
  return bits == 24 ? Key24(s, row + size_t(x) * 3) : s.lut[IndexAt(row, bits, x)];
}

// Widens *highest to the bytes of p[0, n) and narrows *lowest, the bytes equal to skip left
// out; written so the compiler makes it wide.
void ByteRange(const uint8_t *p, uint32_t n, uint8_t skip, uint8_t *highest, uint8_t *lowest) {
  uint8_t high = *highest, low = *lowest;
  for (uint32_t x = 0; x < n; ++x) {
    const uint8_t v = p[x], keep = v == skip ? 0 : 0xFF;
    const uint8_t up = v & keep, down = uint8_t(v | ~keep);
    high = up > high ? up : high;
    low = down < low ? down : low;
  }
  *highest = high, *lowest = low;
}

// Whether every pixel's index, after the key (if any) trades places with 0, is below limit.
// At 8 bits the scan is one maximum over the bytes, which the compiler makes wide: a table of
// used indices, written a byte at a time, took as long as the rest of a 4bpp conversion.
bool IndicesFit(const ConvertRequest &r, int32_t key, uint32_t limit) {
  if (limit >= 256)
    return true;
  // Apart from the key's pixels (which become 0) every index keeps its value but 0, which
  // becomes the key: so the highest other index and whether 0 is used decide.
  const uint8_t skip = uint8_t(key >= 0 ? key : 0);
  uint8_t highest = 0, lowest = 255;
  for (uint32_t y = 0; y < r.height; ++y) {
    const uint8_t *row = r.pixels + size_t(y) * r.rowStride;
    if (r.bitsPerPixel == 8) {
      ByteRange(row, r.width, skip, &highest, &lowest);
    } else {
      for (uint32_t x = 0; x < r.width; ++x) {
        const uint8_t v = uint8_t(IndexAt(row, r.bitsPerPixel, x));
        const uint8_t up = v == skip ? 0 : v, down = v == skip ? 255 : v;
        highest = up > highest ? up : highest;
        lowest = down < lowest ? down : lowest;
      }
    }
  }
  const bool zeroUsed = lowest == 0 && key > 0;
  return highest < limit && !(zeroUsed && uint32_t(key) >= limit);
}

uint16_t MapColour(const ConvertRequest &r, uint32_t i) {
  if (i >= r.colorCount || !r.colorMap)
    return 0; // the raw converter shows indices past the map as black
  const uint8_t *e = r.colorMap + 3 * i;
  return ColourWord(e[2], e[1], e[0]);
}

// Paletted input: keeps the colour map (key entry swapped with entry 0) if every used index,
// after the swap, stays below limit; else keys become colour words.
void OpenPaletted(TileSource &s, uint32_t limit) {
  const ConvertRequest &r = *s.request;
  const int32_t key = InByteRange(r.keyRed) ? r.keyRed : -1;
  for (uint32_t i = 0; i < 256; ++i)
    s.lut[i] = uint16_t(int32_t(i) == key ? 0 : (i == 0 && key > 0) ? uint32_t(key) : i);
  s.clearColour = key >= 0 ? MapColour(r, uint32_t(key)) : 0;
  s.ownMap = IndicesFit(r, key, limit);
  if (s.ownMap) {
    s.clear = 0;
    s.ownPalette.resize(256);
    for (uint32_t i = 0; i < 256; ++i)
      s.ownPalette[s.lut[i]] = MapColour(r, i);
    return;
  }
  for (uint32_t i = 0; i < 256; ++i)
    s.lut[i] = int32_t(i) == key ? kClear : MapColour(r, i);
}

} // namespace

bool OpenSource(TileSource *source, const ConvertRequest *request, uint32_t limit) {
  TileSource &s = *source;
  s.request = request;
  const ConvertRequest &r = *request;
  const uint32_t bits = r.bitsPerPixel;
  if (!r.pixels || r.width == 0 || r.height == 0)
    return false;
  if (bits == 24) {
    const bool valid = InByteRange(r.keyRed) && InByteRange(r.keyGreen) && InByteRange(r.keyBlue);
    if (valid) {
      s.key24 = uint32_t(r.keyBlue) | uint32_t(r.keyGreen) << 8 | uint32_t(r.keyRed) << 16;
      s.clearColour = ColourWord(uint32_t(r.keyRed), uint32_t(r.keyGreen), uint32_t(r.keyBlue));
    }
    return true;
  }
  if (bits != 1 && bits != 2 && bits != 4 && bits != 8)
    return false;
  OpenPaletted(s, limit);
  return true;
}

void FetchTile(const TileSource &s, uint32_t x0, uint32_t y0, uint32_t clipX, uint32_t clipY,
               uint16_t out[64]) {
  const ConvertRequest &r = *s.request;
  const bool whole = x0 + 8 <= clipX && y0 + 8 <= clipY;
  if (whole && r.bitsPerPixel == 8) { // the common case, kept lean
    const uint8_t *row = RowFromTop(r, y0) + x0;
    for (uint32_t j = 0; j < 8; ++j, row -= r.rowStride)
      for (uint32_t i = 0; i < 8; ++i)
        out[8 * j + i] = s.lut[row[i]];
    return;
  }
  for (uint32_t j = 0; j < 8; ++j) {
    uint16_t *o = out + 8 * j;
    if (y0 + j >= clipY) {
      for (uint32_t i = 0; i < 8; ++i)
        o[i] = s.clear;
      continue;
    }
    const uint8_t *row = RowFromTop(r, y0 + j);
    for (uint32_t i = 0; i < 8; ++i)
      o[i] = x0 + i < clipX ? KeyAt(s, row, x0 + i) : s.clear;
  }
}

void FetchRow(const TileSource &s, uint32_t y, uint16_t *out) {
  const uint8_t *row = RowFromTop(*s.request, y);
  for (uint32_t x = 0; x < s.request->width; ++x)
    out[x] = KeyAt(s, row, x);
}
