// The raw 16-bit converter: each pixel becomes one little-endian word (red bits 0-4, green 5-9,
// blue 10-14, bit 15 set), the key colour becomes 0x0000; rows top to bottom, no header.
#include <stdio.h>
#include <string.h>

#include "raw16.h"

const char kRaw16CreateFailed[] = " could not create output file ";
const char kRaw16Unsupported[] = " image type not supported by this plugin ";
const char kRaw16WriteError[] = " write error ";
const char kRaw16Done[] = " was a lame thinggy ";

namespace {

// Words are made into a fixed block and written a block at a time: memory does not grow with
// the image, and the stream sees few large writes.
const uint32_t kBlockWords = 16384;

inline uint16_t OpaqueWord(uint32_t red, uint32_t green, uint32_t blue) {
  return uint16_t(0x8000 | (red >> 3) | ((green >> 3) << 5) | ((blue >> 3) << 10));
}

inline void PutWord(uint8_t *out, uint16_t word) {
  out[0] = uint8_t(word);
  out[1] = uint8_t(word >> 8);
}

struct Converter {
  const ConvertRequest *request;
  // Colour words by index for depths up to 8 bits; the key index holds 0, and indices at or
  // beyond colorCount hold opaque black, so the colour map is never read past its end.
  uint16_t palette[256];
  // 24 bits: the key as blue | green << 8 | red << 16, or a value no pixel has.
  uint32_t key24;
};

bool InByteRange(int32_t v) {
  return v >= 0 && v <= 255;
}

void PreparePalette(Converter &c) {
  const ConvertRequest &r = *c.request;
  const uint32_t known = r.colorMap ? (r.colorCount < 256 ? r.colorCount : 256) : 0;
  for (uint32_t i = 0; i < 256; ++i) {
    const uint8_t *entry = r.colorMap + 3 * (i < known ? i : 0);
    c.palette[i] = i < known ? OpaqueWord(entry[2], entry[1], entry[0]) : 0x8000;
  }
  if (InByteRange(r.keyRed))
    c.palette[r.keyRed] = 0;
}

void PrepareKey24(Converter &c) {
  const ConvertRequest &r = *c.request;
  const bool valid = InByteRange(r.keyRed) && InByteRange(r.keyGreen) && InByteRange(r.keyBlue);
  c.key24 = valid ? uint32_t(r.keyBlue) | uint32_t(r.keyGreen) << 8 | uint32_t(r.keyRed) << 16
                  : 0xFFFFFFFFu;
}

// Each reader makes the words of pixels x0 .. x0 + n - 1 of one buffer row.
void Words24(const Converter &c, const uint8_t *row, uint32_t x0, uint32_t n, uint8_t *out) {
  const uint8_t *p = row + size_t(x0) * 3;
  for (uint32_t i = 0; i < n; ++i, p += 3) {
    const uint32_t value = p[0] | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
    const uint16_t keep = value == c.key24 ? 0 : 0xFFFF;
    PutWord(out + 2 * i, OpaqueWord(p[2], p[1], p[0]) & keep);
  }
}

void Words8(const Converter &c, const uint8_t *row, uint32_t x0, uint32_t n, uint8_t *out) {
  for (uint32_t i = 0; i < n; ++i)
    PutWord(out + 2 * i, c.palette[row[x0 + i]]);
}

// 1, 2 and 4 bits: the leftmost pixel of a byte lies in its highest bits.
void WordsPacked(const Converter &c, const uint8_t *row, uint32_t x0, uint32_t n, uint8_t *out) {
  const uint32_t bits = c.request->bitsPerPixel, mask = (1u << bits) - 1;
  for (uint32_t i = 0; i < n; ++i) {
    const size_t p = size_t(x0 + i) * bits;
    const uint32_t index = (row[p / 8] >> (8 - bits - p % 8)) & mask;
    PutWord(out + 2 * i, c.palette[index]);
  }
}

typedef void (*RowReader)(const Converter &, const uint8_t *, uint32_t, uint32_t, uint8_t *);

RowReader ChooseReader(Converter &c) {
  switch (c.request->bitsPerPixel) {
  case 24: PrepareKey24(c); return Words24;
  case 8: PreparePalette(c); return Words8;
  case 1:
  case 2:
  case 4: PreparePalette(c); return WordsPacked;
  default: return nullptr;
  }
}

// Writes every row, top row first; false as soon as the stream takes fewer words than given.
bool WriteRows(const Converter &c, RowReader reader, FILE *file) {
  static_assert(kBlockWords * 2 <= 64 * 1024, "a block of tens of KiB");
  uint8_t block[kBlockWords * 2];
  uint32_t used = 0;
  const ConvertRequest &r = *c.request;
  for (uint32_t y = r.height; y-- > 0;) {
    const uint8_t *row = r.pixels + size_t(y) * r.rowStride;
    for (uint32_t x = 0; x < r.width;) {
      const uint32_t n = r.width - x < kBlockWords - used ? r.width - x : kBlockWords - used;
      reader(c, row, x, n, block + 2 * used);
      x += n;
      used += n;
      if (used == kBlockWords) {
        if (fwrite(block, 2, used, file) != used)
          return false;
        used = 0;
      }
    }
  }
  return fwrite(block, 2, used, file) == used;
}

} // namespace

const char *VX_PLUGIN_CALL ConvertToRaw16(const ConvertRequest *request, const char *outputPath) {
  FILE *file = fopen(outputPath, "wb");
  if (!file)
    return kRaw16CreateFailed;
  Converter c;
  c.request = request;
  const RowReader reader = ChooseReader(c);
  if (!reader) {
    fclose(file);
    return kRaw16Unsupported;
  }
  if (!WriteRows(c, reader, file)) {
    fclose(file);
    return kRaw16WriteError;
  }
  // The stream's last words reach the file only here: a close that fails lost them.
  if (fclose(file) != 0)
    return kRaw16WriteError;
  return kRaw16Done;
}
