// The Game Boy module's machines, options and entry points: each conversion made once, then
// written (all files or none) or drawn for the preview.
#include <new>

#include "gameboy_internal.h"
#include "tile_options.h"

namespace {

// The DMG map entry is only the number's low byte, and flip and palette are ignored, so a number
// of 256 or more wraps: 260 gives 4.
uint16_t DmgEntry(uint32_t number, uint32_t, uint32_t) {
  return uint16_t(number & 0xFF);
}

// The low byte is the tile number and the high byte the attribute: palette in bits 0-2, bit 3 set
// from number 256 on, flip bit 0 to bit 5 and flip bit 1 to bit 6. Number 300, flip 3, palette 2
// gives attribute 2|8|32|64 = 0x6A and low byte 0x2C, so 0x6A2C.
uint16_t GbcEntry(uint32_t number, uint32_t flip, uint32_t palette) {
  const uint32_t attribute =
      (palette & 7) | (number >= 256) << 3 | (flip & 1) << 5 | (flip & 2) << 5;
  return uint16_t((number & 0xFF) | attribute << 8);
}

// The choices are NUL-separated, and the literal's own terminating NUL closes the list;
// "brightness" is the default.
constexpr PluginOption kShades = Choice(
    "shades",
    "brightness: the colours (at most 4) take the shades lightest first; own: a picture with a "
    "colour map of at most 4 entries keeps its indices, the register shows each as its brightness",
    "brightness", "brightness\0own\0");
constexpr PluginOption kFrame =
    Choice("frame", "sprites of 8x8 or 8x16 in reading order (8x16: top tile, then bottom)", "8x8",
           "8x8\0"
           "8x16\0");
// Limited to 0-255 because DmgEntry keeps only 8 bits of a tile number.
constexpr PluginOption kDmgTileBase =
    Integer("tile-base", "first tile number the map names (tiles already in video memory)", 0, 255);
// Reaches 511 because GbcEntry turns numbers from 256 up into attribute bit 3.
constexpr PluginOption kGbcTileBase =
    Integer("tile-base", "first tile number the map names, 256-511 in bank 1 (tiles already there)",
            0, 511);

constexpr PluginOption kBackgroundBanks =
    Choice("banks",
           "pack: tiles share palettes of 4 as their colours fit; keep: the picture's own "
           "palettes (palette = index / 4, all 4 colours shown)",
           "pack", "pack\0keep\0");
constexpr PluginOption kSpriteBanks =
    Choice("banks",
           "pack: frames share palettes of 3 as their colours fit; keep: the picture's own "
           "palettes (palette = index / 4, index 4*k transparent)",
           "pack", "pack\0keep\0");
// A base of b leaves 8 - b palettes, the cap GbcReduction puts on max-banks.
constexpr PluginOption kBankBase =
    Integer("bank-base", "first palette the attributes name (palettes already in use)", 0, 7);
constexpr PluginOption kMaxBanks =
    Integer("max-banks", "with colours=reduce: the most palettes the colours may fill", 1, 8, "8");
// Built field by field as a file option with an empty default and zeros in the remaining fields.
constexpr PluginOption kDmgPalette = {
    sizeof(PluginOption),
    VX_OPTION_FILE,
    "palette",
    "a file of at most 4 colours (a sprite: entry 0 transparent, 1-3): index i shows entry i, "
    "each in the shade of its brightness",
    "",
    nullptr,
    0,
    0};

// Each GameboyKind has its own list; only the GBC lists carry flips, palette banks and max-banks,
// and only the DMG lists carry shades and the palette file.
const PluginOption *const kDmgBackgroundOptions[] = {&kShades, &kDmgTileBase, &kDmgPalette,
                                                     &kColoursOption, &kDitherOption};
const PluginOption *const kDmgSpriteOptions[] = {&kFrame, &kDmgPalette, &kColoursOption,
                                                 &kDitherOption};
const PluginOption *const kGbcBackgroundOptions[] = {
    &kFlipsOption, &kGbcTileBase,   &kBackgroundBanks, &kPaletteOption,
    &kBankBase,    &kColoursOption, &kDitherOption,    &kMaxBanks};
const PluginOption *const kGbcSpriteOptions[] = {&kFrame,         &kSpriteBanks,  &kPaletteOption,
                                                 &kColoursOption, &kDitherOption, &kMaxBanks};

// The same frame values kFrame offers, handed to ParseOptionsText by both parsers.
const char kFrameShapes[] = "8x8\0"
                            "8x16\0";

} // namespace

// The two machines differ only in their third field (1 against 8) and in the map-entry function.
const TileMachine kDmgMachine = {2, 4, 1, false, kTilePlanar, DmgEntry};
const TileMachine kGbcMachine = {2, 4, 8, false, kTilePlanar, GbcEntry};

// kGbcSprite, and any value outside the four kinds, falls through to the GBC sprite list.
const PluginOption *const *GameboyOptionList(GameboyKind kind, uint32_t *count) {
  switch (kind) {
  case kDmgBackground: return OptionList(kDmgBackgroundOptions, count);
  case kGbcBackground: return OptionList(kGbcBackgroundOptions, count);
  case kDmgSprite: return OptionList(kDmgSpriteOptions, count);
  case kGbcSprite: break;
  }
  return OptionList(kGbcSpriteOptions, count);
}

// Parses with the frame shapes but no option list; the overload below also passes the kind's own
// list and its count.
bool ParseGameboyOptions(const char *text, TileOptions *options, std::string *why) {
  return ParseOptionsText(text, kFrameShapes, options, why);
}

bool ParseGameboyOptions(GameboyKind kind, const char *text, TileOptions *options,
                         std::string *why) {
  uint32_t count = 0;
  const PluginOption *const *list = GameboyOptionList(kind, &count);
  return ParseOptionsText(text, kFrameShapes, options, why, list, count);
}

// out is reset first, so a refusal leaves no part of an earlier result behind. A request without a
// base is unsupported, colours=reduce goes through MakeReducedGameboy, and otherwise the kind
// picks the background or sprite maker. Running out of memory anywhere inside becomes kNoMemory.
const char *MakeGameboy(GameboyKind kind, const ConvertRequest2 *request,
                        const TileOptions &options, TileOutput *out) {
  try {
    *out = TileOutput();
    const ConvertRequest2 r = ReadRequest(request);
    if (!r.base)
      return kUnsupported;
    const bool gbc = kind == kGbcBackground || kind == kGbcSprite;
    const bool background = kind == kDmgBackground || kind == kGbcBackground;
    if (options.colours == kColoursReduce)
      return KeepText(MakeReducedGameboy(r, options, gbc, background, out));
    return KeepText(background ? MakeGameboyBackground(r, options, gbc, *out)
                               : MakeGameboySprite(r, options, gbc, *out));
  } catch (const std::bad_alloc &) {
    return kNoMemory;
  }
}

// A refused conversion returns before anything is written. Otherwise the maker stamp is set, and a
// write failure's text replaces the conversion's own text.
const char *ConvertGameboy(GameboyKind kind, const ConvertRequest2 *request,
                           const TileOptions &options, const char *outputPath) {
  try {
    TileOutput out;
    const char *text = MakeGameboy(kind, request, options, &out);
    if (IsRefusal(text))
      return text;
    out.maker = "velbrix tiles_gameboy.vxm";
    const char *failed = WriteTileOutput(out, outputPath);
    return failed ? failed : text;
  } catch (const std::bad_alloc &) {
    return kNoMemory;
  }
}

// Draws only when the conversion was not refused and a buffer was given, at the size of the
// request's base picture.
const char *PreviewGameboy(GameboyKind kind, const ConvertRequest2 *request,
                           const TileOptions &options, uint32_t *argb) {
  try {
    TileOutput out;
    const char *text = MakeGameboy(kind, request, options, &out);
    if (!IsRefusal(text) && argb)
      RenderGameboy(out, kind == kGbcBackground || kind == kGbcSprite, request->base->width,
                    request->base->height, argb);
    return text;
  } catch (const std::bad_alloc &) {
    return kNoMemory;
  }
}
