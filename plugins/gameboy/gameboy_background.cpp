// Game Boy and Game Boy Color backgrounds: the picture's tiles made distinct (GBC: up to
// mirroring), coloured (DMG: the picture's at most 4 colours as shades; GBC: 8 palettes of 4
// packed from the tiles' colours), stored as 2bpp planar tiles and laid out as a one-byte map
// with, on the GBC, an attribute map beside it. Every colour shows: nothing is transparent.
#include <algorithm>

#include "gameboy_internal.h"
#include "tile_palettes.h"
#include "tiles_distinct.h"

namespace {

const uint32_t kCountCap = 65536; // distinct tiles counted before a refusal stops counting

// Holds the state the steps share, filled in this order: OpenBackground, CensusTiles, PaletteTiles
// or ShadeTiles, StoreTiles, CheckTileNumbers, LayOut. request and options are references, so a
// Background must not outlive the caller's records.
struct Background {
  // distinct counts mirrored tiles as one only on the GBC with flips=yes; a DMG map entry has no
  // mirror bits.
  Background(const ConvertRequest2 &r, const TileOptions &o, bool gbc)
      : request(r), options(o), colour(gbc), distinct(gbc && o.flips, kCountCap) {}

  const ConvertRequest2 &request;
  const TileOptions &options;
  const bool colour;
  TileSource source;
  GivenPalette given;
  // hasGiven: a palette file was named. kept: GBC, no palette file and banks=keep, so the
  // picture's colour map decides the palettes.
  bool hasGiven = false, kept = false;
  uint32_t tilesWide = 0, tilesHigh = 0;
  DistinctTiles distinct;
  TileCensus census;
  std::vector<uint8_t> indices; // 64 per distinct tile
  // Per distinct tile, a palette number counted from bank-base (LayOut adds bank-base). It is all
  // 0 on the DMG.
  std::vector<uint8_t> paletteOf;
  std::vector<uint32_t> storedOf; // per distinct tile: stored number | flip << kFlipShift
  // The first place of each stored tile, in storing order. Its size is the number of stored tiles.
  std::vector<TilePlace> storedFirst;
  std::string colourText;
  TileOutput out;
};

uint32_t Positions(const Background &bg) {
  return bg.tilesWide * bg.tilesHigh;
}

// Tiles with more colours than a palette holds, counted; empty when none has.
std::string TooManyPerTile(const Background &bg, std::vector<ColourList> *sets) {
  // sets is filled in distinct-tile order, so sets[id] belongs to tile id. The callers keep using
  // it after this returns.
  FaultCount many;
  for (uint32_t id = 0; id < bg.distinct.Count(); ++id) {
    sets->push_back(ColoursOf(bg.distinct.Keys(id)));
    if ((*sets)[id].size() > 4)
      many.Add(bg.census.first[id], bg.census.uses[id],
               Format("%u colours", unsigned((*sets)[id].size())));
  }
  return many.count ? many.Refusal(Positions(bg), "have more than 4 colours, a palette holds 4",
                                   "reduce the colours")
                    : std::string();
}

// DMG: one palette of the picture's shades for every tile.
std::string ShadeTiles(Background &bg) {
  std::vector<ColourList> sets;
  std::string refusal = TooManyPerTile(bg, &sets);
  if (!refusal.empty())
    return refusal;
  Shades shades;
  // A palette file comes first, then shades=own, then shades chosen by brightness.
  if (bg.hasGiven)
    refusal = FileShades(bg.options.paletteFile, sets, &shades);
  else if (bg.options.ownShades)
    refusal = OwnShades(*bg.request.base, sets, &shades);
  else
    refusal =
        ShadesByBrightness(sets, bg.census.first, 4, "a Game Boy background shows 4", &shades);
  if (!refusal.empty())
    return refusal;
  // Each pixel's colour becomes its shade index. This gives 64 indices per distinct tile, in the
  // same order as the tiles.
  for (uint32_t id = 0; id < bg.distinct.Count(); ++id) {
    const uint16_t *keys = bg.distinct.Keys(id);
    for (uint32_t k = 0; k < 64; ++k)
      bg.indices.push_back(shades.IndexOf(keys[k]));
  }
  bg.paletteOf.assign(bg.distinct.Count(), 0);
  bg.out.shadeRegister = "bgp";
  // Register() packs the chosen shades into the value the text shows as BGP.
  bg.out.shadeValue = shades.Register();
  bg.colourText = Format("%u shade%s, BGP 0x%02X", shades.count, shades.count == 1 ? "" : "s",
                         bg.out.shadeValue);
  return std::string();
}

// GBC, banks=keep or palette=FILE: each distinct tile's palette by its indices, or the file's.
std::string ChosenPalettes(Background &bg) {
  const PaletteShape shape = {4, 0, 8, bg.options.bankBase, "tiles"};
  GroupPalettes chosen;
  const std::string refusal =
      ChoosePalettes(TileGroups(bg.distinct, bg.census, Positions(bg)), shape,
                     bg.hasGiven ? &bg.given : nullptr, *bg.request.base, &chosen);
  if (!refusal.empty())
    return refusal;
  // The swaps move the chosen results into bg without copying them.
  bg.paletteOf.swap(chosen.paletteOf);
  bg.indices.swap(chosen.indices);
  bg.out.palette.swap(chosen.palette);
  // out.palette holds 4 colours per palette, so 12 entries give "3 palettes".
  bg.colourText = CountOf(bg.out.palette.size() / 4, "palette", bg.kept ? " of 4 kept" : " of 4");
  return std::string();
}

// GBC: the tiles' colour sets packed into 8 palettes of 4; a tile's indices are places in its.
std::string PaletteTiles(Background &bg) {
  if (bg.hasGiven || bg.kept)
    return ChosenPalettes(bg);
  std::vector<ColourList> sets, palettes;
  std::string refusal = TooManyPerTile(bg, &sets);
  if (!refusal.empty())
    return refusal;
  // The palettes below bank-base are not used. For example, bank-base 3 leaves 5 palettes for
  // packing.
  const uint32_t room = 8 - bg.options.bankBase;
  // A result of 0 or more is the distinct tile whose colour set was left out. census.first gives
  // that tile's place for the message.
  const int failed = PackBanks(sets, room, &palettes, &bg.paletteOf, 4);
  if (failed >= 0)
    return Format(" error: the tiles' colours do not fit in %u palette%s of 4%s (first left out: ",
                  room, room == 1 ? "" : "s", bg.options.bankBase ? " after bank-base" : "") +
           PlaceWords(bg.census.first[size_t(failed)]) + "); reduce the colours ";
  // Palettes are laid out flat, 4 entries each. A palette with fewer colours keeps 0 in its unused
  // entries.
  bg.out.palette.assign(4 * palettes.size(), 0);
  for (size_t p = 0; p < palettes.size(); ++p)
    std::copy(palettes[p].begin(), palettes[p].end(), bg.out.palette.begin() + 4 * p);
  for (uint32_t id = 0; id < bg.distinct.Count(); ++id) {
    const ColourList &pal = palettes[bg.paletteOf[id]];
    const uint16_t *keys = bg.distinct.Keys(id);
    for (uint32_t k = 0; k < 64; ++k)
      bg.indices.push_back(keys[k] == kClear
                               ? 0
                               : uint8_t(std::find(pal.begin(), pal.end(), keys[k]) - pal.begin()));
  }
  bg.colourText =
      Format("%u palette%s of 4", unsigned(palettes.size()), palettes.size() == 1 ? "" : "s");
  return std::string();
}

// Tiles that differ only in their palette (GBC) are stored once, mirrors too when flips=yes.
void StoreTiles(Background &bg) {
  const TileMachine &machine = bg.colour ? kGbcMachine : kDmgMachine;
  // This is a second dedup, over index patterns instead of colours. Two tiles that differ only in
  // which palette they use therefore share one stored pattern.
  DistinctTiles patterns(bg.colour && bg.options.flips, kCountCap);
  // DistinctTiles takes 16-bit keys, so the 8-bit indices are widened into p.
  uint16_t p[64];
  for (uint32_t id = 0; id < bg.distinct.Count(); ++id) {
    const uint8_t *index = &bg.indices[64 * size_t(id)];
    std::copy(index, index + 64, p);
    const uint32_t before = patterns.Count();
    bg.storedOf.push_back(uint32_t(patterns.Place(p, p)));
    // If the count did not grow, the pattern is already stored and Place returned its number. Only
    // new patterns are encoded, so a stored number is its position in out.data.
    if (patterns.Count() == before)
      continue;
    bg.storedFirst.push_back(bg.census.first[id]);
    EncodeTile(machine, index, bg.out.data);
  }
}

std::string CheckTileNumbers(const Background &bg) {
  const uint32_t stored = uint32_t(bg.storedFirst.size()), base = bg.options.tileBase;
  // The GBC has two banks of 256 tile numbers. Example: a DMG picture with tile-base 100 and 200
  // stored tiles needs 300 > 256 numbers, and the message points at storedFirst[156], the first
  // tile that has no number.
  const uint32_t limit = bg.colour ? 512 : 256;
  if (base + stored <= limit)
    return std::string();
  return Format(" error: %u distinct tiles, tile numbers %u-%u hold %u (first past them: ", stored,
                base, limit - 1, limit - base) +
         PlaceWords(bg.storedFirst[limit - base]) + "); " +
         (bg.colour && !bg.options.flips ? "use flips=yes, " : "") +
         (base ? "lower tile-base, " : "") + "draw fewer distinct tiles or split the picture ";
}

void LayOut(Background &bg) {
  const TileMachine &machine = bg.colour ? kGbcMachine : kDmgMachine;
  TileOutput &out = bg.out;
  out.hasMap = out.byteMap = true;
  out.mapWidth = bg.tilesWide, out.mapHeight = bg.tilesHigh;
  out.hasAttributes = bg.colour;
  out.tileBase = bg.options.tileBase;
  out.bankBase = bg.colour ? bg.options.bankBase : 0;
  for (uint32_t n = 0; n < Positions(bg); ++n) {
    // placed[n] holds the place's flip against its distinct tile, and stored holds the distinct
    // tile's flip against its stored pattern. Mirrors undo themselves, so XOR combines the two.
    // Shifting by kFlipShift drops the number bits.
    const uint32_t id = bg.census.placed[n] & kNumberMask, stored = bg.storedOf[id];
    const uint32_t flip = (bg.census.placed[n] ^ stored) >> kFlipShift;
    const uint16_t entry = machine.mapEntry(bg.options.tileBase + (stored & kNumberMask), flip,
                                            bg.options.bankBase + bg.paletteOf[id]);
    // The map takes the entry's low byte. On the GBC the high byte goes to the attribute map
    // beside it.
    out.map.push_back(entry & 0xFF);
    if (bg.colour)
      out.attributes.push_back(uint8_t(entry >> 8));
  }
}

std::string OpenBackground(Background &bg) {
  const ConvertRequest &r = *bg.request.base;
  SourceWish wish;
  wish.mode = kKeysColours;
  wish.opaque = true;
  bg.hasGiven = !bg.options.paletteFile.empty();
  // banks=keep applies only on the GBC and gives way to a palette file.
  bg.kept = bg.colour && !bg.hasGiven && bg.options.banks == kBanksKeep;
  if (bg.kept)
    wish.mode = kKeysIndices, wish.bankColours = 4;
  if (!OpenSource(&bg.source, bg.request, wish))
    return kUnsupported;
  if (bg.kept && r.bitsPerPixel == 24)
    return KeepNeedsAColourMap(4);
  // Sides are rounded up to whole tiles, e.g. 161x144 becomes 168x144, which is 21x18 tiles. The
  // 64-bit product cannot overflow.
  const uint64_t w = Up8(r.width), h = Up8(r.height);
  if ((w / 8) * (h / 8) > 0x40000000u)
    return kTooLarge;
  bg.tilesWide = uint32_t(w / 8), bg.tilesHigh = uint32_t(h / 8);
  if (bg.options.ownShades && r.bitsPerPixel == 24)
    return " error: shades=own keeps a colour map of 4, and this picture has none (24 bits a "
           "pixel); use shades=brightness ";
  // Only the GBC loads the file's banks here. The DMG reads its shades from the file later, in
  // ShadeTiles.
  return bg.hasGiven && bg.colour ? bg.given.LoadBanks(bg.options.paletteFile, 4, 0)
                                  : std::string();
}

} // namespace

// Every step returns an empty string on success or a refusal text. The first refusal is returned,
// and result is left untouched.
std::string MakeGameboyBackground(const ConvertRequest2 &request, const TileOptions &options,
                                  bool gbc, TileOutput &result) {
  Background bg(request, options, gbc);
  std::string refusal = OpenBackground(bg);
  if (refusal.empty())
    refusal =
        CensusTiles(bg.source, bg.tilesWide, bg.tilesHigh, kCountCap, bg.distinct, &bg.census);
  if (refusal.empty())
    refusal = gbc ? PaletteTiles(bg) : ShadeTiles(bg);
  if (!refusal.empty())
    return refusal;
  StoreTiles(bg);
  refusal = CheckTileNumbers(bg);
  if (!refusal.empty())
    return refusal;
  LayOut(bg);
  const ConvertRequest &r = *request.base;
  std::string text =
      Format(" %u tiles, %u distinct, %s, map %ux%u", Positions(bg),
             unsigned(bg.storedFirst.size()), bg.colourText.c_str(), bg.tilesWide, bg.tilesHigh);
  if (Up8(r.width) != r.width || Up8(r.height) != r.height)
    text += Format(", padded to %ux%u", unsigned(Up8(r.width)), unsigned(Up8(r.height)));
  if (options.tileBase)
    text += Format(", tiles from %u", options.tileBase);
  if (gbc && options.bankBase)
    text += Format(", palettes from %u", options.bankBase);
  // Tile numbers from 256 upward land in the second video-memory bank. For example, tile-base 200
  // with 100 stored tiles reaches number 299.
  if (gbc && bg.storedFirst.size() + options.tileBase > 256)
    text += ", tiles 256 and up in bank 1";
  result = std::move(bg.out);
  return text + ", nothing transparent (a background shows all 4 colours) ";
}
