// The SNES module's machines, options and entry points: each conversion made once, then written
// (all files or none) or drawn for the preview.
#include <algorithm>
#include <new>

#include "snes.h"
#include "tile_options.h"
#include "tilekit_internal.h"
#include "tiles_reduced.h"

namespace {

uint16_t SnesEntry(uint32_t number, uint32_t flip, uint32_t palette) {
  return uint16_t((number & 0x3FF) | (palette & 7) << 10 | (flip & 1) << 14 | (flip & 2) << 14);
}

constexpr PluginOption kMap = Choice(
    "map",
    "flat: rows of the picture's width; screens: each 32x32 screen in turn, left to right, top "
    "to bottom, as the machine reads 64-wide maps (padded with a transparent tile)",
    "flat", "flat\0screens\0");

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
constexpr PluginOption kTileBase = Integer(
    "tile-base", "first tile number the map names (tiles already in video memory)", 0, 1023);
constexpr PluginOption kBankBase =
    Integer("bank-base", "first palette the map names (palettes already in use)", 0, 7);
constexpr PluginOption kMaxBanks =
    Integer("max-banks", "with colours=reduce: the most palettes the colours may fill", 1, 8, "8");

const PluginOption *const kOptions2[] = {&kFlipsOption,   &kMap,          &kBanks4,
                                         &kPaletteOption, &kTileBase,     &kBankBase,
                                         &kColoursOption, &kDitherOption, &kMaxBanks};
const PluginOption *const kOptions4[] = {&kFlipsOption,   &kMap,          &kBanks16,
                                         &kPaletteOption, &kTileBase,     &kBankBase,
                                         &kColoursOption, &kDitherOption, &kMaxBanks};
const PluginOption *const kOptions8[] = {&kFlipsOption,     &kMap,           &kPaletteOption,
                                         &kTileBase,        &kColoursOption, &kDitherOption,
                                         &kMaxColoursOption};

const TileMachine kMachines[] = {{2, 4, 8, true, kTilePlanar, SnesEntry},
                                 {4, 16, 8, true, kTilePlanar, SnesEntry},
                                 {8, 256, 1, true, kTilePlanar, SnesEntry}};

} // namespace

const TileMachine &SnesMachine(SnesKind kind) {
  return kMachines[kind];
}

const PluginOption *const *SnesOptionList(SnesKind kind, uint32_t *count) {
  switch (kind) {
  case kSnes2bpp: return OptionList(kOptions2, count);
  case kSnes4bpp: return OptionList(kOptions4, count);
  case kSnes8bpp: break;
  }
  return OptionList(kOptions8, count);
}

bool ParseSnesOptions(const char *text, TileOptions *options, std::string *why) {
  return ParseOptionsText(text, "\0", options, why);
}

bool ParseSnesOptions(SnesKind kind, const char *text, TileOptions *options, std::string *why) {
  uint32_t count = 0;
  const PluginOption *const *list = SnesOptionList(kind, &count);
  return ParseOptionsText(text, "\0", options, why, list, count);
}

namespace {

// colours=reduce: palettes of 3 or 15 chosen with their tiles (as many as max-banks allows
// after bank-base), or one palette of max-colours at 8bpp.
Reduction SnesReduction(const TileMachine &m, const TileOptions &o) {
  Reduction how;
  how.afterRule = kBackdropShowsThere;
  how.make = [&m](const ConvertRequest2 &r, const TileOptions &options, TileOutput *out) {
    return MakeSnesBackground(r, options, m, *out);
  };
  const ReduceDither dither = ReduceDither(o.dither);
  if (m.palettes == 1) {
    const unsigned colours = o.maxColours;
    how.fits = [colours](const TileOutput &, size_t n) { return n <= colours; };
    how.reduce = [colours, dither](const ReduceSource &s, ReduceResult *result) {
      ReduceToPalette(s, colours, dither, result);
      return CountOf(result->banks.empty() ? 0 : result->banks[0].size(), "colour", "");
    };
    return how;
  }
  const unsigned banks = std::min(o.maxBanks, m.palettes - o.bankBase), size = m.paletteColours;
  how.fits = [banks, size](const TileOutput &out, size_t) {
    return out.palette.size() <= size_t(banks) * size;
  };
  const unsigned usable = m.Usable();
  how.reduce = [banks, usable, dither](const ReduceSource &s, ReduceResult *result) {
    ReduceToBanks(s, banks, usable, dither, result);
    return CountOf(result->banks.size(), "palette", Format(" of %u", usable).c_str());
  };
  how.bankColours = size;
  return how;
}

} // namespace

const char *MakeSnes(SnesKind kind, const ConvertRequest2 *request, const TileOptions &options,
                     TileOutput *out) {
  try {
    *out = TileOutput();
    const ConvertRequest2 r = ReadRequest(request);
    if (!r.base)
      return kUnsupported;
    if (options.colours == kColoursReduce)
      return KeepText(MakeReduced(r, options, SnesReduction(SnesMachine(kind), options), out));
    return KeepText(MakeSnesBackground(r, options, SnesMachine(kind), *out));
  } catch (const std::bad_alloc &) {
    return kNoMemory;
  }
}

const char *ConvertSnes(SnesKind kind, const ConvertRequest2 *request, const TileOptions &options,
                        const char *outputPath) {
  try {
    TileOutput out;
    const char *text = MakeSnes(kind, request, options, &out);
    if (IsRefusal(text))
      return text;
    out.maker = "velbrix tiles_snes.vxm";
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
    if (!IsRefusal(text) && argb)
      RenderSnes(out, SnesMachine(kind), request->base->width, request->base->height, argb);
    return text;
  } catch (const std::bad_alloc &) {
    return kNoMemory;
  }
}
