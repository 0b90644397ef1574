// Windows and OS/2 bitmap reader: 1, 4, 8 and 24 bits, uncompressed, RLE4 and RLE8.
// Rows stay in file order (bottom-up), which is the buffer's own order.
#include <cstring>

#include "readers.h"

namespace {

const uint32_t kFileHeaderSize = 14;
const uint32_t kOs2InfoSize = 12;
const uint32_t kWinInfoSize = 40;
enum : uint32_t { kBiRgb = 0, kBiRle8 = 1, kBiRle4 = 2 };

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
  int64_t width = 0, height = 0;
  uint32_t depth = 0;
  uint32_t compression = kBiRgb;
  bool os2 = false;

  uint32_t ColorEntries() const { return depth <= 8 ? uint32_t(1) << depth : 0; }
  uint32_t EntrySize() const { return os2 ? 3 : 4; }
  uint64_t TableEnd() const {
    return uint64_t(kFileHeaderSize) + infoSize + uint64_t(ColorEntries()) * EntrySize();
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

void ReadInfoHeader(BmpState &s) {
  BmpHeader &h = s.header;
  uint8_t b[kWinInfoSize];
  if (s.input.Take(b, 4) != 4)
    throw EBmpFileReadError();
  h.infoSize = U32(b);
  if (h.infoSize != kOs2InfoSize && h.infoSize < kWinInfoSize)
    throw EBmpCorruptFile();
  h.os2 = h.infoSize == kOs2InfoSize;
  size_t rest = (h.os2 ? kOs2InfoSize : kWinInfoSize) - 4;
  if (s.input.Take(b + 4, rest) != rest)
    throw EBmpFileReadError();
  if (h.os2) {
    h.width = U16(b + 4);
    h.height = U16(b + 6);
    h.depth = U16(b + 10);
    return;
  }
  h.width = int32_t(U32(b + 4));
  h.height = int32_t(U32(b + 8));
  h.depth = U16(b + 14);
  h.compression = U32(b + 16);
  // Later header versions add fields we have no use for.
  uint64_t extra = h.infoSize - kWinInfoSize;
  if (s.input.Skip(extra) != extra)
    throw EBmpFileReadError();
}

void CheckFormat(const BmpHeader &h) {
  bool depthOk = h.depth == 1 || h.depth == 4 || h.depth == 8 || h.depth == 24;
  bool compressionOk = h.compression == kBiRgb || (h.depth == 8 && h.compression == kBiRle8) ||
                       (h.depth == 4 && h.compression == kBiRle4);
  if (!depthOk || !compressionOk)
    throw EBmpNotSupported();
  // A negative height means rows stored top-down; neither it nor a negative width is supported.
  if (h.width < 0 || h.height < 0)
    throw EBmpNotSupported();
  if (h.TableEnd() > h.pixelOffset)
    throw EBmpCorruptFile();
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

// Reads the colour table, sizes the image and fills its colour map.
void ReadColorTableAndSize(BmpState &s) {
  const BmpHeader &h = s.header;
  uint8_t table[256 * 4];
  size_t tableBytes = size_t(h.ColorEntries()) * h.EntrySize();
  if (s.input.Take(table, tableBytes) != tableBytes)
    throw EBmpFileReadError();
  // Refuse a file that cannot hold its rows before allocating for them.
  bool mustBeComplete = h.depth != 24 && h.compression == kBiRgb;
  if (mustBeComplete && s.input.Remaining() < UncompressedBytesNeeded(h))
    throw EBmpFileReadError();
  s.image.SetSize(h.ColorEntries(), h.depth, uint32_t(h.width), uint32_t(h.height));
  for (uint32_t i = 0; i < h.ColorEntries(); ++i)
    std::memcpy(s.image.ColorMapEntry(i), table + size_t(i) * h.EntrySize(), 3);
}

// Zeroes what lies beyond the last pixel of the first `rows` rows: file padding and unused low
// bits. Rows never read are still zero from SetSize and are not touched.
void ClearRowTails(ImageBuffer &img, uint32_t rows) {
  uint64_t bits = uint64_t(img.width) * img.bitsPerPixel;
  size_t rowBytes = size_t((bits + 7) / 8);
  uint8_t lastMask = bits % 8 ? uint8_t(0xFF << (8 - bits % 8)) : 0xFF;
  if (!img.pixels)
    return;
  for (uint32_t y = 0; y < rows; ++y) {
    uint8_t *row = img.pixels + size_t(y) * img.rowStride;
    if (rowBytes)
      row[rowBytes - 1] &= lastMask;
    std::memset(row + rowBytes, 0, img.rowStride - rowBytes);
  }
}

// File rows have the buffer's stride and order, so the block is read in one piece.
void ReadUncompressed(BmpState &s) {
  ImageBuffer &img = s.image;
  size_t total = size_t(img.height) * img.rowStride;
  size_t got = total ? s.input.Take(img.pixels, total) : 0;
  // A short 24-bit file keeps its missing (top) rows black; indexed rows must be complete.
  if (img.bitsPerPixel != 24 && got < total) {
    size_t rowBytes = (size_t(img.width) * img.bitsPerPixel + 7) / 8;
    if (got < total - img.rowStride + rowBytes)
      throw EBmpFileReadError();
  }
  ClearRowTails(img, img.rowStride ? uint32_t((got + img.rowStride - 1) / img.rowStride) : 0);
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
  ReadFileHeader(s);
  ReadInfoHeader(s);
  CheckFormat(s.header);
  ReadColorTableAndSize(s);
  // Whatever lies between the colour table and the pixel data is skipped; a file that ends here
  // is judged by the pixel step (24-bit: black rows; indexed: a read error; RLE: corrupt).
  s.input.Skip(s.header.pixelOffset - s.header.TableEnd());
  if (s.header.compression == kBiRgb)
    ReadUncompressed(s);
  else
    ReadRle(s);
}
