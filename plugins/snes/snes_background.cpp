// SNES backgrounds: the picture's tiles made distinct (up to mirroring when flips=yes), their
// colours packed into palettes of 3, 15 or 255 (index 0 of every palette shows the backdrop,
// where the picture is transparent), kept from the picture's own palettes or taken from a file,
// tiles that differ only in palette stored once as planar tiles, and the 16-bit map laid out
// flat or in 32x32 screens.
#include <algorithm>

#include "snes.h"
#include "tile_palettes.h"
#include "tilekit_internal.h"
#include "tiles_distinct.h"

const char kBackdropShowsThere[] = " (the backdrop shows there)";

namespace {

const uint32_t kCountCap = 65536; // distinct tiles counted before a refusal stops counting

struct Background {
  Background(const ConvertRequest2 &r, const TileOptions &o, const TileMachine &m)
      : request(r), options(o), machine(m), distinct(o.flips, kCountCap),
        patterns(o.flips, kCountCap) {}

  const ConvertRequest2 &request;
  const TileOptions &options;
  const TileMachine &machine;
  TileSource source;
  GivenPalette given;
  bool hasGiven = false, kept = false;
  uint32_t tilesWide = 0, tilesHigh = 0;
  DistinctTiles distinct;
  TileCensus census;
  std::vector<uint8_t> indices; // 64 per distinct tile
  std::vector<uint8_t> paletteOf;
  uint32_t palettes = 0;
  DistinctTiles patterns;         // the stored tiles, as indices
  std::vector<uint32_t> storedOf; // per distinct tile: stored number | flip << kFlipShift
  std::vector<TilePlace> storedFirst;
  int32_t clearTile = -1; // the stored tile of index 0 alone, once one is needed or seen
  TileOutput out;
};

uint32_t Positions(const Background &bg) {
  return bg.tilesWide * bg.tilesHigh;
}

// Tiles with more colours than a palette holds beside the backdrop, counted; empty when none.
std::string TooManyPerTile(const Background &bg, std::vector<ColourList> *sets) {
  const uint32_t usable = bg.machine.Usable();
  FaultCount many;
  for (uint32_t id = 0; id < bg.distinct.Count(); ++id) {
    sets->push_back(ColoursOf(bg.distinct.Keys(id)));
    if ((*sets)[id].size() > usable)
      many.Add(bg.census.first[id], bg.census.uses[id],
               Format("%u colours", unsigned((*sets)[id].size())));
  }
  if (!many.count)
    return std::string();
  const std::string what =
      Format("have more than %u colours, a palette holds %u beside the backdrop", usable, usable);
  return many.Refusal(Positions(bg), what.c_str(), "reduce the colours");
}

// The tiles' colour sets packed into the machine's palettes; index 0 of each is the backdrop,
// written as the transparent colour.
std::string PaletteTiles(Background &bg) {
  const TileMachine &m = bg.machine;
  std::vector<ColourList> sets, palettes;
  std::string refusal = TooManyPerTile(bg, &sets);
  if (!refusal.empty())
    return refusal;
  const uint32_t room = m.palettes - bg.options.bankBase;
  const int failed = PackBanks(sets, room, &palettes, &bg.paletteOf, m.Usable());
  if (failed >= 0)
    return Format(" error: the tiles' colours do not fit in %u palette%s of %u%s (first left "
                  "out: ",
                  room, room == 1 ? "" : "s", m.Usable(),
                  bg.options.bankBase ? " after bank-base" : "") +
           PlaceWords(bg.census.first[size_t(failed)]) + "); reduce the colours ";
  bg.palettes = uint32_t(palettes.size());
  bg.out.palette.assign(m.paletteColours * std::max<size_t>(palettes.size(), 1), 0);
  bg.out.palette[0] = bg.source.clearColour;
  for (size_t p = 0; p < palettes.size(); ++p)
    std::copy(palettes[p].begin(), palettes[p].end(),
              bg.out.palette.begin() + m.paletteColours * p + 1);
  for (uint32_t id = 0; id < bg.distinct.Count(); ++id) {
    const ColourList &pal = palettes[bg.paletteOf[id]];
    const uint16_t *keys = bg.distinct.Keys(id);
    for (uint32_t k = 0; k < 64; ++k)
      bg.indices.push_back(
          keys[k] == kClear
              ? 0
              : uint8_t(1 + (std::find(pal.begin(), pal.end(), keys[k]) - pal.begin())));
  }
  return std::string();
}

// Kept or given palettes: each distinct tile's palette by its indices, or from the file.
std::string ChosenPalettes(Background &bg) {
  const TileMachine &m = bg.machine;
  const PaletteShape shape = {m.paletteColours, 1, m.palettes, bg.options.bankBase, "tiles"};
  GroupPalettes chosen;
  const std::string refusal =
      ChoosePalettes(TileGroups(bg.distinct, bg.census, Positions(bg)), shape,
                     bg.hasGiven ? &bg.given : nullptr, *bg.request.base, &chosen);
  if (!refusal.empty())
    return refusal;
  bg.paletteOf.swap(chosen.paletteOf);
  bg.indices.swap(chosen.indices);
  bg.out.palette.swap(chosen.palette);
  bg.palettes = uint32_t(bg.out.palette.size() / m.paletteColours);
  return std::string();
}

// Stores a tile of indices unless it (or, with flips, a mirror of it) is stored already; gives
// its stored number | flip << kFlipShift.
uint32_t Store(Background &bg, const uint8_t index[64], const TilePlace &place) {
  uint16_t p[64];
  std::copy(index, index + 64, p);
  const uint32_t before = bg.patterns.Count();
  const uint32_t bits = uint32_t(bg.patterns.Place(p, p));
  if (bg.patterns.Count() != before) {
    bg.storedFirst.push_back(place);
    EncodeTile(bg.machine, index, bg.out.data);
  }
  return bits;
}

void StoreTiles(Background &bg) {
  for (uint32_t id = 0; id < bg.distinct.Count(); ++id)
    bg.storedOf.push_back(Store(bg, &bg.indices[64 * size_t(id)], bg.census.first[id]));
}

// The tile the screens' padding shows: index 0 everywhere, the backdrop.
void StoreClearTile(Background &bg) {
  const uint8_t clear[64] = {};
  bg.clearTile = int32_t(Store(bg, clear, {Positions(bg), 0, 0}) & kNumberMask);
}

bool IsMode7(const Background &bg) {
  return bg.options.map == kMapAffine;
}

std::string CheckTileNumbers(const Background &bg) {
  const uint32_t stored = uint32_t(bg.storedFirst.size()), base = bg.options.tileBase;
  const uint32_t limit = IsMode7(bg) ? kMode7Tiles : kSnesTiles;
  if (base + stored <= limit)
    return std::string();
  // Mode 7 has no mirror bits: flips cannot help there.
  const char *flips = bg.options.flips || IsMode7(bg) ? "" : "use flips=yes, ";
  if (!base)
    return Format(" error: %u distinct tiles, a %smap names %u (first past them: ", stored,
                  IsMode7(bg) ? "mode 7 " : "", limit) +
           PlaceWords(bg.storedFirst[limit]) + "); " + flips +
           "draw fewer distinct tiles or split the picture ";
  return Format(" error: %u distinct tiles, tile numbers %u-%u hold %u (first past them: ", stored,
                base, limit - 1, limit - base) +
         PlaceWords(bg.storedFirst[limit - base]) + "); " + flips +
         "lower tile-base, draw fewer distinct tiles or split the picture ";
}

uint16_t Entry(const Background &bg, uint32_t placed) {
  const uint32_t id = placed & kNumberMask, stored = bg.storedOf[id];
  const uint32_t flip = (placed ^ stored) >> kFlipShift;
  return bg.machine.mapEntry(bg.options.tileBase + (stored & kNumberMask), flip,
                             bg.options.bankBase + bg.paletteOf[id]);
}

bool NeedsPadding(const Background &bg) {
  if (IsMode7(bg))
    return bg.tilesWide != kMode7MapSide || bg.tilesHigh != kMode7MapSide;
  return bg.options.map == kMapScreenBlock && (bg.tilesWide % 32 || bg.tilesHigh % 32);
}

// The map in blocks of blockWidth x blockHeight entries stored in turn; positions past the
// picture show the clear tile.
void LayOut(Background &bg, uint32_t blockWidth, uint32_t blockHeight) {
  TileOutput &out = bg.out;
  const uint32_t blocksWide = (bg.tilesWide + blockWidth - 1) / blockWidth;
  const uint32_t blocksHigh = (bg.tilesHigh + blockHeight - 1) / blockHeight;
  out.hasMap = true;
  out.layout = bg.options.map;
  out.tileBase = bg.options.tileBase, out.bankBase = bg.options.bankBase;
  out.mapWidth = blockWidth * blocksWide, out.mapHeight = blockHeight * blocksHigh;
  const uint16_t padding = bg.clearTile >= 0
                               ? bg.machine.mapEntry(bg.options.tileBase + uint32_t(bg.clearTile),
                                                     0, bg.options.bankBase)
                               : 0;
  out.map.assign(size_t(out.mapWidth) * out.mapHeight, padding);
  const size_t blockSize = size_t(blockWidth) * blockHeight;
  for (uint32_t ty = 0; ty < bg.tilesHigh; ++ty)
    for (uint32_t tx = 0; tx < bg.tilesWide; ++tx) {
      const size_t block = size_t(ty / blockHeight) * blocksWide + tx / blockWidth;
      const size_t at = block * blockSize + (ty % blockHeight) * blockWidth + tx % blockWidth;
      out.map[at] = Entry(bg, bg.census.placed[size_t(ty) * bg.tilesWide + tx]);
    }
}

// Mode 7's one map of 128x128 tile numbers.
std::string LayOutMode7(Background &bg) {
  LayOut(bg, kMode7MapSide, kMode7MapSide);
  std::string note = ", map 128x128";
  if (NeedsPadding(bg))
    note += Format(" (padded with tile %d, the backdrop)", bg.clearTile);
  return note + (bg.options.splitMode7 ? ", tiles and map apart" : ", interleaved in 32 KiB");
}

std::string LayOutMap(Background &bg) {
  if (IsMode7(bg))
    return LayOutMode7(bg);
  if (bg.options.map != kMapScreenBlock) {
    LayOut(bg, bg.tilesWide, bg.tilesHigh);
    return std::string();
  }
  LayOut(bg, 32, 32);
  const uint32_t screens = (bg.out.mapWidth / 32) * (bg.out.mapHeight / 32);
  std::string note = Format(", %u screen%s of 32x32", screens, screens > 1 ? "s" : "");
  if (bg.out.mapWidth != bg.tilesWide || bg.out.mapHeight != bg.tilesHigh)
    note += Format(" (padded to %ux%u entries with tile %u, the backdrop)", bg.out.mapWidth,
                   bg.out.mapHeight, bg.options.tileBase + uint32_t(bg.clearTile));
  return note;
}

std::string OpenBackground(Background &bg) {
  const ConvertRequest &r = *bg.request.base;
  const TileMachine &m = bg.machine;
  SourceWish wish;
  wish.mode = kKeysColours;
  bg.hasGiven = !bg.options.paletteFile.empty();
  bg.kept = !bg.hasGiven && bg.options.banks == kBanksKeep && m.palettes > 1;
  if (bg.kept)
    wish.mode = kKeysIndices, wish.bankColours = m.paletteColours;
  if (!OpenSource(&bg.source, bg.request, wish))
    return kUnsupported;
  if (bg.kept && bg.source.mode != kKeysIndices)
    return KeepNeedsAColourMap(m.paletteColours);
  const uint64_t w = Up8(r.width), h = Up8(r.height);
  if ((w / 8) * (h / 8) > 0x40000000u)
    return kTooLarge;
  bg.tilesWide = uint32_t(w / 8), bg.tilesHigh = uint32_t(h / 8);
  return bg.hasGiven ? bg.given.LoadBanks(bg.options.paletteFile, m.paletteColours, 1)
                     : std::string();
}

// The words after the map's size: bases, padding, the transparency rule and the backdrop.
std::string Notes(const Background &bg, const std::string &layout) {
  const ConvertRequest &r = *bg.request.base;
  const TileOptions &o = bg.options;
  std::string text = layout;
  if (Up8(r.width) != r.width || Up8(r.height) != r.height)
    text += Format(", padded to %ux%u", unsigned(Up8(r.width)), unsigned(Up8(r.height)));
  if (o.tileBase)
    text += Format(", tiles from %u", o.tileBase);
  if (o.bankBase)
    text += Format(", palettes from %u", o.bankBase);
  if (bg.hasGiven && o.banks == kBanksKeep)
    text += ", banks=keep does nothing with palette=";
  text += ", " + TransparencyNote(bg.source);
  return text + (bg.source.rule == kRuleNone ? "" : kBackdropShowsThere) + " ";
}

} // namespace

std::string MakeSnesBackground(const ConvertRequest2 &request, const TileOptions &options,
                               const TileMachine &machine, TileOutput &result) {
  Background bg(request, options, machine);
  std::string refusal = OpenBackground(bg);
  if (refusal.empty())
    refusal =
        CensusTiles(bg.source, bg.tilesWide, bg.tilesHigh, kCountCap, bg.distinct, &bg.census);
  if (refusal.empty())
    refusal = bg.hasGiven || bg.kept ? ChosenPalettes(bg) : PaletteTiles(bg);
  if (!refusal.empty())
    return refusal;
  StoreTiles(bg);
  if (NeedsPadding(bg))
    StoreClearTile(bg);
  refusal = CheckTileNumbers(bg);
  if (!refusal.empty())
    return refusal;
  const std::string layout = LayOutMap(bg);
  const std::string text =
      Format(" %u tiles, %u distinct, %u palette%s of %u%s, map %ux%u", Positions(bg),
             unsigned(bg.storedFirst.size()), bg.palettes, bg.palettes == 1 ? "" : "s",
             machine.paletteColours, bg.kept ? " kept" : "", bg.tilesWide, bg.tilesHigh) +
      Notes(bg, layout);
  result = std::move(bg.out);
  return text;
}
