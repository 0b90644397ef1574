// SNES sprites (objects) at 4bpp: the picture cut into frames of one object size in reading
// order, each frame one palette of 15 colours and transparent index 0 (frames sharing palettes
// packed, at most 8: CGRAM 128-255), every tile stored where the machine looks for it. The file
// is the name table itself, rows of 16 tiles: a frame whose first tile is name N has its tiles
// at N, N+1 ... across and N+16 ... down, so it goes to the OBSEL name base in one DMA.
#include <algorithm>

#include "snes.h"
#include "tile_palettes.h"
#include "tilekit_internal.h"

namespace {

const uint32_t kRowTiles = 16;    // a name table row
const uint32_t kTableTiles = 512; // two name tables of 256 (OAM's name bit 8)

// The object sizes OBSEL pairs: 8x8 to 64x64, and the 16x32 and 32x64 of its sizes 6 and 7.
bool ObjectSize(uint32_t w, uint32_t h) {
  static const uint32_t kSizes[][2] = {{8, 8}, {16, 16}, {32, 32}, {64, 64}, {16, 32}, {32, 64}};
  for (const auto &size : kSizes)
    if (size[0] == w && size[1] == h)
      return true;
  return false;
}

struct Sprite {
  Sprite(const ConvertRequest2 &r, const TileOptions &o) : request(r), options(o) {}

  const ConvertRequest2 &request;
  const TileOptions &options;
  TileSource source;
  uint32_t frameWidth = 0, frameHeight = 0, across = 0, down = 0;
  std::vector<uint16_t> keys;     // per frame its tiles row by row, 64 keys each
  std::vector<TilePlace> first;   // per frame its top-left tile
  std::vector<uint8_t> paletteOf; // per frame
  std::vector<uint8_t> indices;   // per key: its index in its frame's palette
  GivenPalette given;
  bool hasGiven = false, kept = false;
  TileOutput out;

  uint32_t Frames() const { return across * down; }
  uint32_t FrameTiles() const { return frameWidth / 8 * (frameHeight / 8); }
};

// frame=WxH, or else the picture as one object, or a strip of square objects its height.
std::string ChooseFrame(Sprite &s) {
  const uint32_t w = s.request.base->width, h = s.request.base->height;
  if (s.options.frameWidth)
    s.frameWidth = s.options.frameWidth, s.frameHeight = s.options.frameHeight;
  else if (ObjectSize(w, h) || (ObjectSize(h, h) && w % h == 0))
    s.frameWidth = ObjectSize(w, h) ? w : h, s.frameHeight = h;
  else
    return Format(" error: a %ux%u picture is no SNES object size; choose frame=8x8, 16x16, "
                  "32x32, 64x64, 16x32 or 32x64 ",
                  w, h);
  const uint32_t fw = s.frameWidth, fh = s.frameHeight;
  if (w % fw || h % fh)
    return Format(" error: a %ux%u picture is not a whole number of %ux%u frames; pad it to "
                  "%ux%u ",
                  w, h, fw, fh, (w + fw - 1) / fw * fw, (h + fh - 1) / fh * fh);
  s.across = w / fw, s.down = h / fh;
  return std::string();
}

// Every frame's tiles in reading order.
void FetchFrames(Sprite &s) {
  const uint32_t w = s.request.base->width, h = s.request.base->height;
  for (uint32_t f = 0; f < s.Frames(); ++f) {
    const uint32_t left = f % s.across * s.frameWidth, top = f / s.across * s.frameHeight;
    s.first.push_back({f, left, top});
    for (uint32_t y = top; y < top + s.frameHeight; y += 8)
      for (uint32_t x = left; x < left + s.frameWidth; x += 8) {
        s.keys.resize(s.keys.size() + 64);
        FetchTile(s.source, x, y, w, h, &s.keys[s.keys.size() - 64]);
      }
  }
}

// banks=keep or palette=FILE: each frame's palette by its indices, or the file's.
std::string ChosenFramePalettes(Sprite &s) {
  const KeyGroups groups = FrameGroups(s.keys, 64 * s.FrameTiles(), s.first);
  const PaletteShape shape = {16, 1, 8, 0, "frames"};
  GroupPalettes chosen;
  const std::string refusal =
      ChoosePalettes(groups, shape, s.hasGiven ? &s.given : nullptr, *s.request.base, &chosen);
  if (!refusal.empty())
    return refusal;
  s.paletteOf.swap(chosen.paletteOf);
  s.indices.swap(chosen.indices);
  s.out.palette.swap(chosen.palette);
  return std::string();
}

// Each frame's colours in one palette of 15; the frames' sets packed into at most 8.
std::string PackedFramePalettes(Sprite &s) {
  const size_t perFrame = 64 * size_t(s.FrameTiles());
  std::vector<ColourList> sets;
  FaultCount many;
  many.unit = "frames";
  for (uint32_t f = 0; f < s.Frames(); ++f) {
    ColourList set;
    for (size_t k = f * perFrame; k < (f + 1) * perFrame; ++k)
      if (s.keys[k] != kClear && std::find(set.begin(), set.end(), s.keys[k]) == set.end())
        set.push_back(s.keys[k]);
    if (set.size() > kBankColours)
      many.Add(s.first[f], 1, Format("%u colours", unsigned(set.size())));
    sets.push_back(set);
  }
  if (many.count)
    return many.Refusal(s.Frames(), "have more than 15 colours, a sprite palette holds 15",
                        "reduce the colours");
  std::vector<ColourList> palettes;
  const int failed = PackBanks(sets, 8, &palettes, &s.paletteOf);
  if (failed >= 0)
    return " error: the frames' colours do not fit in 8 palettes of 15 (first left out: " +
           PlaceWords(s.first[size_t(failed)]) + "); reduce the colours ";
  s.out.palette.assign(16 * palettes.size(), 0);
  for (size_t p = 0; p < palettes.size(); ++p)
    std::copy(palettes[p].begin(), palettes[p].end(), s.out.palette.begin() + 16 * p + 1);
  s.indices.resize(s.keys.size());
  for (size_t k = 0; k < s.keys.size(); ++k) {
    const ColourList &pal = palettes[s.paletteOf[k / perFrame]];
    s.indices[k] = s.keys[k] == kClear
                       ? 0
                       : uint8_t(1 + (std::find(pal.begin(), pal.end(), s.keys[k]) - pal.begin()));
  }
  return std::string();
}

std::string PaletteFrames(Sprite &s) {
  return s.hasGiven || s.kept ? ChosenFramePalettes(s) : PackedFramePalettes(s);
}

// The name of frame f's top-left tile: frames fill the table's rows of 16 tiles in bands as
// tall as a frame, left to right.
uint32_t FrameName(const Sprite &s, uint32_t f) {
  const uint32_t perBand = kRowTiles / (s.frameWidth / 8);
  return f / perBand * kRowTiles * (s.frameHeight / 8) + f % perBand * (s.frameWidth / 8);
}

std::string CheckRoom(const Sprite &s) {
  const uint32_t perBand = kRowTiles / (s.frameWidth / 8);
  const uint32_t bands = (s.Frames() + perBand - 1) / perBand;
  const uint32_t tiles = bands * kRowTiles * (s.frameHeight / 8);
  if (tiles <= kTableTiles)
    return std::string();
  return Format(" error: %u frames of %ux%u take %u tiles of the name tables, which hold %u; "
                "split the picture ",
                s.Frames(), s.frameWidth, s.frameHeight, tiles, kTableTiles);
}

// The tiles put in the name table rows, and per frame the OAM character word (bytes 2 and 3):
// name bits 0-8, palette bits 9-11; priority and mirrors left 0.
void LayOutFrames(Sprite &s) {
  const TileMachine &machine = SnesMachine(kSnesSprite);
  const uint32_t wide = s.frameWidth / 8, perFrame = s.FrameTiles();
  const uint32_t lastName = FrameName(s, s.Frames() - 1) + (s.frameHeight / 8 - 1) * kRowTiles;
  const size_t rows = lastName / kRowTiles + 1;
  s.out.data.assign(rows * kRowTiles * machine.TileBytes(), 0); // index 0: transparent
  std::vector<uint8_t> encoded;
  for (uint32_t f = 0; f < s.Frames(); ++f) {
    const uint32_t name = FrameName(s, f);
    for (uint32_t t = 0; t < perFrame; ++t) {
      encoded.clear();
      EncodeTile(machine, &s.indices[64 * (size_t(f) * perFrame + t)], encoded);
      const size_t at = size_t(name + t / wide * kRowTiles + t % wide) * machine.TileBytes();
      std::copy(encoded.begin(), encoded.end(), s.out.data.begin() + long(at));
    }
    s.out.attributes.push_back(uint8_t(name));
    s.out.attributes.push_back(uint8_t(name >> 8 | s.paletteOf[f] << 1));
  }
  s.out.hasAttributes = true;
  s.out.frameWidth = s.frameWidth, s.out.frameHeight = s.frameHeight, s.out.frames = s.Frames();
}

// banks=keep reads the picture's indices, in palettes of 16; palette=FILE its colours.
std::string OpenSprite(Sprite &s) {
  SourceWish wish;
  wish.mode = kKeysColours;
  s.hasGiven = !s.options.paletteFile.empty();
  s.kept = !s.hasGiven && s.options.banks == kBanksKeep;
  if (s.kept)
    wish.mode = kKeysIndices, wish.bankColours = 16;
  if (!OpenSource(&s.source, s.request, wish))
    return kUnsupported;
  if (s.kept && s.source.mode != kKeysIndices)
    return KeepNeedsAColourMap(16);
  return s.hasGiven ? s.given.LoadBanks(s.options.paletteFile, 16, 1) : std::string();
}

} // namespace

std::string MakeSnesSprite(const ConvertRequest2 &request, const TileOptions &options,
                           TileOutput &result) {
  Sprite s(request, options);
  std::string refusal = OpenSprite(s);
  if (refusal.empty())
    refusal = ChooseFrame(s);
  if (refusal.empty())
    refusal = CheckRoom(s);
  if (!refusal.empty())
    return refusal;
  FetchFrames(s);
  refusal = PaletteFrames(s);
  if (!refusal.empty())
    return refusal;
  LayOutFrames(s);
  const uint32_t frames = s.Frames(), palettes = uint32_t(s.out.palette.size() / 16);
  const std::string text =
      Format(" %u frame%s of %ux%u, %u tiles in rows of 16, %u palette%s of 16%s, ", frames,
             frames == 1 ? "" : "s", s.frameWidth, s.frameHeight, unsigned(s.out.data.size() / 32),
             palettes, palettes == 1 ? "" : "s", s.kept ? " kept" : "") +
      TransparencyNote(s.source) + " ";
  result = std::move(s.out);
  return text;
}
