// A background's census: every tile of the picture placed among the distinct tiles, repeated
// tiles recognised by their picture bytes before any key is made.
#include <string.h>

#include "tilekit_internal.h"
#include "tiles_distinct.h"

namespace {

// The map bits of already seen tiles by their picture bytes (8 rows of kRowBytes, the bits a
// pixel): in a picture made of repeated tiles nearly every tile is one of these, found by one
// hash of its bytes instead of keys, mirror hashes and comparisons (which took three quarters
// of a conversion's time). Equal bytes give equal keys, so a hit is always right. It holds at
// most kEntries tiles. The size is fixed at compile time: with a size known only at run time
// the 8-bit case ran three times slower.
template <uint32_t kRowBytes> struct RawTileCache {
  static const uint32_t kWords = kRowBytes, kEntries = 4096, kSlots = 4 * kEntries;
  std::vector<uint64_t> pool; // kWords per entry
  std::vector<int32_t> bits;  // per entry
  std::vector<int32_t> slots = std::vector<int32_t>(kSlots, -1);

  // The tile's bytes are read where they lie in the picture (rows a stride apart, going up as
  // the host's rows are bottom-up) and copied out only for a tile new to the cache.
  struct Rows {
    const uint8_t *top;
    size_t stride;
    // Bytes 8k to 8k + 7 of the tile's rows laid end to end.
    uint64_t Word(uint32_t k) const {
      uint64_t w = 0;
      if (kRowBytes >= 8) {
        memcpy(&w, top - (8 * k / kRowBytes) * stride + (8 * k) % kRowBytes, 8);
        return w;
      }
      const uint32_t part = kRowBytes < 8 ? kRowBytes : 8, rows = 8 / part; // rows in one word
      for (uint32_t i = 0; i < rows; ++i)
        memcpy(reinterpret_cast<uint8_t *>(&w) + i * part, top - size_t(k * rows + i) * stride,
               part);
      return w;
    }
  };
  static uint32_t Hash(const Rows &b) {
    uint64_t h = 0;
    for (uint32_t k = 0; k < kWords; ++k)
      h = (h ^ b.Word(k)) * 0x9E3779B97F4A7C15ull;
    return uint32_t(h >> 32);
  }
  static bool Same(const uint64_t *a, const Rows &b) {
    uint64_t differ = 0;
    for (uint32_t k = 0; k < kWords; ++k)
      differ |= a[k] ^ b.Word(k);
    return differ == 0;
  }
  // The slot holding b, or the empty slot where it would go (-1 - slot).
  int32_t Find(const Rows &b) const {
    for (uint32_t i = Hash(b) & (kSlots - 1);; i = (i + 1) & (kSlots - 1)) {
      const int32_t e = slots[i];
      if (e < 0)
        return -1 - int32_t(i);
      if (Same(&pool[size_t(e) * kWords], b))
        return int32_t(i);
    }
  }
  void Add(const Rows &b, int32_t emptySlot, int32_t tileBits) {
    if (bits.size() >= kEntries)
      return;
    slots[-1 - emptySlot] = int32_t(bits.size());
    for (uint32_t k = 0; k < kWords; ++k)
      pool.push_back(b.Word(k));
    bits.push_back(tileBits);
  }
};

// Places one tile's keys; two entries of one colour compare as one.
int32_t PlaceKeys(const TileSource &source, DistinctTiles &distinct, const uint16_t t[64]) {
  if (source.sameColour.empty())
    return distinct.Place(t, t);
  uint16_t same[64];
  for (uint32_t k = 0; k < 64; ++k)
    same[k] = source.sameColour[t[k] & 0xFF];
  return distinct.Place(same, t);
}

struct Census {
  const TileSource &source;
  DistinctTiles &distinct;
  TileCensus &census;
};

// The map bits of the tile at (tx, ty); -1 past the distinct tiles' cap.
template <uint32_t kRowBytes>
int32_t PlaceOne(Census &c, RawTileCache<kRowBytes> &cache, uint32_t tx, uint32_t ty) {
  const ConvertRequest &r = *c.source.request;
  const bool whole = 8 * tx + 8 <= r.width && 8 * ty + 8 <= r.height && !c.source.alpha;
  const typename RawTileCache<kRowBytes>::Rows bytes = {
      r.pixels + (whole ? size_t(r.height - 1 - 8 * ty) * r.rowStride + tx * kRowBytes : 0),
      r.rowStride};
  int32_t slot = 0;
  if (whole) {
    slot = cache.Find(bytes);
    if (slot >= 0)
      return cache.bits[size_t(cache.slots[size_t(slot)])];
  }
  uint16_t t[64];
  FetchTile(c.source, 8 * tx, 8 * ty, r.width, r.height, t);
  const int32_t bits = PlaceKeys(c.source, c.distinct, t);
  if (whole && bits >= 0)
    cache.Add(bytes, slot, bits);
  return bits;
}

// Records where distinct tile `bits` shows; a new tile's first place too. Inline: it runs for
// every tile of the picture, and nearly always only counts.
inline void Count(TileCensus &census, int32_t bits, const TilePlace &where) {
  const uint32_t id = uint32_t(bits) & kNumberMask;
  if (__builtin_expect(id == census.uses.size(), 0)) {
    census.uses.push_back(0);
    census.first.push_back(where);
  }
  ++census.uses[id];
}

template <uint32_t kRowBytes>
bool PlaceAll(Census &c, uint32_t tilesWide, uint32_t tilesHigh, TilePlace *past) {
  RawTileCache<kRowBytes> cache;
  uint32_t n = 0;
  for (uint32_t ty = 0; ty < tilesHigh; ++ty)
    for (uint32_t tx = 0; tx < tilesWide; ++tx, ++n) {
      const int32_t bits = PlaceOne(c, cache, tx, ty);
      if (bits < 0) {
        *past = {n, 8 * tx, 8 * ty};
        return false;
      }
      Count(c.census, bits, {n, 8 * tx, 8 * ty});
      c.census.placed[n] = uint32_t(bits);
    }
  return true;
}

} // namespace

bool PlaceTiles(const TileSource &source, uint32_t tilesWide, uint32_t tilesHigh,
                DistinctTiles &distinct, TileCensus *census, TilePlace *past) {
  census->placed.resize(size_t(tilesWide) * tilesHigh);
  Census c = {source, distinct, *census};
  switch (source.request->bitsPerPixel) {
  case 1: return PlaceAll<1>(c, tilesWide, tilesHigh, past);
  case 2: return PlaceAll<2>(c, tilesWide, tilesHigh, past);
  case 4: return PlaceAll<4>(c, tilesWide, tilesHigh, past);
  case 8: return PlaceAll<8>(c, tilesWide, tilesHigh, past);
  default: return PlaceAll<24>(c, tilesWide, tilesHigh, past);
  }
}

std::string CensusTiles(const TileSource &source, uint32_t tilesWide, uint32_t tilesHigh,
                        uint32_t cap, DistinctTiles &distinct, TileCensus *census) {
  TilePlace past;
  if (PlaceTiles(source, tilesWide, tilesHigh, distinct, census, &past))
    return std::string();
  return Format(" error: more than %u distinct tiles; reduce the picture's distinct tiles ", cap);
}
