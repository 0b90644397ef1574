// The tiles converters' options: what each entry declares to the host, and the options text read
// back into one TileOptions. Every entry's list is one table of shared records, so an option
// added later is one record and one line in the lists that take it.
#include <stdlib.h>
#include <string.h>

#include "tiles.h"

namespace {

constexpr PluginOption Choice(const char *name, const char *help, const char *defaultValue,
                              const char *choices) {
  return {sizeof(PluginOption), VX_OPTION_CHOICE, name, help, defaultValue, choices, 0, 0};
}

constexpr PluginOption Integer(const char *name, const char *help, int32_t minimum, int32_t maximum,
                               const char *defaultValue = "0") {
  return {sizeof(PluginOption), VX_OPTION_INTEGER, name,    help,
          defaultValue,         nullptr,           minimum, maximum};
}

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

constexpr PluginOption kBanks =
    Choice("banks",
           "pack: tiles share 16-colour banks as their colours fit; keep: the picture's own "
           "banks (bank = index / 16, index 16*k transparent)",
           "pack", "pack\0keep\0");
constexpr PluginOption kFrame =
    Choice("frame",
           "frames of this size in reading order, one sprite each (auto: one sprite, or the "
           "square frames of a strip)",
           "auto", "auto\0" VX_TILES_FRAMES);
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
constexpr PluginOption kFlips =
    Choice("flips", "yes: a tile and its mirror images are stored once (the map flips them)", "yes",
           "yes\0no\0");
constexpr PluginOption kPalette = {
    sizeof(PluginOption),
    VX_OPTION_FILE,
    "palette",
    "use this palette (.pal.bin of an earlier conversion, JASC .pal, "
    "GIMP .gpl, or a BMP/PNG picture's colour map) instead of the "
    "picture's colours",
    "",
    nullptr,
    0,
    0};
constexpr PluginOption kTileBase = Integer(
    "tile-base", "first tile number the map names (tiles already in video memory)", 0, 1023);
constexpr PluginOption kBankBase =
    Integer("bank-base", "first palette bank the map names (banks already in use)", 0, 15);

constexpr PluginOption kColours =
    Choice("colours",
           "exact: refuse a picture with more colours than the target holds; reduce: choose the "
           "colours that show it best (only when it does not fit)",
           "exact", "exact\0reduce\0");
constexpr PluginOption kDither =
    Choice("dither",
           "with colours=reduce: none, ordered (a fixed pattern per tile, equal tiles stay "
           "equal) or diffusion (errors spread to the neighbours)",
           "none", "none\0ordered\0diffusion\0");
constexpr PluginOption kMaxBanks = Integer(
    "max-banks", "with colours=reduce: the most 16-colour banks the colours may fill", 1, 16, "16");
constexpr PluginOption kMaxColours = Integer(
    "max-colours", "with colours=reduce: the most colours the palette may keep", 2, 255, "255");

const PluginOption *const kBackground4Options[] = {
    &kBanks, &kMap4, &kFlips, &kPalette, &kTileBase, &kBankBase, &kColours, &kDither, &kMaxBanks};
const PluginOption *const kBackground8Options[] = {&kMap8,    &kFlips,  &kPalette,   &kTileBase,
                                                   &kColours, &kDither, &kMaxColours};
const PluginOption *const kSprite4Options[] = {&kBanks, &kFrame, &kPalette, &kColours, &kDither};
const PluginOption *const kSprite8Options[] = {&kFrame, &kPalette, &kColours, &kDither,
                                               &kMaxColours};
const PluginOption *const kBitmapOptions[] = {&kPalette, &kColours, &kDither, &kMaxColours};

template <size_t n>
const PluginOption *const *List(const PluginOption *const (&list)[n], uint32_t *count) {
  *count = uint32_t(n);
  return list;
}

// ---- reading the options text ----

bool Word(const std::string &value, const char *first, const char *second, bool *isSecond) {
  *isSecond = value == second;
  return value == first || *isSecond;
}

bool ParseFrame(const std::string &value, TileOptions *o) {
  if (value == "auto") {
    o->frameWidth = o->frameHeight = 0;
    return true;
  }
  for (const char *c = VX_TILES_FRAMES; *c; c += strlen(c) + 1)
    if (value == c) {
      o->frameWidth = uint32_t(atoi(c));
      o->frameHeight = uint32_t(atoi(strchr(c, 'x') + 1));
      return true;
    }
  return false;
}

bool ParseInteger(const std::string &value, uint32_t maximum, uint32_t *out) {
  if (value.empty() || value.size() > 9 || value.find_first_not_of("0123456789") != value.npos)
    return false;
  const unsigned long v = strtoul(value.c_str(), nullptr, 10);
  if (v > maximum)
    return false;
  *out = uint32_t(v);
  return true;
}

bool ParseMap(const std::string &value, TileOptions *o) {
  const MapLayout layouts[] = {kMapFlat, kMapScreenBlock, kMapAffine};
  const char *names[] = {"flat", "screenblock", "affine"};
  for (int i = 0; i < 3; ++i)
    if (value == names[i]) {
      o->map = layouts[i];
      return true;
    }
  return false;
}

// Sets one option from its text; false when the value is not one the option takes.
bool SetOption(const std::string &name, const std::string &value, TileOptions *o) {
  bool second = false;
  if (name == "banks") {
    if (!Word(value, "pack", "keep", &second))
      return false;
    o->banks = second ? kBanksKeep : kBanksPack;
    return true;
  }
  if (name == "flips") {
    if (!Word(value, "yes", "no", &second))
      return false;
    o->flips = !second;
    return true;
  }
  if (name == "frame")
    return ParseFrame(value, o);
  if (name == "map")
    return ParseMap(value, o);
  if (name == "palette") {
    o->paletteFile = value;
    return true;
  }
  if (name == "colours") {
    if (!Word(value, "exact", "reduce", &second))
      return false;
    o->colours = second ? kColoursReduce : kColoursExact;
    return true;
  }
  if (name == "dither") {
    const char *names[] = {"none", "ordered", "diffusion"};
    for (uint32_t i = 0; i < 3; ++i)
      if (value == names[i]) {
        o->dither = i;
        return true;
      }
    return false;
  }
  if (name == "max-banks")
    return ParseInteger(value, 16, &o->maxBanks) && o->maxBanks >= 1;
  if (name == "max-colours")
    return ParseInteger(value, 255, &o->maxColours) && o->maxColours >= 2;
  if (name == "tile-base")
    return ParseInteger(value, 1023, &o->tileBase);
  if (name == "bank-base")
    return ParseInteger(value, 15, &o->bankBase);
  return true; // an option of a later version: ignored
}

} // namespace

const PluginOption *const *TileOptionList(TileKind kind, uint32_t *count) {
  switch (kind) {
  case kBackground4: return List(kBackground4Options, count);
  case kBackground8: return List(kBackground8Options, count);
  case kSprite4: return List(kSprite4Options, count);
  case kSprite8: return List(kSprite8Options, count);
  case kBitmap8: break;
  }
  return List(kBitmapOptions, count);
}

bool ParseTileOptions(const char *text, TileOptions *options, std::string *why) {
  *options = TileOptions();
  for (const char *line = text; line && *line;) {
    const char *end = strchr(line, '\n');
    const std::string entry = end ? std::string(line, end) : std::string(line);
    line = end ? end + 1 : nullptr;
    const size_t equals = entry.find('=');
    if (entry.empty() || equals == std::string::npos)
      continue;
    const std::string name = entry.substr(0, equals), value = entry.substr(equals + 1);
    if (!SetOption(name, value, options)) {
      *why = "option " + name + " cannot be '" + value + "'";
      return false;
    }
  }
  return true;
}
