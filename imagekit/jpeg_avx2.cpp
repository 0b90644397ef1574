// JPEG sample stages in AVX2: two blocks' inverse DCTs side by side (one per 128-bit half), and
// 32 pixels of upsampling and colour conversion at a time. Bit-identical to the plain-C stages.
#include "jpeg_internal.h"

#ifdef VX_JPEG_X86
#include <immintrin.h>

#define VX_AVX2 __attribute__((target("avx2")))

namespace jpeg {

namespace {

using namespace idct;

// ---- inverse DCT: every step works within 128-bit halves, so each half is one block ----------

VX_AVX2 inline __m256i Pair(int16_t a, int16_t b) {
  return _mm256_set1_epi32(int32_t(uint32_t(uint16_t(a)) | (uint32_t(uint16_t(b)) << 16)));
}

struct Wide {
  __m256i lo, hi;
};
VX_AVX2 inline Wide Form2(__m256i a, __m256i b, __m256i k) {
  return {_mm256_madd_epi16(_mm256_unpacklo_epi16(a, b), k),
          _mm256_madd_epi16(_mm256_unpackhi_epi16(a, b), k)};
}
VX_AVX2 inline Wide Add(Wide x, Wide y) {
  return {_mm256_add_epi32(x.lo, y.lo), _mm256_add_epi32(x.hi, y.hi)};
}
VX_AVX2 inline Wide Sub(Wide x, Wide y) {
  return {_mm256_sub_epi32(x.lo, y.lo), _mm256_sub_epi32(x.hi, y.hi)};
}
template <int Shift> VX_AVX2 inline __m256i Descale(Wide x) {
  const __m256i round = _mm256_set1_epi32(1 << (Shift - 1));
  return _mm256_packs_epi32(_mm256_srai_epi32(_mm256_add_epi32(x.lo, round), Shift),
                            _mm256_srai_epi32(_mm256_add_epi32(x.hi, round), Shift));
}

VX_AVX2 inline __m256i Zero() {
  return _mm256_setzero_si256();
}

VX_AVX2 inline void Transpose(__m256i *v) {
  __m256i a[8], b[8];
  for (int i = 0; i < 4; i++) {
    a[2 * i] = _mm256_unpacklo_epi16(v[2 * i], v[2 * i + 1]);
    a[2 * i + 1] = _mm256_unpackhi_epi16(v[2 * i], v[2 * i + 1]);
  }
  for (int i = 0; i < 2; i++) {
    b[4 * i] = _mm256_unpacklo_epi32(a[4 * i], a[4 * i + 2]);
    b[4 * i + 1] = _mm256_unpackhi_epi32(a[4 * i], a[4 * i + 2]);
    b[4 * i + 2] = _mm256_unpacklo_epi32(a[4 * i + 1], a[4 * i + 3]);
    b[4 * i + 3] = _mm256_unpackhi_epi32(a[4 * i + 1], a[4 * i + 3]);
  }
  for (int i = 0; i < 4; i++) {
    v[2 * i] = _mm256_unpacklo_epi64(b[i], b[i + 4]);
    v[2 * i + 1] = _mm256_unpackhi_epi64(b[i], b[i + 4]);
  }
}

#define VX_IDCT_VEC __m256i
#define VX_IDCT_ATTR VX_AVX2
#include "jpeg_idct_pass.inc"
#undef VX_IDCT_VEC
#undef VX_IDCT_ATTR

// Dequantized rows of two blocks; true when both have only the top-left 4x4 quarter.
VX_AVX2 inline bool LoadPair(const BlockJob &a, const BlockJob &b, __m256i *v) {
  __m256i any = _mm256_setzero_si256(), right = _mm256_setzero_si256();
  for (int r = 0; r < 8; r++) {
    __m256i c = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(a.coef + 8 * r))),
        _mm_loadu_si128(reinterpret_cast<const __m128i *>(b.coef + 8 * r)), 1);
    __m256i q = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(a.quant + 8 * r))),
        _mm_loadu_si128(reinterpret_cast<const __m128i *>(b.quant + 8 * r)), 1);
    v[r] = _mm256_mullo_epi16(c, q);
    if (r >= 4)
      any = _mm256_or_si256(any, v[r]);
    else
      right = _mm256_or_si256(right, v[r]);
  }
  any = _mm256_or_si256(any, _mm256_srli_si256(right, 8));
  return _mm256_testz_si256(any, any);
}

VX_AVX2 inline void Store8(uint8_t *p, __m128i v) {
  _mm_storel_epi64(reinterpret_cast<__m128i *>(p), v);
}

} // namespace

VX_AVX2 void Idct2Avx2(const BlockJob &a, const BlockJob &b) {
  __m256i v[8];
  bool low = LoadPair(a, b, v);
  // Blocks with only a DC term take the single-block form's shortcut instead.
  __m256i ac = _mm256_or_si256(_mm256_srli_si256(v[0], 2), v[1]);
  for (int r = 2; r < 8; r++)
    ac = _mm256_or_si256(ac, v[r]);
  uint32_t zero = uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(ac, _mm256_setzero_si256())));
  if ((zero & 0xFFFF) == 0xFFFF || zero >> 16 == 0xFFFF) {
    IdctSse2(a);
    IdctSse2(b);
    return;
  }
  Transform(v, low);
  const __m256i center = _mm256_set1_epi8(char(0x80));
  for (int r = 0; r < 8; r += 2) {
    __m256i px = _mm256_xor_si256(_mm256_packs_epi16(v[r], v[r + 1]), center);
    __m128i pa = _mm256_castsi256_si128(px), pb = _mm256_extracti128_si256(px, 1);
    Store8(a.out + r * a.stride, pa);
    Store8(a.out + (r + 1) * a.stride, _mm_srli_si128(pa, 8));
    Store8(b.out + r * b.stride, pb);
    Store8(b.out + (r + 1) * b.stride, _mm_srli_si128(pb, 8));
  }
}

// ---- upsampling and colour conversion ---------------------------------------------------------

namespace {

// The three chroma terms of 16 pixels (16-bit lanes in pixel order).
struct Terms {
  __m256i b, g, r;
};

VX_AVX2 inline __m256i Shift12(__m256i lo, __m256i hi) {
  return _mm256_packs_epi32(_mm256_srai_epi32(lo, 12), _mm256_srai_epi32(hi, 12));
}

// From 16 Cb and 16 Cr bytes: unpack and pack both stay within 128-bit halves, so the lanes
// keep their order.
VX_AVX2 inline Terms ChromaTerms(const uint8_t *cbp, const uint8_t *crp) {
  const __m256i c128 = _mm256_set1_epi16(128), one = _mm256_set1_epi16(1);
  const __m256i kB = _mm256_set1_epi32(7258 | (2048 << 16));
  const __m256i kR = _mm256_set1_epi32(5742 | (2048 << 16));
  const __m256i kG = _mm256_set1_epi32(1409 | (2925 << 16)), round = _mm256_set1_epi32(2048);
  __m256i cb = _mm256_sub_epi16(
      _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(cbp))), c128);
  __m256i cr = _mm256_sub_epi16(
      _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(crp))), c128);
  Terms t;
  t.b = Shift12(_mm256_madd_epi16(_mm256_unpacklo_epi16(cb, one), kB),
                _mm256_madd_epi16(_mm256_unpackhi_epi16(cb, one), kB));
  t.r = Shift12(_mm256_madd_epi16(_mm256_unpacklo_epi16(cr, one), kR),
                _mm256_madd_epi16(_mm256_unpackhi_epi16(cr, one), kR));
  t.g = Shift12(_mm256_add_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(cb, cr), kG), round),
                _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(cb, cr), kG), round));
  return t;
}

// Each term of 16 chroma samples doubled into 32 pixels' terms: first and second 16 pixels.
VX_AVX2 inline void Double(__m256i t, __m256i &first, __m256i &second) {
  __m256i q = _mm256_permute4x64_epi64(t, 0xD8); // quarters 0 2 | 1 3
  first = _mm256_unpacklo_epi16(q, q);
  second = _mm256_unpackhi_epi16(q, q);
}

// 16-bit results of pixels 0..15 and 16..31 as 32 bytes in pixel order (saturated).
VX_AVX2 inline __m256i Pack(__m256i first, __m256i second) {
  return _mm256_permute4x64_epi64(_mm256_packus_epi16(first, second), 0xD8);
}

// Byte j of 48 output bytes comes from pixel j / 3 of channel j % 3: per 16-byte chunk and
// channel, the shuffle that moves those bytes there (other positions zero).
struct SpreadMasks {
  uint8_t m[3][3][16];
};
constexpr SpreadMasks MakeSpreadMasks() {
  SpreadMasks s{};
  for (int chunk = 0; chunk < 3; chunk++)
    for (int channel = 0; channel < 3; channel++)
      for (int i = 0; i < 16; i++) {
        int j = 16 * chunk + i;
        s.m[chunk][channel][i] = j % 3 == channel ? uint8_t(j / 3) : 0x80;
      }
  return s;
}
alignas(16) constexpr SpreadMasks kSpread = MakeSpreadMasks();

VX_AVX2 inline __m256i Spread(__m256i v, int chunk, int channel) {
  __m128i mask = _mm_load_si128(reinterpret_cast<const __m128i *>(kSpread.m[chunk][channel]));
  return _mm256_shuffle_epi8(v, _mm256_broadcastsi128_si256(mask));
}

// Interleaves 32 blue, green and red bytes (pixel order) into 96 bytes of output.
VX_AVX2 inline void StoreBgr32(uint8_t *out, __m256i b, __m256i g, __m256i r) {
  __m256i c[3];
  for (int k = 0; k < 3; k++)
    c[k] = _mm256_or_si256(_mm256_or_si256(Spread(b, k, 0), Spread(g, k, 1)), Spread(r, k, 2));
  __m256i *dst = reinterpret_cast<__m256i *>(out);
  _mm256_storeu_si256(dst, _mm256_permute2x128_si256(c[0], c[1], 0x20));
  _mm256_storeu_si256(dst + 1, _mm256_permute2x128_si256(c[2], c[0], 0x30));
  _mm256_storeu_si256(dst + 2, _mm256_permute2x128_si256(c[1], c[2], 0x31));
}

// 32 pixels from 32 Y samples and the terms of pixels 0..15 (lo) and 16..31 (hi).
VX_AVX2 inline void Convert32(uint8_t *out, const uint8_t *yp, const Terms &lo, const Terms &hi) {
  __m256i y0 = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(yp)));
  __m256i y1 = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(yp + 16)));
  __m256i b = Pack(_mm256_add_epi16(y0, lo.b), _mm256_add_epi16(y1, hi.b));
  __m256i g = Pack(_mm256_sub_epi16(y0, lo.g), _mm256_sub_epi16(y1, hi.g));
  __m256i r = Pack(_mm256_add_epi16(y0, lo.r), _mm256_add_epi16(y1, hi.r));
  StoreBgr32(out, b, g, r);
}

template <int N>
VX_AVX2 void Rows(const ColorRowPlan &plan, const uint8_t *const *y, const uint8_t *cb,
                  const uint8_t *cr, uint8_t *const *out) {
  int x = 0;
  bool full = plan.h[0] == plan.hmax;
  if (full && plan.h[1] == plan.hmax && plan.h[2] == plan.hmax) {
    for (; x + 32 <= plan.width; x += 32) {
      Terms lo = ChromaTerms(cb + x, cr + x), hi = ChromaTerms(cb + x + 16, cr + x + 16);
      for (int i = 0; i < N; i++)
        Convert32(out[i] + 3 * x, y[i] + x, lo, hi);
    }
  } else if (full && plan.h[1] * 2 == plan.hmax && plan.h[2] * 2 == plan.hmax) {
    for (; x + 32 <= plan.width; x += 32) {
      Terms t = ChromaTerms(cb + x / 2, cr + x / 2), lo, hi;
      Double(t.b, lo.b, hi.b);
      Double(t.g, lo.g, hi.g);
      Double(t.r, lo.r, hi.r);
      for (int i = 0; i < N; i++)
        Convert32(out[i] + 3 * x, y[i] + x, lo, hi);
    }
  }
  for (int i = 0; i < N; i++)
    ColorPixels(plan, x, y[i], cb, cr, out[i]);
}

} // namespace

VX_AVX2 void ColorRowsAvx2(const ColorRowPlan &plan, int n, const uint8_t *const *y,
                           const uint8_t *cb, const uint8_t *cr, uint8_t *const *out) {
  if (n == 2)
    Rows<2>(plan, y, cb, cr, out);
  else
    Rows<1>(plan, y, cb, cr, out);
}

} // namespace jpeg

#endif
