// JPEG output rows: chroma enlarged by repeating samples, then the integer YCbCr -> BGR
// conversion R = Y + ((5742 Cr' + 2048) >> 12), G = Y - ((1409 Cb' + 2925 Cr' + 2048) >> 12),
// B = Y + ((7258 Cb' + 2048) >> 12) with Cb' = Cb - 128, Cr' = Cr - 128, clamped to 0..255.
#include "jpeg_internal.h"

#ifdef VX_JPEG_SSE2
#include <emmintrin.h>
#endif

namespace jpeg {

namespace {

// Limits an intermediate colour value to the byte range, so overshoot from the chroma terms
// saturates instead of wrapping.
inline uint8_t Clamp(int32_t v) {
  return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
}

// Writes blue, green, red in that order; the +2048 rounds each product before the 12-bit shift.
// Example: y=100, cb=128, cr=228 gives cr'=100, red 100+(576248>>12)=240, green
// 100-(294548>>12)=29, blue 100.
inline void Pixel(int32_t y, int32_t cb, int32_t cr, uint8_t *out) {
  cb -= 128;
  cr -= 128;
  out[0] = Clamp(y + ((7258 * cb + 2048) >> 12));
  out[1] = Clamp(y - ((1409 * cb + 2925 * cr + 2048) >> 12));
  out[2] = Clamp(y + ((5742 * cr + 2048) >> 12));
}

// Column of component c's sample row for picture column x.
inline int Source(const ColorRowPlan &p, int c, int x) {
  // Full-width components index directly and half-width ones halve x (hmax=2, h=1, x=5 gives
  // column 2); other factors go through the precomputed xmap, which must then be set.
  return p.h[c] == p.hmax ? x : p.h[c] * 2 == p.hmax ? x >> 1 : p.xmap[c][x];
}

} // namespace

// Starting at from lets the vector paths hand over the columns past their last whole block of 16;
// each pixel takes 3 output bytes.
void ColorPixels(const ColorRowPlan &plan, int from, const uint8_t *y, const uint8_t *cb,
                 const uint8_t *cr, uint8_t *out) {
  for (int x = from; x < plan.width; x++)
    Pixel(y[Source(plan, 0, x)], cb[Source(plan, 1, x)], cr[Source(plan, 2, x)], out + 3 * x);
}

void ColorRowsScalar(const ColorRowPlan &plan, int n, const uint8_t *const *y, const uint8_t *cb,
                     const uint8_t *cr, uint8_t *const *out) {
  // All n rows read the same cb and cr rows; only the luma row and the output row change.
  for (int i = 0; i < n; i++)
    ColorPixels(plan, 0, y[i], cb, cr, out[i]);
}

#ifdef VX_JPEG_SSE2

namespace {

// The three chroma terms for 8 chroma sample pairs (16-bit lanes, already signed).
struct Terms {
  // 16-bit terms per lane; g holds the amount that is subtracted from Y.
  __m128i b, g, r;
};

// The rounding term is already inside the 32-bit sums; packs_epi32 saturates the shifted results
// to 16 bits.
inline __m128i Shift12(__m128i lo, __m128i hi) {
  return _mm_packs_epi32(_mm_srai_epi32(lo, 12), _mm_srai_epi32(hi, 12));
}

inline Terms ChromaTerms(__m128i cb, __m128i cr) {
  const __m128i one = _mm_set1_epi16(1);
  // Each constant pairs a coefficient with 2048, so interleaving a chroma sample with 1 makes madd
  // yield coefficient*c + 2048 in one step.
  const __m128i kB = _mm_set1_epi32(7258 | (2048 << 16)), kR = _mm_set1_epi32(5742 | (2048 << 16));
  // Green uses both lanes for cb and cr, leaving no lane for the 1, so its rounding is added
  // separately below.
  const __m128i kG = _mm_set1_epi32(1409 | (2925 << 16)), round = _mm_set1_epi32(2048);
  Terms t;
  t.b = Shift12(_mm_madd_epi16(_mm_unpacklo_epi16(cb, one), kB),
                _mm_madd_epi16(_mm_unpackhi_epi16(cb, one), kB));
  t.r = Shift12(_mm_madd_epi16(_mm_unpacklo_epi16(cr, one), kR),
                _mm_madd_epi16(_mm_unpackhi_epi16(cr, one), kR));
  t.g = Shift12(_mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(cb, cr), kG), round),
                _mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(cb, cr), kG), round));
  return t;
}

inline __m128i Load8(const uint8_t *p) {
  return _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p));
}
inline __m128i Widen(__m128i bytes) {
  return _mm_unpacklo_epi8(bytes, _mm_setzero_si128());
}

// Four 32-bit pixels (blue, green, red, 0) squeezed into the low 12 bytes.
inline __m128i Squeeze(__m128i px) {
  const __m128i low = _mm_set_epi32(0, -1, 0, -1),
                high = _mm_set_epi32(0xFFFF, int(0xFF000000), 0xFFFF, int(0xFF000000));
  // Per 64-bit half [B0 G0 R0 0 B1 G1 R1 0], shifting right 8 bits puts B1 at byte 3 and G1 R1 at
  // bytes 4..5, giving six packed bytes.
  __m128i lanes = _mm_or_si128(_mm_and_si128(px, low), _mm_and_si128(_mm_srli_epi64(px, 8), high));
  // The upper six bytes move down to bytes 6..11, so bytes 12..15 are zero and can be ORed with
  // the next group.
  return _mm_or_si128(_mm_move_epi64(lanes), _mm_slli_si128(_mm_srli_si128(lanes, 8), 6));
}

// Interleaves 16 blue, green and red bytes into 48 bytes of output.
inline void StoreBgr16(uint8_t *out, __m128i b, __m128i g, __m128i r) {
  const __m128i zero = _mm_setzero_si128();
  __m128i bg0 = _mm_unpacklo_epi8(b, g), bg1 = _mm_unpackhi_epi8(b, g);
  __m128i r0 = _mm_unpacklo_epi8(r, zero), r1 = _mm_unpackhi_epi8(r, zero);
  __m128i p0 = Squeeze(_mm_unpacklo_epi16(bg0, r0)), p1 = Squeeze(_mm_unpackhi_epi16(bg0, r0));
  __m128i p2 = Squeeze(_mm_unpacklo_epi16(bg1, r1)), p3 = Squeeze(_mm_unpackhi_epi16(bg1, r1));
  __m128i *dst = reinterpret_cast<__m128i *>(out);
  // Each squeezed group is 12 bytes, so the three 16-byte stores splice groups at offsets 12, 8
  // and 4 to cover exactly 48 bytes.
  _mm_storeu_si128(dst, _mm_or_si128(p0, _mm_slli_si128(p1, 12)));
  _mm_storeu_si128(dst + 1, _mm_or_si128(_mm_srli_si128(p1, 4), _mm_slli_si128(p2, 8)));
  _mm_storeu_si128(dst + 2, _mm_or_si128(_mm_srli_si128(p2, 8), _mm_slli_si128(p3, 4)));
}

// Converts 16 pixels from Y (16 samples) and the per-pixel chroma terms.
inline void Convert16(uint8_t *out, __m128i y, const Terms &lo, const Terms &hi) {
  // Sums stay within 16 bits, and packus_epi16 then clamps to 0..255, matching Clamp.
  __m128i ylo = Widen(y), yhi = _mm_unpackhi_epi8(y, _mm_setzero_si128());
  __m128i b = _mm_packus_epi16(_mm_add_epi16(ylo, lo.b), _mm_add_epi16(yhi, hi.b));
  __m128i g = _mm_packus_epi16(_mm_sub_epi16(ylo, lo.g), _mm_sub_epi16(yhi, hi.g));
  __m128i r = _mm_packus_epi16(_mm_add_epi16(ylo, lo.r), _mm_add_epi16(yhi, hi.r));
  StoreBgr16(out, b, g, r);
}

// Repeats each of 8 terms twice, so half-width chroma feeds 16 pixels: low gives pixels 0..7 from
// terms 0..3.
inline Terms Dup(const Terms &t, bool high) {
  if (high)
    return {_mm_unpackhi_epi16(t.b, t.b), _mm_unpackhi_epi16(t.g, t.g),
            _mm_unpackhi_epi16(t.r, t.r)};
  return {_mm_unpacklo_epi16(t.b, t.b), _mm_unpacklo_epi16(t.g, t.g), _mm_unpacklo_epi16(t.r, t.r)};
}

// N picture rows (1 or 2) that share their chroma rows: the chroma terms are worked out once.
template <int N>
void Rows(const ColorRowPlan &plan, const uint8_t *const *y, const uint8_t *cb, const uint8_t *cr,
          uint8_t *const *out) {
  const __m128i c128 = _mm_set1_epi16(128);
  int x = 0;
  // Both vector forms load luma straight at y[i]+x, so they need full-width Y.
  bool full = plan.h[0] == plan.hmax;
  if (full && plan.h[1] == plan.hmax && plan.h[2] == plan.hmax) {
    for (; x + 16 <= plan.width; x += 16) {
      Terms lo = ChromaTerms(_mm_sub_epi16(Widen(Load8(cb + x)), c128),
                             _mm_sub_epi16(Widen(Load8(cr + x)), c128));
      Terms hi = ChromaTerms(_mm_sub_epi16(Widen(Load8(cb + x + 8)), c128),
                             _mm_sub_epi16(Widen(Load8(cr + x + 8)), c128));
      for (int i = 0; i < N; i++)
        Convert16(out[i] + 3 * x, _mm_loadu_si128(reinterpret_cast<const __m128i *>(y[i] + x)), lo,
                  hi);
    }
  } else if (full && plan.h[1] * 2 == plan.hmax && plan.h[2] * 2 == plan.hmax) {
    for (; x + 16 <= plan.width; x += 16) {
      // Eight half-width chroma samples at x/2 cover the 16 pixels.
      Terms t = ChromaTerms(_mm_sub_epi16(Widen(Load8(cb + x / 2)), c128),
                            _mm_sub_epi16(Widen(Load8(cr + x / 2)), c128));
      Terms lo = Dup(t, false), hi = Dup(t, true);
      for (int i = 0; i < N; i++)
        Convert16(out[i] + 3 * x, _mm_loadu_si128(reinterpret_cast<const __m128i *>(y[i] + x)), lo,
                  hi);
    }
  }
  // Finishes the columns left over; when neither layout matched, x is still 0 and this converts
  // the whole row.
  for (int i = 0; i < N; i++)
    ColorPixels(plan, x, y[i], cb, cr, out[i]);
}

} // namespace

void ColorRowsSse2(const ColorRowPlan &plan, int n, const uint8_t *const *y, const uint8_t *cb,
                   const uint8_t *cr, uint8_t *const *out) {
  // Any n other than 2 is handled as a single row.
  if (n == 2)
    Rows<2>(plan, y, cb, cr, out);
  else
    Rows<1>(plan, y, cb, cr, out);
}

#endif

} // namespace jpeg
