// The entry points every tile module's converters share: interface 1's convert with the default
// options, interface 2's convert and preview that read the options text first, each entry's
// extension record and the lookup QueryExtension does. A module names its kinds and its four
// functions once, in a traits record.
#pragma once
#include <string>

#include "tilekit.h"

// Binary first, C source second; the converters tell them apart by the path's extension.
inline constexpr char kTileSaveFilter[] = "binary files (*.bin)\0*.bin\0"
                                          "C source (*.c)\0*.c\0";
inline constexpr SaveFileSpec kTileSaveSpec = {"bin", kTileSaveFilter, 1};

// Nothing to prepare: every entry's init succeeds.
inline int32_t VX_PLUGIN_CALL TileInitEntry(const HostInfo *) {
  return 1;
}

// Traits: typedef Kind; static Options(kind, count) (the entry's option records),
// Parse(kind, text, options, why) (the entry's declared options), Convert(kind, request, options,
// path) and Preview(kind, request, options, argb), as the module's own functions.
template <class Traits, typename Traits::Kind kKind> struct TileEntryPoints {
  static const char *VX_PLUGIN_CALL Convert(const ConvertRequest *request, const char *outputPath) {
    const ConvertRequest2 extended = {sizeof(ConvertRequest2), -1, request, nullptr};
    return Traits::Convert(kKind, &extended, TileOptions(), outputPath);
  }

  static const char *VX_PLUGIN_CALL Convert2(const ConvertRequest2 *request, const char *options,
                                             const char *outputPath) {
    TileOptions parsed;
    std::string why;
    if (!Traits::Parse(kKind, options, &parsed, &why))
      return kOptionsNotUnderstood;
    return Traits::Convert(kKind, request, parsed, outputPath);
  }

  static const char *VX_PLUGIN_CALL Preview(const ConvertRequest2 *request, const char *options,
                                            uint32_t *argb) {
    TileOptions parsed;
    std::string why;
    if (!Traits::Parse(kKind, options, &parsed, &why))
      return kOptionsNotUnderstood;
    return Traits::Preview(kKind, request, parsed, argb);
  }

  static PluginExtension Extension() {
    PluginExtension e = {sizeof(PluginExtension), 0, nullptr, Convert2, Preview};
    e.options = Traits::Options(kKind, &e.optionCount);
    return e;
  }

  static constexpr const char *kOptionsNotUnderstood = " error: options not understood ";
};

// QueryExtension's answer: every host speaking interface 2 or later gets the records of this
// version (a newer host reads only the fields they have); entries[i]'s record is extensions[i].
template <size_t n>
const PluginExtension *FindTileExtension(uint32_t hostVersion, const PluginInfo *entry,
                                         const PluginInfo *const (&entries)[n],
                                         const PluginExtension (&extensions)[n]) {
  if (hostVersion < 2)
    return nullptr;
  for (size_t i = 0; i < n; ++i)
    if (entries[i] == entry)
      return &extensions[i];
  return nullptr;
}
