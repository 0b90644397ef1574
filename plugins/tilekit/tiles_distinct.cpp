// Distinct tiles up to mirroring: row hashes chained per orientation, a table keyed by a hash
// that mirroring does not change, and word compares to confirm a match.
#include "tiles_distinct.h"

namespace {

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

// The mirror-blind hash: each row counts as itself plus its mirror, rows y and 7 - y are summed,
// the four sums chained.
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

} // namespace

DistinctTiles::DistinctTiles(bool mirrors, uint32_t cap)
    : mirrors_(mirrors), cap_(cap), slots_(4096, -1) {}

void DistinctTiles::Grow() {
  slots_.assign(2 * slots_.size(), -1);
  const uint32_t mask = uint32_t(slots_.size() - 1);
  for (uint32_t id = 0; id < Count(); ++id) {
    uint32_t i = hashes_[id].invariant & mask;
    while (slots_[i] >= 0)
      i = (i + 1) & mask;
    slots_[i] = int32_t(id);
  }
}

int32_t DistinctTiles::Place(const uint16_t compare[64], const uint16_t keep[64]) {
  TileRows r;
  MakeRows(compare, r);
  const TileHashes h = HashTile(r);
  const uint64_t seen = h.orientation[0];
  const uint32_t mask = uint32_t(slots_.size() - 1);
  uint32_t i = h.invariant & mask;
  for (; slots_[i] >= 0; i = (i + 1) & mask) {
    const int32_t id = slots_[i];
    const TileHashes &stored = hashes_[size_t(id)];
    if (stored.invariant != h.invariant)
      continue;
    // t is stored's mirror f only if its hash is that orientation's: lowest flip first.
    uint32_t flips = uint32_t(stored.orientation[0] == seen);
    if (mirrors_)
      flips |= uint32_t(stored.orientation[1] == seen) << 1 |
               uint32_t(stored.orientation[2] == seen) << 2 |
               uint32_t(stored.orientation[3] == seen) << 3;
    for (; flips; flips &= flips - 1) {
      const uint32_t flip = uint32_t(__builtin_ctz(flips));
      if (Shows(rows_[size_t(id)], r, flip))
        return id | int32_t(flip << kFlipShift);
    }
  }
  if (Count() >= cap_)
    return -1;
  const int32_t id = int32_t(Count());
  slots_[i] = id;
  keys_.insert(keys_.end(), keep, keep + 64);
  rows_.push_back(r);
  hashes_.push_back(h);
  if (4 * Count() > slots_.size())
    Grow();
  return id;
}
