// Kept and given palettes for machines of small palettes: each tile or frame gets one, the
// faults are counted over all of them and the first is named, as every refusal does.
#include "tile_palettes.h"

#include <algorithm>

namespace {

// The picture's colour map as words in whole palettes of size, at most palettes of them.
std::vector<uint16_t> MapInPalettes(const ConvertRequest &r, uint32_t size, uint32_t palettes) {
  // The count is capped at 256 colours and at the room the palettes hold, then rounded up to whole
  // palettes filled with zero. With 20 colours, size 16 and 8 palettes, that gives 20 words in a
  // vector of 32. Each three-byte entry is passed to ColourWord in reverse byte order. A null
  // colorMap leaves every word zero.
  const uint32_t n = std::min<uint32_t>(std::min<uint32_t>(r.colorCount, 256), size * palettes);
  std::vector<uint16_t> words((n + size - 1) / size * size, 0);
  for (uint32_t i = 0; i < n && r.colorMap; ++i) {
    const uint8_t *e = r.colorMap + 3 * i;
    words[i] = ColourWord(e[2], e[1], e[0]);
  }
  return words;
}

// One palette a group: choose(keys, &detail) gives it (-1 when none, detail saying why),
// index(key, palette) the index a key takes in it.
template <typename Choose, typename Index>
std::string PalettePerGroup(const KeyGroups &g, const PaletteShape &shape, Choose choose,
                            Index index, const char *what, const char *advice, GroupPalettes *out) {
  // Every group is examined before any refusal, so the count of faults covers all of them and the
  // first fault is named. A failed group still gets palette 0 and 64 zero indices per tile, which
  // keeps paletteOf and indices aligned with the groups.
  FaultCount faults;
  faults.unit = shape.unit;
  uint32_t highest = 0;
  out->paletteOf.assign(g.keys.size(), 0);
  for (size_t n = 0; n < g.keys.size(); ++n) {
    const uint16_t *keys = g.keys[n];
    std::string detail;
    const int palette = choose(keys, &detail);
    if (palette < 0)
      faults.Add(g.first[n], g.uses[n], detail);
    out->paletteOf[n] = uint8_t(std::max(palette, 0));
    highest = std::max<uint32_t>(highest, out->paletteOf[n]);
    for (uint32_t k = 0; k < g.keysEach; ++k)
      out->indices.push_back(palette < 0 || keys[k] == kClear ? 0 : index(keys[k], palette));
  }
  if (faults.count)
    return faults.Refusal(g.total, what, advice);
  const uint32_t last = shape.palettes - 1;
  // This check applies only when a base is set. With 8 palettes, base 3 and highest palette 6, the
  // sum is 9 > 7, so the refusal suggests 7 - 6 = 1.
  if (highest + shape.base > last && shape.base)
    return Format(" error: bank-base %u moves palette %u past palette %u; use bank-base %u or "
                  "lower ",
                  shape.base, highest, last, highest > last ? 0 : last - highest);
  if (highest > last)
    return Format(" error: the tiles name palette %u, a map names palettes 0-%u; use banks=pack, "
                  "or draw in fewer palettes ",
                  highest, last);
  // The count runs up to the highest palette used, including lower ones that no group chose.
  out->palettes = highest + 1;
  return std::string();
}

} // namespace

// The keys are colour-map indices, and a group's palette is its first non-clear index divided by
// size. With size 16, keys 17, 20 and 35 fail as "indices 17 and 35", because 17 is in block 1 and
// 35 in block 2. A fully clear group takes palette 0.
std::string KeptPalettes(const KeyGroups &groups, const PaletteShape &shape,
                         const ConvertRequest &request, GroupPalettes *out) {
  const uint32_t size = shape.colours;
  const auto block = [&](const uint16_t *keys, std::string *detail) {
    int first = -1;
    for (uint32_t k = 0; k < groups.keysEach; ++k) {
      if (keys[k] == kClear || (first >= 0 && uint32_t(first) / size == keys[k] / size))
        continue;
      if (first >= 0) {
        *detail = Format("indices %d and %u", first, unsigned(keys[k]));
        return -1;
      }
      first = keys[k];
    }
    return int(uint32_t(std::max(first, 0)) / size);
  };
  // The index inside the palette is the key's place in its block of size.
  const auto index = [size](uint16_t key, int) { return uint8_t(key % size); };
  const std::string what = Format("use indices of more than one palette of %u", size);
  const std::string refusal = PalettePerGroup(groups, shape, block, index, what.c_str(),
                                              "use banks=pack, or redraw them in one palette", out);
  // Palette words are built from the colour map only after every group has fitted.
  if (refusal.empty())
    out->palette = MapInPalettes(request, size, shape.palettes);
  return refusal;
}

std::string GivenPalettes(const KeyGroups &groups, const PaletteShape &shape,
                          const GivenPalette &given, GroupPalettes *out) {
  // The room counts only the palettes from the base on. A file with more banks than that is
  // refused before any group is matched.
  const uint32_t room = shape.palettes - shape.base;
  if (given.Banks() > room)
    return Format(" error: the palette file holds %u palettes of %u, the map names %u%s; keep "
                  "the file to %u colours ",
                  given.Banks(), shape.colours, room, shape.base ? " after bank-base" : "",
                  room * shape.colours);
  // Gathers the group's distinct non-clear colours and asks the file for one bank holding all of
  // them. The detail is written on every call, but PalettePerGroup uses it only when the result is
  // negative.
  const auto choose = [&](const uint16_t *keys, std::string *detail) {
    std::vector<uint16_t> set;
    for (uint32_t k = 0; k < groups.keysEach; ++k)
      if (keys[k] != kClear && std::find(set.begin(), set.end(), keys[k]) == set.end())
        set.push_back(keys[k]);
    uint16_t missing;
    const int found = given.BankFor(set, &missing);
    *detail = missing == kClear ? std::string("no palette holds all its colours")
                                : "colour " + ColourWords(missing) + " in no palette";
    return found;
  };
  const auto index = [&given](uint16_t key, int p) { return given.IndexIn(key, p); };
  const std::string refusal = PalettePerGroup(
      groups, shape, choose, index, "find no palette of the file with their colours",
      "add the colours to the palette, or leave palette= empty", out);
  if (refusal.empty())
    out->palette = given.words;
  return refusal;
}

// One group per distinct tile. The first places and use counts come from the census, and the total
// is the number of tile positions, so fault counts are given over positions.
KeyGroups TileGroups(const DistinctTiles &distinct, const TileCensus &census, uint64_t positions) {
  KeyGroups groups;
  for (uint32_t id = 0; id < distinct.Count(); ++id)
    groups.keys.push_back(distinct.Keys(id));
  groups.first = census.first;
  groups.uses.assign(census.uses.begin(), census.uses.end());
  groups.total = positions;
  return groups;
}

// Splits keys into consecutive slices of keysEach, one per frame; a partial slice at the end is
// dropped. keysEach must be nonzero. Each frame counts as used once, so the total is the frame
// count.
KeyGroups FrameGroups(const std::vector<uint16_t> &keys, uint32_t keysEach,
                      const std::vector<TilePlace> &first) {
  KeyGroups groups;
  groups.keysEach = keysEach;
  groups.first = first;
  for (size_t f = 0; f < keys.size() / keysEach; ++f)
    groups.keys.push_back(&keys[f * keysEach]);
  groups.uses.assign(groups.keys.size(), 1);
  groups.total = groups.keys.size();
  return groups;
}

// A given palette takes precedence, and request is read only on the kept path.
std::string ChoosePalettes(const KeyGroups &groups, const PaletteShape &shape,
                           const GivenPalette *given, const ConvertRequest &request,
                           GroupPalettes *out) {
  return given ? GivenPalettes(groups, shape, *given, out)
               : KeptPalettes(groups, shape, request, out);
}

std::string KeepNeedsAColourMap(uint32_t colours) {
  return Format(" error: banks=keep keeps a colour map's palettes of %u, and this picture has none "
                "(24 bits a pixel); use banks=pack ",
                colours);
}
