// Finding a background's distinct tiles: each tile compared with those seen before, under every
// mirror (or none), through hashes that tell which mirror matched.
#pragma once
#include <stdint.h>
#include <string.h>

#include <vector>

// A tile's eight rows, each as two 64-bit words (the keys of pixels 0-3, then 4-7), once as
// they are and once mirrored left to right: comparing under any flip is then 16 word compares.
struct TileRows {
  uint64_t row[8][2], mirrored[8][2];
};

// A tile's hashes: one that mirroring does not change, for the table; and one of each
// orientation, so that a lookup learns which mirror matched without trying them in turn.
struct TileHashes {
  uint32_t invariant;
  uint64_t orientation[4]; // as it is, mirrored left-right, upside down, both
};

// Where a tile went: its number among the distinct tiles and the mirror that shows it (bit 0
// left-right, bit 1 upside down), packed as number | flip << kFlipShift.
const uint32_t kFlipShift = 24;
const uint32_t kNumberMask = (1u << kFlipShift) - 1;

// The distinct tiles seen so far, each kept as it first appeared. Tiles are compared by one set
// of 64 keys and kept by another (the same, or the picture's own indices where entries of one
// colour compare equal).
class DistinctTiles {
public:
  // mirrors: whether a mirror image counts as the same tile; cap: the most tiles it holds.
  DistinctTiles(bool mirrors, uint32_t cap);

  // The place of the tile whose keys are compare (kept as keep) among the distinct tiles,
  // adding it when new; -1 when it is new and the cap is reached.
  int32_t Place(const uint16_t compare[64], const uint16_t keep[64]);

  uint32_t Count() const { return uint32_t(hashes_.size()); }
  // The 64 kept keys of distinct tile id.
  const uint16_t *Keys(uint32_t id) const { return &keys_[64 * size_t(id)]; }

private:
  void Grow();

  bool mirrors_;
  uint32_t cap_;
  std::vector<uint16_t> keys_;     // 64 per tile
  std::vector<TileRows> rows_;     // one per tile
  std::vector<TileHashes> hashes_; // one per tile
  std::vector<int32_t> slots_;     // open addressing, at most a quarter full
};
