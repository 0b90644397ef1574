// Option records and the options text of the tile modules: the helpers that make a record, the
// records whose meaning every module shares, and the reader of "name=value" lines.
#pragma once
#include "tilekit.h"

constexpr PluginOption Choice(const char *name, const char *help, const char *defaultValue,
                              const char *choices) {
  return {sizeof(PluginOption), VX_OPTION_CHOICE, name, help, defaultValue, choices, 0, 0};
}

constexpr PluginOption Integer(const char *name, const char *help, int32_t minimum, int32_t maximum,
                               const char *defaultValue = "0") {
  return {sizeof(PluginOption), VX_OPTION_INTEGER, name,    help,
          defaultValue,         nullptr,           minimum, maximum};
}

// Records with one meaning in every module: a palette file, exact or reduced colours, dither,
// mirrored tiles stored once, the colours a reduced 256-colour palette may keep.
extern const PluginOption kPaletteOption, kColoursOption, kDitherOption, kFlipsOption,
    kMaxColoursOption;

template <size_t n>
const PluginOption *const *OptionList(const PluginOption *const (&list)[n], uint32_t *count) {
  *count = uint32_t(n);
  return list;
}

// Reads an options text ("name=value\n" lines) into *options, starting from the defaults;
// frameShapes lists the frame=WxH values the module takes ("8x8\0" "8x16\0", ending in an empty
// one). Unknown names are skipped; a known name with a value it cannot take gives false and
// *why. Given the entry's declared records, names it does not declare are skipped too (an option
// means nothing to an entry that does not declare it) and numbers must lie in the declared range.
bool ParseOptionsText(const char *text, const char *frameShapes, TileOptions *options,
                      std::string *why, const PluginOption *const *declared = nullptr,
                      uint32_t declaredCount = 0);
