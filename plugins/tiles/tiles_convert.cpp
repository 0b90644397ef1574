// The five converters: backgrounds (distinct tiles up to mirroring, a screen map, palette banks),
// sprites (frames in 1D-mapping order) and the 256-colour bitmap. Each fills a TileOutput and
// a one-line summary, or refuses with a text that names the tile or pixel at fault.
#include <stdarg.h>
#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <new>
#include <set>
#include <utility>

#include "tiles_source.h"

namespace {

const char kUnsupported[] = " error: image type not supported by this module ";
const char kTooLarge[] = " error: picture too large ";
const char kNoMemory[] = " error: out of memory ";

// Texts handed to the host stay valid and unchanged while the module is loaded: every distinct
// text is kept once, for good (a host may paint an old result again after a newer conversion).
const char *Keep(const std::string &text) {
  static std::set<std::string> kept;
  return kept.insert(text).first->c_str();
}

#if defined(__GNUC__)
__attribute__((format(printf, 1, 2)))
#endif
std::string
Format(const char *format, ...) {
  char text[256];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

uint64_t Up8(uint64_t v) {
  return (v + 7) & ~uint64_t(7);
}

// Where a tile lies: its number in output order and its top-left pixel.
struct TilePlace {
  uint32_t number, x, y;
};

std::string TileName(const TilePlace &p) {
  return Format("tile %u (x %u, y %u)", p.number, p.x, p.y);
}

// A palette made from colours: entry 0 is the transparent one, then colours as they come.
struct ColourIndex {
  std::vector<uint16_t> slot = std::vector<uint16_t>(32768, 0); // colour -> entry, 0: none yet
  std::vector<uint16_t> palette;
  uint32_t limit = 0;

  ColourIndex(uint16_t clearColour, uint32_t entries) : palette(1, clearColour), limit(entries) {}
  // The entry of key (0 for transparent), adding its colour; -1 once the palette is full.
  int Add(uint16_t key) {
    if (key == kClear)
      return 0;
    uint16_t &s = slot[key];
    if (!s) {
      if (palette.size() >= limit)
        return -1;
      s = uint16_t(palette.size());
      palette.push_back(key);
    }
    return s;
  }
};

// The picture's own map cut to what the indices need (at least colorCount entries, so the
// artist's palette comes out whole), or to exactly fixed entries when fixed is not 0.
std::vector<uint16_t> OwnPalette(const TileSource &s, uint32_t highest, uint32_t fixed) {
  uint32_t n = fixed ? fixed : std::max(s.request->colorCount, highest + 1);
  n = std::min<uint32_t>(n, 256);
  return std::vector<uint16_t>(s.ownPalette.begin(), s.ownPalette.begin() + n);
}

void AppendTile(const uint8_t index[64], bool four, std::vector<uint8_t> &data) {
  if (!four) {
    data.insert(data.end(), index, index + 64);
    return;
  }
  for (uint32_t k = 0; k < 32; ++k)
    data.push_back(uint8_t(index[2 * k] | index[2 * k + 1] << 4));
}

std::string PaddedNote(uint64_t w, uint64_t h, const ConvertRequest &r) {
  if (w == r.width && h == r.height)
    return " ";
  return Format(", padded to %ux%u ", unsigned(w), unsigned(h));
}

// ---- backgrounds ----

// A tile's eight rows, each as two 64-bit words (the keys of pixels 0-3, then 4-7), once as
// they are and once mirrored left to right: comparing under any flip is then 16 word compares.
struct TileRows {
  uint64_t row[8][2], mirrored[8][2];
};

// The four 16-bit lanes of v in reverse order.
inline uint64_t ReverseLanes(uint64_t v) {
  v = (v >> 32) | (v << 32);
  return ((v >> 16) & 0x0000FFFF0000FFFFull) | ((v & 0x0000FFFF0000FFFFull) << 16);
}

void MakeRows(const uint16_t t[64], TileRows &r) {
  memcpy(r.row, t, sizeof r.row);
  for (uint32_t y = 0; y < 8; ++y) {
    r.mirrored[y][0] = ReverseLanes(r.row[y][1]);
    r.mirrored[y][1] = ReverseLanes(r.row[y][0]);
  }
}

inline uint64_t MixRow(const uint64_t row[2]) {
  uint64_t v = row[0] * 0x9E3779B97F4A7C15ull ^ row[1] * 0xC2B2AE3D27D4EB4Full;
  return v ^ (v >> 29);
}

// The row hashes chained top to bottom (or bottom to top): a hash of one orientation.
uint64_t Chain(const uint64_t rowHash[8], bool upsideDown) {
  uint64_t h = 0xCBF29CE484222325ull;
  for (uint32_t y = 0; y < 8; ++y)
    h = (h ^ rowHash[upsideDown ? 7 - y : y]) * 0x100000001B3ull;
  return h ^ (h >> 31);
}

// A tile's hashes: one that mirroring does not change (each row counts as itself plus its
// mirror, rows y and 7 - y are summed, the four sums chained), for the table; and one of each
// orientation, so that a lookup learns which mirror matched without trying them in turn.
struct TileHashes {
  uint32_t invariant;
  uint64_t orientation[4]; // as it is, mirrored left-right, upside down, both
};

TileHashes HashTile(const TileRows &r) {
  uint64_t plain[8], mirrored[8];
  for (uint32_t y = 0; y < 8; ++y) {
    plain[y] = MixRow(r.row[y]);
    mirrored[y] = MixRow(r.mirrored[y]);
  }
  uint64_t h = 0xCBF29CE484222325ull;
  for (uint32_t y = 0; y < 4; ++y)
    h = (h ^ (plain[y] + mirrored[y] + plain[7 - y] + mirrored[7 - y])) * 0x100000001B3ull;
  TileHashes out;
  out.invariant = uint32_t(h ^ (h >> 32));
  out.orientation[0] = Chain(plain, false);
  out.orientation[1] = Chain(mirrored, false);
  out.orientation[2] = Chain(plain, true);
  out.orientation[3] = Chain(mirrored, true);
  return out;
}

// True when t shows stored mirrored as flip says (bit 0 horizontal, bit 1 vertical).
bool Shows(const TileRows &stored, const TileRows &t, uint32_t flip) {
  const uint64_t(*from)[2] = flip & 1 ? stored.mirrored : stored.row;
  const uint32_t flipY = flip & 2 ? 7 : 0;
  for (uint32_t y = 0; y < 8; ++y)
    if (t.row[y][0] != from[y ^ flipY][0] || t.row[y][1] != from[y ^ flipY][1])
      return false;
  return true;
}

const uint32_t kMaxDistinct = 1024;

// The distinct tiles of a background, each stored as it first appeared.
struct DistinctTiles {
  std::vector<uint16_t> keys;     // 64 per tile
  std::vector<TileRows> rows;     // one per tile
  std::vector<TileHashes> hashes; // one per tile
  std::vector<TilePlace> first;   // where each first appeared
  std::vector<int32_t> slots = std::vector<int32_t>(4 * kMaxDistinct, -1); // open addressing

  // The map bits of t (tile number, flips); -1 when t would be distinct tile 1025.
  int32_t Place(const uint16_t t[64], const TilePlace &where) {
    TileRows r;
    MakeRows(t, r);
    const TileHashes h = HashTile(r);
    const uint64_t seen = h.orientation[0];
    const uint32_t mask = uint32_t(slots.size() - 1);
    uint32_t i = h.invariant & mask;
    for (; slots[i] >= 0; i = (i + 1) & mask) {
      const int32_t id = slots[i];
      const TileHashes &stored = hashes[id];
      if (stored.invariant != h.invariant)
        continue;
      // t is stored's mirror f only if its hash is that orientation's: lowest flip first.
      uint32_t flips = uint32_t(stored.orientation[0] == seen) |
                       uint32_t(stored.orientation[1] == seen) << 1 |
                       uint32_t(stored.orientation[2] == seen) << 2 |
                       uint32_t(stored.orientation[3] == seen) << 3;
      for (; flips; flips &= flips - 1) {
        const uint32_t flip = uint32_t(__builtin_ctz(flips));
        if (Shows(rows[id], r, flip))
          return id | int32_t(flip << 10);
      }
    }
    if (first.size() == kMaxDistinct)
      return -1;
    slots[i] = int32_t(first.size());
    keys.insert(keys.end(), t, t + 64);
    rows.push_back(r);
    hashes.push_back(h);
    first.push_back(where);
    return slots[i];
  }
};

struct Background {
  TileSource source;
  bool four = true;
  uint32_t tilesWide = 0, tilesHigh = 0;
  DistinctTiles distinct;
  std::vector<uint8_t> bankOf; // per distinct tile
  uint32_t banks = 1;
  TileOutput out;
};

// The map bits of tiles already seen, by their picture bytes (8 rows of kRowBytes, the bits a
// pixel): in a picture made of repeated tiles nearly every tile is one of these, found by one
// hash of its bytes instead of keys, mirror hashes and comparisons (which took three quarters
// of a conversion's time). Equal bytes give equal keys, so a hit is always right. It holds at
// most kEntries tiles, as many as the distinct tiles' four orientations. The size is fixed at
// compile time: with a size known only at run time the 8-bit case ran three times slower.
template <uint32_t kRowBytes> struct RawTileCache {
  static const uint32_t kWords = kRowBytes, kEntries = 4 * kMaxDistinct, kSlots = 4 * kEntries;
  std::vector<uint64_t> pool; // kWords per entry
  std::vector<int32_t> bits;  // per entry
  std::vector<int32_t> slots = std::vector<int32_t>(kSlots, -1);

  static uint32_t Hash(const uint64_t *b) {
    uint64_t h = 0;
    for (uint32_t k = 0; k < kWords; ++k)
      h = (h ^ b[k]) * 0x9E3779B97F4A7C15ull;
    return uint32_t(h >> 32);
  }
  // The slot holding b, or the empty slot where it would go (-1 - slot).
  int32_t Find(const uint64_t *b) const {
    for (uint32_t i = Hash(b) & (kSlots - 1);; i = (i + 1) & (kSlots - 1)) {
      const int32_t e = slots[i];
      if (e < 0)
        return -1 - int32_t(i);
      if (memcmp(&pool[size_t(e) * kWords], b, 8 * kWords) == 0)
        return int32_t(i);
    }
  }
  void Add(const uint64_t *b, int32_t emptySlot, int32_t tileBits) {
    if (bits.size() >= kEntries)
      return;
    slots[-1 - emptySlot] = int32_t(bits.size());
    pool.insert(pool.end(), b, b + kWords);
    bits.push_back(tileBits);
  }
};

// The map bits of the tile at (tx, ty); -1 for a 1025th distinct tile.
template <uint32_t kRowBytes>
int32_t MapOne(Background &bg, RawTileCache<kRowBytes> &cache, uint32_t tx, uint32_t ty,
               uint32_t n) {
  const ConvertRequest &r = *bg.source.request;
  const bool whole = 8 * tx + 8 <= r.width && 8 * ty + 8 <= r.height;
  uint64_t bytes[kRowBytes]; // 8 rows of kRowBytes
  int32_t slot = 0;
  if (whole) {
    const uint8_t *row = r.pixels + size_t(r.height - 1 - 8 * ty) * r.rowStride + tx * kRowBytes;
    for (uint32_t y = 0; y < 8; ++y, row -= r.rowStride)
      memcpy(reinterpret_cast<uint8_t *>(bytes) + y * kRowBytes, row, kRowBytes);
    slot = cache.Find(bytes);
    if (slot >= 0)
      return cache.bits[cache.slots[slot]];
  }
  uint16_t t[64];
  FetchTile(bg.source, 8 * tx, 8 * ty, r.width, r.height, t);
  const int32_t bits = bg.distinct.Place(t, {n, 8 * tx, 8 * ty});
  if (whole && bits >= 0)
    cache.Add(bytes, slot, bits);
  return bits;
}

// Fills the map with tile numbers and flips; gives a refusal, or empty.
template <uint32_t kRowBytes> std::string MapTilesOf(Background &bg) {
  RawTileCache<kRowBytes> cache;
  uint32_t n = 0;
  for (uint32_t ty = 0; ty < bg.tilesHigh; ++ty)
    for (uint32_t tx = 0; tx < bg.tilesWide; ++tx, ++n) {
      const int32_t bits = MapOne(bg, cache, tx, ty, n);
      if (bits < 0)
        return " error: " + TileName({n, 8 * tx, 8 * ty}) +
               " is distinct tile 1025, a map holds 1024 ";
      bg.out.map[n] = uint16_t(bits);
    }
  return std::string();
}

std::string MapTiles(Background &bg) {
  switch (bg.source.request->bitsPerPixel) {
  case 1: return MapTilesOf<1>(bg);
  case 2: return MapTilesOf<2>(bg);
  case 4: return MapTilesOf<4>(bg);
  case 8: return MapTilesOf<8>(bg);
  default: return MapTilesOf<24>(bg);
  }
}

// 4bpp from colours: each distinct tile's colours, packed into banks; then every tile's indices
// are positions in its bank.
std::string BankedTiles(Background &bg) {
  const DistinctTiles &d = bg.distinct;
  std::vector<ColourList> sets(d.first.size());
  for (size_t id = 0; id < sets.size(); ++id) {
    ColourList &set = sets[id];
    for (uint32_t k = 0; k < 64; ++k) {
      const uint16_t c = d.keys[64 * id + k];
      if (c != kClear && std::find(set.begin(), set.end(), c) == set.end())
        set.push_back(c);
    }
    if (set.size() > kBankColours)
      return " error: " + TileName(d.first[id]) +
             Format(" has %u colours, a 4bpp bank holds 15 ", unsigned(set.size()));
  }
  std::vector<ColourList> banks;
  const int failed = PackBanks(sets, kMaxBanks, &banks, &bg.bankOf);
  if (failed >= 0)
    return " error: " + TileName(d.first[failed]) + " finds no room in 16 palette banks ";
  bg.banks = uint32_t(banks.size());
  bg.out.palette.assign(16 * banks.size(), 0);
  for (size_t b = 0; b < banks.size(); ++b) {
    bg.out.palette[16 * b] = bg.source.clearColour;
    std::copy(banks[b].begin(), banks[b].end(), bg.out.palette.begin() + 16 * b + 1);
  }
  uint8_t index[64];
  for (size_t id = 0; id < sets.size(); ++id) {
    const ColourList &bank = banks[bg.bankOf[id]];
    for (uint32_t k = 0; k < 64; ++k) {
      const uint16_t c = d.keys[64 * id + k];
      index[k] =
          c == kClear ? 0 : uint8_t(1 + (std::find(bank.begin(), bank.end(), c) - bank.begin()));
    }
    AppendTile(index, true, bg.out.data);
  }
  return std::string();
}

// The picture's own indices, or (8bpp) a palette built from the colours in tile order.
std::string IndexedTiles(Background &bg) {
  const DistinctTiles &d = bg.distinct;
  const TileSource &s = bg.source;
  ColourIndex colours(s.clearColour, 256);
  uint8_t index[64];
  uint32_t highest = 0;
  bg.bankOf.assign(d.first.size(), 0);
  for (size_t id = 0; id < d.first.size(); ++id) {
    for (uint32_t k = 0; k < 64; ++k) {
      const uint16_t key = d.keys[64 * id + k];
      const int i = s.ownMap ? key : colours.Add(key);
      if (i < 0)
        return " error: " + TileName(d.first[id]) +
               " brings colour 256, an 8bpp palette holds 255 plus transparent ";
      index[k] = uint8_t(i);
      highest = std::max<uint32_t>(highest, uint32_t(i));
    }
    AppendTile(index, bg.four, bg.out.data);
  }
  bg.out.palette = s.ownMap ? OwnPalette(s, highest, bg.four ? 16 : 0) : colours.palette;
  return std::string();
}

std::string MakeBackground(const ConvertRequest2 &request, const TileOptions &, bool four,
                           TileOutput &result) {
  const ConvertRequest *r = request.base;
  Background bg;
  bg.four = four;
  if (!OpenSource(&bg.source, r, four ? 16 : 256))
    return kUnsupported;
  const uint64_t w = Up8(r->width), h = Up8(r->height);
  if ((w / 8) * (h / 8) > 0x40000000u)
    return kTooLarge;
  bg.tilesWide = uint32_t(w / 8), bg.tilesHigh = uint32_t(h / 8);
  bg.out.hasMap = true;
  bg.out.mapWidth = bg.tilesWide, bg.out.mapHeight = bg.tilesHigh;
  bg.out.map.resize(size_t(bg.tilesWide) * bg.tilesHigh);
  std::string refusal = MapTiles(bg);
  if (refusal.empty())
    refusal = four && !bg.source.ownMap ? BankedTiles(bg) : IndexedTiles(bg);
  if (!refusal.empty())
    return refusal;
  for (uint16_t &e : bg.out.map)
    e = uint16_t(e | bg.bankOf[e & 0x3FF] << 12);
  bg.out.fourBpp = four;
  result = std::move(bg.out);
  const size_t count = bg.distinct.first.size();
  const std::string colours = four ? Format("%u bank%s", bg.banks, bg.banks == 1 ? "" : "s")
                                   : Format("palette of %u", unsigned(bg.out.palette.size()));
  return Format(" %u tiles, %u distinct, %s, map %ux%u", unsigned(result.map.size()),
                unsigned(count), colours.c_str(), bg.tilesWide, bg.tilesHigh) +
         PaddedNote(w, h, *r);
}

// ---- sprites ----

struct SpriteCut {
  uint32_t frameWidth, frameHeight, frames;
};

// One sprite when the size is a hardware shape; else square frames of the picture's height when
// its width is a multiple of it (an animation strip); else one sprite of the picture's size.
SpriteCut CutSprite(uint32_t w, uint32_t h) {
  static const uint32_t kShapes[][2] = {{8, 8},   {16, 16}, {32, 32}, {64, 64}, {16, 8},  {32, 8},
                                        {32, 16}, {64, 32}, {8, 16},  {8, 32},  {16, 32}, {32, 64}};
  for (const auto &shape : kShapes)
    if (shape[0] == w && shape[1] == h)
      return {w, h, 1};
  if (w % h == 0)
    return {h, h, w / h};
  return {w, h, 1};
}

std::string MakeSprite(const ConvertRequest2 &request, const TileOptions &, bool four,
                       TileOutput &out) {
  const ConvertRequest *r = request.base;
  TileSource s;
  if (!OpenSource(&s, r, four ? 16 : 256))
    return kUnsupported;
  const SpriteCut cut = CutSprite(r->width, r->height);
  const uint64_t fw = Up8(cut.frameWidth), fh = Up8(cut.frameHeight);
  if ((fw / 8) * (fh / 8) * cut.frames > 0x4000000u)
    return kTooLarge;
  ColourIndex colours(s.clearColour, four ? 16 : 256);
  uint16_t t[64];
  uint8_t index[64];
  uint32_t n = 0, highest = 0;
  for (uint32_t f = 0; f < cut.frames; ++f)
    for (uint32_t ty = 0; ty < fh / 8; ++ty)
      for (uint32_t tx = 0; tx < fw / 8; ++tx, ++n) {
        const uint32_t left = f * cut.frameWidth;
        FetchTile(s, left + 8 * tx, 8 * ty, left + cut.frameWidth, cut.frameHeight, t);
        for (uint32_t k = 0; k < 64; ++k) {
          const int i = s.ownMap ? t[k] : colours.Add(t[k]);
          if (i < 0)
            return " error: " + TileName({n, left + 8 * tx, 8 * ty}) +
                   (four ? " brings colour 16, a 4bpp sprite's palette holds 15 plus "
                           "transparent "
                         : " brings colour 256, an 8bpp palette holds 255 plus transparent ");
          index[k] = uint8_t(i);
          highest = std::max<uint32_t>(highest, uint32_t(i));
        }
        AppendTile(index, four, out.data);
      }
  out.palette = s.ownMap ? OwnPalette(s, highest, four ? 16 : 0) : colours.palette;
  if (four)
    out.palette.resize(16, 0);
  out.fourBpp = four;
  out.frameWidth = cut.frameWidth, out.frameHeight = cut.frameHeight, out.frames = cut.frames;
  out.frameBank.assign(cut.frames, 0);
  const std::string shape =
      cut.frames > 1 ? Format("%u frames of %ux%u", cut.frames, cut.frameWidth, cut.frameHeight)
                     : Format("sprite %ux%u", cut.frameWidth, cut.frameHeight);
  std::string padded = " ";
  if (fw != cut.frameWidth || fh != cut.frameHeight)
    padded = Format(", padded to %ux%u ", unsigned(fw), unsigned(fh));
  return Format(" %s, %u tiles, palette of %u", shape.c_str(), n, unsigned(out.palette.size())) +
         padded;
}

// ---- 256-colour bitmap ----

std::string MakeBitmap(const ConvertRequest2 &request, const TileOptions &, TileOutput &out) {
  const ConvertRequest *r = request.base;
  TileSource s;
  if (!OpenSource(&s, r, 256))
    return kUnsupported;
  if (uint64_t(r->width) * r->height > 0x40000000u)
    return kTooLarge;
  ColourIndex colours(s.clearColour, 256);
  out.bitmap = true;
  out.data.resize(size_t(r->width) * r->height);
  std::vector<uint16_t> row(r->width);
  uint32_t highest = 0;
  for (uint32_t y = 0; y < r->height; ++y) {
    FetchRow(s, y, row.data());
    uint8_t *o = &out.data[size_t(y) * r->width];
    for (uint32_t x = 0; x < r->width; ++x) {
      const int i = s.ownMap ? row[x] : colours.Add(row[x]);
      if (i < 0)
        return Format(" error: pixel (x %u, y %u) brings colour 256, an 8bpp palette holds "
                      "255 plus transparent ",
                      x, y);
      o[x] = uint8_t(i);
      highest = std::max<uint32_t>(highest, uint32_t(i));
    }
  }
  out.palette = s.ownMap ? OwnPalette(s, highest, 0) : colours.palette;
  return Format(" bitmap %ux%u, palette of %u ", r->width, r->height, unsigned(out.palette.size()));
}

// The request as far as the host's record reaches: fields past its size are left out.
ConvertRequest2 ReadRequest(const ConvertRequest2 *request) {
  ConvertRequest2 r = {sizeof(ConvertRequest2), -1, nullptr, nullptr};
  if (!request)
    return r;
  r.base = request->base;
  if (request->size >= offsetof(ConvertRequest2, transparentIndex) + sizeof(int32_t))
    r.transparentIndex = request->transparentIndex;
  if (request->size >= offsetof(ConvertRequest2, alpha) + sizeof(void *))
    r.alpha = request->alpha;
  return r;
}

std::string Make(TileKind kind, const ConvertRequest2 &r, const TileOptions &o, TileOutput &out) {
  if (!r.base)
    return kUnsupported;
  switch (kind) {
  case kBackground4: return MakeBackground(r, o, true, out);
  case kBackground8: return MakeBackground(r, o, false, out);
  case kSprite4: return MakeSprite(r, o, true, out);
  case kSprite8: return MakeSprite(r, o, false, out);
  case kBitmap8: return MakeBitmap(r, o, out);
  }
  return kUnsupported;
}

} // namespace

bool IsRefusal(const char *text) {
  if (!text)
    return false;
  while (*text == ' ' || *text == '\t' || *text == '\r' || *text == '\n')
    ++text;
  return strncmp(text, "error", 5) == 0;
}

const char *MakeTiles(TileKind kind, const ConvertRequest2 *request, const TileOptions &options,
                      TileOutput *out) {
  try {
    *out = TileOutput();
    return Keep(Make(kind, ReadRequest(request), options, *out));
  } catch (const std::bad_alloc &) {
    return kNoMemory;
  }
}

const char *ConvertTiles(TileKind kind, const ConvertRequest2 *request, const TileOptions &options,
                         const char *outputPath) {
  try {
    TileOutput out;
    const char *text = MakeTiles(kind, request, options, &out);
    if (IsRefusal(text))
      return text;
    const char *failed = WriteTileOutput(out, outputPath);
    return failed ? failed : text;
  } catch (const std::bad_alloc &) {
    return kNoMemory;
  }
}

const char *ConvertTiles(TileKind kind, const ConvertRequest *request, const char *outputPath) {
  const ConvertRequest2 extended = {sizeof(ConvertRequest2), -1, request, nullptr};
  return ConvertTiles(kind, &extended, TileOptions(), outputPath);
}
