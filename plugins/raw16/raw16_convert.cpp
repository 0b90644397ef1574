// The raw 16-bit converter: each pixel becomes one little-endian word (red bits 0-4, green 5-9,
// blue 10-14, bit 15 set), the key colour becomes 0x0000; rows top to bottom, no header.
#include <stdio.h>
#include <string.h>

#include <initializer_list>

#include "raw16.h"

// The wide word makers are compiled for their instruction sets whatever the build's baseline;
// one set is picked at run time from what the processor offers.
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define VX_RAW16_X86 1
#include <immintrin.h>
#define VX_TARGET(isa) __attribute__((target(isa)))
#endif

const char kRaw16CreateFailed[] = " could not create output file ";
const char kRaw16Unsupported[] = " image type not supported by this plugin ";
const char kRaw16WriteError[] = " write error ";
const char kRaw16Done[] = " was a lame thinggy ";

namespace {

// Words are made into a fixed block and written a block at a time: memory does not grow with
// the image. Measured here, the file system takes 1 MiB writes about as fast as one write of
// the whole file, while 64-256 KiB writes cost 20-100% more (each write's page-cache pages are
// allocated separately), so the block stays at 1 MiB rather than fitting the level-2 cache.
const uint32_t kBlockWords = 512 * 1024;

// The block lives as long as the module and is reused by every call: a fresh 1 MiB costs
// ~4 ms of first-touch page faults here, as much as converting a whole 8-bit 4096x4096 image.
// Calls never overlap (one thread), and nothing in it outlives the call that filled it.
uint16_t reusedBlock[kBlockWords];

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

// Rows are written top first, that is backwards through memory, which the processor's own
// prefetching does not follow: reading the image took 3x as long as reading it forwards. So
// each reader asks for the same bytes of the next row to be written while it works on this one.
inline void PrefetchLine(const uint8_t *p) {
#if defined(__GNUC__)
  __builtin_prefetch(p);
#else
  (void)p;
#endif
}

// Makes the words of the first pixels of p (24 bits each); gives how many it made, the rest
// are left to the exact one-pixel loop. key: blue | green << 8 | red << 16, or no pixel value.
// next: the same pixels of the row written after this one.
typedef uint32_t (*Wide24Maker)(const uint8_t *p, const uint8_t *next, uint32_t n, uint32_t key,
                                uint16_t *out);

// Makes the words of the first pixels of p (8 bits each) through palette, as Wide24Maker does.
typedef uint32_t (*Wide8Maker)(const uint16_t *palette, const uint8_t *p, const uint8_t *next,
                               uint32_t n, uint16_t *out);

uint32_t Words24None(const uint8_t *, const uint8_t *, uint32_t, uint32_t, uint16_t *) {
  return 0;
}

uint32_t Words8None(const uint16_t *, const uint8_t *, const uint8_t *, uint32_t, uint16_t *) {
  return 0;
}

#if defined(VX_RAW16_X86)
// The 24-bit values of the four pixels at q, q + 3, q + 6 and q + 9 (reads q .. q + 15).
VX_TARGET("sse2") inline __m128i FourPixels(const uint8_t *q) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(q));
  const __m128i a = _mm_unpacklo_epi32(v, _mm_srli_si128(v, 3));
  const __m128i b = _mm_unpacklo_epi32(_mm_srli_si128(v, 6), _mm_srli_si128(v, 9));
  return _mm_and_si128(_mm_unpacklo_epi64(a, b), _mm_set1_epi32(0xFFFFFF));
}

// The low 15 bits of the words of four pixel values (blue | green << 8 | red << 16).
VX_TARGET("sse2") inline __m128i FourColourBits(__m128i v) {
  const __m128i red = _mm_and_si128(_mm_srli_epi32(v, 19), _mm_set1_epi32(0x1F));
  const __m128i green = _mm_and_si128(_mm_srli_epi32(v, 6), _mm_set1_epi32(0x3E0));
  const __m128i blue = _mm_and_si128(_mm_slli_epi32(v, 7), _mm_set1_epi32(0x7C00));
  return _mm_or_si128(_mm_or_si128(red, green), blue);
}

// Eight pixels a step. Stops while the 16-byte reads still end inside the pixels given, so row
// padding and the bytes past the pixel block are never touched.
VX_TARGET("sse2")
uint32_t Words24Sse2(const uint8_t *p, const uint8_t *next, uint32_t n, uint32_t key,
                     uint16_t *out) {
  const __m128i keys = _mm_set1_epi32(int32_t(key));
  const __m128i opaque = _mm_set1_epi16(int16_t(0x8000));
  uint32_t i = 0;
  for (; i + 10 <= n; i += 8) {
    PrefetchLine(next + 3 * i);
    const __m128i lo = FourPixels(p + 3 * i), hi = FourPixels(p + 3 * i + 12);
    // Both packs are exact: colour bits stay below 0x8000, comparison results are 0 or -1.
    const __m128i colour = _mm_packs_epi32(FourColourBits(lo), FourColourBits(hi));
    const __m128i isKey = _mm_packs_epi32(_mm_cmpeq_epi32(lo, keys), _mm_cmpeq_epi32(hi, keys));
    const __m128i words = _mm_andnot_si128(isKey, _mm_or_si128(colour, opaque));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), words);
  }
  return i;
}

// The 24-bit values of the eight pixels at q .. q + 21 in 32-bit lanes (reads q .. q + 27):
// each 128-bit half takes four pixels and one byte shuffle spreads them.
VX_TARGET("avx2") inline __m256i EightPixels(const uint8_t *q) {
  const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i *>(q));
  const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i *>(q + 12));
  const __m256i v = _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
  const __m256i spread = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1, 0,
                                          1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  return _mm256_shuffle_epi8(v, spread);
}

// The finished words of eight pixel values, still in 32-bit lanes.
VX_TARGET("avx2") inline __m256i EightWords(__m256i v, __m256i keys) {
  const __m256i red = _mm256_and_si256(_mm256_srli_epi32(v, 19), _mm256_set1_epi32(0x1F));
  const __m256i green = _mm256_and_si256(_mm256_srli_epi32(v, 6), _mm256_set1_epi32(0x3E0));
  const __m256i blue = _mm256_and_si256(_mm256_slli_epi32(v, 7), _mm256_set1_epi32(0x7C00));
  const __m256i opaqueBlue = _mm256_or_si256(blue, _mm256_set1_epi32(0x8000));
  const __m256i word = _mm256_or_si256(_mm256_or_si256(red, green), opaqueBlue);
  return _mm256_andnot_si256(_mm256_cmpeq_epi32(v, keys), word);
}

// Sixteen pixels a step, with the same stopping rule as the SSE2 maker (reads up to 3i + 52).
VX_TARGET("avx2")
uint32_t Words24Avx2(const uint8_t *p, const uint8_t *next, uint32_t n, uint32_t key,
                     uint16_t *out) {
  const __m256i keys = _mm256_set1_epi32(int32_t(key));
  uint32_t i = 0;
  for (; i + 18 <= n; i += 16) {
    PrefetchLine(next + 3 * i);
    const __m256i a = EightWords(EightPixels(p + 3 * i), keys);
    const __m256i b = EightWords(EightPixels(p + 3 * i + 24), keys);
    // Words fit 16 bits unsigned; the pack interleaves the halves, the permute restores order.
    const __m256i words = _mm256_permute4x64_epi64(_mm256_packus_epi32(a, b), 0xD8);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + i), words);
  }
  return i;
}

// GCC 12 warns inside its own AVX-512 headers (their "undefined" source operands) once these
// intrinsics are inlined; the warning is about the header, not this code.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// Sixteen pixels a step: one byte permute spreads 48 bytes into sixteen 32-bit lanes, two
// bit selects place the three 5-bit fields, and the key's lanes become 0 in the same step
// that sets bit 15. The last pixels of a row go through the AVX2 maker: the 64-byte reads here
// stop 16 bytes before the end of the pixels given.
VX_TARGET("avx512bw,avx512vbmi")
uint32_t Words24Avx512(const uint8_t *p, const uint8_t *next, uint32_t n, uint32_t key,
                       uint16_t *out) {
  // Lane k takes bytes 3k, 3k + 1 and 3k + 2; its top byte is cleared by the permute's mask.
  const __m512i spread = _mm512_set_epi32(
      0x2F2E2D, 0x2C2B2A, 0x292827, 0x262524, 0x232221, 0x201F1E, 0x1D1C1B, 0x1A1918, 0x171615,
      0x141312, 0x11100F, 0x0E0D0C, 0x0B0A09, 0x080706, 0x050403, 0x020100);
  const __m512i keys = _mm512_set1_epi32(int32_t(key));
  const __m512i red = _mm512_set1_epi32(0x1F), redGreen = _mm512_set1_epi32(0x3FF);
  const __m512i opaque = _mm512_set1_epi32(0x8000);
  uint32_t i = 0;
  for (; i + 22 <= n; i += 16) {
    PrefetchLine(next + 3 * i);
    const __m512i bytes = _mm512_loadu_si512(p + 3 * i);
    const __m512i v = _mm512_maskz_permutexvar_epi8(0x7777777777777777ull, spread, bytes);
    // 0xE4 takes bits from the first operand where the mask (third) is set, else the second.
    const __m512i rg =
        _mm512_ternarylogic_epi32(_mm512_srli_epi32(v, 19), _mm512_srli_epi32(v, 6), red, 0xE4);
    const __m512i rgb = _mm512_ternarylogic_epi32(rg, _mm512_slli_epi32(v, 7), redGreen, 0xE4);
    const __mmask16 kept = _mm512_cmpneq_epi32_mask(v, keys);
    const __m512i words = _mm512_maskz_or_epi32(kept, rgb, opaque);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + i), _mm512_cvtepi32_epi16(words));
  }
  return i + Words24Avx2(p + 3 * i, next + 3 * i, n - i, key, out + i);
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// The whole 256-word palette sits in eight registers; each two-register permute looks up the
// 64 entries of one quarter, and the index's bits 6 and 7 pick the quarter. A lookup a byte at
// a time, the only other way, took 6 ms for 4096x4096 here, this 1 ms.
VX_TARGET("avx512bw")
uint32_t Words8Avx512(const uint16_t *palette, const uint8_t *p, const uint8_t *next, uint32_t n,
                      uint16_t *out) {
  __m512i quarter[8];
  for (int k = 0; k < 8; ++k)
    quarter[k] = _mm512_loadu_si512(palette + 32 * k);
  const __m512i bit6 = _mm512_set1_epi16(64), bit7 = _mm512_set1_epi16(128);
  uint32_t i = 0;
  for (; i + 32 <= n; i += 32) {
    if (i % 64 == 0)
      PrefetchLine(next + i);
    const __m512i index =
        _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + i)));
    const __m512i q0 = _mm512_permutex2var_epi16(quarter[0], index, quarter[1]);
    const __m512i q1 = _mm512_permutex2var_epi16(quarter[2], index, quarter[3]);
    const __m512i q2 = _mm512_permutex2var_epi16(quarter[4], index, quarter[5]);
    const __m512i q3 = _mm512_permutex2var_epi16(quarter[6], index, quarter[7]);
    const __mmask32 high6 = _mm512_test_epi16_mask(index, bit6);
    const __mmask32 high7 = _mm512_test_epi16_mask(index, bit7);
    const __m512i low = _mm512_mask_blend_epi16(high6, q0, q1);
    const __m512i high = _mm512_mask_blend_epi16(high6, q2, q3);
    _mm512_storeu_si512(out + i, _mm512_mask_blend_epi16(high7, low, high));
  }
  return i;
}
#endif

// The word makers of one path; null where this processor or build lacks it.
struct WideMakers {
  Wide24Maker wide24;
  Wide8Maker wide8;
};

WideMakers MakersFor(Raw16Path path) {
  const WideMakers none = {nullptr, nullptr};
  switch (path) {
#if defined(VX_RAW16_X86)
  case kRaw16Avx512:
    if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("avx512bw") ||
        !__builtin_cpu_supports("avx512vbmi"))
      return none;
    return {Words24Avx512, Words8Avx512};
  case kRaw16Avx2:
    return __builtin_cpu_supports("avx2") ? WideMakers{Words24Avx2, Words8None} : none;
  case kRaw16Sse2:
    return __builtin_cpu_supports("sse2") ? WideMakers{Words24Sse2, Words8None} : none;
#endif
  case kRaw16Scalar: return {Words24None, Words8None};
  default: break;
  }
  for (Raw16Path fast : {kRaw16Avx512, kRaw16Avx2, kRaw16Sse2})
    if (MakersFor(fast).wide24)
      return MakersFor(fast);
  return {Words24None, Words8None};
}

// Chosen at the first conversion (or forced by Raw16UsePath), then kept.
WideMakers chosen = {nullptr, nullptr};

struct Converter {
  const ConvertRequest *request;
  // Colour words by index for depths up to 8 bits; the key index holds 0, and indices at or
  // beyond colorCount hold opaque black, so the colour map is never read past its end.
  uint16_t palette[256];
  // 1, 2 and 4 bits: the 8, 4 or 2 words of every byte value, leftmost pixel first.
  uint16_t byteWords[256 * 8];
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
    c.palette[i] = LittleEndian(i < known ? OpaqueWord(entry[2], entry[1], entry[0]) : 0x8000);
  }
  if (InByteRange(r.keyRed))
    c.palette[r.keyRed] = 0;
}

// 2048 stores a call, repaid by the first few thousand pixels.
template <uint32_t kBits> void PrepareByteWords(Converter &c) {
  PreparePalette(c);
  const uint32_t perByte = 8 / kBits, mask = (1u << kBits) - 1;
  for (uint32_t value = 0; value < 256; ++value)
    for (uint32_t j = 0; j < perByte; ++j)
      c.byteWords[value * perByte + j] = c.palette[(value >> (8 - kBits * (j + 1))) & mask];
}

void PrepareKey24(Converter &c) {
  const ConvertRequest &r = *c.request;
  const bool valid = InByteRange(r.keyRed) && InByteRange(r.keyGreen) && InByteRange(r.keyBlue);
  c.key24 = valid ? uint32_t(r.keyBlue) | uint32_t(r.keyGreen) << 8 | uint32_t(r.keyRed) << 16
                  : 0xFFFFFFFFu;
}

// Each reader makes the words of pixels x0 .. x0 + n - 1 of one buffer row; next is the row
// written after it (only prefetched).
void Words24(const Converter &c, const uint8_t *row, const uint8_t *next, uint32_t x0, uint32_t n,
             uint16_t *__restrict out) {
  const uint8_t *__restrict p = row + size_t(x0) * 3;
  const uint32_t key = c.key24;
  for (uint32_t i = chosen.wide24(p, next + size_t(x0) * 3, n, key, out); i < n; ++i) {
    const uint32_t blue = p[3 * i], green = p[3 * i + 1], red = p[3 * i + 2];
    const uint32_t value = blue | green << 8 | red << 16;
    out[i] = LittleEndian(value == key ? 0 : OpaqueWord(red, green, blue));
  }
}

void Words8(const Converter &c, const uint8_t *row, const uint8_t *next, uint32_t x0, uint32_t n,
            uint16_t *__restrict out) {
  const uint8_t *__restrict p = row + x0;
  const uint16_t *__restrict palette = c.palette; // never written through out
  uint32_t i = chosen.wide8(palette, p, next + x0, n, out);
  for (; i + 64 <= n; i += 64) {
    PrefetchLine(next + x0 + i);
    for (uint32_t k = i; k < i + 64; ++k)
      out[k] = palette[p[k]];
  }
  for (; i < n; ++i)
    out[i] = palette[p[i]];
}

// 1, 2 and 4 bits: the leftmost pixel of a byte lies in its highest bits. Whole bytes go
// through the byte table; a block boundary inside a byte is met pixel by pixel.
template <uint32_t kBits>
void WordsPacked(const Converter &c, const uint8_t *row, const uint8_t *, uint32_t x0, uint32_t n,
                 uint16_t *__restrict out) {
  const uint32_t perByte = 8 / kBits, mask = (1u << kBits) - 1;
  auto one = [&](uint32_t x) {
    const size_t p = size_t(x) * kBits;
    return c.palette[(row[p / 8] >> (8 - kBits - p % 8)) & mask];
  };
  uint32_t i = 0;
  for (; i < n && (x0 + i) % perByte != 0; ++i)
    out[i] = one(x0 + i);
  const uint8_t *bytes = row + (size_t(x0) + i) / perByte;
  for (; i + perByte <= n; i += perByte)
    memcpy(out + i, c.byteWords + *bytes++ * perByte, perByte * sizeof(uint16_t));
  for (; i < n; ++i)
    out[i] = one(x0 + i);
}

typedef void (*RowReader)(const Converter &, const uint8_t *, const uint8_t *, uint32_t, uint32_t,
                          uint16_t *);

RowReader ChooseReader(Converter &c) {
  switch (c.request->bitsPerPixel) {
  case 24: PrepareKey24(c); return Words24;
  case 8: PreparePalette(c); return Words8;
  case 4: PrepareByteWords<4>(c); return WordsPacked<4>;
  case 2: PrepareByteWords<2>(c); return WordsPacked<2>;
  case 1: PrepareByteWords<1>(c); return WordsPacked<1>;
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
    const uint8_t *next = y > 0 ? row - r.rowStride : row;
    for (uint32_t x = 0; x < r.width;) {
      const uint32_t n = r.width - x < capacity - used ? r.width - x : capacity - used;
      reader(c, row, next, x, n, block + used);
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

// A 5-bit channel as the machine shows it: its top bits repeated below it.
inline uint32_t Widened(uint32_t c) {
  return c << 3 | c >> 2;
}

// Each word as the machine shows it, 0xAARRGGBB; the all-zero key word is transparent.
void WidenWords(const uint16_t *__restrict words, uint32_t n, uint32_t *__restrict argb) {
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t w = LittleEndian(words[i]);
    const uint32_t colour =
        Widened(w & 31) << 16 | Widened(w >> 5 & 31) << 8 | Widened(w >> 10 & 31);
    argb[i] = w ? 0xFF000000u | colour : 0;
  }
}

// Words of a preview are made a few thousand at a time, so they are still in the level-1 cache
// when they are widened.
const uint32_t kPreviewChunk = 4096;

} // namespace

bool Raw16UsePath(Raw16Path path) {
  const WideMakers makers = MakersFor(path);
  if (makers.wide24)
    chosen = makers;
  return makers.wide24 != nullptr;
}

const char *VX_PLUGIN_CALL ConvertToRaw16(const ConvertRequest *request, const char *outputPath) {
  FILE *file = fopen(outputPath, "wb");
  if (!file)
    return kRaw16CreateFailed;
  if (!chosen.wide24)
    Raw16UsePath(kRaw16Best);
  Converter c;
  c.request = request;
  const RowReader reader = ChooseReader(c);
  if (!reader) {
    fclose(file);
    return kRaw16Unsupported;
  }
  if (!WriteRows(c, reader, file, reusedBlock, kBlockWords)) {
    fclose(file);
    return kRaw16WriteError;
  }
  // The stream's last words reach the file only here: a close that fails lost them.
  if (fclose(file) != 0)
    return kRaw16WriteError;
  return kRaw16Done;
}

const char *VX_PLUGIN_CALL PreviewRaw16(const ConvertRequest *request, uint32_t *argb) {
  if (!chosen.wide24)
    Raw16UsePath(kRaw16Best);
  Converter c;
  c.request = request;
  const RowReader reader = ChooseReader(c);
  if (!reader)
    return kRaw16Unsupported;
  // The preview's rows lie in the pixels' order, bottom-up, so both are walked forwards.
  const ConvertRequest &r = *request;
  for (uint32_t y = 0; y < r.height; ++y) {
    const uint8_t *row = r.pixels + size_t(y) * r.rowStride;
    const uint8_t *next = y + 1 < r.height ? row + r.rowStride : row;
    uint32_t *out = argb + size_t(y) * r.width;
    for (uint32_t x = 0; x < r.width; x += kPreviewChunk) {
      const uint32_t n = r.width - x < kPreviewChunk ? r.width - x : kPreviewChunk;
      reader(c, row, next, x, n, reusedBlock);
      WidenWords(reusedBlock, n, out + x);
    }
  }
  return kRaw16Done;
}
