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

// Mode 7's map entry is the tile number alone.
uint16_t Mode7Entry(uint32_t number, uint32_t, uint32_t) {
  return uint16_t(number & 0xFF);
}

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

const PluginOption *const kSpriteOptions[] = {&kFrame};
const PluginOption *const kMode7Options[] = {&kMode7Layout};

const char kFrameShapes[] = "8x8\0"
                            "16x16\0"
                            "32x32\0"
                            "64x64\0"
                            "16x32\0"
                            "32x64\0";

const TileMachine kMachines[] = {{2, 4, 8, true, kTilePlanar, SnesEntry},
                                 {4, 16, 8, true, kTilePlanar, SnesEntry},
                                 {8, 256, 1, true, kTilePlanar, SnesEntry},
                                 {4, 16, 8, true, kTilePlanar, SnesEntry},
                                 {8, 256, 1, true, kTilePacked, Mode7Entry}};

} // namespace

const TileMachine &SnesMachine(SnesKind kind) {
  return kMachines[kind];
}

const PluginOption *const *SnesOptionList(SnesKind kind, uint32_t *count) {
  if (kind == kSnesSprite)
    return OptionList(kSpriteOptions, count);
  if (kind == kSnesMode7)
    return OptionList(kMode7Options, count);
  return OptionList(kBackgroundOptions, count);
}

bool ParseSnesOptions(const char *text, TileOptions *options, std::string *why) {
  return ParseOptionsText(text, kFrameShapes, options, why);
}

namespace {

std::string MakeKind(SnesKind kind, const ConvertRequest2 &r, const TileOptions &options,
                     TileOutput &out) {
  if (kind == kSnesSprite)
    return MakeSnesSprite(r, options, out);
  if (kind == kSnesMode7)
    return MakeSnesMode7(r, options, out);
  return MakeSnesBackground(r, options, SnesMachine(kind), out);
}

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
  try {
    *out = TileOutput();
    const ConvertRequest2 r = ReadRequest(request);
    if (!r.base)
      return kUnsupported;
    return KeepText(MakeKind(kind, r, options, *out));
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
      Render(kind, out, request->base->width, request->base->height, argb);
    return text;
  } catch (const std::bad_alloc &) {
    return kNoMemory;
  }
}
