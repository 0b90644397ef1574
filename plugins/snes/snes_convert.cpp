// The SNES module's machines, options and entry points: each conversion made once, then written
// (all files or none) or drawn for the preview.
#include <new>

#include "snes.h"
#include "tile_options.h"
#include "tilekit_internal.h"

namespace {

uint16_t SnesEntry(uint32_t number, uint32_t flip, uint32_t palette) {
  return uint16_t((number & 0x3FF) | (palette & 7) << 10 | (flip & 1) << 14 | (flip & 2) << 14);
}

constexpr PluginOption kMap = Choice(
    "map",
    "flat: rows of the picture's width; screens: each 32x32 screen in turn, left to right, top "
    "to bottom, as the machine reads 64-wide maps (padded with a transparent tile)",
    "flat", "flat\0screens\0");

const PluginOption *const kBackgroundOptions[] = {&kFlipsOption, &kMap};

const TileMachine kMachines[] = {{2, 4, 8, true, kTilePlanar, SnesEntry},
                                 {4, 16, 8, true, kTilePlanar, SnesEntry},
                                 {8, 256, 1, true, kTilePlanar, SnesEntry}};

} // namespace

const TileMachine &SnesMachine(SnesKind kind) {
  return kMachines[kind];
}

const PluginOption *const *SnesOptionList(SnesKind, uint32_t *count) {
  return OptionList(kBackgroundOptions, count);
}

bool ParseSnesOptions(const char *text, TileOptions *options, std::string *why) {
  return ParseOptionsText(text, "\0", options, why);
}

const char *MakeSnes(SnesKind kind, const ConvertRequest2 *request, const TileOptions &options,
                     TileOutput *out) {
  try {
    *out = TileOutput();
    const ConvertRequest2 r = ReadRequest(request);
    if (!r.base)
      return kUnsupported;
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
