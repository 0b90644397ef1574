// The tiles converters' options: what each entry declares to the host, and the options text read
// back into one TileOptions. Every entry's list is one table of shared records, so an option
// added later is one record and one line in the lists that take it.
#include "tile_options.h"
#include "tiles.h"

namespace {

// The sprite shapes the hardware draws (OBJ shape and size), wide ones, then tall ones.
#define VX_TILES_FRAMES                                                                            \
  "8x8\0"                                                                                          \
  "16x16\0"                                                                                        \
  "32x32\0"                                                                                        \
  "64x64\0"                                                                                        \
  "16x8\0"                                                                                         \
  "32x8\0"                                                                                         \
  "32x16\0"                                                                                        \
  "64x32\0"                                                                                        \
  "8x16\0"                                                                                         \
  "8x32\0"                                                                                         \
  "16x32\0"                                                                                        \
  "32x64\0"

// Choice values are a run of strings, each ended by \0, and the literal's own terminator closes
// the run. Only the 4bpp background and sprite lists take this option.
constexpr PluginOption kBanks =
    Choice("banks",
           "pack: tiles share 16-colour banks as their colours fit; keep: the picture's own "
           "banks (bank = index / 16, index 16*k transparent)",
           "pack", "pack\0keep\0");
// "auto" is joined in front of the shape macro, so frame offers auto and then the twelve shapes.
constexpr PluginOption kFrame =
    Choice("frame",
           "frames of this size in reading order, one sprite each (auto: one sprite, or the "
           "square frames of a strip)",
           "auto", "auto\0" VX_TILES_FRAMES);
// Both map options are named "map". The 4bpp one leaves out affine, because the background
// converter refuses map=affine with 4bpp tiles.
constexpr PluginOption kMap4 =
    Choice("map",
           "flat: one map of the picture's size; screenblock: 32x32-entry blocks left to right, "
           "top to bottom",
           "flat", "flat\0screenblock\0");
constexpr PluginOption kMap8 =
    Choice("map",
           "flat: one map of the picture's size; screenblock: 32x32-entry blocks; affine: "
           "one byte an entry, square, for rotation backgrounds",
           "flat", "flat\0screenblock\0affine\0");
// The range 0-1023 covers the 1024 tile numbers a map entry holds. For an affine map, the
// background converter also refuses any value above 255.
constexpr PluginOption kTileBase = Integer(
    "tile-base", "first tile number the map names (tiles already in video memory)", 0, 1023);
// The range 0-15 covers the sixteen banks. The background converter also refuses a base that moves
// a tile's highest bank past 15.
constexpr PluginOption kBankBase =
    Integer("bank-base", "first palette bank the map names (banks already in use)", 0, 15);

// The default is given as the text "16". Only the 4bpp background list takes this option.
constexpr PluginOption kMaxBanks = Integer(
    "max-banks", "with colours=reduce: the most 16-colour banks the colours may fill", 1, 16, "16");

// The per-kind lists share the option records, including kFlipsOption, kPaletteOption,
// kColoursOption and kDitherOption, declared outside this file. Background4 takes nine options,
// background8 seven, each sprite kind five and the bitmap four.
const PluginOption *const kBackground4Options[] = {&kBanks,         &kMap4,         &kFlipsOption,
                                                   &kPaletteOption, &kTileBase,     &kBankBase,
                                                   &kColoursOption, &kDitherOption, &kMaxBanks};
const PluginOption *const kBackground8Options[] = {
    &kMap8,          &kFlipsOption,  &kPaletteOption,   &kTileBase,
    &kColoursOption, &kDitherOption, &kMaxColoursOption};
const PluginOption *const kSprite4Options[] = {&kBanks, &kFrame, &kPaletteOption, &kColoursOption,
                                               &kDitherOption};
const PluginOption *const kSprite8Options[] = {&kFrame, &kPaletteOption, &kColoursOption,
                                               &kDitherOption, &kMaxColoursOption};
const PluginOption *const kBitmapOptions[] = {&kPaletteOption, &kColoursOption, &kDitherOption,
                                              &kMaxColoursOption};

// These are the same twelve shapes without "auto", and they are handed to the text parser.
const char kFrameShapes[] = VX_TILES_FRAMES;

} // namespace

// kBitmap8, and any value the switch does not name, falls through to the bitmap list.
const PluginOption *const *TileOptionList(TileKind kind, uint32_t *count) {
  switch (kind) {
  case kBackground4: return OptionList(kBackground4Options, count);
  case kBackground8: return OptionList(kBackground8Options, count);
  case kSprite4: return OptionList(kSprite4Options, count);
  case kSprite8: return OptionList(kSprite8Options, count);
  case kBitmap8: break;
  }
  return OptionList(kBitmapOptions, count);
}

bool ParseTileOptions(const char *text, TileOptions *options, std::string *why) {
  // All kinds share one parser, which is also given the frame shapes.
  return ParseOptionsText(text, kFrameShapes, options, why);
}
