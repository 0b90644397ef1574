// Game Boy and Game Boy Color sprites: the picture cut into frames of 8x8 or 8x16 in reading
// order, every tile stored (an 8x16 frame's top tile, then its bottom one, as the machine pairs
// them), index 0 transparent. The DMG's frames share OBP0's three shades; each GBC frame takes
// one of 8 palettes of 3 colours, its number written as the frame's attribute.
#include <algorithm>

#include "gameboy_internal.h"
#include "tile_palettes.h"

namespace {

// Turns a picture into Game Boy sprite tiles: MakeGameboySprite opens the source, has Cut fetch
// every 8x8 tile's 64 colour keys, then colours them either as DMG shades (ShadeFrames) or as GBC
// palettes (PaletteFrames or ChosenFramePalettes), and finally checks the tile count and sets
// per-frame attribute bits. Sprite holds the state these steps share: keys and places filled by
// Cut, flags set by OpenSprite, and the TileOutput each colouring step writes. OpenSprite must run
// before Cut, and Cut before any colouring step, since those read keys and places.
struct Sprite {
  const ConvertRequest2 &request;
  const TileOptions &options;
  bool colour;
  TileSource source;
  GivenPalette given;
  // Set by OpenSprite: hasGiven when a palette file is named, kept only for GBC with banks=keep
  // and no file.
  bool hasGiven = false, kept = false;
  // across and down count frames per row and column once Cut has run; frameHeight is 8 or 16.
  uint32_t frameWidth = 8, frameHeight = 8, across = 0, down = 0;
  std::vector<uint16_t> keys;    // 64 per tile, in output order
  std::vector<TilePlace> places; // per tile
  TileOutput out;
};

std::string Cut(Sprite &s) {
  const ConvertRequest &r = *s.request.base;
  // A frame height of 0 in the options means 8. A 20x16 picture is refused here, since 20 % 8 = 4,
  // and told to pad to 24x16.
  s.frameHeight = s.options.frameHeight ? s.options.frameHeight : 8;
  if (r.width % 8 || r.height % s.frameHeight)
    return Format(" error: a %ux%u picture is not a whole number of 8x%u frames; pad it to %ux%u ",
                  r.width, r.height, s.frameHeight, (r.width + 7) / 8 * 8,
                  (r.height + s.frameHeight - 1) / s.frameHeight * s.frameHeight);
  s.across = r.width / 8, s.down = r.height / s.frameHeight;
  // The product is taken in 64 bits, so a huge picture cannot wrap the tile count below the limit.
  if (uint64_t(s.across) * s.down * (s.frameHeight / 8) > 0x400000u)
    return kTooLarge;
  uint32_t n = 0;
  for (uint32_t f = 0; f < s.across * s.down; ++f)
    for (uint32_t ty = 0; ty < s.frameHeight / 8; ++ty, ++n) {
      // A frame's tiles are fetched one after another, so n numbers tiles in output order. With
      // across = 3, 8x16 frames, f = 4 and ty = 1: x = 1 * 8 = 8 and y = 1 * 16 + 8 = 24.
      const uint32_t x = f % s.across * 8, y = f / s.across * s.frameHeight + 8 * ty;
      s.keys.resize(s.keys.size() + 64);
      FetchTile(s.source, x, y, r.width, r.height, &s.keys[64 * size_t(n)]);
      s.places.push_back({n, x, y});
    }
  return std::string();
}

// The colours of each frame (transparent left out).
std::vector<ColourList> FrameColours(const Sprite &s) {
  // Keys per frame: 64 for 8x8 frames, 128 for 8x16.
  const size_t perFrame = 64 * (s.frameHeight / 8);
  std::vector<ColourList> sets(s.keys.size() / perFrame);
  for (size_t f = 0; f < sets.size(); ++f)
    for (size_t k = f * perFrame; k < (f + 1) * perFrame; ++k)
      if (s.keys[k] != kClear &&
          std::find(sets[f].begin(), sets[f].end(), s.keys[k]) == sets[f].end())
        sets[f].push_back(s.keys[k]);
  return sets;
}

std::vector<TilePlace> FramePlaces(const Sprite &s) {
  std::vector<TilePlace> places;
  // Stepping by the tiles per frame keeps only each frame's top tile, which stands for the frame.
  for (size_t t = 0; t < s.places.size(); t += s.frameHeight / 8)
    places.push_back(s.places[t]);
  return places;
}

void Encode(Sprite &s, const std::vector<uint8_t> &index) {
  const TileMachine &machine = s.colour ? kGbcMachine : kDmgMachine;
  // index holds 64 entries per tile in the same order as places, so tile t starts at 64 * t.
  for (size_t t = 0; t < s.places.size(); ++t)
    EncodeTile(machine, &index[64 * t], s.out.data);
}

std::string ShadeFrames(Sprite &s, std::string *colours) {
  Shades shades;
  shades.first = 1;
  const std::string refusal = s.hasGiven
                                  ? FileShades(s.options.paletteFile, FrameColours(s), &shades)
                                  : ShadesByBrightness(FrameColours(s), FramePlaces(s), 3,
                                                       "a Game Boy sprite shows 3", &shades);
  if (!refusal.empty())
    return refusal;
  std::vector<uint8_t> index;
  for (uint16_t key : s.keys)
    index.push_back(shades.IndexOf(key));
  Encode(s, index);
  s.out.shadeRegister = "obp0";
  s.out.shadeValue = shades.Register();
  *colours = Format("%u shade%s, OBP0 0x%02X", shades.count, shades.count == 1 ? "" : "s",
                    s.out.shadeValue);
  return std::string();
}

// banks=keep or palette=FILE: each frame's palette by its indices, or the file's.
std::string ChosenFramePalettes(Sprite &s, std::string *colours) {
  const size_t perFrame = 64 * (s.frameHeight / 8);
  const KeyGroups groups = FrameGroups(s.keys, uint32_t(perFrame), FramePlaces(s));
  const PaletteShape shape = {4, 1, 8, 0, "frames"};
  GroupPalettes chosen;
  const std::string refusal =
      ChoosePalettes(groups, shape, s.hasGiven ? &s.given : nullptr, *s.request.base, &chosen);
  if (!refusal.empty())
    return refusal;
  s.out.attributes.swap(chosen.paletteOf);
  s.out.palette.swap(chosen.palette);
  Encode(s, chosen.indices);
  s.out.hasAttributes = true;
  *colours = CountOf(s.out.palette.size() / 4, "palette", s.kept ? " of 3 kept" : " of 3");
  return std::string();
}

std::string PaletteFrames(Sprite &s, std::string *colours) {
  // With a palette file or banks=keep, palettes come from ChoosePalettes; otherwise any frame over
  // 3 colours is refused before packing.
  if (s.hasGiven || s.kept)
    return ChosenFramePalettes(s, colours);
  const std::vector<ColourList> sets = FrameColours(s);
  const std::vector<TilePlace> places = FramePlaces(s);
  FaultCount many;
  many.unit = "frames";
  for (size_t f = 0; f < sets.size(); ++f)
    if (sets[f].size() > 3)
      many.Add(places[f], 1, Format("%u colours", unsigned(sets[f].size())));
  if (many.count)
    return many.Refusal(sets.size(), "have more than 3 colours, a sprite palette shows 3",
                        "reduce the colours");
  std::vector<ColourList> palettes;
  // A negative result means every frame fitted; otherwise it is the first frame left out, used
  // below to name its place.
  const int failed = PackBanks(sets, 8, &palettes, &s.out.attributes, 3);
  if (failed >= 0)
    return " error: the frames' colours do not fit in 8 palettes of 3 (first left out: " +
           PlaceWords(places[size_t(failed)]) + "); reduce the colours ";
  // Each palette takes 4 entries with entry 0 left at 0 for transparency and its colours at 1 to
  // 3; with 2 palettes, the second's colours land at 5, 6 and 7.
  s.out.palette.assign(4 * palettes.size(), 0);
  for (size_t p = 0; p < palettes.size(); ++p)
    std::copy(palettes[p].begin(), palettes[p].end(), s.out.palette.begin() + 4 * p + 1);
  std::vector<uint8_t> index;
  const size_t perFrame = 64 * (s.frameHeight / 8);
  for (size_t k = 0; k < s.keys.size(); ++k) {
    // Keys run frame by frame, so k / perFrame is the frame, whose attribute names its palette.
    const ColourList &pal = palettes[s.out.attributes[k / perFrame]];
    const auto at = std::find(pal.begin(), pal.end(), s.keys[k]);
    // A key absent from the palette, as the left-out transparent key is, gets index 0; others get
    // 1 plus their position.
    index.push_back(at == pal.end() ? 0 : uint8_t(1 + (at - pal.begin())));
  }
  Encode(s, index);
  s.out.hasAttributes = true;
  *colours =
      Format("%u palette%s of 3", unsigned(palettes.size()), palettes.size() == 1 ? "" : "s");
  return std::string();
}

std::string OpenSprite(Sprite &s) {
  SourceWish wish;
  wish.mode = kKeysColours;
  s.hasGiven = !s.options.paletteFile.empty();
  s.kept = s.colour && !s.hasGiven && s.options.banks == kBanksKeep;
  if (s.kept)
    wish.mode = kKeysIndices, wish.bankColours = 4;
  if (!OpenSource(&s.source, s.request, wish))
    return kUnsupported;
  if (s.kept && s.source.mode != kKeysIndices)
    return KeepNeedsAColourMap(4);
  // Only GBC loads the file as banks; DMG reads it later through FileShades.
  return s.hasGiven && s.colour ? s.given.LoadBanks(s.options.paletteFile, 4, 1) : std::string();
}

} // namespace

std::string MakeGameboySprite(const ConvertRequest2 &request, const TileOptions &options, bool gbc,
                              TileOutput &result) {
  Sprite s = {request, options, gbc, TileSource(), GivenPalette(), false, false, 8, 8,
              0,       0,       {},  {},           TileOutput()};
  std::string refusal = OpenSprite(s);
  if (refusal.empty())
    refusal = Cut(s);
  if (!refusal.empty())
    return refusal;
  std::string colours;
  refusal = gbc ? PaletteFrames(s, &colours) : ShadeFrames(s, &colours);
  if (!refusal.empty())
    return refusal;
  // Sprite tile numbers reach 512 on GBC, 256 on DMG.
  const uint32_t tiles = uint32_t(s.places.size()), limit = gbc ? 512 : 256;
  if (tiles > limit)
    return Format(" error: %u tiles, sprite tile numbers hold %u; split the picture ", tiles,
                  limit);
  const uint32_t frames = s.across * s.down;
  s.out.frameWidth = 8, s.out.frameHeight = s.frameHeight, s.out.frames = frames;
  // Sprite tiles past 255 lie in bank 1: the attribute's bit 3, as for backgrounds.
  for (uint32_t f = 0; gbc && f < frames; ++f)
    s.out.attributes[f] = uint8_t(s.out.attributes[f] | (f * (s.frameHeight / 8) >= 256) << 3);
  const std::string text = Format(" %u frame%s of 8x%u, %u tiles, %s, ", frames,
                                  frames == 1 ? "" : "s", s.frameHeight, tiles, colours.c_str()) +
                           TransparencyNote(s.source) + " ";
  // The output moves to result only once every check has passed.
  result = std::move(s.out);
  return text;
}
