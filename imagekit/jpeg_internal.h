// Internals of the JPEG reader shared by its files: the entropy-coded bit reader, Huffman tables,
// and the sample stages (inverse DCT, upsampling and colour conversion).
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "../loading/graphics_errors.h"

// SSE2 paths where the compiler targets it; VX_JPEG_NO_SIMD builds the portable scalar paths
// alone (they give identical results).
#if defined(__SSE2__) && !defined(VX_JPEG_NO_SIMD)
#define VX_JPEG_SSE2 1
#endif
// AVX2 paths are compiled for that instruction set whatever the build's baseline, and used only
// where the processor has it (GCC and Clang on x86).
#if defined(VX_JPEG_SSE2) && defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define VX_JPEG_X86 1
#endif

namespace jpeg {

[[noreturn]] void Bad(const char *rule);   // EJpegBadData
[[noreturn]] void Range(const char *rule); // EJpegValueOutOfRange

// Zig-zag position -> natural (row-major) position.
extern const uint8_t kNatural[64];

// A Huffman table: a lookahead table for codes of up to kFastBits, canonical limits for the rest.
const int kFastBits = 10;
const int kAcBits = 10;
static_assert(kFastBits <= kAcBits, "the AC table is indexed through the lookahead table");
struct HuffTable {
  bool present = false;
  uint16_t fast[1 << kFastBits]; // (length << 8) | symbol for codes of up to kFastBits, else 0
  // Code and value together for AC symbols whose code and extra bits fit kAcBits:
  // (value << 16) | (run << 8) | (code + extra bits); 0 otherwise.
  int32_t fastAc[1 << kAcBits];
  int32_t maxCode[18];   // largest code of each length, -1 when there is none
  int32_t valOffset[17]; // symbol index = code + valOffset[length]
  uint8_t symbols[256];
};

// Builds a table from the 16 code counts and the symbols; refuses an over-full code set.
void BuildHuffTable(HuffTable &t, const uint8_t counts[16], const uint8_t *symbols, int total);

// Reads entropy-coded data: MSB-first 64-bit buffer, byte stuffing undone. On reaching a marker (or
// the end of the data) it feeds zero bytes and counts them, so a scan that runs into them can be
// refused once it is finished.
struct BitReader {
  const uint8_t *data = nullptr;
  size_t pos = 0, end = 0;
  uint64_t buf = 0;
  int bits = 0;
  int padBytes = 0;
  bool atMarker = false;

  void Refill();
  // Fast refill when the next 8 bytes hold no 0xFF; else the careful byte-by-byte path.
  inline void Ensure(int n) {
    if (bits >= n)
      return;
    if (!atMarker && end - pos >= 8 && Fill8(data + pos, buf, bits, pos))
      return;
    Refill();
  }
  // Adds the whole bytes of the 8 at p that fit the buffer, unless one of the 8 is 0xFF (then
  // false, and the careful path must take over).
  static inline bool Fill8(const uint8_t *p, uint64_t &buf, int &bits, size_t &pos) {
    uint64_t chunk;
    std::memcpy(&chunk, p, 8);
#if defined(__GNUC__)
    chunk = __builtin_bswap64(chunk);
#else
    chunk = Swap64(chunk);
#endif
    uint64_t v = ~chunk; // a 0xFF byte of chunk is a zero byte of v
    if (((v - 0x0101010101010101ull) & ~v & 0x8080808080808080ull) != 0)
      return false;
    int take = (63 - bits) >> 3; // whole bytes that fit, leaving the low bits clear
    buf |= (chunk >> bits) & ~(~0ull >> (bits + 8 * take));
    bits += 8 * take;
    pos += size_t(take);
    return true;
  }
  static inline uint64_t Swap64(uint64_t x) {
    uint64_t r = 0;
    for (int i = 0; i < 8; i++, x >>= 8)
      r = (r << 8) | (x & 255);
    return r;
  }
  // n in 1..16; caller has ensured the bits.
  inline uint32_t Take(int n) {
    uint32_t v = uint32_t(buf >> (64 - n));
    buf <<= n;
    bits -= n;
    return v;
  }
  inline int Bit() {
    Ensure(1);
    return int(Take(1));
  }
  // Receives s bits (1..15) and extends them to a signed value.
  inline int32_t Extend(int s) {
    int32_t v = int32_t(Take(s));
    return v < (1 << (s - 1)) ? v - (1 << s) + 1 : v;
  }
  inline int Decode(const HuffTable &t) {
    uint32_t e = t.fast[buf >> (64 - kFastBits)];
    if (e) {
      buf <<= e >> 8;
      bits -= int(e >> 8);
      return int(e & 255);
    }
    return DecodeLong(t);
  }
  int DecodeLong(const HuffTable &t);
  // Ends an interval or a scan: refuses data that ran past the segment or left whole bytes
  // unread, and leaves pos at the marker that follows.
  void Finish();
  void Reset() {
    buf = 0;
    bits = 0;
    padBytes = 0;
    atMarker = false;
  }
};

// A register copy of a reader's state for the hot loops, refilling 8 bytes at a time while they
// hold no 0xFF; it writes back before any call into the reader and at the end (Sync).
struct LocalBits {
  BitReader &br;
  uint64_t buf;
  int bits;
  const uint8_t *data;
  size_t pos, stop; // 8-byte loads while pos < stop (0 once at a marker)
  explicit LocalBits(BitReader &r) : br(r), data(r.data) { Load(); }
  inline void Sync() {
    br.buf = buf;
    br.bits = bits;
    br.pos = pos;
  }
  inline void Load() {
    buf = br.buf;
    bits = br.bits;
    pos = br.pos;
    stop = br.atMarker || br.end < 8 ? 0 : br.end - 7;
  }
  inline void Ensure32() {
    if (bits >= 32)
      return;
    if (pos < stop && BitReader::Fill8(data + pos, buf, bits, pos))
      return;
    Sync();
    br.Refill();
    Load();
  }
  inline void Drop(int n) {
    buf <<= n;
    bits -= n;
  }
  inline int Decode(const HuffTable &t) {
    uint32_t e = t.fast[buf >> (64 - kFastBits)];
    if (e) {
      Drop(int(e >> 8));
      return int(e & 255);
    }
    Sync();
    int s = br.DecodeLong(t);
    Load();
    return s;
  }
  // n in 1..16; the caller has ensured the bits.
  inline uint32_t Take(int n) {
    uint32_t v = uint32_t(buf >> (64 - n));
    Drop(n);
    return v;
  }
  inline int32_t Extend(int s) {
    int32_t v = int32_t(buf >> (64 - s));
    Drop(s);
    return v < (1 << (s - 1)) ? v - (1 << s) + 1 : v;
  }
};

// Fixed-point constants of the inverse DCT (13 bits), combined per output so that each odd output
// is one linear form of the four odd inputs and each even output one of the two even inputs.
namespace idct {
enum : int32_t {
  F0298 = 2446,
  F0390 = 3196,
  F0541 = 4433,
  F0765 = 6270,
  F0899 = 7373,
  F1175 = 9633,
  F1501 = 12299,
  F1847 = 15137,
  F1961 = 16069,
  F2053 = 16819,
  F2562 = 20995,
  F3072 = 25172,
  // even part: tmp3 = r2*E23 + r6*F0541, tmp2 = r2*F0541 + r6*E26
  E23 = F0541 + F0765,
  E26 = F0541 - F1847,
  // odd part, inputs t0 = r7, t1 = r5, t2 = r3, t3 = r1
  O00 = F0298 - F0899 - F1961 + F1175,
  O01 = F1175,
  O02 = F1175 - F1961,
  O03 = F1175 - F0899,
  O10 = F1175,
  O11 = F2053 - F2562 - F0390 + F1175,
  O12 = F1175 - F2562,
  O13 = F1175 - F0390,
  O20 = F1175 - F1961,
  O21 = F1175 - F2562,
  O22 = F3072 - F2562 - F1961 + F1175,
  O23 = F1175,
  O30 = F1175 - F0899,
  O31 = F1175 - F0390,
  O32 = F1175,
  O33 = F1501 - F0899 - F0390 + F1175,
};
} // namespace idct

// One block to inverse-transform: natural-order coefficients, its dequantization table, and where
// its 8x8 range-limited samples go.
struct BlockJob {
  const int16_t *coef;
  const uint16_t *quant;
  uint8_t *out;
  size_t stride;
};

// One output row of a three-component image: Y, Cb, Cr sample rows enlarged to the picture
// width by the factors in hmax/h, converted and written blue-green-red.
struct ColorRowPlan {
  int width = 0;
  int hmax = 1;
  int h[3] = {1, 1, 1};
  const uint16_t *xmap[3] = {nullptr, nullptr, nullptr}; // only for uneven factors
};

// The sample stages of one instruction set. Every set gives exactly the plain-C result.
struct Kernels {
  void (*idct)(const BlockJob &job);
  void (*idct2)(const BlockJob &a, const BlockJob &b); // two blocks at once
  // n picture rows (1 or 2) that share their chroma rows
  void (*colorRows)(const ColorRowPlan &plan, int n, const uint8_t *const *y, const uint8_t *cb,
                    const uint8_t *cr, uint8_t *const *out);
};

// The instruction sets the stages come in, fastest first. The decoder uses the best one this
// processor runs unless a test forces another with UsePath.
enum class Path { Best, Avx2, Sse2, Scalar };
// Makes later decodes use path; false, and no change, when this processor or build lacks it.
bool UsePath(Path path);
const Kernels &CurrentKernels();

// Plain C: the reference for the others.
void IdctScalar(const BlockJob &job);
void ColorRowsScalar(const ColorRowPlan &plan, int n, const uint8_t *const *y, const uint8_t *cb,
                     const uint8_t *cr, uint8_t *const *out);
// One pixel's conversion, shared by every path for the columns past the last whole vector.
void ColorPixels(const ColorRowPlan &plan, int from, const uint8_t *y, const uint8_t *cb,
                 const uint8_t *cr, uint8_t *out);
#ifdef VX_JPEG_SSE2
void IdctSse2(const BlockJob &job);
void ColorRowsSse2(const ColorRowPlan &plan, int n, const uint8_t *const *y, const uint8_t *cb,
                   const uint8_t *cr, uint8_t *const *out);
#endif
#ifdef VX_JPEG_X86
void Idct2Avx2(const BlockJob &a, const BlockJob &b);
void ColorRowsAvx2(const ColorRowPlan &plan, int n, const uint8_t *const *y, const uint8_t *cb,
                   const uint8_t *cr, uint8_t *const *out);
#endif

} // namespace jpeg
