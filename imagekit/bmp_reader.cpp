// Windows and OS/2 bitmap reader: 1, 4, 8 and 24 bits, uncompressed, RLE4 and RLE8; 16 and 32
// bits (plain or bit fields) widened to 24. Bottom-up rows are the buffer's own order; top-down
// uncompressed rows are put into it.
#include <algorithm>
#include <cstring>

#include "composite.h"
#include "readers.h"

namespace {

const uint32_t kFileHeaderSize = 14;
const uint32_t kOs2InfoSize = 12;
const uint32_t kWinInfoSize = 40;
const uint32_t kMaskInfoSize = 52;  // long enough to hold the red, green and blue masks
const uint32_t kAlphaInfoSize = 56; // and the alpha mask (the V4 and V5 headers are longer)
const uint32_t kFollowingMaskBytes = 12;
enum : uint32_t { kBiRgb = 0, kBiRle8 = 1, kBiRle4 = 2, kBiBitFields = 3 };
enum Channel { kRed, kGreen, kBlue, kAlpha };

uint16_t U16(const uint8_t *p) {
  return uint16_t(p[0] | p[1] << 8);
}
uint32_t U32(const uint8_t *p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Buffered reading over the stream, so RLE data can be taken a byte at a time.
struct BmpInput {
  explicit BmpInput(InStream &stream) : in(stream) {}
  InStream &in;
  uint8_t buf[32768];
  size_t pos = 0, end = 0;
  bool eof = false;

  bool Fill() {
    pos = end = 0;
    if (!eof && (end = in.Read(buf, sizeof buf)) == 0)
      eof = true;
    return end > 0;
  }
  bool Byte(uint8_t &b) {
    if (pos == end && !Fill())
      return false;
    b = buf[pos++];
    return true;
  }
  // Copies up to n bytes; fewer only when the stream ends.
  size_t Take(void *dst, size_t n) {
    uint8_t *out = static_cast<uint8_t *>(dst);
    size_t got = end - pos < n ? end - pos : n;
    if (got)
      std::memcpy(out, buf + pos, got);
    pos += got;
    // Large blocks (pixel data) go straight from the stream into the destination.
    while (got < n && !eof) {
      size_t more = in.Read(out + got, n - got);
      if (more == 0)
        eof = true;
      got += more;
    }
    return got;
  }
  // Skips up to n bytes; gives how many were skipped.
  uint64_t Skip(uint64_t n) {
    uint64_t done = 0;
    while (done < n && (pos < end || Fill())) {
      size_t step = size_t(n - done < end - pos ? n - done : end - pos);
      pos += step;
      done += step;
    }
    return done;
  }
  // Bytes left in the stream, or UINT64_MAX when the stream cannot tell cheaply.
  uint64_t Remaining() const {
    size_t hint = in.RemainingHint();
    return hint == SIZE_MAX ? UINT64_MAX : uint64_t(hint) + (end - pos);
  }
};

struct BmpHeader {
  uint32_t pixelOffset = 0;
  uint32_t infoSize = 0;
  int64_t width = 0, height = 0; // height is made positive; topDown keeps its sign
  bool topDown = false;
  uint32_t depth = 0;
  uint32_t compression = kBiRgb;
  uint32_t colorsUsed = 0;
  bool os2 = false;
  uint32_t headerMasks[4] = {}; // as the header holds them, whatever the compression
  uint32_t masks[4] = {};       // the ones that apply (16 and 32 bits)

  bool Direct() const { return depth == 16 || depth == 32; }
  bool Compressed() const { return compression == kBiRle8 || compression == kBiRle4; }
  uint32_t FullTable() const { return depth <= 8 ? uint32_t(1) << depth : 0; }
  // The used-colours field may shorten the table; the OS/2 1.x header has no such field.
  uint32_t TableEntries() const {
    return !os2 && colorsUsed > 0 && colorsUsed < FullTable() ? colorsUsed : FullTable();
  }
  uint32_t EntrySize() const { return os2 ? 3 : 4; }
  // A header too short to hold the bit-field masks has them right after it.
  bool MasksFollowHeader() const {
    return Direct() && compression == kBiBitFields && infoSize < kMaskInfoSize;
  }
  uint64_t TableEnd() const {
    return uint64_t(kFileHeaderSize) + infoSize + (MasksFollowHeader() ? kFollowingMaskBytes : 0) +
           uint64_t(TableEntries()) * EntrySize();
  }
};

struct BmpState {
  BmpState(InStream &in, ImageBuffer &img) : input(in), image(img) {}
  BmpInput input;
  BmpHeader header;
  ImageBuffer &image;
};

void ReadFileHeader(BmpState &s) {
  uint8_t b[kFileHeaderSize];
  if (s.input.Take(b, sizeof b) != sizeof b)
    throw EBmpFileReadError();
  if (b[0] != 'B' || b[1] != 'M')
    throw EBmpNotABmpFile();
  s.header.pixelOffset = U32(b + 10);
}

// The Windows fields after the common four bytes of size; b holds the header up to 56 bytes.
void TakeWindowsFields(BmpHeader &h, const uint8_t *b) {
  h.width = int32_t(U32(b + 4));
  h.height = int32_t(U32(b + 8));
  h.depth = U16(b + 14);
  h.compression = U32(b + 16);
  h.colorsUsed = U32(b + 32);
  if (h.height < 0) {
    h.topDown = true;
    h.height = -h.height;
  }
  if (h.infoSize >= kMaskInfoSize)
    for (uint32_t c = kRed; c <= kBlue; ++c)
      h.headerMasks[c] = U32(b + kWinInfoSize + 4 * c);
  if (h.infoSize >= kAlphaInfoSize)
    h.headerMasks[kAlpha] = U32(b + kMaskInfoSize);
}

void ReadInfoHeader(BmpState &s) {
  BmpHeader &h = s.header;
  uint8_t b[kAlphaInfoSize];
  if (s.input.Take(b, 4) != 4)
    throw EBmpFileReadError();
  h.infoSize = U32(b);
  if (h.infoSize != kOs2InfoSize && h.infoSize < kWinInfoSize)
    throw EBmpCorruptFile();
  h.os2 = h.infoSize == kOs2InfoSize;
  size_t kept = h.os2 ? kOs2InfoSize : std::min(h.infoSize, kAlphaInfoSize);
  if (s.input.Take(b + 4, kept - 4) != kept - 4)
    throw EBmpFileReadError();
  if (h.os2) {
    h.width = U16(b + 4);
    h.height = U16(b + 6);
    h.depth = U16(b + 10);
    return;
  }
  TakeWindowsFields(h, b);
  // Later header versions add fields (colour space, profile) we have no use for.
  uint64_t extra = h.infoSize - kept;
  if (s.input.Skip(extra) != extra)
    throw EBmpFileReadError();
}

bool FormatSupported(const BmpHeader &h) {
  switch (h.depth) {
  case 1:
  case 24: return h.compression == kBiRgb;
  case 4: return h.compression == kBiRgb || h.compression == kBiRle4;
  case 8: return h.compression == kBiRgb || h.compression == kBiRle8;
  case 16:
  case 32: return !h.os2 && (h.compression == kBiRgb || h.compression == kBiBitFields);
  default: return false;
  }
}

void CheckFormat(const BmpHeader &h) {
  if (!FormatSupported(h))
    throw EBmpNotSupported();
  // A width has no direction; compressed data has no top-down form.
  if (h.width < 0 || (h.topDown && h.Compressed()))
    throw EBmpNotSupported();
  if (h.TableEnd() > h.pixelOffset)
    throw EBmpCorruptFile();
}

bool Contiguous(uint32_t mask) {
  uint32_t lowest = mask & (~mask + 1);
  return ((mask + lowest) & mask) == 0;
}

// Each colour needs a mask; every mask is one run of bits inside the pixel, apart from the others.
void CheckMasks(const BmpHeader &h) {
  uint32_t pixelBits = h.depth == 32 ? 0xFFFFFFFFu : 0xFFFFu, taken = 0;
  for (uint32_t c = kRed; c <= kAlpha; ++c) {
    uint32_t m = h.masks[c];
    if ((m == 0 && c != kAlpha) || !Contiguous(m) || (m & ~pixelBits) || (m & taken))
      throw EBmpCorruptFile();
    taken |= m;
  }
}

// Plain 16-bit data is 5:5:5 and plain 32-bit data 8:8:8, the top bits unused. Bit fields come
// from the header or from the 12 bytes after a 40-byte one; only a header that holds an alpha
// mask can give one.
void ReadMasks(BmpState &s) {
  BmpHeader &h = s.header;
  if (!h.Direct())
    return;
  if (h.compression == kBiRgb) {
    const uint32_t plain16[3] = {0x7C00, 0x03E0, 0x001F}, plain32[3] = {0xFF0000, 0xFF00, 0xFF};
    std::memcpy(h.masks, h.depth == 16 ? plain16 : plain32, sizeof plain16);
    return;
  }
  if (h.MasksFollowHeader()) {
    uint8_t b[kFollowingMaskBytes];
    if (s.input.Take(b, sizeof b) != sizeof b)
      throw EBmpFileReadError();
    for (uint32_t c = kRed; c <= kBlue; ++c)
      h.masks[c] = U32(b + 4 * c);
  } else {
    std::memcpy(h.masks, h.headerMasks, sizeof h.masks);
  }
  CheckMasks(h);
}

// Bytes the file must still hold for an uncompressed 1-, 4- or 8-bit picture, counted from the
// end of the colour table; the padding of the last row may be missing.
uint64_t UncompressedBytesNeeded(const BmpHeader &h) {
  if (h.height == 0)
    return 0;
  uint64_t rowBytes = (uint64_t(h.width) * h.depth + 7) / 8;
  uint64_t stride = (rowBytes + 3) & ~uint64_t(3);
  return (h.pixelOffset - h.TableEnd()) + uint64_t(h.height - 1) * stride + rowBytes;
}

// Reads the colour table, sizes the image and fills its colour map. A shortened table still
// gives at least two entries (the second black), the fewest any indexed picture has.
void ReadColorTableAndSize(BmpState &s) {
  const BmpHeader &h = s.header;
  uint8_t table[256 * 4];
  uint32_t entries = h.TableEntries();
  size_t tableBytes = size_t(entries) * h.EntrySize();
  if (s.input.Take(table, tableBytes) != tableBytes)
    throw EBmpFileReadError();
  // Refuse a file that cannot hold its rows before allocating for them.
  bool mustBeComplete = h.depth <= 8 && h.compression == kBiRgb;
  if (mustBeComplete && s.input.Remaining() < UncompressedBytesNeeded(h))
    throw EBmpFileReadError();
  uint32_t colors = h.depth <= 8 ? std::max(entries, uint32_t(2)) : 0;
  s.image.SetSize(colors, h.Direct() ? 24 : h.depth, uint32_t(h.width), uint32_t(h.height));
  for (uint32_t i = 0; i < entries; ++i)
    std::memcpy(s.image.ColorMapEntry(i), table + size_t(i) * h.EntrySize(), 3);
}

// The buffer row that holds file row i.
uint8_t *FileRow(const BmpState &s, uint32_t i) {
  const ImageBuffer &img = s.image;
  return s.header.topDown ? img.RowFromTop(i) : img.pixels + size_t(i) * img.rowStride;
}

// Zeroes what lies beyond the last pixel of the first `rows` file rows: file padding and unused
// low bits. Rows never read are still zero from SetSize and are not touched.
void ClearRowTails(const BmpState &s, uint32_t rows) {
  const ImageBuffer &img = s.image;
  uint64_t bits = uint64_t(img.width) * img.bitsPerPixel;
  size_t rowBytes = size_t((bits + 7) / 8);
  uint8_t lastMask = bits % 8 ? uint8_t(0xFF << (8 - bits % 8)) : 0xFF;
  if (!img.pixels)
    return;
  for (uint32_t i = 0; i < rows; ++i) {
    uint8_t *row = FileRow(s, i);
    if (rowBytes)
      row[rowBytes - 1] &= lastMask;
    std::memset(row + rowBytes, 0, img.rowStride - rowBytes);
  }
}

// Top-down file rows have the buffer's stride but the opposite order: one row at a time.
size_t TakeTopDownRows(BmpState &s) {
  ImageBuffer &img = s.image;
  size_t got = 0;
  for (uint32_t i = 0; i < img.height && img.rowStride; ++i) {
    size_t n = s.input.Take(FileRow(s, i), img.rowStride);
    got += n;
    if (n < img.rowStride)
      break;
  }
  return got;
}

// Bottom-up file rows have the buffer's stride and order, so the block is read in one piece.
void ReadUncompressed(BmpState &s) {
  ImageBuffer &img = s.image;
  size_t total = size_t(img.height) * img.rowStride;
  size_t got = s.header.topDown ? TakeTopDownRows(s) : total ? s.input.Take(img.pixels, total) : 0;
  // A short 24-bit file keeps its missing rows black; indexed rows must be complete.
  if (img.bitsPerPixel != 24 && got < total) {
    size_t rowBytes = (size_t(img.width) * img.bitsPerPixel + 7) / 8;
    if (got < total - img.rowStride + rowBytes)
      throw EBmpFileReadError();
  }
  ClearRowTails(s, img.rowStride ? uint32_t((got + img.rowStride - 1) / img.rowStride) : 0);
}

// One channel of a 16- or 32-bit pixel: its bits (at most the top 8 of them) picked out of the
// pixel word and widened to 8 bits by repeating them.
struct ChannelReader {
  uint32_t mask = 0;
  unsigned shift = 0;
  uint8_t widen[256] = {};

  void Set(uint32_t m) {
    mask = m;
    if (!m)
      return;
    unsigned low = 0, bits = 0;
    while (!(m >> low & 1))
      ++low;
    while (low + bits < 32 && (m >> (low + bits) & 1))
      ++bits;
    unsigned kept = std::min(bits, 8u);
    shift = low + bits - kept;
    for (unsigned v = 0; v < (1u << kept); ++v) {
      unsigned out = 0;
      for (int at = int(8 - kept);; at -= int(kept)) {
        out |= at >= 0 ? v << at : v >> -at;
        if (at <= 0)
          break;
      }
      widen[v] = uint8_t(out);
    }
  }
  uint8_t operator()(uint32_t pixel) const { return widen[(pixel & mask) >> shift]; }
};

struct DirectFormat {
  explicit DirectFormat(const BmpHeader &h) : bytes(h.depth / 8) {
    for (uint32_t c = kRed; c <= kAlpha; ++c)
      channel[c].Set(h.masks[c]);
  }
  unsigned bytes;
  ChannelReader channel[4];
  bool HasAlpha() const { return channel[kAlpha].mask != 0; }
};

template <unsigned BYTES> uint32_t PixelWord(const uint8_t *p) {
  return BYTES == 2 ? U16(p) : U32(p);
}

// n pixels of the file into blue-green-red, and their alpha when asked. Gives the alpha values
// or-ed together, so the caller knows whether any was not 0.
template <unsigned BYTES>
uint8_t ConvertPixels(const DirectFormat &f, const uint8_t *src, size_t n, uint8_t *bgr,
                      uint8_t *alpha) {
  const ChannelReader &red = f.channel[kRed], &green = f.channel[kGreen], &blue = f.channel[kBlue];
  for (size_t x = 0; x < n; ++x, bgr += 3) {
    uint32_t pixel = PixelWord<BYTES>(src + BYTES * x);
    bgr[0] = blue(pixel);
    bgr[1] = green(pixel);
    bgr[2] = red(pixel);
  }
  uint8_t seen = 0;
  for (size_t x = 0; alpha && x < n; ++x)
    seen |= alpha[x] = f.channel[kAlpha](PixelWord<BYTES>(src + BYTES * x));
  return seen;
}

// Converts one file row in pieces; false when the stream ended inside it (what is missing
// stays black).
bool ReadDirectRow(BmpState &s, const DirectFormat &f, uint32_t fromTop, uint8_t &alphaSeen) {
  ImageBuffer &img = s.image;
  uint8_t *bgr = img.RowFromTop(fromTop);
  uint8_t *alpha = img.alpha ? img.AlphaRowFromTop(fromTop) : nullptr;
  uint8_t piece[4096];
  for (size_t done = 0; done < img.width;) {
    size_t n = std::min<size_t>(img.width - done, sizeof piece / f.bytes);
    size_t got = s.input.Take(piece, n * f.bytes);
    alphaSeen |= (f.bytes == 2 ? ConvertPixels<2>
                               : ConvertPixels<4>)(f, piece, got / f.bytes, bgr + 3 * done,
                                                   alpha ? alpha + done : nullptr);
    if (got < n * f.bytes)
      return false;
    done += n;
  }
  uint64_t pad = (4 - uint64_t(img.width) * f.bytes % 4) % 4;
  return s.input.Skip(pad) == pad;
}

void CompositeOverBlack(ImageBuffer &img) {
  for (uint32_t y = 0; y < img.height; ++y) {
    uint8_t *bgr = img.RowFromTop(y);
    const uint8_t *alpha = img.AlphaRowFromTop(y);
    for (uint32_t x = 0; x < img.width; ++x, bgr += 3)
      for (int k = 0; k < 3; ++k)
        bgr[k] = CompositeChannel(bgr[k], alpha[x], 0);
  }
}

// 16- and 32-bit rows into the 24-bit picture. With an alpha mask the alpha goes to the alpha
// plane and the colours are composited over black; a file whose alpha is 0 everywhere (as many
// writers leave it) is taken as opaque.
void ReadDirect(BmpState &s) {
  ImageBuffer &img = s.image;
  DirectFormat f(s.header);
  if (f.HasAlpha())
    img.AllocateAlpha();
  uint8_t alphaSeen = 0;
  for (uint32_t i = 0; i < img.height && img.width; ++i)
    if (!ReadDirectRow(s, f, s.header.topDown ? i : img.height - 1 - i, alphaSeen))
      break;
  if (img.alpha && alphaSeen)
    CompositeOverBlack(img);
  else
    img.ReleaseAlpha();
}

// With a shortened colour table a pixel may name an entry the file does not have.
void CheckIndices(const ImageBuffer &img, uint32_t entries) {
  const unsigned depth = img.bitsPerPixel, mask = (1u << depth) - 1;
  for (uint32_t y = 0; y < img.height && img.width; ++y) {
    const uint8_t *row = img.pixels + size_t(y) * img.rowStride;
    for (uint64_t bit = 0; bit < uint64_t(img.width) * depth; bit += depth)
      if (((row[bit / 8] >> (8 - depth - bit % 8)) & mask) >= entries)
        throw EBmpCorruptFile();
  }
}

// Start of the buffer row y (file order) for a run of n pixels at column x, after the checks.
uint8_t *RunRow(ImageBuffer &img, uint64_t x, uint64_t y, uint32_t n) {
  if (y >= img.height || x + n > img.width)
    throw EBmpCorruptFile();
  return img.pixels + size_t(y) * img.rowStride;
}

void PutNibble(uint8_t *row, uint64_t x, uint8_t v) {
  uint8_t &b = row[x / 2];
  b = x % 2 ? uint8_t((b & 0xF0) | v) : uint8_t((b & 0x0F) | v << 4);
}

void EncodedRun(ImageBuffer &img, uint64_t x, uint64_t y, uint32_t n, uint8_t value) {
  uint8_t *row = RunRow(img, x, y, n);
  if (img.bitsPerPixel == 8) {
    std::memset(row + x, value, n);
    return;
  }
  for (uint32_t i = 0; i < n; ++i)
    PutNibble(row, x + i, i % 2 ? value & 0x0F : value >> 4);
}

// n literal pixels, their bytes padded to an even count.
void AbsoluteRun(BmpState &s, uint64_t x, uint64_t y, uint32_t n) {
  ImageBuffer &img = s.image;
  uint8_t *row = RunRow(img, x, y, n);
  uint32_t bytes = img.bitsPerPixel == 8 ? n : (n + 1) / 2;
  if (img.bitsPerPixel == 8) {
    if (s.input.Take(row + x, n) != n)
      throw EBmpCorruptFile();
  } else {
    for (uint32_t i = 0; i < n; i += 2) {
      uint8_t b;
      if (!s.input.Byte(b))
        throw EBmpCorruptFile();
      PutNibble(row, x + i, b >> 4);
      if (i + 1 < n)
        PutNibble(row, x + i + 1, b & 0x0F);
    }
  }
  uint8_t pad;
  if (bytes % 2 && !s.input.Byte(pad))
    throw EBmpCorruptFile();
}

// RLE4/RLE8 escapes: 0 0 end of line, 0 1 end of bitmap, 0 2 dx dy delta, 0 n absolute run.
// Positions are 64-bit so that no sequence of deltas can wrap around.
void ReadRle(BmpState &s) {
  uint64_t x = 0, y = 0;
  for (;;) {
    uint8_t count, value;
    if (!s.input.Byte(count) || !s.input.Byte(value))
      throw EBmpCorruptFile();
    if (count > 0) {
      EncodedRun(s.image, x, y, count, value);
      x += count;
      continue;
    }
    switch (value) {
    case 0: x = 0, ++y; break;
    case 1: return;
    case 2: {
      uint8_t dx, dy;
      if (!s.input.Byte(dx) || !s.input.Byte(dy))
        throw EBmpCorruptFile();
      x += dx, y += dy;
      break;
    }
    default: AbsoluteRun(s, x, y, value), x += value;
    }
  }
}

} // namespace

void ReadBmp(InStream &in, ImageBuffer &image) {
  BmpState s(in, image);
  const BmpHeader &h = s.header;
  ReadFileHeader(s);
  ReadInfoHeader(s);
  CheckFormat(h);
  ReadMasks(s);
  ReadColorTableAndSize(s);
  // Whatever lies between the colour table and the pixel data is skipped; a file that ends here
  // is judged by the pixel step (direct colour: black rows; indexed: a read error; RLE: corrupt).
  s.input.Skip(h.pixelOffset - h.TableEnd());
  if (h.Compressed())
    ReadRle(s);
  else if (h.Direct())
    ReadDirect(s);
  else
    ReadUncompressed(s);
  if (h.TableEntries() < h.FullTable())
    CheckIndices(image, h.TableEntries());
}
