// Sprites (frames in reading order, each frame's tiles in 1D-mapping order, every tile stored)
// and the 256-colour bitmap. A 4bpp sprite's frames share one palette of 15 colours, or keep
// the picture's banks, or take banks of a given palette: one bank a frame, as an OBJ has one.
#include <algorithm>

#include "tiles_internal.h"

namespace {

// How the picture is cut: frames of frameWidth x frameHeight, across x down of them.
struct SpriteCut {
  // A frame's size can be any size the cut allows, not only multiples of 8; OpenSprite rounds it
  // up to whole tiles and FetchTile pads the rest as transparent.
  uint32_t frameWidth, frameHeight, across, down;
};

// The sprite shapes the hardware draws.
bool HardwareShape(uint32_t w, uint32_t h) {
  // Width first: 32x8 and 8x32 are separate entries, so a shape is accepted only in the listed
  // orientation.
  static const uint32_t kShapes[][2] = {{8, 8},   {16, 16}, {32, 32}, {64, 64}, {16, 8},  {32, 8},
                                        {32, 16}, {64, 32}, {8, 16},  {8, 32},  {16, 32}, {32, 64}};
  for (const auto &shape : kShapes)
    if (shape[0] == w && shape[1] == h)
      return true;
  return false;
}

// frame=WxH: frames of that size. Else one sprite when the size is a hardware shape; else square
// frames of the picture's height when its width is a multiple of it (an animation strip); else
// one sprite of the picture's size.
std::string CutSprite(const ConvertRequest &r, const TileOptions &o, SpriteCut *cut) {
  const uint32_t w = r.width, h = r.height;
  // A nonzero frameWidth means frame= was given. A zero height never matches a listed shape, so it
  // is refused here.
  if (o.frameWidth) {
    if (!HardwareShape(o.frameWidth, o.frameHeight))
      return Format(" error: frame=%ux%u is not a sprite shape the hardware draws ", o.frameWidth,
                    o.frameHeight);
    const uint32_t fw = o.frameWidth, fh = o.frameHeight;
    // Example: a 100x40 picture cut into 32x32 frames is refused with "pad it to 128x64 or crop it
    // to 96x32". The crop is left out when either side is smaller than a frame, since it would
    // come to zero.
    if (w % fw || h % fh)
      return Format(
          " error: a %ux%u picture is not a whole number of %ux%u frames; pad it to "
          "%ux%u%s ",
          w, h, fw, fh, (w + fw - 1) / fw * fw, (h + fh - 1) / fh * fh,
          w < fw || h < fh ? "" : Format(" or crop it to %ux%u", w / fw * fw, h / fh * fh).c_str());
    *cut = {o.frameWidth, o.frameHeight, w / o.frameWidth, h / o.frameHeight};
  } else if (HardwareShape(w, h) || w % h) {
    *cut = {w, h, 1, 1};
  } else {
    *cut = {h, h, w / h, 1};
  }
  return std::string();
}

// Holds references to the request and options, so both must outlive it. OpenSprite fills it,
// FetchFrames adds the keys, one painter writes out, and MakeSprite moves out away on success.
struct Sprite {
  Sprite(const ConvertRequest2 &r, const TileOptions &o, bool fourBpp)
      : request(r), options(o), four(fourBpp) {}

  const ConvertRequest2 &request;
  const TileOptions &options;
  const bool four;
  TileSource source;
  GivenPalette given;
  bool hasGiven = false;
  SpriteCut cut = {0, 0, 0, 0};
  // Rounded up: a 20-pixel-wide frame is 3 tiles wide.
  uint32_t tileWidth = 0, tileHeight = 0; // tiles a frame
  std::vector<uint16_t> keys;             // 64 per tile, in output order
  std::vector<TilePlace> places;          // per tile
  TileOutput out;
};

uint32_t FrameTiles(const Sprite &s) {
  return s.tileWidth * s.tileHeight;
}

// Every frame's tiles, in output order.
void FetchFrames(Sprite &s) {
  const SpriteCut &c = s.cut;
  uint32_t n = 0;
  for (uint32_t f = 0; f < c.across * c.down; ++f) {
    const uint32_t left = f % c.across * c.frameWidth, top = f / c.across * c.frameHeight;
    for (uint32_t ty = 0; ty < s.tileHeight; ++ty)
      for (uint32_t tx = 0; tx < s.tileWidth; ++tx, ++n) {
        // The buffer grows before the address of the new tile's keys is taken, since a resize may
        // move it.
        s.keys.resize(s.keys.size() + 64);
        const uint32_t x = left + 8 * tx, y = top + 8 * ty;
        // The clip is the frame's own right and bottom edge, not the picture's. A padded frame's
        // last tiles therefore get transparent padding instead of the next frame's pixels.
        FetchTile(s.source, x, y, left + c.frameWidth, top + c.frameHeight,
                  &s.keys[64 * size_t(n)]);
        // The tile's number and top-left pixel, used by refusals to name where a fault lies.
        s.places.push_back({n, x, y});
      }
  }
}

// pack: one palette for every frame, from the picture's map or from the colours.
std::string PackedSprite(Sprite &s) {
  const bool four = s.four;
  // The limit counts the transparent entry: 16 allows 15 colours at 4bpp, 256 allows 255 at 8bpp.
  ColourIndex colours(s.source.clearColour, four ? 16 : 256);
  uint32_t highest = 0;
  TilePlace full = {0, 0, 0};
  bool overflow = false;
  uint8_t index[64];
  for (size_t t = 0; t < s.places.size(); ++t) {
    for (uint32_t k = 0; k < 64; ++k) {
      const uint16_t key = s.keys[64 * t + k];
      // With the picture's own map, keys are already indices. Otherwise Add gives a negative
      // result once the palette is full.
      const int i = s.source.ownMap ? key : colours.Add(key);
      // Only the first tile that overflows is kept for the message. Its pixels are written as 0,
      // so the data stays aligned to tiles.
      if (i < 0 && !overflow)
        full = s.places[t], overflow = true;
      index[k] = uint8_t(std::max(i, 0));
      // The largest index used decides how much of the picture's own map OwnPalette keeps.
      highest = std::max<uint32_t>(highest, uint32_t(index[k]));
    }
    AppendTile(index, four, s.out.data);
  }
  if (overflow)
    return Format(" error: the sprite has %u colours, %s holds %u plus transparent (colour %u "
                  "first in ",
                  colours.colours, four ? "a 4bpp sprite's palette" : "an 8bpp palette",
                  colours.limit - 1, colours.limit) +
           PlaceWords(full) + "); " +
           (four ? "use the 8bpp converter or reduce the colours " : "reduce the colours ");
  s.out.palette = s.source.ownMap ? OwnPalette(s.source, highest, four ? 16 : 0) : colours.palette;
  // A 4bpp palette is always padded to a full bank of 16, however few colours were used.
  if (four)
    s.out.palette.resize(16, 0);
  return std::string();
}

// One bank a frame: the picture's own (keep) or a given palette's.
std::string BankedSprite(Sprite &s) {
  // Every frame has the same number of tiles, so this division is exact.
  const uint32_t perFrame = FrameTiles(s), frames = uint32_t(s.places.size()) / perFrame;
  FaultCount faults;
  faults.unit = "frames";
  for (uint32_t f = 0; f < frames; ++f) {
    const uint16_t *keys = &s.keys[64 * size_t(f) * perFrame];
    std::vector<uint16_t> colours(keys, keys + 64 * size_t(perFrame));
    std::sort(colours.begin(), colours.end());
    colours.erase(std::unique(colours.begin(), colours.end()), colours.end());
    int bank = -1;
    std::string detail;
    if (s.hasGiven) {
      uint16_t missing;
      bank = s.given.BankFor(colours, &missing);
      detail = missing == kClear ? "no bank holds all its colours"
                                 : "colour " + ColourWords(missing) + " in no bank";
    } else {
      // In keep mode the keys are indices below 256, so kClear (0x8000) sorts last and is dropped
      // here.
      if (colours.back() == kClear)
        colours.pop_back();
      const uint16_t low = colours.empty() ? 0 : colours.front();
      const uint16_t high = colours.empty() ? 0 : colours.back();
      // Example: indices 17 and 30 both fall in bank 1. Indices 14 and 17 fall in banks 0 and 1,
      // so the frame is refused.
      bank = low / 16 == high / 16 ? low / 16 : -1;
      detail = Format("indices %u and %u", unsigned(low), unsigned(high));
    }
    // A refused frame is still written with bank 0 and all pixels 0, so counting goes on over
    // every frame before refusing.
    if (bank < 0)
      faults.Add(s.places[size_t(f) * perFrame], 1, Format("frame %u, ", f) + detail);
    s.out.frameBank.push_back(uint8_t(std::max(bank, 0)));
    for (uint32_t t = 0; t < 64 * perFrame; t += 64) {
      uint8_t index[64];
      for (uint32_t k = 0; k < 64; ++k) {
        const uint16_t key = keys[t + k];
        // In keep mode a pixel's bank is implied, so only the low four bits are written: index 37
        // is bank 2, nibble 5.
        index[k] = bank < 0 || key == kClear ? 0
                   : s.hasGiven              ? s.given.IndexIn(key, bank)
                                             : uint8_t(key % 16);
      }
      AppendTile(index, true, s.out.data);
    }
  }
  if (faults.count)
    return s.hasGiven ? faults.Refusal(frames, "find no bank of the palette with their colours",
                                       "add the colours to the palette, or leave palette= empty")
                      : faults.Refusal(frames, "use indices of more than one bank of 16",
                                       "use banks=pack, or redraw them in one bank");
  s.out.palette = s.hasGiven ? s.given.words : BankedMapOf(*s.request.base);
  return std::string();
}

// A given palette, 8bpp: every colour's first entry.
std::string GivenSprite(Sprite &s) {
  FaultCount lacking;
  uint8_t index[64];
  for (size_t t = 0; t < s.places.size(); ++t) {
    bool counted = false;
    for (uint32_t k = 0; k < 64; ++k) {
      const uint16_t key = s.keys[64 * t + k];
      const bool absent = key != kClear && !s.given.entry[key];
      // Each tile is counted once, at its first missing colour, so the refusal counts tiles rather
      // than pixels.
      if (absent && !counted)
        lacking.Add(s.places[t], 1, "colour " + ColourWords(key));
      counted |= absent;
      index[k] = absent ? 0 : s.given.IndexIn(key, 0);
    }
    AppendTile(index, false, s.out.data);
  }
  if (lacking.count)
    return lacking.Refusal(s.places.size(), "have colours the palette lacks",
                           "add the colours to the palette, or leave palette= empty");
  s.out.palette = s.given.words;
  return std::string();
}

std::string OpenSprite(Sprite &s) {
  // The source is opened before the cut, so a picture type that cannot be read is refused before
  // frame sizes are checked.
  const ConvertRequest &r = *s.request.base;
  SourceWish wish;
  wish.limit = s.four ? 16 : 256;
  s.hasGiven = !s.options.paletteFile.empty();
  if (s.hasGiven)
    wish.mode = kKeysColours;
  else if (s.four && s.options.banks == kBanksKeep)
    wish.mode = kKeysIndices;
  if (!OpenSource(&s.source, s.request, wish))
    return kUnsupported;
  // banks=keep reads the picture's own indices, so it needs a picture that came in as indices.
  if (wish.mode == kKeysIndices && s.source.mode != kKeysIndices)
    return kKeepNeedsPaletted;
  std::string refusal = CutSprite(r, s.options, &s.cut);
  if (!refusal.empty())
    return refusal;
  const uint64_t fw = Up8(s.cut.frameWidth), fh = Up8(s.cut.frameHeight);
  // The tile count is computed in 64 bits and capped at 0x4000000 tiles, so tile numbers and byte
  // offsets cannot wrap.
  if ((fw / 8) * (fh / 8) * s.cut.across * s.cut.down > 0x4000000u)
    return kTooLarge;
  s.tileWidth = uint32_t(fw / 8), s.tileHeight = uint32_t(fh / 8);
  // The given palette is loaded last, after every cheaper refusal has had its chance.
  return s.hasGiven ? s.given.Load(s.options.paletteFile, s.four) : std::string();
}

std::string SpriteNotes(const Sprite &s) {
  const SpriteCut &c = s.cut;
  std::string text;
  if (Up8(c.frameWidth) != c.frameWidth || Up8(c.frameHeight) != c.frameHeight)
    text = Format(", padded to %ux%u", unsigned(Up8(c.frameWidth)), unsigned(Up8(c.frameHeight)));
  if (s.four && (s.hasGiven || s.source.mode == kKeysIndices)) {
    text += c.across * c.down > 1 ? ", banks" : ", bank";
    // At most 16 frame banks are listed; longer lists end in " ...".
    for (size_t f = 0; f < s.out.frameBank.size() && f < 16; ++f)
      text += Format("%s %u", f ? "," : "", s.out.frameBank[f]);
    text += s.out.frameBank.size() > 16 ? " ..." : "";
  }
  return text + SourceNotes(s.source, s.request, s.options, s.four, s.hasGiven);
}

} // namespace

std::string MakeSprite(const ConvertRequest2 &request, const TileOptions &options, bool four,
                       TileOutput &result) {
  Sprite s(request, options, four);
  std::string refusal = OpenSprite(s);
  if (!refusal.empty())
    return refusal;
  FetchFrames(s);
  // A 4bpp tile takes 32 bytes and an 8bpp tile 64.
  s.out.data.reserve(s.places.size() * (four ? 32 : 64)); // every tile is written
  const bool banked = four && (s.hasGiven || s.source.mode == kKeysIndices);
  // Banks per frame only at 4bpp with a given palette or kept indices. Otherwise a given palette
  // is looked up directly, and failing that the colours are packed into one palette.
  refusal = banked ? BankedSprite(s) : s.hasGiven ? GivenSprite(s) : PackedSprite(s);
  if (!refusal.empty())
    return refusal;
  const SpriteCut &c = s.cut;
  const uint32_t frames = c.across * c.down;
  s.out.fourBpp = four;
  s.out.frameWidth = c.frameWidth, s.out.frameHeight = c.frameHeight, s.out.frames = frames;
  // The packed and given paths push no banks, so every frame gets bank 0 here.
  s.out.frameBank.resize(frames, 0);
  const std::string shape = frames > 1
                                ? Format("%u frames of %ux%u", frames, c.frameWidth, c.frameHeight)
                                : Format("sprite %ux%u", c.frameWidth, c.frameHeight);
  const std::string text = Format(" %s, %u tiles, palette of %u", shape.c_str(),
                                  unsigned(s.places.size()), unsigned(s.out.palette.size())) +
                           SpriteNotes(s);
  // result is written only on success; a refusal leaves it as it was.
  result = std::move(s.out);
  return text;
}

// ---- 256-colour bitmap ----

std::string MakeBitmap(const ConvertRequest2 &request, const TileOptions &options,
                       TileOutput &out) {
  const ConvertRequest *r = request.base;
  TileSource s;
  SourceWish wish;
  GivenPalette given;
  const bool hasGiven = !options.paletteFile.empty();
  wish.mode = hasGiven ? kKeysColours : kKeysOwnMap;
  if (!OpenSource(&s, request, wish))
    return kUnsupported;
  // Counted in 64 bits and capped at 2^30 pixels, so y * width + x below still fits in 32 bits.
  if (uint64_t(r->width) * r->height > 0x40000000u)
    return kTooLarge;
  const std::string refusal = hasGiven ? given.Load(options.paletteFile, false) : std::string();
  if (!refusal.empty())
    return refusal;
  ColourIndex colours(s.clearColour, 256);
  FaultCount faults;
  faults.unit = "pixels", faults.pixels = true;
  out.bitmap = true;
  // One byte a pixel, rows from the top.
  out.data.resize(size_t(r->width) * r->height);
  std::vector<uint16_t> row(r->width);
  uint32_t highest = 0;
  for (uint32_t y = 0; y < r->height; ++y) {
    FetchRow(s, y, row.data());
    uint8_t *o = &out.data[size_t(y) * r->width];
    for (uint32_t x = 0; x < r->width; ++x) {
      const uint16_t key = row[x];
      const bool absent = hasGiven && key != kClear && !given.entry[key];
      const int i = s.ownMap   ? key
                    : hasGiven ? (absent ? 0 : given.IndexIn(key, 0))
                               : colours.Add(key);
      const uint32_t number = y * r->width + x;
      // Every pixel missing from a given palette is counted. An overflow of the colour index is
      // recorded only once, at its first pixel, whose x and y the message reports.
      if (absent || (i < 0 && !faults.count))
        faults.Add({number, x, y}, 1, hasGiven ? "colour " + ColourWords(key) : "");
      o[x] = uint8_t(std::max(i, 0));
      highest = std::max<uint32_t>(highest, o[x]);
    }
  }
  if (faults.count && hasGiven)
    return faults.Refusal(uint64_t(r->width) * r->height, "have colours the palette lacks",
                          "add the colours to the palette, or leave palette= empty");
  if (faults.count)
    return Format(" error: the picture has %u colours, an 8bpp palette holds 255 plus "
                  "transparent (colour 256 first at x %u, y %u); reduce the colours ",
                  colours.colours, faults.first.x, faults.first.y);
  // A kept map is cut to the highest index used; a given palette is written whole.
  out.palette = hasGiven ? given.words : s.ownMap ? OwnPalette(s, highest, 0) : colours.palette;
  return Format(" bitmap %ux%u, palette of %u, ", r->width, r->height,
                unsigned(out.palette.size())) +
         TransparencyNote(s) + " ";
}
