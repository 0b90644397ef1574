// Palette files for palette=FILE: the .pal.bin of an earlier conversion (little-endian 15-bit
// words), JASC and GIMP text palettes, and the colour map of a paletted BMP, PNG or GIF. A module
// depends on the plug-in header alone, so the pictures are read here only as far as their colour
// map: BMP colour tables, the PNG PLTE chunk, the GIF global colour table.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "tilekit.h"

namespace {

const size_t kMaxFileBytes = 1 << 20; // a colour map lies near a picture's start

std::string FileName(const std::string &path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool ReadStart(const std::string &path, std::string *bytes) {
  FILE *f = fopen(path.c_str(), "rb");
  if (!f)
    return false;
  // In pieces, so a palette of a few hundred bytes does not cost a megabyte of fresh memory.
  bytes->clear();
  char piece[16384];
  size_t got;
  while (bytes->size() < kMaxFileBytes &&
         (got = fread(piece, 1, std::min(sizeof piece, kMaxFileBytes - bytes->size()), f)) > 0)
    bytes->append(piece, got);
  const bool failed = ferror(f) != 0;
  fclose(f);
  return !failed;
}

uint32_t Byte(const std::string &b, size_t i) {
  return i < b.size() ? uint8_t(b[i]) : 0;
}
uint32_t Le16(const std::string &b, size_t i) {
  return Byte(b, i) | Byte(b, i + 1) << 8;
}
uint32_t Le32(const std::string &b, size_t i) {
  return Le16(b, i) | Le16(b, i + 2) << 16;
}
uint32_t Be32(const std::string &b, size_t i) {
  return Byte(b, i) << 24 | Byte(b, i + 1) << 16 | Byte(b, i + 2) << 8 | Byte(b, i + 3);
}

// count entries of `step` bytes at `at`, red at +r, green at +g, blue at +b.
bool TakeEntries(const std::string &bytes, size_t at, uint32_t count, uint32_t step, int r, int b,
                 std::vector<uint16_t> *words) {
  if (count == 0 || count > 256 || at + size_t(count) * step > bytes.size())
    return false;
  for (uint32_t i = 0; i < count; ++i) {
    const size_t e = at + size_t(i) * step;
    words->push_back(ColourWord(Byte(bytes, e + r), Byte(bytes, e + 1), Byte(bytes, e + b)));
  }
  return true;
}

// BMP: the colour table after the header (4 bytes an entry, 3 in OS/2 bitmaps); as many entries
// as the header says are used, else 2^bits.
const char *BmpColours(const std::string &bytes, std::vector<uint16_t> *words) {
  const uint32_t infoSize = Le32(bytes, 14);
  const bool os2 = infoSize == 12;
  const uint32_t bits = os2 ? Le16(bytes, 24) : Le16(bytes, 28);
  if (bits > 8)
    return "is a BMP without a colour map (more than 8 bits a pixel)";
  const uint32_t used = os2 ? 0 : Le32(bytes, 46), all = 1u << bits;
  const uint32_t count = used && used < all ? used : all;
  if (!TakeEntries(bytes, 14 + size_t(infoSize), count, os2 ? 3 : 4, 2, 0, words))
    return "is a BMP whose colour map is cut short";
  return nullptr;
}

// PNG: the PLTE chunk of a paletted picture (colour type 3), found by walking the chunks.
const char *PngColours(const std::string &bytes, std::vector<uint16_t> *words) {
  if (Byte(bytes, 25) != 3)
    return "is a PNG without a colour map (only paletted PNGs have one)";
  for (size_t at = 8; at + 12 <= bytes.size();) {
    const uint32_t length = Be32(bytes, at);
    if (length > bytes.size())
      break;
    if (bytes.compare(at + 4, 4, "PLTE") == 0) {
      if (length % 3 || !TakeEntries(bytes, at + 8, length / 3, 3, 0, 2, words))
        break;
      return nullptr;
    }
    at += 12 + size_t(length);
  }
  return "is a PNG whose colour map cannot be found";
}

// GIF: the global colour table.
const char *GifColours(const std::string &bytes, std::vector<uint16_t> *words) {
  const uint32_t flags = Byte(bytes, 10);
  if (!(flags & 0x80))
    return "is a GIF without a global colour map";
  if (!TakeEntries(bytes, 13, 2u << (flags & 7), 3, 0, 2, words))
    return "is a GIF whose colour map is cut short";
  return nullptr;
}

// Reads "red green blue" at the line's start; false when it is not three numbers 0-255.
bool ColourLine(const std::string &line, uint16_t *word) {
  int value[3];
  const char *p = line.c_str();
  for (int &v : value) {
    char *end;
    const long n = strtol(p, &end, 10);
    if (end == p || n < 0 || n > 255)
      return false;
    v = int(n), p = end;
  }
  *word = ColourWord(uint32_t(value[0]), uint32_t(value[1]), uint32_t(value[2]));
  return true;
}

std::vector<std::string> Lines(const std::string &text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    end = end == std::string::npos ? text.size() : end;
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// JASC: "JASC-PAL", "0100", the count, then one "r g b" line per colour.
std::string JascColours(const std::string &text, std::vector<uint16_t> *words) {
  const std::vector<std::string> lines = Lines(text);
  const long count = lines.size() > 2 ? strtol(lines[2].c_str(), nullptr, 10) : 0;
  if (count < 1 || count > 256)
    return "is a JASC palette whose count is not 1-256";
  for (long i = 0; i < count; ++i) {
    uint16_t w;
    if (size_t(3 + i) >= lines.size() || !ColourLine(lines[size_t(3 + i)], &w))
      return "line " + std::to_string(4 + i) + " is not a colour (red green blue, 0-255)";
    words->push_back(w);
  }
  return std::string();
}

// GIMP: "GIMP Palette", then Name:/Columns: lines, # comments and "r g b name" lines.
std::string GimpColours(const std::string &text, std::vector<uint16_t> *words) {
  const std::vector<std::string> lines = Lines(text);
  for (size_t i = 1; i < lines.size(); ++i) {
    const std::string &l = lines[i];
    const size_t first = l.find_first_not_of(" \t");
    if (first == std::string::npos || l[first] == '#' || l.compare(0, 5, "Name:") == 0 ||
        l.compare(0, 8, "Columns:") == 0)
      continue;
    uint16_t w;
    if (!ColourLine(l, &w))
      return "line " + std::to_string(i + 1) + " is not a colour (red green blue, 0-255)";
    if (words->size() == 256)
      return "has more than 256 colours";
    words->push_back(w);
  }
  return words->empty() ? "is a GIMP palette without colours" : std::string();
}

bool EndsWithBin(const std::string &path) {
  const size_t n = path.size();
  return n >= 4 && path[n - 4] == '.' && (path[n - 3] | 0x20) == 'b' &&
         (path[n - 2] | 0x20) == 'i' && (path[n - 1] | 0x20) == 'n';
}

// .pal.bin: little-endian words, bit 15 ignored as the machine ignores it.
std::string WordColours(const std::string &bytes, std::vector<uint16_t> *words) {
  if (bytes.empty() || bytes.size() % 2 || bytes.size() > 512)
    return "is not a palette this module reads (.pal.bin of 1-256 colours, JASC .pal, GIMP "
           ".gpl, or a paletted BMP, PNG or GIF)";
  for (size_t i = 0; i < bytes.size(); i += 2)
    words->push_back(uint16_t(Le16(bytes, i) & 0x7FFF));
  return std::string();
}

std::string ReadColours(const std::string &path, const std::string &bytes,
                        std::vector<uint16_t> *words) {
  if (EndsWithBin(path))
    return WordColours(bytes, words);
  const char *fault = nullptr;
  if (bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0)
    fault = PngColours(bytes, words);
  else if (bytes.compare(0, 2, "BM") == 0)
    fault = BmpColours(bytes, words);
  else if (bytes.compare(0, 6, "GIF87a") == 0 || bytes.compare(0, 6, "GIF89a") == 0)
    fault = GifColours(bytes, words);
  else if (bytes.compare(0, 8, "JASC-PAL") == 0)
    return JascColours(bytes, words);
  else if (bytes.compare(0, 12, "GIMP Palette") == 0)
    return GimpColours(bytes, words);
  else
    return WordColours(bytes, words);
  return fault ? fault : std::string();
}

} // namespace

std::string ReadPaletteFile(const std::string &path, std::vector<uint16_t> *words) {
  words->clear();
  std::string bytes, fault;
  if (!ReadStart(path, &bytes))
    fault = "cannot be read";
  else
    fault = ReadColours(path, bytes, words);
  if (fault.empty())
    return fault;
  words->clear();
  return " error: palette file '" + FileName(path) + "' " + fault + " ";
}
