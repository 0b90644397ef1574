// JPEG inverse DCT: the accurate integer form of the Loeffler-Ligtenberg-Moschytz factorisation
// with 13-bit constants and two extra bits of precision between the column and the row pass.
// Arithmetic wraps modulo 2^32 and the intermediate rows are saturated to 16 bits, so the SSE2
// form below (pmaddwd on 16-bit lanes) gives exactly the scalar result for every input.
#include "jpeg_internal.h"

#ifdef VX_JPEG_SSE2
#include <emmintrin.h>
#endif

namespace jpeg {

namespace {

using namespace idct;

inline int32_t Sat16(uint32_t v) {
  int32_t s = int32_t(v);
  return s < -32768 ? -32768 : s > 32767 ? 32767 : s;
}

// One 1-D pass over 8 inputs (as 32-bit values); out[i] = (x + round) >> shift, wrapped.
inline void Pass(const int32_t *in, int32_t *out, int shift) {
  uint32_t r0 = uint32_t(in[0]), r1 = uint32_t(in[1]), r2 = uint32_t(in[2]), r3 = uint32_t(in[3]);
  uint32_t r4 = uint32_t(in[4]), r5 = uint32_t(in[5]), r6 = uint32_t(in[6]), r7 = uint32_t(in[7]);
  uint32_t t3e = r2 * uint32_t(E23) + r6 * uint32_t(F0541);
  uint32_t t2e = r2 * uint32_t(F0541) + r6 * uint32_t(E26);
  uint32_t t0e = (r0 + r4) * 8192u, t1e = (r0 - r4) * 8192u;
  uint32_t e0 = t0e + t3e, e3 = t0e - t3e, e1 = t1e + t2e, e2 = t1e - t2e;
  uint32_t o0 = r7 * uint32_t(O00) + r5 * uint32_t(O01) + r3 * uint32_t(O02) + r1 * uint32_t(O03);
  uint32_t o1 = r7 * uint32_t(O10) + r5 * uint32_t(O11) + r3 * uint32_t(O12) + r1 * uint32_t(O13);
  uint32_t o2 = r7 * uint32_t(O20) + r5 * uint32_t(O21) + r3 * uint32_t(O22) + r1 * uint32_t(O23);
  uint32_t o3 = r7 * uint32_t(O30) + r5 * uint32_t(O31) + r3 * uint32_t(O32) + r1 * uint32_t(O33);
  uint32_t round = 1u << (shift - 1);
  uint32_t res[8] = {e0 + o3, e1 + o2, e2 + o1, e3 + o0, e3 - o0, e2 - o1, e1 - o2, e0 - o3};
  for (int i = 0; i < 8; i++)
    out[i] = Sat16(uint32_t(int32_t(res[i] + round) >> shift));
}

inline uint8_t Clamp8(int32_t v) {
  return uint8_t(v < -128 ? 0 : v > 127 ? 255 : v + 128);
}

} // namespace

void IdctScalar(const BlockJob &job) {
  const int16_t *coef = job.coef;
  const uint16_t *quant = job.quant;
  int32_t ws[64];
  for (int c = 0; c < 8; c++) {
    int32_t in[8], res[8];
    for (int r = 0; r < 8; r++)
      in[r] = int16_t(uint16_t(uint32_t(int32_t(coef[r * 8 + c])) * quant[r * 8 + c]));
    Pass(in, res, 11);
    for (int r = 0; r < 8; r++)
      ws[r * 8 + c] = res[r];
  }
  for (int r = 0; r < 8; r++) {
    int32_t res[8];
    Pass(ws + r * 8, res, 18);
    for (int c = 0; c < 8; c++)
      job.out[r * job.stride + c] = Clamp8(res[c]);
  }
}

#ifdef VX_JPEG_SSE2

namespace {

inline __m128i Pair(int16_t a, int16_t b) {
  return _mm_set1_epi32(int32_t(uint32_t(uint16_t(a)) | (uint32_t(uint16_t(b)) << 16)));
}

// a*ca + b*cb + c*cc + d*cd on 8 lanes, as two 32-bit halves.
struct Wide {
  __m128i lo, hi;
};
inline Wide Form2(__m128i a, __m128i b, __m128i k) {
  return {_mm_madd_epi16(_mm_unpacklo_epi16(a, b), k), _mm_madd_epi16(_mm_unpackhi_epi16(a, b), k)};
}
inline Wide Add(Wide x, Wide y) {
  return {_mm_add_epi32(x.lo, y.lo), _mm_add_epi32(x.hi, y.hi)};
}
inline Wide Sub(Wide x, Wide y) {
  return {_mm_sub_epi32(x.lo, y.lo), _mm_sub_epi32(x.hi, y.hi)};
}
template <int Shift> inline __m128i Descale(Wide x) {
  const __m128i round = _mm_set1_epi32(1 << (Shift - 1));
  return _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(x.lo, round), Shift),
                         _mm_srai_epi32(_mm_add_epi32(x.hi, round), Shift));
}

inline __m128i Zero() {
  return _mm_setzero_si128();
}

inline void Transpose(__m128i *v) {
  __m128i a0 = _mm_unpacklo_epi16(v[0], v[1]), a1 = _mm_unpackhi_epi16(v[0], v[1]);
  __m128i a2 = _mm_unpacklo_epi16(v[2], v[3]), a3 = _mm_unpackhi_epi16(v[2], v[3]);
  __m128i a4 = _mm_unpacklo_epi16(v[4], v[5]), a5 = _mm_unpackhi_epi16(v[4], v[5]);
  __m128i a6 = _mm_unpacklo_epi16(v[6], v[7]), a7 = _mm_unpackhi_epi16(v[6], v[7]);
  __m128i b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
  __m128i b2 = _mm_unpacklo_epi32(a1, a3), b3 = _mm_unpackhi_epi32(a1, a3);
  __m128i b4 = _mm_unpacklo_epi32(a4, a6), b5 = _mm_unpackhi_epi32(a4, a6);
  __m128i b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
  v[0] = _mm_unpacklo_epi64(b0, b4);
  v[1] = _mm_unpackhi_epi64(b0, b4);
  v[2] = _mm_unpacklo_epi64(b1, b5);
  v[3] = _mm_unpackhi_epi64(b1, b5);
  v[4] = _mm_unpacklo_epi64(b2, b6);
  v[5] = _mm_unpackhi_epi64(b2, b6);
  v[6] = _mm_unpacklo_epi64(b3, b7);
  v[7] = _mm_unpackhi_epi64(b3, b7);
}

#define VX_IDCT_VEC __m128i
#define VX_IDCT_ATTR
#include "jpeg_idct_pass.inc"
#undef VX_IDCT_VEC
#undef VX_IDCT_ATTR

inline void Store8(uint8_t *p, __m128i v) {
  _mm_storel_epi64(reinterpret_cast<__m128i *>(p), v);
}

} // namespace

void IdctSse2(const BlockJob &job) {
  const int16_t *coef = job.coef;
  const uint16_t *quant = job.quant;
  uint8_t *out = job.out;
  const size_t stride = job.stride;
  __m128i v[8];
  __m128i ac = _mm_setzero_si128();
  for (int r = 0; r < 8; r++) {
    __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i *>(coef + r * 8));
    __m128i q = _mm_loadu_si128(reinterpret_cast<const __m128i *>(quant + r * 8));
    v[r] = _mm_mullo_epi16(c, q);
    ac = _mm_or_si128(ac, r ? v[r] : _mm_srli_si128(v[r], 2));
  }
  const __m128i center = _mm_set1_epi8(char(0x80));
  if (_mm_movemask_epi8(_mm_cmpeq_epi8(ac, _mm_setzero_si128())) == 0xFFFF) {
    // Only the DC term: both passes reduce to a rounded shift of it.
    int32_t dc = Sat16(uint32_t(int32_t(int16_t(_mm_cvtsi128_si32(v[0])))) * 4u);
    int32_t s = (dc + 16) >> 5;
    __m128i px = _mm_set1_epi8(char(uint8_t(s < -128 ? 0 : s > 127 ? 255 : s + 128)));
    for (int r = 0; r < 8; r++)
      Store8(out + r * stride, px);
    return;
  }
  // Blocks whose coefficients all lie in the top-left 4x4 quarter (common in smooth areas):
  // the column pass leaves columns 4..7 zero, so both passes take the shorter form.
  __m128i high = _mm_or_si128(_mm_or_si128(v[4], v[5]), _mm_or_si128(v[6], v[7]));
  __m128i right =
      _mm_srli_si128(_mm_or_si128(_mm_or_si128(v[0], v[1]), _mm_or_si128(v[2], v[3])), 8);
  bool low =
      _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_or_si128(high, right), _mm_setzero_si128())) == 0xFFFF;
  Transform(v, low);
  for (int r = 0; r < 8; r += 2) {
    __m128i px = _mm_xor_si128(_mm_packs_epi16(v[r], v[r + 1]), center);
    Store8(out + r * stride, px);
    Store8(out + (r + 1) * stride, _mm_srli_si128(px, 8));
  }
}

#endif

} // namespace jpeg
