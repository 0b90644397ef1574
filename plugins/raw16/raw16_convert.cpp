// The raw 16-bit converter: each pixel becomes one little-endian word (red bits 0-4, green 5-9,
// blue 10-14, bit 15 set), the key colour becomes 0x0000; rows top to bottom, no header.
#include <stdio.h>
#include <stdlib.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "raw16.h"

const char kRaw16CreateFailed[] = " could not create output file ";
const char kRaw16Unsupported[] = " image type not supported by this plugin ";
const char kRaw16WriteError[] = " write error ";
const char kRaw16Done[] = " was a lame thinggy ";

namespace {

// Words are made into a fixed block of 1 MiB and written a block at a time: memory does not grow
// with the image, and the file system sees few large writes. Each write call has a fixed cost
// that, at 64 KiB a call, adds more than the words themselves.
const uint32_t kBlockWords = 512 * 1024;
// Used when the block cannot be allocated: slower, same output.
const uint32_t kFallbackWords = 2048;

inline uint16_t OpaqueWord(uint32_t red, uint32_t green, uint32_t blue) {
  return uint16_t(0x8000 | (red >> 3) | ((green >> 3) << 5) | ((blue >> 3) << 10));
}

// Words go into the block in the file's byte order, low byte first, whatever the host's order.
inline uint16_t LittleEndian(uint16_t word) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  return uint16_t(word << 8 | word >> 8);
#else
  return word;
#endif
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

#if defined(__SSE2__)
// The 24-bit values of the four pixels at q, q + 3, q + 6 and q + 9 (reads q .. q + 15).
inline __m128i FourPixels(const uint8_t *q) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(q));
  const __m128i a = _mm_unpacklo_epi32(v, _mm_srli_si128(v, 3));
  const __m128i b = _mm_unpacklo_epi32(_mm_srli_si128(v, 6), _mm_srli_si128(v, 9));
  return _mm_and_si128(_mm_unpacklo_epi64(a, b), _mm_set1_epi32(0xFFFFFF));
}

// The low 15 bits of the words of four pixel values (blue | green << 8 | red << 16).
inline __m128i FourColourBits(__m128i v) {
  const __m128i red = _mm_and_si128(_mm_srli_epi32(v, 19), _mm_set1_epi32(0x1F));
  const __m128i green = _mm_and_si128(_mm_srli_epi32(v, 6), _mm_set1_epi32(0x3E0));
  const __m128i blue = _mm_and_si128(_mm_slli_epi32(v, 7), _mm_set1_epi32(0x7C00));
  return _mm_or_si128(_mm_or_si128(red, green), blue);
}

// Eight pixels a step; gives how many were made. Stops while the 16-byte reads still end inside
// the row's pixels, so padding and the bytes past the block are never touched.
uint32_t Words24Wide(const uint8_t *p, uint32_t n, uint32_t key, uint16_t *out) {
  const __m128i keys = _mm_set1_epi32(int32_t(key));
  const __m128i opaque = _mm_set1_epi16(int16_t(0x8000));
  uint32_t i = 0;
  for (; i + 10 <= n; i += 8) {
    const __m128i lo = FourPixels(p + 3 * i), hi = FourPixels(p + 3 * i + 12);
    // Both packs are exact: colour bits stay below 0x8000, comparison results are 0 or -1.
    const __m128i colour = _mm_packs_epi32(FourColourBits(lo), FourColourBits(hi));
    const __m128i isKey = _mm_packs_epi32(_mm_cmpeq_epi32(lo, keys), _mm_cmpeq_epi32(hi, keys));
    const __m128i words = _mm_andnot_si128(isKey, _mm_or_si128(colour, opaque));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), words);
  }
  return i;
}
#endif

// Each reader makes the words of pixels x0 .. x0 + n - 1 of one buffer row.
void Words24(const Converter &c, const uint8_t *row, uint32_t x0, uint32_t n,
             uint16_t *__restrict out) {
  const uint8_t *__restrict p = row + size_t(x0) * 3;
  const uint32_t key = c.key24;
  uint32_t i = 0;
#if defined(__SSE2__)
  i = Words24Wide(p, n, key, out);
#endif
  for (; i < n; ++i) {
    const uint32_t blue = p[3 * i], green = p[3 * i + 1], red = p[3 * i + 2];
    const uint32_t value = blue | green << 8 | red << 16;
    out[i] = LittleEndian(value == key ? 0 : OpaqueWord(red, green, blue));
  }
}

void Words8(const Converter &c, const uint8_t *row, uint32_t x0, uint32_t n,
            uint16_t *__restrict out) {
  const uint8_t *__restrict p = row + x0;
  const uint16_t *__restrict palette = c.palette; // never written through out
  for (uint32_t i = 0; i < n; ++i)
    out[i] = LittleEndian(palette[p[i]]);
}

// 1, 2 and 4 bits: the leftmost pixel of a byte lies in its highest bits.
void WordsPacked(const Converter &c, const uint8_t *row, uint32_t x0, uint32_t n,
                 uint16_t *__restrict out) {
  const uint32_t bits = c.request->bitsPerPixel, mask = (1u << bits) - 1;
  const uint16_t *__restrict palette = c.palette;
  for (uint32_t i = 0; i < n; ++i) {
    const size_t p = size_t(x0 + i) * bits;
    const uint32_t index = (row[p / 8] >> (8 - bits - p % 8)) & mask;
    out[i] = LittleEndian(palette[index]);
  }
}

typedef void (*RowReader)(const Converter &, const uint8_t *, uint32_t, uint32_t, uint16_t *);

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
bool WriteRows(const Converter &c, RowReader reader, FILE *file, uint16_t *block,
               uint32_t capacity) {
  uint32_t used = 0;
  const ConvertRequest &r = *c.request;
  for (uint32_t y = r.height; y-- > 0;) {
    const uint8_t *row = r.pixels + size_t(y) * r.rowStride;
    for (uint32_t x = 0; x < r.width;) {
      const uint32_t n = r.width - x < capacity - used ? r.width - x : capacity - used;
      reader(c, row, x, n, block + used);
      x += n;
      used += n;
      if (used == capacity) {
        if (fwrite(block, 2, used, file) != used)
          return false;
        used = 0;
      }
    }
  }
  return fwrite(block, 2, used, file) == used;
}

bool WriteImage(const Converter &c, RowReader reader, FILE *file) {
  uint16_t fallback[kFallbackWords];
  uint16_t *block = static_cast<uint16_t *>(malloc(kBlockWords * sizeof(uint16_t)));
  const bool written = block ? WriteRows(c, reader, file, block, kBlockWords)
                             : WriteRows(c, reader, file, fallback, kFallbackWords);
  free(block);
  return written;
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
  if (!WriteImage(c, reader, file)) {
    fclose(file);
    return kRaw16WriteError;
  }
  // The stream's last words reach the file only here: a close that fails lost them.
  if (fclose(file) != 0)
    return kRaw16WriteError;
  return kRaw16Done;
}
