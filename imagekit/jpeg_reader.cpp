// JPEG/JFIF reader: baseline, extended sequential and progressive Huffman-coded frames with 8-bit
// samples, one (grey) or three (YCbCr) components. A sequential frame whose first scan holds every
// component is decoded MCU row by MCU row straight into the picture; any other frame keeps its
// coefficients until the end of the image.
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "jpeg_internal.h"
#include "readers.h"

#ifdef VX_JPEG_SSE2
#include <emmintrin.h>
#endif

namespace jpeg {
namespace {

const int kMaxScans = 1000;
const size_t kMaxCoefBytes = size_t(1) << 30 | size_t(1) << 29; // 1.5 GiB

struct FreeDeleter {
  void operator()(void *p) const { std::free(p); }
};

struct QuantTable {
  bool present = false;
  uint16_t q[64]; // natural order
};

struct Component {
  int id = 0, h = 1, v = 1, tq = 0;
  int compWidth = 0, compHeight = 0;         // samples
  int widthInBlocks = 0, heightInBlocks = 0; // blocks holding those samples
  int blocksPerLine = 0, blockRows = 0;      // padded to whole MCUs
  bool quantLatched = false;
  uint16_t quant[64];
  int dcTable = 0, acTable = 0;
  int32_t pred = 0;
  bool scanned = false;
  // Whole-image coefficients in zig-zag order (not in the streaming case).
  std::unique_ptr<int16_t, FreeDeleter> coefs;
  std::vector<uint8_t> strip; // one MCU row of samples
  size_t stripStride = 0;
  std::vector<uint16_t> xmap; // picture column -> sample column, uneven factors only
};

struct Scan {
  int count = 0;
  Component *comp[4] = {};
  int ss = 0, se = 63, ah = 0, al = 0;
};

struct Decoder {
  const uint8_t *data = nullptr;
  size_t size = 0, pos = 0;
  ImageBuffer *image = nullptr;

  bool haveFrame = false, progressive = false, streaming = false, anyScan = false;
  int scans = 0;
  int width = 0, height = 0, ncomp = 0, hmax = 1, vmax = 1, mcusX = 0, mcusY = 0;
  Component comp[3];
  QuantTable quant[4];
  HuffTable dc[4], ac[4];
  int restartInterval = 0;
  BitReader br;
  int32_t eobrun = 0;
  ColorRowPlan plan;
  Kernels k = CurrentKernels();
};

// ---- segments -------------------------------------------------------------------------------

int Marker(Decoder &d) {
  if (d.pos >= d.size)
    Bad("file ends without an end-of-image marker");
  if (d.data[d.pos] != 0xFF)
    Bad("expected a marker between segments");
  while (d.pos < d.size && d.data[d.pos] == 0xFF)
    d.pos++;
  if (d.pos >= d.size)
    Bad("file ends without an end-of-image marker");
  int m = d.data[d.pos++];
  if (m == 0)
    Bad("stuffed zero byte outside scan data");
  return m;
}

// Returns the segment's payload span and moves past it.
const uint8_t *Segment(Decoder &d, size_t &len) {
  if (d.size - d.pos < 2)
    Bad("file ends inside a segment length");
  size_t l = size_t(d.data[d.pos]) << 8 | d.data[d.pos + 1];
  if (l < 2)
    Bad("segment length below 2");
  if (d.size - d.pos < l)
    Bad("file ends inside a segment");
  const uint8_t *p = d.data + d.pos + 2;
  d.pos += l;
  len = l - 2;
  return p;
}

void ReadDqt(Decoder &d) {
  size_t len;
  const uint8_t *p = Segment(d, len);
  while (len > 0) {
    int pq = p[0] >> 4, tq = p[0] & 15;
    if (pq == 1)
      Range("quantization table with 16-bit entries");
    if (pq != 0)
      Range("quantization table precision other than 8 bits");
    if (tq > 3)
      Range("quantization table destination above 3");
    if (len < 65)
      Bad("quantization table segment too short");
    QuantTable &t = d.quant[tq];
    for (int k = 0; k < 64; k++) {
      if (p[1 + k] == 0)
        Range("quantization table with a zero entry");
      t.q[kNatural[k]] = p[1 + k];
    }
    t.present = true;
    p += 65;
    len -= 65;
  }
}

void ReadDht(Decoder &d) {
  size_t len;
  const uint8_t *p = Segment(d, len);
  while (len > 0) {
    if (len < 17)
      Bad("Huffman table segment too short");
    int tc = p[0] >> 4, th = p[0] & 15;
    if (tc > 1 || th > 3)
      Range("Huffman table class above 1 or destination above 3");
    int total = 0;
    for (int i = 0; i < 16; i++)
      total += p[1 + i];
    if (total > 256)
      Bad("Huffman table with more than 256 symbols");
    if (len < size_t(17 + total))
      Bad("Huffman table segment too short");
    BuildHuffTable(tc ? d.ac[th] : d.dc[th], p + 1, p + 17, total);
    p += 17 + total;
    len -= size_t(17 + total);
  }
}

void ReadDri(Decoder &d) {
  size_t len;
  const uint8_t *p = Segment(d, len);
  if (len != 2)
    Bad("restart interval segment length other than 4");
  d.restartInterval = p[0] << 8 | p[1];
}

int CeilDiv(int64_t a, int64_t b) {
  return int((a + b - 1) / b);
}

void CheckFrameHeader(Decoder &d, const uint8_t *p, size_t len) {
  if (len < 6)
    Bad("frame header too short");
  if (p[0] != 8)
    Range("sample precision other than 8");
  d.height = p[1] << 8 | p[2];
  d.width = p[3] << 8 | p[4];
  d.ncomp = p[5];
  if (d.ncomp != 1 && d.ncomp != 3)
    Range("component count other than 1 or 3");
  if (len != size_t(6 + 3 * d.ncomp))
    Bad("frame header length other than 8 + 3 x components");
  if (d.width == 0 || d.height == 0)
    Bad("picture with zero width or height");
  for (int i = 0; i < d.ncomp; i++) {
    Component &c = d.comp[i];
    c.id = p[6 + 3 * i];
    c.h = p[7 + 3 * i] >> 4;
    c.v = p[7 + 3 * i] & 15;
    c.tq = p[8 + 3 * i];
    if (c.h < 1 || c.h > 4 || c.v < 1 || c.v > 4)
      Range("sampling factor outside 1..4");
    if (c.tq > 3)
      Range("quantization table selector above 3");
    for (int j = 0; j < i; j++)
      if (d.comp[j].id == c.id)
        Bad("two frame components with the same identifier");
  }
}

void SetUpGeometry(Decoder &d) {
  if (d.ncomp == 1)
    d.comp[0].h = d.comp[0].v = 1; // a lone component is never interleaved
  for (int i = 0; i < d.ncomp; i++) {
    d.hmax = std::max(d.hmax, d.comp[i].h);
    d.vmax = std::max(d.vmax, d.comp[i].v);
  }
  d.mcusX = CeilDiv(d.width, 8 * d.hmax);
  d.mcusY = CeilDiv(d.height, 8 * d.vmax);
  d.plan.width = d.width;
  d.plan.hmax = d.hmax;
  for (int i = 0; i < d.ncomp; i++) {
    Component &c = d.comp[i];
    c.compWidth = CeilDiv(int64_t(d.width) * c.h, d.hmax);
    c.compHeight = CeilDiv(int64_t(d.height) * c.v, d.vmax);
    c.widthInBlocks = CeilDiv(c.compWidth, 8);
    c.heightInBlocks = CeilDiv(c.compHeight, 8);
    c.blocksPerLine = d.mcusX * c.h;
    c.blockRows = d.mcusY * c.v;
    c.stripStride = size_t(c.blocksPerLine) * 8;
    d.plan.h[i] = c.h;
    if (c.h != d.hmax && c.h * 2 != d.hmax) {
      c.xmap.resize(size_t(d.width));
      for (int x = 0; x < d.width; x++)
        c.xmap[size_t(x)] = uint16_t(int64_t(x) * c.h / d.hmax);
      d.plan.xmap[i] = c.xmap.data();
    }
  }
}

void ReadFrame(Decoder &d, int marker) {
  if (d.haveFrame)
    Bad("second frame header");
  size_t len;
  const uint8_t *p = Segment(d, len);
  CheckFrameHeader(d, p, len);
  d.progressive = marker == 0xC2;
  d.haveFrame = true;
  SetUpGeometry(d);
}

// ---- output ---------------------------------------------------------------------------------

void AllocateImage(Decoder &d) {
  uint64_t stride = (uint64_t(d.width) * (d.ncomp == 3 ? 3 : 1) + 3) & ~uint64_t(3);
  if (stride * uint64_t(d.height) > ImageBuffer::kMaxPixelBytes)
    throw EJpegFatal("picture too large");
  if (d.ncomp == 3) {
    d.image->SetSize(0, 24, uint32_t(d.width), uint32_t(d.height));
  } else {
    d.image->SetSize(256, 8, uint32_t(d.width), uint32_t(d.height));
    for (uint32_t i = 0; i < 256; i++)
      std::memset(d.image->ColorMapEntry(i), int(i), 3);
  }
  for (int i = 0; i < d.ncomp; i++) {
    Component &c = d.comp[i];
    c.strip.resize(c.stripStride * size_t(c.v) * 8);
  }
}

// Writes the picture rows of MCU row my from the components' strips.
void EmitRows(Decoder &d, int my) {
  int top = my * d.vmax * 8;
  int rows = std::min(d.vmax * 8, d.height - top);
  if (d.ncomp == 1) {
    for (int r = 0; r < rows; r++)
      std::memcpy(d.image->RowFromTop(uint32_t(top + r)),
                  d.comp[0].strip.data() + size_t(r) * d.comp[0].stripStride, size_t(d.width));
    return;
  }
  auto source = [&](int i, int r) {
    const Component &c = d.comp[i];
    return c.strip.data() + size_t(r * c.v / d.vmax) * c.stripStride;
  };
  for (int r = 0; r < rows;) {
    const uint8_t *cb = source(1, r), *cr = source(2, r);
    // Vertically subsampled chroma: two picture rows share it.
    int n = r + 1 < rows && source(1, r + 1) == cb && source(2, r + 1) == cr ? 2 : 1;
    const uint8_t *y[2] = {source(0, r), source(0, r + n - 1)};
    uint8_t *out[2] = {d.image->RowFromTop(uint32_t(top + r)),
                       d.image->RowFromTop(uint32_t(top + r + n - 1))};
    d.k.colorRows(d.plan, n, y, cb, cr, out);
    r += n;
  }
}

// Coefficient frames: inverse-transform every MCU row once all scans are in, two blocks at a time.
void EmitFromCoefficients(Decoder &d) {
  alignas(32) int16_t natural[2][64];
  for (int my = 0; my < d.mcusY; my++) {
    for (int i = 0; i < d.ncomp; i++) {
      Component &c = d.comp[i];
      if (!c.quantLatched) {
        // Never scanned (a progressive file may stop early): all coefficients are zero.
        std::memset(c.strip.data(), 128, c.strip.size());
        continue;
      }
      for (int by = 0; by < c.v; by++) {
        const int16_t *blk = c.coefs.get() + (size_t(my * c.v + by) * c.blocksPerLine) * 64;
        uint8_t *out = c.strip.data() + size_t(by) * 8 * c.stripStride;
        for (int bx = 0; bx < c.widthInBlocks; bx += 2) {
          BlockJob job[2];
          int n = std::min(2, c.widthInBlocks - bx);
          for (int j = 0; j < n; j++) {
            const int16_t *zz = blk + size_t(bx + j) * 64;
            for (int k = 0; k < 64; k++)
              natural[j][kNatural[k]] = zz[k];
            job[j] = {natural[j], c.quant, out + (bx + j) * 8, c.stripStride};
          }
          if (n == 2)
            d.k.idct2(job[0], job[1]);
          else
            d.k.idct(job[0]);
        }
      }
    }
    EmitRows(d, my);
  }
}

// ---- scans ----------------------------------------------------------------------------------

void Restart(Decoder &d, int &expected) {
  BitReader &br = d.br;
  br.Finish();
  size_t p = br.pos;
  while (p + 1 < d.size && d.data[p + 1] == 0xFF)
    p++;
  if (p + 1 >= d.size)
    Bad("file ends where a restart marker is due");
  if (d.data[p + 1] != 0xD0 + expected)
    Bad("missing or out-of-order restart marker");
  br.pos = p + 2;
  expected = (expected + 1) & 7;
  d.eobrun = 0;
  for (int i = 0; i < d.ncomp; i++)
    d.comp[i].pred = 0;
}

// Visits every block of the scan in coding order, handling restart intervals.
// onBlock(component, blockRow, blockCol); onRow(mcuRow) after each MCU row.
template <class Block, class Row>
void RunScan(Decoder &d, const Scan &s, Block onBlock, Row onRow) {
  int expected = 0, todo = d.restartInterval;
  int mx = d.mcusX, my = d.mcusY;
  if (s.count == 1) {
    mx = s.comp[0]->widthInBlocks;
    my = s.comp[0]->heightInBlocks;
  }
  for (int y = 0; y < my; y++) {
    for (int x = 0; x < mx; x++) {
      if (d.restartInterval) {
        if (todo == 0) {
          Restart(d, expected);
          todo = d.restartInterval;
        }
        todo--;
      }
      if (s.count == 1) {
        onBlock(*s.comp[0], y, x);
        continue;
      }
      for (int i = 0; i < s.count; i++) {
        Component &c = *s.comp[i];
        for (int by = 0; by < c.v; by++)
          for (int bx = 0; bx < c.h; bx++)
            onBlock(c, y * c.v + by, x * c.h + bx);
      }
    }
    onRow(y);
  }
  d.br.Finish();
}

inline int16_t Wrap16(int32_t v) {
  return int16_t(uint16_t(uint32_t(v)));
}

// Sequential block: DC difference and the 63 AC coefficients, into natural order (streaming)
// or zig-zag order (the coefficient buffer). False when the block has no AC coefficient.
template <bool Natural> inline bool DecodeBlock(Decoder &d, Component &c, int16_t *blk) {
  LocalBits b(d.br);
  const HuffTable &act = d.ac[c.acTable];
  const int32_t *fastAc = act.fastAc; // a plain pointer keeps the lookup one load
  b.Ensure32();
  int s = b.Decode(d.dc[c.dcTable]);
  if (s > 15)
    Bad("DC difference category above 15");
  if (s)
    c.pred = int32_t(uint32_t(c.pred) + uint32_t(b.Extend(s)));
  blk[0] = Wrap16(c.pred);
  int k = 1;
  while (k < 64) {
    b.Ensure32();
    int32_t e = fastAc[b.buf >> (64 - kAcBits)];
    if (e) {
      k += (e >> 8) & 15;
      if (k > 63)
        Bad("AC coefficient run past the end of the block");
      b.Drop(e & 63); // bits 6..7 are clear: the shift needs no mask of its own
      blk[Natural ? kNatural[k] : k] = int16_t(e >> 16);
      k++;
      continue;
    }
    int rs = b.Decode(act);
    int r = rs >> 4;
    s = rs & 15;
    if (s) {
      k += r;
      if (k > 63)
        Bad("AC coefficient run past the end of the block");
      blk[Natural ? kNatural[k] : k] = int16_t(b.Extend(s));
      k++;
    } else if (r == 15) {
      k += 16;
    } else {
      break;
    }
  }
  b.Sync();
  return k > 1; // k stays 1 only when the first symbol ends the block
}

void DecodeDcFirst(Decoder &d, Component &c, int16_t *blk, int al) {
  BitReader &br = d.br;
  br.Ensure(32);
  int s = br.Decode(d.dc[c.dcTable]);
  if (s > 15)
    Bad("DC difference category above 15");
  if (s)
    c.pred = int32_t(uint32_t(c.pred) + uint32_t(br.Extend(s)));
  blk[0] = Wrap16(int32_t(uint32_t(c.pred) << al));
}

void DecodeAcFirst(Decoder &d, Component &c, int16_t *blk, const Scan &s) {
  if (d.eobrun > 0) {
    d.eobrun--;
    return;
  }
  LocalBits b(d.br);
  const HuffTable &t = d.ac[c.acTable];
  const int32_t *fastAc = t.fastAc;
  for (int k = s.ss; k <= s.se;) {
    b.Ensure32();
    int32_t e = fastAc[b.buf >> (64 - kAcBits)];
    if (e) {
      k += (e >> 8) & 15;
      if (k > s.se)
        Bad("AC coefficient run past the end of the band");
      b.Drop(e & 63);
      blk[k++] = Wrap16(int32_t(uint32_t(e >> 16) << s.al));
      continue;
    }
    int rs = b.Decode(t);
    int r = rs >> 4, sz = rs & 15;
    if (sz) {
      k += r;
      if (k > s.se)
        Bad("AC coefficient run past the end of the band");
      blk[k++] = Wrap16(int32_t(uint32_t(b.Extend(sz)) << s.al));
    } else if (r == 15) {
      k += 16;
    } else {
      d.eobrun = (1 << r) - 1;
      if (r)
        d.eobrun += int32_t(b.Take(r));
      break;
    }
  }
  b.Sync();
}

// Bit k set when coefficient k of the block is nonzero.
inline uint64_t NonzeroMask(const int16_t *blk) {
#ifdef VX_JPEG_SSE2
  const __m128i zero = _mm_setzero_si128();
  uint64_t m = 0;
  for (int i = 0; i < 4; i++) {
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(blk + 16 * i));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(blk + 16 * i + 8));
    __m128i z = _mm_packs_epi16(_mm_cmpeq_epi16(a, zero), _mm_cmpeq_epi16(b, zero));
    m |= uint64_t(uint32_t(_mm_movemask_epi8(z))) << (16 * i);
  }
  return ~m;
#else
  uint64_t m = 0;
  for (int k = 0; k < 64; k++)
    m |= uint64_t(blk[k] != 0) << k;
  return m;
#endif
}

inline int LowestBit(uint64_t m) {
#if defined(__GNUC__)
  return __builtin_ctzll(m);
#else
  int n = 0;
  while (!(m & 1)) {
    m >>= 1;
    n++;
  }
  return n;
#endif
}

// Position of the set bit that has n set bits below it, in each byte value (8 when there is none).
struct InByteSelect {
  uint8_t pos[8][256];
};
constexpr InByteSelect MakeInByteSelect() {
  InByteSelect t{};
  for (int n = 0; n < 8; n++)
    for (int v = 0; v < 256; v++) {
      int seen = 0, at = 8;
      for (int bit = 0; bit < 8 && at == 8; bit++)
        if ((v >> bit) & 1 && seen++ == n)
          at = bit;
      t.pos[n][v] = uint8_t(at);
    }
  return t;
}
constexpr InByteSelect kInByteSelect = MakeInByteSelect();

// Position of the set bit of x that has n (0..15) set bits below it; 64 when x has no more than
// n. Branch-free apart from that end: a loop clearing n bits mispredicted on every new n and cost
// a quarter of a refinement scan.
inline int SelectBit(uint64_t x, int n) {
  const uint64_t ones = 0x0101010101010101ull, high = 0x8080808080808080ull;
  uint64_t c = x - ((x >> 1) & 0x5555555555555555ull);
  c = (c & 0x3333333333333333ull) + ((c >> 2) & 0x3333333333333333ull);
  c = (c + (c >> 4)) & 0x0F0F0F0F0F0F0F0Full; // set bits of each byte
  uint64_t upTo = c * ones;                   // byte i: set bits of bytes 0..i (at most 64)
  // Bytes whose running count is at most n come first; count them.
  uint64_t within = ((uint64_t(n) * ones | high) - upTo) & high;
  int byte = int(((within >> 7) * ones) >> 56);
  if (byte == 8)
    return 64;
  int below = int(((upTo << 8) >> (8 * byte)) & 0xFF);
  return 8 * byte + kInByteSelect.pos[n - below][(x >> (8 * byte)) & 0xFF];
}

// Applies one correction bit to each coefficient in mask (all already nonzero), lowest first,
// ensuring the bits 32 at a time.
inline void Refine(LocalBits &b, int16_t *blk, uint64_t mask, int p1) {
  while (mask) {
    b.Ensure32();
    for (int i = 0; i < 32 && mask; i++, mask &= mask - 1) {
      // Branch-free: the bits are as good as random, so a branch on them mispredicts half the
      // time. Adds p1 away from zero when the bit is set and the coefficient lacks it.
      int16_t &coef = blk[LowestBit(mask)];
      int32_t v = coef, sign = v >> 15;
      int32_t apply = -(int32_t(b.Take(1)) & int32_t((v & p1) == 0));
      coef = int16_t(v + ((((p1 ^ sign) - sign)) & apply));
    }
  }
}

// Refinement of an AC band. Zero-history and nonzero coefficients are found through a bit mask
// of the block, so a run costs its length, not a walk over every coefficient.
void DecodeAcRefine(Decoder &d, Component &c, int16_t *blk, const Scan &s) {
  LocalBits b(d.br);
  const HuffTable &t = d.ac[c.acTable];
  int p1 = 1 << s.al;
  int k = s.ss;
  uint64_t band = s.se == 63 ? ~0ull : (2ull << s.se) - 1; // positions up to se
  uint64_t nz = NonzeroMask(blk);
  if (d.eobrun == 0) {
    while (k <= s.se) {
      b.Ensure32(); // enough for a code, a sign bit and an end-of-band run length
      int rs = b.Decode(t);
      int r = rs >> 4, sz = rs & 15;
      int value = 0;
      if (sz) {
        if (sz != 1)
          Bad("refinement coefficient magnitude other than 1");
        value = b.Take(1) ? p1 : -p1;
      } else if (r != 15) {
        d.eobrun = 1 << r;
        if (r)
          d.eobrun += int32_t(b.Take(r));
        break;
      }
      // The new coefficient (or the end of a 16-zero skip) lands on zero-history position r+1
      // from k; the nonzero coefficients passed on the way each take a correction bit.
      uint64_t from = band & ~((1ull << k) - 1);
      int p = SelectBit(~nz & from, r);
      p = p > s.se ? s.se + 1 : p;
      uint64_t before = p > 63 ? ~0ull : (1ull << p) - 1;
      Refine(b, blk, nz & from & before, p1);
      if (value) {
        if (p > s.se)
          Bad("refinement coefficient past the end of the band");
        blk[p] = int16_t(value);
        nz |= 1ull << p;
      }
      k = p + 1;
    }
  }
  if (d.eobrun > 0) {
    // Inside an end-of-band run only the nonzero coefficients of the band take a bit.
    uint64_t from = k > 63 ? 0 : band & ~((1ull << k) - 1);
    Refine(b, blk, nz & from, p1);
    d.eobrun--;
  }
  b.Sync();
}

void DecodeCoefficientScan(Decoder &d, const Scan &s) {
  auto row = [](int) {};
  auto blockAt = [](Component &c, int by, int bx) {
    int16_t *blk = c.coefs.get() + (size_t(by) * c.blocksPerLine + size_t(bx)) * 64;
#ifdef VX_JPEG_SSE2
    // Scans revisit the whole buffer; fetching a few blocks ahead hides the memory latency.
    if (bx + 4 < c.blocksPerLine) {
      _mm_prefetch(reinterpret_cast<const char *>(blk + 4 * 64), _MM_HINT_T0);
      _mm_prefetch(reinterpret_cast<const char *>(blk + 4 * 64 + 32), _MM_HINT_T0);
    }
#endif
    return blk;
  };
  if (!d.progressive) {
    RunScan(
        d, s, [&](Component &c, int by, int bx) { DecodeBlock<false>(d, c, blockAt(c, by, bx)); },
        row);
  } else if (s.ss == 0 && s.ah == 0) {
    RunScan(
        d, s, [&](Component &c, int by, int bx) { DecodeDcFirst(d, c, blockAt(c, by, bx), s.al); },
        row);
  } else if (s.ss == 0) {
    RunScan(
        d, s,
        [&](Component &c, int by, int bx) {
          if (d.br.Bit())
            blockAt(c, by, bx)[0] |= int16_t(1 << s.al);
        },
        row);
  } else if (s.ah == 0) {
    RunScan(
        d, s, [&](Component &c, int by, int bx) { DecodeAcFirst(d, c, blockAt(c, by, bx), s); },
        row);
  } else {
    RunScan(
        d, s, [&](Component &c, int by, int bx) { DecodeAcRefine(d, c, blockAt(c, by, bx), s); },
        row);
  }
}

// Clears a decoded block for the next one. Plain stores: the compiler's memset of 128 bytes is a
// string instruction whose start-up cost showed as 8% of a baseline decode.
inline void ZeroBlock(int16_t *blk) {
#ifdef VX_JPEG_SSE2
  for (int i = 0; i < 64; i += 8)
    _mm_store_si128(reinterpret_cast<__m128i *>(blk + i), _mm_setzero_si128());
#else
  std::memset(blk, 0, 64 * sizeof(int16_t));
#endif
}

// A sequential scan holding every component: decode, transform and emit MCU row by MCU row.
// Blocks with AC coefficients are transformed in pairs as they come (the first waits for the
// next); flat ones at once.
void DecodeStreamingScan(Decoder &d, const Scan &s) {
  alignas(32) int16_t blk[2][64];
  std::memset(blk, 0, sizeof blk);
  BlockJob waiting = {};
  int rowBase = 0, held = 0;
  RunScan(
      d, s,
      [&](Component &c, int by, int bx) {
        bool ac = DecodeBlock<true>(d, c, blk[held]);
        int ry = by - rowBase * c.v;
        BlockJob job = {blk[held], c.quant,
                        c.strip.data() + size_t(ry) * 8 * c.stripStride + size_t(bx) * 8,
                        c.stripStride};
        if (!ac) {
          // A flat block is a fill; pairing it would cost its partner the shortcut-free form.
          d.k.idct(job);
          blk[held][0] = 0;
          return;
        }
        if (!held) {
          waiting = job;
          held = 1;
          return;
        }
        d.k.idct2(waiting, job);
        ZeroBlock(blk[0]);
        ZeroBlock(blk[1]);
        held = 0;
      },
      [&](int my) {
        if (held) {
          d.k.idct(waiting);
          ZeroBlock(blk[0]);
          held = 0;
        }
        EmitRows(d, my);
        rowBase = my + 1;
      });
}

void CheckScanParameters(Decoder &d, const Scan &s) {
  if (!d.progressive) {
    if (s.ss != 0 || s.se != 63 || s.ah != 0 || s.al != 0)
      Bad("sequential scan with spectral selection or approximation");
    for (int i = 0; i < s.count; i++)
      if (s.comp[i]->scanned)
        Bad("component coded in two sequential scans");
    return;
  }
  if (s.ss > s.se || s.se > 63 || s.ah > 13 || s.al > 13)
    Bad("bad progressive scan parameters");
  if (s.ss == 0 && s.se != 0)
    Bad("progressive DC scan with AC coefficients");
  if (s.ss > 0 && s.count != 1)
    Bad("progressive AC scan with more than one component");
  if (s.ah != 0 && s.al != s.ah - 1)
    Bad("successive approximation step other than one bit");
}

void CheckScanTables(Decoder &d, const Scan &s) {
  bool needDc = !d.progressive || (s.ss == 0 && s.ah == 0);
  bool needAc = !d.progressive || s.ss > 0;
  for (int i = 0; i < s.count; i++) {
    Component &c = *s.comp[i];
    if ((needDc && !d.dc[c.dcTable].present) || (needAc && !d.ac[c.acTable].present))
      throw EJpegError("scan uses an undefined Huffman table");
    if (!c.quantLatched) {
      if (!d.quant[c.tq].present)
        throw EJpegError("component uses an undefined quantization table");
      std::memcpy(c.quant, d.quant[c.tq].q, sizeof c.quant);
      c.quantLatched = true;
    }
  }
}

Scan ReadScanHeader(Decoder &d) {
  size_t len;
  const uint8_t *p = Segment(d, len);
  Scan s;
  if (len < 1)
    Bad("scan header too short");
  s.count = p[0];
  if (s.count < 1 || s.count > d.ncomp)
    Bad("scan component count outside 1..components");
  if (len != size_t(4 + 2 * s.count))
    Bad("scan header length other than 6 + 2 x components");
  int blocks = 0;
  for (int i = 0; i < s.count; i++) {
    int id = p[1 + 2 * i], tables = p[2 + 2 * i];
    Component *c = nullptr;
    for (int j = 0; j < d.ncomp; j++)
      if (d.comp[j].id == id)
        c = &d.comp[j];
    if (!c)
      Bad("scan names a component the frame lacks");
    for (int j = 0; j < i; j++)
      if (s.comp[j] == c)
        Bad("scan names a component twice");
    c->dcTable = tables >> 4;
    c->acTable = tables & 15;
    if (c->dcTable > 3 || c->acTable > 3)
      Range("Huffman table selector above 3");
    s.comp[i] = c;
    blocks += c->h * c->v;
  }
  if (s.count > 1 && blocks > 10)
    Bad("more than 10 blocks in an MCU");
  const uint8_t *q = p + 1 + 2 * s.count;
  s.ss = q[0];
  s.se = q[1];
  s.ah = q[2] >> 4;
  s.al = q[2] & 15;
  return s;
}

void AllocateCoefficients(Decoder &d) {
  uint64_t total = 0;
  for (int i = 0; i < d.ncomp; i++)
    total += uint64_t(d.comp[i].blocksPerLine) * uint64_t(d.comp[i].blockRows) * 128;
  if (total > kMaxCoefBytes)
    throw EJpegFatal("picture too large for its coefficient buffer");
  for (int i = 0; i < d.ncomp; i++) {
    Component &c = d.comp[i];
    // calloc: fresh pages come zeroed from the system and are touched once, by the scans.
    size_t count = size_t(c.blocksPerLine) * size_t(c.blockRows) * 64;
    c.coefs.reset(static_cast<int16_t *>(std::calloc(count, sizeof(int16_t))));
    if (!c.coefs)
      throw EJpegFatal("out of memory for the coefficient buffer");
  }
}

void ReadScan(Decoder &d) {
  if (!d.haveFrame)
    Bad("scan before the frame header");
  // Every scan walks its components' blocks, so a small file of endless empty scans could keep
  // a large picture busy for minutes; real progressions use a few dozen.
  if (++d.scans > kMaxScans)
    Bad("more than 1000 scans");
  Scan s = ReadScanHeader(d);
  CheckScanParameters(d, s);
  CheckScanTables(d, s);
  if (!d.anyScan) {
    AllocateImage(d);
    d.streaming = !d.progressive && s.count == d.ncomp;
    if (!d.streaming)
      AllocateCoefficients(d);
    d.anyScan = true;
  }
  for (int i = 0; i < s.count; i++) {
    s.comp[i]->scanned = true;
    s.comp[i]->pred = 0;
  }
  d.eobrun = 0;
  d.br.data = d.data;
  d.br.end = d.size;
  d.br.pos = d.pos;
  d.br.Reset();
  if (d.streaming)
    DecodeStreamingScan(d, s);
  else
    DecodeCoefficientScan(d, s);
  d.pos = d.br.pos;
}

// ---- file structure -------------------------------------------------------------------------

void CheckJfif(Decoder &d) {
  static const uint8_t kHead[4] = {0xFF, 0xD8, 0xFF, 0xE0};
  if (d.size < 11 || std::memcmp(d.data, kHead, 4) != 0 || std::memcmp(d.data + 6, "JFIF", 4) != 0)
    Bad("not a JFIF file: start of image and a JFIF APP0 segment expected");
  d.pos = 2;
}

void Finish(Decoder &d) {
  if (!d.anyScan)
    Bad("end of image before any scan");
  if (!d.progressive)
    for (int i = 0; i < d.ncomp; i++)
      if (!d.comp[i].scanned)
        Bad("end of image before every component was coded");
  if (!d.streaming)
    EmitFromCoefficients(d);
  for (size_t p = d.pos; p < d.size; p++)
    if (d.data[p] != '\r' && d.data[p] != '\n')
      Bad("data after the end-of-image marker");
}

void Decode(Decoder &d) {
  CheckJfif(d);
  for (;;) {
    int m = Marker(d);
    size_t len;
    if ((m >= 0xE0 && m <= 0xEF) || m == 0xFE) {
      Segment(d, len);
    } else if (m == 0xDB) {
      ReadDqt(d);
    } else if (m == 0xC4) {
      ReadDht(d);
    } else if (m == 0xDD) {
      ReadDri(d);
    } else if (m == 0xC0 || m == 0xC1 || m == 0xC2) {
      ReadFrame(d, m);
    } else if (m == 0xC3 || (m >= 0xC5 && m <= 0xCF && m != 0xC8 && m != 0xCC)) {
      throw EJpegError("lossless, differential or arithmetic-coded process not supported");
    } else if (m == 0xDE) {
      throw EJpegError("hierarchical process (DHP marker) not supported");
    } else if (m == 0xDA) {
      ReadScan(d);
    } else if (m == 0xD9) {
      Finish(d);
      return;
    } else if (m >= 0xD0 && m <= 0xD7) {
      Bad("restart marker outside scan data");
    } else {
      Bad("reserved or unexpected marker");
    }
  }
}

} // namespace
} // namespace jpeg

void ReadJpeg(InStream &in, ImageBuffer &image) {
  image.Reset();
  try {
    std::vector<uint8_t> file;
    ReadWholeStream(in, file);
    std::unique_ptr<jpeg::Decoder> d(new jpeg::Decoder);
    d->data = file.data();
    d->size = file.size();
    d->image = &image;
    jpeg::Decode(*d);
  } catch (const std::bad_alloc &) {
    throw EJpegFatal("out of memory");
  } catch (const std::length_error &) {
    throw EJpegFatal("out of memory");
  }
}
