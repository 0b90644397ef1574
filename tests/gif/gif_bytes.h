// Hand-built GIF files for the reader tests: LZW codes packed at chosen widths, sub-block framing
// and the blocks around them, so a test can say exactly which byte is wrong.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace gif_bytes {

using Bytes = std::vector<uint8_t>;

inline void Append(Bytes &out, const Bytes &more) {
  out.insert(out.end(), more.begin(), more.end());
}

inline void Append(Bytes &out, const std::string &text) {
  out.insert(out.end(), text.begin(), text.end());
}

inline void Le16(Bytes &out, uint32_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}

// Packs codes least significant bit first; each code is {value, width}.
inline Bytes PackCodes(const std::vector<std::pair<uint32_t, uint32_t>> &codes) {
  Bytes out;
  uint64_t acc = 0;
  uint32_t n = 0;
  for (const auto &c : codes) {
    acc |= uint64_t(c.first) << n;
    for (n += c.second; n >= 8; n -= 8, acc >>= 8)
      out.push_back(uint8_t(acc));
  }
  if (n)
    out.push_back(uint8_t(acc));
  return out;
}

// Codes of a stream that only ever sends literals (after one clear), with the width growing as
// a decoder's table fills. Once the table holds 4096 entries no clear is sent: it stays full
// (a deferred clear) and the codes stay 12 bits wide.
inline std::vector<std::pair<uint32_t, uint32_t>> LiteralCodes(const Bytes &pixels,
                                                               uint32_t minCodeSize) {
  std::vector<std::pair<uint32_t, uint32_t>> codes;
  uint32_t clear = 1u << minCodeSize, width = minCodeSize + 1, next = clear + 2;
  codes.push_back({clear, width});
  for (size_t i = 0; i < pixels.size(); ++i) {
    codes.push_back({pixels[i], width});
    if (i > 0 && next < 4096 && ++next == (1u << width) && width < 12)
      ++width;
  }
  codes.push_back({clear + 1, width});
  return codes;
}

// Splits data into sub-blocks of at most `chunk` bytes and adds the terminator.
inline Bytes SubBlocks(const Bytes &data, size_t chunk = 255, bool terminate = true) {
  Bytes out;
  for (size_t at = 0; at < data.size(); at += chunk) {
    size_t n = data.size() - at < chunk ? data.size() - at : chunk;
    out.push_back(uint8_t(n));
    out.insert(out.end(), data.begin() + long(at), data.begin() + long(at + n));
  }
  if (terminate)
    out.push_back(0);
  return out;
}

// "GIF89a", a screen descriptor and, when tableBits > 0, a global table of 2^tableBits entries
// whose entry i is (i, 2i, 3i) modulo 256.
inline Bytes Header(uint32_t tableBits, const char *version = "89a") {
  Bytes out;
  Append(out, std::string("GIF") + version);
  Le16(out, 16);
  Le16(out, 16);
  out.push_back(tableBits ? uint8_t(0x80 | 0x70 | (tableBits - 1)) : 0x70);
  out.push_back(0);
  out.push_back(0);
  for (uint32_t i = 0; tableBits && i < (1u << tableBits); ++i) {
    out.push_back(uint8_t(i));
    out.push_back(uint8_t(2 * i));
    out.push_back(uint8_t(3 * i));
  }
  return out;
}

// Image separator and descriptor at (0, 0); flags 0x40 interlaced, 0x80 | k a local table.
inline Bytes Descriptor(uint32_t width, uint32_t height, uint8_t flags = 0) {
  Bytes out{0x2C, 0, 0, 0, 0};
  Le16(out, width);
  Le16(out, height);
  out.push_back(flags);
  return out;
}

inline Bytes GraphicControl(uint8_t packed, uint8_t index) {
  return Bytes{0x21, 0xF9, 4, packed, 0, 0, index, 0};
}

// A whole image: descriptor, minimum code size, the packed codes in sub-blocks.
inline Bytes Image(uint32_t width, uint32_t height, uint32_t minCodeSize,
                   const std::vector<std::pair<uint32_t, uint32_t>> &codes, uint8_t flags = 0) {
  Bytes out = Descriptor(width, height, flags);
  out.push_back(uint8_t(minCodeSize));
  Append(out, SubBlocks(PackCodes(codes)));
  return out;
}

} // namespace gif_bytes
