// The SNES module's machines, options and entry points: each conversion made once, then written
// (all files or none) or drawn for the preview.
#include <algorithm>
#include <new>

#include "snes.h"
#include "tile_options.h"
#include "tilekit_internal.h"
#include "tiles_reduced.h"

namespace {

// Packs a background map entry: the tile number masked to bits 0-9, the palette to bits 10-12,
// flip bit 0 moved to bit 14 and flip bit 1 shifted by 14 to land on bit 15; priority, bit 13,
// stays 0. For example, number 5, flip 3 and palette 2 give 0x0005 | 0x0800 | 0x4000 | 0x8000 =
// 0xC805. Numbers past 1023 would wrap, so the tile count must be checked against the map's limit
// before entries are made.
uint16_t SnesEntry(uint32_t number, uint32_t flip, uint32_t palette) {
  return uint16_t((number & 0x3FF) | (palette & 7) << 10 | (flip & 1) << 14 | (flip & 2) << 14);
}

// Choices are given as a name, a description, the default and a list of values each ended by a
// NUL.
constexpr PluginOption kMap = Choice(
    "map",
    "flat: rows of the picture's width; screens: each 32x32 screen in turn, left to right, top "
    "to bottom, as the machine reads 64-wide maps (padded with a transparent tile)",
    "flat", "flat\0screens\0");

// The 2bpp form of banks: palettes of 4, so keep reads palette k from indices 4k to 4k+3.
constexpr PluginOption kBanks4 =
    Choice("banks",
           "pack: tiles share palettes of 4 as their colours fit; keep: the picture's own palettes "
           "(palette = index / 4, index 4*k the backdrop)",
           "pack", "pack\0keep\0");
constexpr PluginOption kBanks16 =
    Choice("banks",
           "pack: tiles share palettes of 16 as their colours fit; keep: the picture's own "
           "palettes (palette = index / 16, index 16*k the backdrop)",
           "pack", "pack\0keep\0");
// The range matches the entry's 10-bit tile number field, and bank-base's 0-7 below matches its
// 3-bit palette field.
constexpr PluginOption kTileBase = Integer(
    "tile-base", "first tile number the map names (tiles already in video memory)", 0, 1023);
constexpr PluginOption kBankBase =
    Integer("bank-base", "first palette the map names (palettes already in use)", 0, 7);
// Only consulted by the reduction, which caps the palettes at whichever is lower: this value or
// the palettes left after bank-base.
constexpr PluginOption kMaxBanks =
    Integer("max-banks", "with colours=reduce: the most palettes the colours may fill", 1, 8, "8");

// The 2bpp and 4bpp lists differ only in the banks choice; the 8bpp list has no banks, bank-base
// or max-banks, since that depth has a single palette, and it takes max-colours instead.
const PluginOption *const kOptions2[] = {&kFlipsOption,   &kMap,          &kBanks4,
                                         &kPaletteOption, &kTileBase,     &kBankBase,
                                         &kColoursOption, &kDitherOption, &kMaxBanks};
const PluginOption *const kOptions4[] = {&kFlipsOption,   &kMap,          &kBanks16,
                                         &kPaletteOption, &kTileBase,     &kBankBase,
                                         &kColoursOption, &kDitherOption, &kMaxBanks};
const PluginOption *const kOptions8[] = {&kFlipsOption,     &kMap,           &kPaletteOption,
                                         &kTileBase,        &kColoursOption, &kDitherOption,
                                         &kMaxColoursOption};

// Mode 7's map entry is the tile number alone.
uint16_t Mode7Entry(uint32_t number, uint32_t, uint32_t) {
  // Flip and palette are ignored; the 8-bit mask matches the 256 tiles a mode 7 map can name.
  return uint16_t(number & 0xFF);
}

// Its shapes follow auto in the same order as kFrameShapes below.
constexpr PluginOption kFrame = Choice(
    "frame",
    "objects of this size in reading order, each frame's tiles in the name table as the machine "
    "reads large objects (auto: the picture as one object, or a strip of square ones)",
    "auto",
    "auto\0"
    "8x8\0"
    "16x16\0"
    "32x32\0"
    "64x64\0"
    "16x32\0"
    "32x64\0");
constexpr PluginOption kMode7Layout = Choice(
    "layout",
    "interleaved: one 32 KiB file as video memory holds it (word k: map byte k, tile byte k); "
    "separate: the tiles, and the 128x128 map in X.map.bin",
    "interleaved", "interleaved\0separate\0");

// Sprites reduce to one palette of 15, as a 4bpp sprite does on the GBA: a frame's colours then
// never depend on which palette its neighbours took.
constexpr PluginOption kSpriteBanks =
    Choice("banks",
           "pack: frames share palettes of 16 as their colours fit; keep: the picture's own "
           "palettes (palette = index / 16, index 16*k transparent)",
           "pack", "pack\0keep\0");

// Sprites take no map, tile-base or bank-base options; mode 7 below takes no flips, since its map
// has no mirror bits.
const PluginOption *const kSpriteOptions[] = {&kFrame, &kSpriteBanks, &kPaletteOption,
                                              &kColoursOption, &kDitherOption};
const PluginOption *const kMode7Options[] = {&kMode7Layout, &kPaletteOption, &kColoursOption,
                                             &kDitherOption, &kMaxColoursOption};

// The frame shapes without auto, handed to the options parser along with every kind's list.
const char kFrameShapes[] = "8x8\0"
                            "16x16\0"
                            "32x32\0"
                            "64x64\0"
                            "16x32\0"
                            "32x64\0";

// Indexed by SnesKind, so the rows must stay in the enum's order. The second and third fields are
// a palette's colours and the palette count (4x8, 16x8, 256x1); sprites reuse the 4bpp row, and
// only mode 7 stores packed bytes with its own entry maker.
const TileMachine kMachines[] = {{2, 4, 8, true, kTilePlanar, SnesEntry},
                                 {4, 16, 8, true, kTilePlanar, SnesEntry},
                                 {8, 256, 1, true, kTilePlanar, SnesEntry},
                                 {4, 16, 8, true, kTilePlanar, SnesEntry},
                                 {8, 256, 1, true, kTilePacked, Mode7Entry}};

} // namespace

// kind is not range-checked; it must be one of the enum's values.
const TileMachine &SnesMachine(SnesKind kind) {
  return kMachines[kind];
}

// The 8bpp case breaks out to the final return, so the 8bpp list is also what any value outside
// the switch gets.
const PluginOption *const *SnesOptionList(SnesKind kind, uint32_t *count) {
  switch (kind) {
  case kSnes2bpp: return OptionList(kOptions2, count);
  case kSnes4bpp: return OptionList(kOptions4, count);
  case kSnes8bpp: break;
  case kSnesSprite: return OptionList(kSpriteOptions, count);
  case kSnesMode7: return OptionList(kMode7Options, count);
  }
  return OptionList(kOptions8, count);
}

bool ParseSnesOptions(SnesKind kind, const char *text, TileOptions *options, std::string *why) {
  uint32_t count = 0;
  const PluginOption *const *list = SnesOptionList(kind, &count);
  return ParseOptionsText(text, kFrameShapes, options, why, list, count);
}

namespace {

// Sprites and mode 7 have their own makers; each background depth goes through the shared
// background maker with its machine.
std::string MakeKind(SnesKind kind, const ConvertRequest2 &r, const TileOptions &options,
                     TileOutput &out) {
  if (kind == kSnesSprite)
    return MakeSnesSprite(r, options, out);
  if (kind == kSnesMode7)
    return MakeSnesMode7(r, options, out);
  return MakeSnesBackground(r, options, SnesMachine(kind), out);
}

// colours=reduce: palettes of 3 or 15 chosen with their tiles (as many as max-banks allows
// after bank-base), one palette of 15 for sprites, or one palette of max-colours at 8bpp and in
// mode 7.
Reduction SnesReduction(SnesKind kind, const TileOptions &o) {
  // The make callback captures kind by value, so each reduction pass rebuilds the same converter
  // with the reduced picture.
  const TileMachine &m = SnesMachine(kind);
  Reduction how;
  how.afterRule = kBackdropShowsThere;
  how.make = [kind](const ConvertRequest2 &r, const TileOptions &options, TileOutput *out) {
    return MakeKind(kind, r, options, *out);
  };
  const ReduceDither dither = ReduceDither(o.dither);
  // Single-palette machines (8bpp and mode 7): a result fits when its colour count n is at most
  // max-colours, and reduction targets one palette of that size.
  if (m.palettes == 1) {
    const unsigned colours = o.maxColours;
    how.fits = [colours](const TileOutput &, size_t n) { return n <= colours; };
    how.reduce = [colours, dither](const ReduceSource &s, ReduceResult *result) {
      ReduceToPalette(s, colours, dither, result);
      return CountOf(result->banks.empty() ? 0 : result->banks[0].size(), "colour", "");
    };
    return how;
  }
  // Sprites that convert exactly already fit: they have no max-banks.
  const bool sprite = kind == kSnesSprite;
  // For example, 4bpp with bank-base 2 and max-banks 8 gives min(8, 8 - 2) = 6 banks, so a result
  // fits while its palette holds at most 6 * 16 = 96 entries. Sprites always count as fitting and
  // reduce to one bank.
  const unsigned banks = sprite ? 1 : std::min(o.maxBanks, m.palettes - o.bankBase);
  const unsigned size = m.paletteColours;
  how.fits = [banks, size, sprite](const TileOutput &out, size_t) {
    return sprite || out.palette.size() <= size_t(banks) * size;
  };
  const unsigned usable = m.Usable();
  how.reduce = [banks, usable, dither](const ReduceSource &s, ReduceResult *result) {
    ReduceToBanks(s, banks, usable, dither, result);
    return CountOf(result->banks.size(), "palette", Format(" of %u", usable).c_str());
  };
  // Tells the reduction how many entries make up one palette in the written output.
  how.bankColours = size;
  return how;
}

// Must dispatch the same way as MakeKind, so each kind's output is read back by the renderer that
// understands it.
void Render(SnesKind kind, const TileOutput &out, uint32_t width, uint32_t height, uint32_t *argb) {
  if (kind == kSnesSprite)
    RenderSnesSprites(out, width, height, argb);
  else if (kind == kSnesMode7)
    RenderSnesMode7(out, width, height, argb);
  else
    RenderSnes(out, SnesMachine(kind), width, height, argb);
}

} // namespace

const char *MakeSnes(SnesKind kind, const ConvertRequest2 *request, const TileOptions &options,
                     TileOutput *out) {
  // The output is reset first, so neither a refusal nor an allocation failure leaves an earlier
  // result in it; running out of memory anywhere becomes kNoMemory.
  try {
    *out = TileOutput();
    const ConvertRequest2 r = ReadRequest(request);
    if (!r.base)
      return kUnsupported;
    // With colours=reduce, the conversion runs through the reduction built for this kind rather
    // than once directly.
    if (options.colours == kColoursReduce)
      return KeepText(MakeReduced(r, options, SnesReduction(kind, options), out));
    return KeepText(MakeKind(kind, r, options, *out));
  } catch (const std::bad_alloc &) {
    return kNoMemory;
  }
}

const char *ConvertSnes(SnesKind kind, const ConvertRequest2 *request, const TileOptions &options,
                        const char *outputPath) {
  // The conversion is made in full before anything is written, so a refusal returns with no file
  // touched.
  try {
    TileOutput out;
    const char *text = MakeSnes(kind, request, options, &out);
    if (IsRefusal(text))
      return text;
    out.maker = "velbrix tiles_snes.vxm";
    // A write failure's text replaces the summary; otherwise the make's summary is returned.
    const char *failed = WriteTileOutput(out, outputPath);
    return failed ? failed : text;
  } catch (const std::bad_alloc &) {
    return kNoMemory;
  }
}

const char *PreviewSnes(SnesKind kind, const ConvertRequest2 *request, const TileOptions &options,
                        uint32_t *argb) {
  try {
    TileOutput out;
    const char *text = MakeSnes(kind, request, options, &out);
    // Drawing happens only when the make succeeded and a buffer was given; the refusal text is
    // returned either way.
    if (!IsRefusal(text) && argb)
      Render(kind, out, request->base->width, request->base->height, argb);
    return text;
  } catch (const std::bad_alloc &) {
    return kNoMemory;
  }
}
