// The entry points every tile module's converters share: interface 1's convert with the default
// options, and interface 2's convert and preview that read the options text first. A module
// names its kinds and its three functions once, in a traits record.
#pragma once
#include <string>

#include "tilekit.h"

// Traits: typedef Kind; static Parse(kind, text, options, why) (the entry's declared options),
// Convert(kind, request, options, path) and Preview(kind, request, options, argb), as the module's
// own functions.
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

  static constexpr const char *kOptionsNotUnderstood = " error: options not understood ";
};
