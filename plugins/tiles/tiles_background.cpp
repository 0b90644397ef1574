// Backgrounds: the picture's tiles mapped to distinct tiles (up to mirroring), coloured (banks
// packed from colours, the picture's own banks kept, a given palette, or the picture's map),
// 4bpp tiles that differ only in their bank stored once, and the map laid out flat, in screen
// blocks or as an affine map.
#include <algorithm>

#include "tiles_distinct.h"
#include "tiles_internal.h"

namespace {

// Distinct tiles counted before a refusal stops counting (the map itself names 1024).
const uint32_t kCountCap = 65536;

struct Background {
  Background(const ConvertRequest2 &r, const TileOptions &o, bool fourBpp)
      : request(r), options(o), four(fourBpp), affine(o.map == kMapAffine),
        distinct(o.flips && !affine, kCountCap) {}

  const ConvertRequest2 &request;
  const TileOptions &options;
  const bool four, affine;
  TileSource source;
  GivenPalette given;
  bool hasGiven = false;
  uint32_t tilesWide = 0, tilesHigh = 0; // the picture's tiles
  DistinctTiles distinct;
  TileCensus census;
  int32_t clearTile = -1;         // the all-transparent tile (padding, affine tile 0)
  std::vector<uint8_t> indices;   // 64 per distinct tile: the indices it is stored with
  std::vector<uint8_t> bankOf;    // per distinct tile
  uint32_t banks = 1;             // 4bpp: banks in the palette
  std::vector<uint32_t> storedOf; // per distinct tile: stored number | flip << kFlipShift
  std::vector<TilePlace> storedFirst;
  TileOutput out;
};

uint32_t Positions(const Background &bg) {
  return bg.tilesWide * bg.tilesHigh;
}

// Every position's distinct tile and mirror; a refusal past the count cap.
std::string MapTiles(Background &bg) {
  TilePlace past;
  if (PlaceTiles(bg.source, bg.tilesWide, bg.tilesHigh, bg.distinct, &bg.census, &past))
    return std::string();
  return Format(" error: more than %u distinct tiles, a map names 1024 (the %u-th: ", kCountCap,
                kCountCap + 1) +
         PlaceWords(past) + "); reduce the picture's distinct tiles ";
}

// The all-transparent tile, found among the picture's or added after them.
void PlaceClearTile(Background &bg) {
  uint16_t t[64];
  std::fill(t, t + 64, bg.source.clear);
  const int32_t bits = bg.distinct.Place(t, t);
  if (bits < 0)
    return; // past the cap: the refusal follows from the count
  const uint32_t id = uint32_t(bits) & kNumberMask;
  if (id == bg.census.uses.size()) { // padding is no position of the picture: shown nowhere
    bg.census.uses.push_back(0);
    bg.census.first.push_back({Positions(bg), 0, 0});
  }
  bg.clearTile = int32_t(uint32_t(bits) & kNumberMask);
}

// ---- colouring: each distinct tile's indices and bank ----

const char kReduceAdvice[] = "use the 8bpp converter or reduce the colours";
const char kArrangedAdvice[] = "the palette looks arranged in banks of 16: use banks=keep, or the "
                               "8bpp converter, or reduce the colours";

// 4bpp from colours: each distinct tile's colours, packed into banks; then every tile's indices
// are positions in its bank.
std::string PackedBanks(Background &bg) {
  const uint32_t count = bg.distinct.Count();
  std::vector<ColourList> sets(count);
  FaultCount many;
  for (uint32_t id = 0; id < count; ++id) {
    sets[id] = ColoursOf(bg.distinct.Keys(id));
    if (sets[id].size() > kBankColours)
      many.Add(bg.census.first[id], bg.census.uses[id],
               Format("%u colours", unsigned(sets[id].size())));
  }
  if (many.count)
    return many.Refusal(Positions(bg), "have more than 15 colours",
                        LooksArranged(bg.request) ? kArrangedAdvice : kReduceAdvice);
  std::vector<ColourList> banks;
  const unsigned room = kMaxBanks - bg.options.bankBase;
  const int failed = PackBanks(sets, room, &banks, &bg.bankOf);
  if (failed >= 0)
    return Format(" error: the tiles' colours do not fit in %u banks of 15%s (first left out: ",
                  room, bg.options.bankBase ? " after bank-base" : "") +
           PlaceWords(bg.census.first[size_t(failed)]) + "); " + kReduceAdvice + " ";
  bg.banks = uint32_t(banks.size());
  bg.out.palette.assign(16 * banks.size(), 0);
  for (size_t b = 0; b < banks.size(); ++b) {
    bg.out.palette[16 * b] = bg.source.clearColour;
    std::copy(banks[b].begin(), banks[b].end(), bg.out.palette.begin() + 16 * b + 1);
  }
  for (uint32_t id = 0; id < count; ++id) {
    const ColourList &bank = banks[bg.bankOf[id]];
    const uint16_t *keys = bg.distinct.Keys(id);
    for (uint32_t k = 0; k < 64; ++k)
      bg.indices.push_back(
          keys[k] == kClear
              ? 0
              : uint8_t(1 + (std::find(bank.begin(), bank.end(), keys[k]) - bank.begin())));
  }
  return std::string();
}

// One bank a tile: choose(keys, &detail) gives the bank (-1 when none, detail saying why),
// index(key, bank) the index a key takes in it; palette is what the banks come from.
template <typename Choose, typename Index>
std::string BankPerTile(Background &bg, Choose choose, Index index, const char *what,
                        const char *advice, std::vector<uint16_t> palette) {
  const uint32_t count = bg.distinct.Count();
  FaultCount faults;
  uint32_t highest = 0;
  bg.bankOf.assign(count, 0);
  for (uint32_t id = 0; id < count; ++id) {
    const uint16_t *keys = bg.distinct.Keys(id);
    std::string detail;
    const int bank = choose(keys, &detail);
    if (bank < 0)
      faults.Add(bg.census.first[id], bg.census.uses[id], detail);
    bg.bankOf[id] = uint8_t(std::max(bank, 0));
    highest = std::max<uint32_t>(highest, bg.bankOf[id]);
    for (uint32_t k = 0; k < 64; ++k)
      bg.indices.push_back(bank < 0 || keys[k] == kClear ? 0 : index(keys[k], bank));
  }
  if (faults.count)
    return faults.Refusal(Positions(bg), what, advice);
  if (highest + bg.options.bankBase > 15)
    return Format(" error: bank-base %u moves bank %u past bank 15; use bank-base %u or lower ",
                  bg.options.bankBase, highest, 15 - highest);
  bg.out.palette.swap(palette);
  bg.banks = uint32_t(bg.out.palette.size() / 16);
  return std::string();
}

// banks=keep: every tile's indices in one block of 16 (its bank), written as index mod 16.
std::string KeptBanks(Background &bg) {
  const auto block = [](const uint16_t *keys, std::string *detail) {
    int first = -1;
    for (uint32_t k = 0; k < 64; ++k) {
      if (keys[k] == kClear || (first >= 0 && first / 16 == keys[k] / 16))
        continue;
      if (first >= 0) {
        *detail = Format("indices %d and %u", first, unsigned(keys[k]));
        return -1;
      }
      first = keys[k];
    }
    return std::max(first, 0) / 16;
  };
  const auto index = [](uint16_t key, int) { return uint8_t(key % 16); };
  return BankPerTile(bg, block, index, "use indices of more than one bank of 16",
                     "use banks=pack, or redraw them in one bank", BankedMapOf(*bg.request.base));
}

// A palette from a file, 4bpp: each tile takes the first bank holding all its colours.
std::string GivenBanks(Background &bg) {
  const GivenPalette &given = bg.given;
  const auto bank = [&given](const uint16_t *keys, std::string *detail) {
    uint16_t missing;
    const int found = given.BankFor(ColoursOf(keys), &missing);
    *detail = missing == kClear ? std::string("no bank holds all its colours")
                                : "colour " + ColourWords(missing) + " in no bank";
    return found;
  };
  const auto index = [&given](uint16_t key, int b) { return given.IndexIn(key, b); };
  return BankPerTile(bg, bank, index, "find no bank of the palette with their colours",
                     "add the colours to the palette, or leave palette= empty", given.words);
}

// A palette from a file, 8bpp: every colour's first entry.
std::string GivenIndices(Background &bg) {
  FaultCount lacking;
  for (uint32_t id = 0; id < bg.distinct.Count(); ++id) {
    const uint16_t *keys = bg.distinct.Keys(id);
    bool counted = false;
    for (uint32_t k = 0; k < 64; ++k) {
      const bool absent = keys[k] != kClear && !bg.given.entry[keys[k]];
      if (absent && !counted)
        lacking.Add(bg.census.first[id], bg.census.uses[id], "colour " + ColourWords(keys[k]));
      counted |= absent;
      bg.indices.push_back(absent ? 0 : bg.given.IndexIn(keys[k], 0));
    }
  }
  if (lacking.count)
    return lacking.Refusal(Positions(bg), "have colours the palette lacks",
                           "add the colours to the palette, or leave palette= empty");
  bg.out.palette = bg.given.words;
  return std::string();
}

// The picture's own indices (its map cut to what they need), or (8bpp) a palette built from the
// colours in tile order.
std::string IndexedTiles(Background &bg) {
  const TileSource &s = bg.source;
  ColourIndex colours(s.clearColour, 256);
  uint32_t highest = 0;
  FaultCount full;
  bg.bankOf.assign(bg.distinct.Count(), 0);
  for (uint32_t id = 0; id < bg.distinct.Count(); ++id) {
    const uint16_t *keys = bg.distinct.Keys(id);
    for (uint32_t k = 0; k < 64; ++k) {
      const int i = s.ownMap ? keys[k] : colours.Add(keys[k]);
      if (i < 0 && !full.count)
        full.Add(bg.census.first[id], 1, "");
      bg.indices.push_back(uint8_t(std::max(i, 0)));
      highest = std::max<uint32_t>(highest, uint32_t(std::max(i, 0)));
    }
  }
  if (full.count)
    return Format(" error: the picture has %u colours, an 8bpp palette holds 255 plus "
                  "transparent (colour 256 first in ",
                  colours.colours) +
           PlaceWords(full.first) + "); reduce the colours ";
  bg.out.palette = s.ownMap ? OwnPalette(s, highest, bg.four ? 16 : 0) : colours.palette;
  return std::string();
}

std::string ColourTiles(Background &bg) {
  if (bg.hasGiven)
    return bg.four ? GivenBanks(bg) : GivenIndices(bg);
  if (bg.source.mode == kKeysIndices)
    return KeptBanks(bg);
  return bg.four && !bg.source.ownMap ? PackedBanks(bg) : IndexedTiles(bg);
}

// ---- storing: 4bpp tiles that differ only in their bank stored once ----

void StoreTiles(Background &bg) {
  const uint32_t count = bg.distinct.Count();
  DistinctTiles patterns(bg.options.flips && !bg.affine, kCountCap);
  uint16_t p[64];
  for (uint32_t id = 0; id < count; ++id) {
    const uint8_t *index = &bg.indices[64 * size_t(id)];
    std::copy(index, index + 64, p);
    const uint32_t before = patterns.Count();
    const int32_t bits = bg.four ? patterns.Place(p, p) : int32_t(id);
    bg.storedOf.push_back(uint32_t(bits));
    if (bg.four && patterns.Count() == before)
      continue;
    bg.storedFirst.push_back(bg.census.first[id]);
    AppendTile(index, bg.four, bg.out.data);
  }
}

uint32_t TileLimit(const Background &bg) {
  return bg.affine ? 256 : 1024;
}

std::string CheckTileNumbers(const Background &bg) {
  const uint32_t stored = uint32_t(bg.storedFirst.size()), base = bg.options.tileBase;
  const uint32_t limit = TileLimit(bg);
  if (base + stored <= limit)
    return std::string();
  const uint32_t firstPast = limit - base;
  std::string advice;
  if (!bg.options.flips && !bg.affine)
    advice += "use flips=yes, ";
  if (base)
    advice += "lower tile-base, ";
  return Format(" error: %u distinct tiles, tile numbers %u-%u hold %u (first past them: ", stored,
                base, limit - 1, limit - base) +
         PlaceWords(bg.storedFirst[firstPast]) + "); " + advice +
         "draw fewer distinct tiles or split the picture ";
}

// The map entry of position n (or of the clear tile when n is past the positions).
uint16_t Entry(const Background &bg, uint32_t bits) {
  const uint32_t id = bits & kNumberMask, stored = bg.storedOf[id];
  const uint32_t flip = (bits ^ stored) >> kFlipShift;
  const uint32_t number = bg.options.tileBase + (stored & kNumberMask);
  if (bg.affine)
    return uint16_t(number);
  uint32_t e = number | flip << 10;
  if (bg.four)
    e |= (bg.bankOf[id] + bg.options.bankBase) << 12;
  return uint16_t(e);
}

// ---- layouts ----

uint32_t AffineSide(const Background &bg) {
  const uint32_t need = std::max(bg.tilesWide, bg.tilesHigh);
  for (uint32_t side : {16u, 32u, 64u, 128u})
    if (need <= side)
      return side;
  return 0;
}

// The map in rows of mapWidth; positions past the picture show the clear tile.
void LayOut(Background &bg, uint32_t blockWidth, uint32_t blockHeight, uint32_t blocksWide,
            uint32_t blocksHigh) {
  TileOutput &out = bg.out;
  out.mapWidth = blockWidth * blocksWide, out.mapHeight = blockHeight * blocksHigh;
  const uint16_t padding = bg.clearTile >= 0 ? Entry(bg, uint32_t(bg.clearTile)) : 0;
  out.map.assign(size_t(out.mapWidth) * out.mapHeight, padding);
  const size_t blockSize = size_t(blockWidth) * blockHeight;
  for (uint32_t ty = 0; ty < bg.tilesHigh; ++ty)
    for (uint32_t tx = 0; tx < bg.tilesWide; ++tx) {
      const size_t block = size_t(ty / blockHeight) * blocksWide + tx / blockWidth;
      const size_t at = block * blockSize + (ty % blockHeight) * blockWidth + tx % blockWidth;
      out.map[at] = Entry(bg, bg.census.placed[size_t(ty) * bg.tilesWide + tx]);
    }
}

std::string LayOutMap(Background &bg) {
  TileOutput &out = bg.out;
  out.hasMap = true;
  out.layout = bg.options.map;
  if (bg.affine) {
    const uint32_t side = AffineSide(bg);
    out.byteMap = true;
    LayOut(bg, side, side, 1, 1);
    return Format(", affine map %ux%u (one byte an entry, tile %u transparent)", side, side,
                  bg.options.tileBase);
  }
  if (bg.options.map != kMapScreenBlock) {
    LayOut(bg, bg.tilesWide, bg.tilesHigh, 1, 1);
    return std::string();
  }
  const uint32_t wide = (bg.tilesWide + 31) / 32, high = (bg.tilesHigh + 31) / 32;
  LayOut(bg, 32, 32, wide, high);
  std::string note =
      Format(", %u screen block%s of 32x32", wide * high, wide * high > 1 ? "s" : "");
  if (wide * 32 != bg.tilesWide || high * 32 != bg.tilesHigh)
    note += Format(" (padded to %ux%u entries with tile %u, transparent)", out.mapWidth,
                   out.mapHeight, Entry(bg, uint32_t(bg.clearTile)) & 0x3FF);
  return note;
}

// ---- the whole conversion ----

std::string OpenBackground(Background &bg) {
  const ConvertRequest &r = *bg.request.base;
  const TileOptions &o = bg.options;
  SourceWish wish;
  wish.limit = bg.four ? 16 : 256;
  bg.hasGiven = !o.paletteFile.empty();
  if (bg.hasGiven)
    wish.mode = kKeysColours;
  else if (bg.four && o.banks == kBanksKeep)
    wish.mode = kKeysIndices;
  if (!OpenSource(&bg.source, bg.request, wish))
    return kUnsupported;
  if (wish.mode == kKeysIndices && bg.source.mode != kKeysIndices)
    return kKeepNeedsPaletted;
  if (bg.affine && bg.four)
    return " error: map=affine needs 8bpp tiles; use the 8bpp background converter ";
  const uint64_t w = Up8(r.width), h = Up8(r.height);
  if ((w / 8) * (h / 8) > 0x40000000u)
    return kTooLarge;
  bg.tilesWide = uint32_t(w / 8), bg.tilesHigh = uint32_t(h / 8);
  if (bg.affine && o.tileBase > 255)
    return Format(" error: tile-base %u is past 255, the last tile an affine map names ",
                  o.tileBase);
  if (bg.affine && !AffineSide(bg))
    return Format(" error: a map of %ux%u tiles is larger than an affine map's 128x128; split the "
                  "picture ",
                  bg.tilesWide, bg.tilesHigh);
  return bg.hasGiven ? bg.given.Load(o.paletteFile, bg.four) : std::string();
}

std::string Notes(const Background &bg, const std::string &layout) {
  const ConvertRequest &r = *bg.request.base;
  const TileOptions &o = bg.options;
  const uint32_t distinct = uint32_t(bg.distinct.Count()), stored = uint32_t(bg.storedFirst.size());
  std::string text = layout;
  if (bg.four && distinct > stored)
    text += Format(", %u tiles shared across banks", distinct - stored);
  if (Up8(r.width) != r.width || Up8(r.height) != r.height)
    text = Format(", padded to %ux%u", unsigned(Up8(r.width)), unsigned(Up8(r.height))) + text;
  if (o.tileBase)
    text += Format(", tiles from %u", o.tileBase);
  if (bg.four && o.bankBase)
    text += Format(", banks from %u", o.bankBase);
  return text + SourceNotes(bg.source, bg.request, o, bg.four, bg.hasGiven);
}

} // namespace

std::string MakeBackground(const ConvertRequest2 &request, const TileOptions &options, bool four,
                           TileOutput &result) {
  Background bg(request, options, four);
  std::string refusal = OpenBackground(bg);
  if (refusal.empty() && bg.affine)
    PlaceClearTile(bg);
  if (refusal.empty())
    refusal = MapTiles(bg);
  if (refusal.empty() && options.map == kMapScreenBlock && (bg.tilesWide % 32 || bg.tilesHigh % 32))
    PlaceClearTile(bg);
  if (refusal.empty())
    refusal = ColourTiles(bg);
  if (!refusal.empty())
    return refusal;
  StoreTiles(bg);
  refusal = CheckTileNumbers(bg);
  if (!refusal.empty())
    return refusal;
  const std::string layout = LayOutMap(bg);
  bg.out.fourBpp = four;
  bg.out.tileBase = options.tileBase;
  bg.out.bankBase = four ? options.bankBase : 0;
  const std::string colours = four ? Format("%u bank%s%s", bg.banks, bg.banks == 1 ? "" : "s",
                                            bg.source.mode == kKeysIndices ? " kept" : "")
                                   : Format("palette of %u", unsigned(bg.out.palette.size()));
  // A transparent tile no position of the picture shows was stored for the map's padding (or
  // an affine map's tile 0): counted apart, so a picture of 48 tiles does not read as 49.
  const uint32_t added =
      bg.clearTile >= 0 && bg.census.uses[size_t(bg.clearTile)] == 0 && bg.storedFirst.size() > 0;
  const std::string text =
      Format(" %u tiles, %u distinct%s, %s, map %ux%u", Positions(bg),
             unsigned(bg.storedFirst.size() - added), added ? " + 1 transparent" : "",
             colours.c_str(), bg.tilesWide, bg.tilesHigh) +
      Notes(bg, layout);
  result = std::move(bg.out);
  return text;
}
