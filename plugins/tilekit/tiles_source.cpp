// The picture as keys: paletted pixels through a 256-entry table, 24-bit pixels reduced to colour
// words (the key colour compared on all 24 bits, as the raw converter does), and the one rule
// that says which pixels are transparent.
#include <stdio.h>

#include <algorithm>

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

uint16_t MapColour(const ConvertRequest &r, uint32_t i) {
  if (i >= r.colorCount || !r.colorMap)
    return 0; // the raw converter shows indices past the map as black
  const uint8_t *e = r.colorMap + 3 * i;
  return ColourWord(e[2], e[1], e[0]);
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

// Whether every pixel's index, after the one transparent index trades places with 0, is below
// limit. At 8 bits the scan is one maximum over the bytes, which the compiler makes wide: a
// table of used indices, written a byte at a time, took as long as the rest of a 4bpp conversion.
bool OneIndexFits(const ConvertRequest &r, uint32_t clear, uint32_t limit) {
  // Apart from the clear index's pixels (which become 0) every index keeps its value but 0,
  // which becomes the clear index: so the highest other index and whether 0 is used decide.
  const uint8_t skip = uint8_t(clear);
  uint8_t highest = 0, lowest = 255;
  for (uint32_t y = 0; y < r.height; ++y) {
    const uint8_t *row = r.pixels + size_t(y) * r.rowStride;
    if (r.bitsPerPixel == 8) {
      ByteRange(row, r.width, skip, &highest, &lowest);
      if (highest >= limit)
        return false; // no need to read the rest of a picture that does not fit
      continue;
    }
    for (uint32_t x = 0; x < r.width; ++x) {
      const uint8_t v = uint8_t(IndexAt(row, r.bitsPerPixel, x));
      const uint8_t up = v == skip ? 0 : v, down = v == skip ? 255 : v;
      highest = up > highest ? up : highest;
      lowest = down < lowest ? down : lowest;
    }
  }
  const bool zeroUsed = lowest == 0 && clear > 0;
  return highest < limit && !(zeroUsed && clear >= limit);
}

// The same for any number of transparent indices: the keys of every used index below limit.
bool IndicesFit(const TileSource &s, const bool clearIndex[256], uint32_t limit) {
  const ConvertRequest &r = *s.request;
  if (limit >= 256)
    return true;
  uint32_t clearCount = 0, first = 0;
  for (uint32_t i = 256; i-- > 0;)
    if (clearIndex[i])
      ++clearCount, first = i;
  if (clearCount == 1)
    return OneIndexFits(r, first, limit);
  bool used[256] = {};
  for (uint32_t y = 0; y < r.height; ++y) {
    const uint8_t *row = r.pixels + size_t(y) * r.rowStride;
    for (uint32_t x = 0; x < r.width; ++x)
      used[IndexAt(row, r.bitsPerPixel, x)] = true;
  }
  for (uint32_t i = 0; i < 256; ++i)
    if (used[i] && s.lut[i] >= limit)
      return false;
  return true;
}

// Counts the pixels the alpha plane makes transparent.
uint64_t ClearPixels(const ConvertRequest &r, const uint8_t *alpha) {
  uint64_t n = 0;
  const size_t count = size_t(r.width) * r.height;
  for (size_t i = 0; i < count; ++i)
    n += alpha[i] < 128;
  return n;
}

// Whether the alpha plane depends on the index alone (every pixel of an index transparent, or
// none): then it says which indices are transparent, in clearIndex.
bool AlphaByIndex(const ConvertRequest &r, const uint8_t *alpha, bool clearIndex[256]) {
  bool opaque[256] = {};
  for (uint32_t y = 0; y < r.height; ++y) {
    const uint8_t *row = r.pixels + size_t(y) * r.rowStride, *a = alpha + size_t(y) * r.width;
    for (uint32_t x = 0; x < r.width; ++x) {
      const uint32_t i = IndexAt(row, r.bitsPerPixel, x);
      (a[x] < 128 ? clearIndex[i] : opaque[i]) = true;
    }
  }
  for (uint32_t i = 0; i < 256; ++i)
    if (clearIndex[i] && opaque[i])
      return false;
  return true;
}

// Decides the rule for a paletted picture; clearIndex gets its transparent indices, and s.alpha
// the plane when transparency goes pixel by pixel.
void PalettedRule(TileSource &s, const ConvertRequest2 &request, bool perIndex,
                  bool clearIndex[256]) {
  const ConvertRequest &r = *s.request;
  if (InByteRange(r.keyRed)) {
    s.rule = kRuleKey, s.ruleIndex = r.keyRed;
    clearIndex[r.keyRed] = true;
  } else if (request.alpha && (s.clearPixels = ClearPixels(r, request.alpha)) > 0) {
    s.rule = kRuleAlpha;
    if (!perIndex || !AlphaByIndex(r, request.alpha, clearIndex)) {
      std::fill(clearIndex, clearIndex + 256, false);
      s.alpha = request.alpha;
    }
  } else if (InByteRange(request.transparentIndex)) {
    s.rule = kRuleFileIndex, s.ruleIndex = request.transparentIndex;
    clearIndex[request.transparentIndex] = true;
  } else {
    s.rule = kRuleIndexZero;
    clearIndex[0] = true;
  }
}

// The first transparent index, or -1.
int32_t FirstClear(const bool clearIndex[256]) {
  for (uint32_t i = 0; i < 256; ++i)
    if (clearIndex[i])
      return int32_t(i);
  return -1;
}

// Own map: transparent indices become 0, and 0 (if opaque) takes the first one's place.
void OwnMapTable(TileSource &s, const bool clearIndex[256]) {
  const int32_t first = FirstClear(clearIndex);
  for (uint32_t i = 0; i < 256; ++i)
    s.lut[i] = uint16_t(clearIndex[i] ? 0 : (i == 0 && first > 0) ? uint32_t(first) : i);
}

// Entries of one colour compare as one: sameColour maps each key to the first of its colour.
void FindTwins(TileSource &s) {
  std::vector<int16_t> firstOf(32768, -1);
  bool twins = false;
  std::vector<uint16_t> same(256);
  for (uint32_t k = 1; k < 256; ++k) { // the transparent entry 0 stands alone
    int16_t &f = firstOf[s.ownPalette[k] & 0x7FFF];
    if (f < 0)
      f = int16_t(k);
    same[k] = uint16_t(f);
    twins |= f != int16_t(k);
  }
  if (twins)
    s.sameColour.swap(same);
}

void KeepOwnMap(TileSource &s) {
  const ConvertRequest &r = *s.request;
  s.mode = kKeysOwnMap, s.ownMap = true, s.clear = 0;
  s.ownPalette.assign(256, 0);
  for (uint32_t i = 0; i < 256; ++i)
    if (s.lut[i] != 0)
      s.ownPalette[s.lut[i]] = MapColour(r, i);
  s.ownPalette[0] = s.clearColour;
  FindTwins(s);
}

void OpenPaletted(TileSource &s, const ConvertRequest2 &request, const SourceWish &wish) {
  const ConvertRequest &r = *s.request;
  bool clearIndex[256] = {};
  PalettedRule(s, request, wish.mode == kKeysOwnMap, clearIndex);
  const int32_t first = FirstClear(clearIndex);
  s.clearColour = first >= 0 ? MapColour(r, uint32_t(first)) : 0;
  if (wish.mode == kKeysOwnMap && !s.alpha) {
    OwnMapTable(s, clearIndex);
    if (IndicesFit(s, clearIndex, wish.limit))
      return KeepOwnMap(s);
  }
  s.mode = wish.mode == kKeysIndices ? kKeysIndices : kKeysColours;
  for (uint32_t i = 0; i < 256; ++i) {
    const bool clear = clearIndex[i] || (s.mode == kKeysIndices && i % wish.bankColours == 0);
    s.lut[i] = clear ? kClear : s.mode == kKeysIndices ? uint16_t(i) : MapColour(r, i);
  }
}

void Open24(TileSource &s, const ConvertRequest2 &request) {
  const ConvertRequest &r = *s.request;
  if (InByteRange(r.keyRed) && InByteRange(r.keyGreen) && InByteRange(r.keyBlue)) {
    s.rule = kRuleKey;
    s.key24 = uint32_t(r.keyBlue) | uint32_t(r.keyGreen) << 8 | uint32_t(r.keyRed) << 16;
    s.clearColour = ColourWord(uint32_t(r.keyRed), uint32_t(r.keyGreen), uint32_t(r.keyBlue));
  } else if (request.alpha && (s.clearPixels = ClearPixels(r, request.alpha)) > 0) {
    s.rule = kRuleAlpha;
    s.alpha = request.alpha;
  }
}

inline uint16_t AlphaKey(const TileSource &s, uint32_t x, uint32_t y, uint16_t key) {
  return s.alpha[size_t(s.request->height - 1 - y) * s.request->width + x] < 128 ? s.clear : key;
}

} // namespace

bool OpenSource(TileSource *source, const ConvertRequest2 &request, const SourceWish &wish) {
  TileSource &s = *source;
  s = TileSource();
  s.request = request.base;
  const ConvertRequest &r = *request.base;
  const uint32_t bits = r.bitsPerPixel;
  if (!r.pixels || r.width == 0 || r.height == 0)
    return false;
  if (bits == 24) { // colour words whatever was wished: a caller wishing indices refuses
    if (!wish.opaque)
      Open24(s, request);
    return true;
  }
  if (bits != 1 && bits != 2 && bits != 4 && bits != 8)
    return false;
  if (wish.opaque) {
    const bool indices = wish.mode == kKeysIndices;
    s.mode = indices ? kKeysIndices : kKeysColours;
    for (uint32_t i = 0; i < 256; ++i)
      s.lut[i] = indices ? uint16_t(i) : MapColour(r, i);
    return true;
  }
  OpenPaletted(s, request, wish);
  return true;
}

std::string TransparencyNote(const TileSource &s) {
  char text[96];
  const ConvertRequest &r = *s.request;
  switch (s.rule) {
  case kRuleKey:
    if (r.bitsPerPixel == 24)
      snprintf(text, sizeof text, "key %d,%d,%d transparent", r.keyRed, r.keyGreen, r.keyBlue);
    else
      snprintf(text, sizeof text, "key index %d transparent", s.ruleIndex);
    return text;
  case kRuleAlpha:
    snprintf(text, sizeof text, "%llu pixel%s transparent from the picture's alpha",
             (unsigned long long)s.clearPixels, s.clearPixels == 1 ? "" : "s");
    return text;
  case kRuleFileIndex:
    snprintf(text, sizeof text, "index %d transparent (the picture's own)", s.ruleIndex);
    return text;
  case kRuleIndexZero: return "index 0 transparent";
  case kRuleNone: break;
  }
  return "nothing transparent";
}

void FetchTile(const TileSource &s, uint32_t x0, uint32_t y0, uint32_t clipX, uint32_t clipY,
               uint16_t out[64]) {
  const ConvertRequest &r = *s.request;
  const bool whole = x0 + 8 <= clipX && y0 + 8 <= clipY;
  if (whole && r.bitsPerPixel == 8 && !s.alpha) { // the common case, kept lean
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
    for (uint32_t i = 0; i < 8; ++i) {
      const uint32_t x = x0 + i;
      o[i] = x >= clipX ? s.clear
             : s.alpha  ? AlphaKey(s, x, y0 + j, KeyAt(s, row, x))
                        : KeyAt(s, row, x);
    }
  }
}

void FetchRow(const TileSource &s, uint32_t y, uint16_t *out) {
  const uint8_t *row = RowFromTop(*s.request, y);
  for (uint32_t x = 0; x < s.request->width; ++x)
    out[x] = s.alpha ? AlphaKey(s, x, y, KeyAt(s, row, x)) : KeyAt(s, row, x);
}
