// The PNG encoder of velbrix-cli preview: signature, IHDR, IDAT chunks of at most 64 KiB of zlib
// data, IEND, each chunk with its CRC. Each row takes the filter whose bytes have the smallest sum
// of magnitudes (as signed bytes), the usual cheap guess at what deflate packs best.
#include "png_writer.h"

#include <stddef.h>
#include <zlib.h>

namespace {

const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
const size_t kIdatBytes = 64 * 1024;
const int kFilterCount = 5; // none, sub, up, average, Paeth
const size_t kPixelBytes = 4;

void PutBigEndian(std::vector<uint8_t> *out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8)
    out->push_back(uint8_t(v >> shift));
}

// One chunk: length, type, data and the CRC of type and data.
void AppendChunk(std::vector<uint8_t> *png, const char *type, const uint8_t *data, size_t n) {
  PutBigEndian(png, uint32_t(n));
  const size_t start = png->size();
  png->insert(png->end(), type, type + 4);
  png->insert(png->end(), data, data + n);
  PutBigEndian(png, uint32_t(crc32(0, png->data() + start, uInt(n + 4))));
}

void AppendHeader(std::vector<uint8_t> *png, uint32_t width, uint32_t height) {
  png->assign(kSignature, kSignature + sizeof kSignature);
  std::vector<uint8_t> ihdr;
  PutBigEndian(&ihdr, width);
  PutBigEndian(&ihdr, height);
  const uint8_t rest[5] = {8, 6, 0, 0, 0}; // 8 bits a sample, RGBA, deflate, filters, no interlace
  ihdr.insert(ihdr.end(), rest, rest + sizeof rest);
  AppendChunk(png, "IHDR", ihdr.data(), ihdr.size());
}

// A row's pixels as PNG orders them: red, green, blue, alpha.
void RgbaRow(const uint32_t *argb, uint32_t width, uint8_t *out) {
  for (uint32_t x = 0; x < width; ++x, out += kPixelBytes) {
    out[0] = uint8_t(argb[x] >> 16);
    out[1] = uint8_t(argb[x] >> 8);
    out[2] = uint8_t(argb[x]);
    out[3] = uint8_t(argb[x] >> 24);
  }
}

int Paeth(int a, int b, int c) {
  const int p = a + b - c, pa = p > a ? p - a : a - p, pb = p > b ? p - b : b - p,
            pc = p > c ? p - c : c - p;
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// Writes the filter type and the filtered bytes of row (above: the row before it, zeros for the
// first) to out; gives the sum of their magnitudes as signed bytes.
uint64_t FilterRow(int type, const uint8_t *row, const uint8_t *above, size_t n, uint8_t *out) {
  out[0] = uint8_t(type);
  uint64_t cost = 0;
  for (size_t i = 0; i < n; ++i) {
    const int a = i >= kPixelBytes ? row[i - kPixelBytes] : 0, b = above[i];
    const int c = i >= kPixelBytes ? above[i - kPixelBytes] : 0;
    const int predicted = type == 0   ? 0
                          : type == 1 ? a
                          : type == 2 ? b
                          : type == 3 ? (a + b) / 2
                                      : Paeth(a, b, c);
    const uint8_t v = uint8_t(row[i] - predicted);
    out[i + 1] = v;
    cost += v < 128 ? v : 256 - v;
  }
  return cost;
}

// deflate's output, cut into IDAT chunks as each 64 KiB fills.
struct IdatStream {
  z_stream z = {};
  std::vector<uint8_t> buffer = std::vector<uint8_t>(kIdatBytes);
  std::vector<uint8_t> *png;
};

void EmitIdat(IdatStream &s) {
  const size_t used = s.buffer.size() - s.z.avail_out;
  if (used)
    AppendChunk(s.png, "IDAT", s.buffer.data(), used);
  s.z.next_out = s.buffer.data();
  s.z.avail_out = uInt(s.buffer.size());
}

// Feeds n bytes (flush Z_NO_FLUSH), or ends the stream (Z_FINISH, n 0); false when zlib fails.
bool Feed(IdatStream &s, const uint8_t *data, size_t n, int flush) {
  s.z.next_in = const_cast<Bytef *>(data);
  s.z.avail_in = uInt(n);
  for (;;) {
    const int rc = deflate(&s.z, flush);
    if (rc == Z_STREAM_ERROR)
      return false;
    const bool done = flush == Z_FINISH ? rc == Z_STREAM_END : s.z.avail_in == 0;
    if (s.z.avail_out == 0 || (done && flush == Z_FINISH))
      EmitIdat(s);
    if (done)
      return true;
  }
}

// Every row, top first (the last of the bottom-up block), filtered and deflated.
bool AppendRows(IdatStream &s, const uint32_t *argb, uint32_t width, uint32_t height) {
  const size_t n = size_t(width) * kPixelBytes;
  std::vector<uint8_t> row(n), above(n, 0), trial(n + 1), best(n + 1);
  for (uint32_t y = height; y-- > 0;) {
    RgbaRow(argb + size_t(y) * width, width, row.data());
    uint64_t bestCost = UINT64_MAX;
    for (int type = 0; type < kFilterCount; ++type) {
      const uint64_t cost = FilterRow(type, row.data(), above.data(), n, trial.data());
      if (cost < bestCost) {
        bestCost = cost;
        best.swap(trial);
      }
    }
    if (!Feed(s, best.data(), best.size(), Z_NO_FLUSH))
      return false;
    above.swap(row);
  }
  return Feed(s, nullptr, 0, Z_FINISH);
}

} // namespace

bool EncodePng(const uint32_t *argb, uint32_t width, uint32_t height, std::vector<uint8_t> *png) {
  png->clear();
  // PNG allows sides up to 2^31 - 1; a row must also fit one zlib call.
  const uint32_t maxWidth = (UINT32_MAX - 1) / kPixelBytes;
  if (width == 0 || height == 0 || width > maxWidth || height > 0x7FFFFFFFu)
    return false;
  AppendHeader(png, width, height);
  IdatStream s;
  s.png = png;
  if (deflateInit(&s.z, Z_DEFAULT_COMPRESSION) != Z_OK)
    return false;
  s.z.next_out = s.buffer.data();
  s.z.avail_out = uInt(s.buffer.size());
  const bool ok = AppendRows(s, argb, width, height);
  deflateEnd(&s.z);
  if (!ok) {
    png->clear();
    return false;
  }
  AppendChunk(png, "IEND", nullptr, 0);
  return true;
}
