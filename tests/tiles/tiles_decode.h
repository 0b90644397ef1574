// Running the tiles converters in tests and reading their files back the way the machine reads
// them: tiles through the map (flat, screen blocks or affine bytes, mirrors, banks, bases) or in
// sprite order, every pixel's colour or transparency.
#pragma once
#include <string>
#include <vector>

#include "tiles.h"
#include "tiles_picture.h"

struct Result {
  std::string text;
  Bytes data, pal, map;
};

inline bool IsError(const std::string &text) {
  return text.find_first_not_of(' ') == text.find("error");
}

inline void RemoveOutputs(const std::string &path) {
  for (const char *part : {"", ".pal", ".map"})
    remove(CompanionPath(path, part).c_str());
}

inline Result ReadOutputs(const char *text, const std::string &path) {
  Result out;
  out.text = text ? text : "(null)";
  out.data = ReadBytes(path);
  out.pal = ReadBytes(CompanionPath(path, ".pal"));
  out.map = ReadBytes(CompanionPath(path, ".map"));
  return out;
}

// Through the ordinal-1 convert.
inline Result Convert(TileKind kind, const Picture &p, const std::string &path = "tiles_out.bin") {
  RemoveOutputs(path);
  const ConvertRequest r = p.Request();
  return ReadOutputs(ConvertTiles(kind, &r, path.c_str()), path);
}

// Through the extended convert, with the picture's own transparency and an options text
// ("name=value\n" lines; options left out keep their defaults).
inline Result ConvertWith(TileKind kind, const Picture &p, const std::string &options,
                          const std::string &path = "tiles_out.bin") {
  RemoveOutputs(path);
  const ConvertRequest r = p.Request();
  const ConvertRequest2 r2 = Request2(p, &r);
  TileOptions parsed;
  std::string why;
  if (!ParseTileOptions(options.c_str(), &parsed, &why))
    return ReadOutputs(("options refused: " + why).c_str(), path);
  return ReadOutputs(ConvertTiles(kind, &r2, parsed, path.c_str()), path);
}

inline uint32_t TileIndex(const Bytes &data, bool four, size_t tile, uint32_t x, uint32_t y) {
  if (!four)
    return data[64 * tile + 8 * y + x];
  const uint8_t b = data[32 * tile + 4 * y + x / 2];
  return x & 1 ? b >> 4 : b & 15;
}

// The colour a flat background map shows at (x, y): -1 for transparent, else its palette word.
inline int BackgroundPixel(const Result &res, bool four, uint32_t mapWidth, uint32_t x,
                           uint32_t y) {
  const uint32_t e = Word16(res.map, size_t(y / 8) * mapWidth + x / 8);
  const uint32_t px = e & 0x400 ? 7 - x % 8 : x % 8, py = e & 0x800 ? 7 - y % 8 : y % 8;
  const uint32_t index = TileIndex(res.data, four, e & 0x3FF, px, py);
  if (index == 0)
    return -1;
  return int(Word16(res.pal, four ? 16 * (e >> 12) + index : index));
}

// How a background's map is read back.
struct MapReading {
  MapLayout layout = kMapFlat;
  uint32_t mapWidth = 0; // entries a row (screen blocks: 32 times the blocks across)
  uint32_t tileBase = 0, bankBase = 0;
};

// The map entry at tile position (tx, ty) as the machine finds it; kNoEntry past the map.
const uint32_t kNoEntry = 0xFFFFFFFFu;
inline uint32_t MapEntry(const Result &res, const MapReading &m, uint32_t tx, uint32_t ty) {
  size_t at = size_t(ty) * m.mapWidth + tx;
  if (m.layout == kMapAffine)
    return at < res.map.size() ? res.map[at] : kNoEntry;
  if (m.layout == kMapScreenBlock) {
    const size_t block = size_t(ty / 32) * (m.mapWidth / 32) + tx / 32;
    at = block * 1024 + (ty % 32) * 32 + tx % 32;
  }
  return 2 * at + 1 < res.map.size() ? Word16(res.map, at) : kNoEntry;
}

// What a background shows over w x h pixels: -1 transparent, else the palette word; -2 where
// the map names a tile or bank the files do not hold.
inline std::vector<int> ShowBackground(const Result &res, bool four, const MapReading &m,
                                       uint32_t w, uint32_t h) {
  std::vector<int> shown(size_t(w) * h, -2);
  const size_t tileBytes = four ? 32 : 64, tiles = res.data.size() / tileBytes;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const uint32_t e = MapEntry(res, m, x / 8, y / 8);
      if (e == kNoEntry)
        continue;
      const bool affine = m.layout == kMapAffine;
      const uint32_t flipX = !affine && (e & 0x400), flipY = !affine && (e & 0x800);
      const uint32_t tile = (affine ? e : e & 0x3FF) - m.tileBase;
      const uint32_t bank = four ? (e >> 12) - m.bankBase : 0;
      if (tile >= tiles)
        continue;
      const uint32_t index =
          TileIndex(res.data, four, tile, flipX ? 7 - x % 8 : x % 8, flipY ? 7 - y % 8 : y % 8);
      const size_t entry = four ? 16 * bank + index : index;
      if (entry >= res.pal.size() / 2)
        continue;
      shown[size_t(y) * w + x] = index == 0 ? -1 : int(Word16(res.pal, entry));
    }
  return shown;
}

// What frame f of a sprite shows (frames of w x h pixels, tiles in 1D order, the frame's bank):
// -1 transparent, else the palette word.
inline std::vector<int> ShowFrame(const Result &res, bool four, uint32_t w, uint32_t h, uint32_t f,
                                  uint32_t bank = 0) {
  const uint32_t tw = (w + 7) / 8, th = (h + 7) / 8;
  std::vector<int> shown(size_t(w) * h, -2);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const size_t tile = size_t(f) * tw * th + (y / 8) * tw + x / 8;
      if ((tile + 1) * (four ? 32 : 64) > res.data.size())
        continue;
      const uint32_t index = TileIndex(res.data, four, tile, x % 8, y % 8);
      const size_t entry = four ? 16 * bank + index : index;
      if (entry < res.pal.size() / 2)
        shown[size_t(y) * w + x] = index == 0 ? -1 : int(Word16(res.pal, entry));
    }
  return shown;
}

// The word a picture's pixel shows on the machine (its colour's top five bits a channel).
inline int PictureWord(const Picture &p, uint32_t x, uint32_t y) {
  const uint32_t rgb = p.Rgb(x, y);
  return int((rgb >> 19 & 31) | (rgb >> 11 & 31) << 5 | (rgb >> 3 & 31) << 10);
}
