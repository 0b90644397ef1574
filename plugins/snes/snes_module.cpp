// The SNES module "velbrix tiles_snes": its two exports, the chain of its five converters and,
// per converter, the interface-2 extension with its options and preview.
#include "snes.h"
#include "tile_entries.h"

namespace {

// Adapts the SNES option lists, parser, converter and preview to the shared entry-point template,
// which is instantiated once per kind.
struct Traits {
  typedef SnesKind Kind;
  static constexpr auto Options = SnesOptionList;
  static bool Parse(Kind kind, const char *text, TileOptions *options, std::string *why) {
    return ParseSnesOptions(kind, text, options, why);
  }
  static constexpr auto Convert = ConvertSnes;
  static constexpr auto Preview = PreviewSnes;
};

template <SnesKind kKind> using Entry = TileEntryPoints<Traits, kKind>;

// The last link of the chain, which runs bg2, bg4, bg8, sprites and then mode 7, with each entry
// pointing to the one after it; the leading nullptr ends the chain.
const PluginInfo mode7Entry = {nullptr,
                               0,
                               "SNES mode 7, 8bpp tiles + map + palette",
                               &kTileSaveSpec,
                               TileInitEntry,
                               Entry<kSnesMode7>::Convert};
const PluginInfo spriteEntry = {&mode7Entry,
                                0,
                                "SNES sprites, 4bpp tiles + palettes",
                                &kTileSaveSpec,
                                TileInitEntry,
                                Entry<kSnesSprite>::Convert};
const PluginInfo bg8Entry = {&spriteEntry,
                             0,
                             "SNES background, 8bpp tiles + palette + map",
                             &kTileSaveSpec,
                             TileInitEntry,
                             Entry<kSnes8bpp>::Convert};
const PluginInfo bg4Entry = {&bg8Entry,
                             0,
                             "SNES background, 4bpp tiles + palettes + map",
                             &kTileSaveSpec,
                             TileInitEntry,
                             Entry<kSnes4bpp>::Convert};
const PluginInfo bg2Entry = {&bg4Entry,
                             0,
                             "SNES background, 2bpp tiles + palettes + map",
                             &kTileSaveSpec,
                             TileInitEntry,
                             Entry<kSnes2bpp>::Convert};

// Kept in the same order as kEntries below, one extension for each converter.
const PluginExtension kExtensions[] = {
    Entry<kSnes2bpp>::Extension(), Entry<kSnes4bpp>::Extension(), Entry<kSnes8bpp>::Extension(),
    Entry<kSnesSprite>::Extension(), Entry<kSnesMode7>::Extension()};
const PluginInfo *const kEntries[] = {&bg2Entry, &bg4Entry, &bg8Entry, &spriteEntry, &mode7Entry};

} // namespace

// The host is given the head of the chain, the 2bpp background, and reaches the other four
// converters from it.
VX_PLUGIN_EXPORT const PluginInfo *VX_PLUGIN_CALL QueryModule(void) {
  return &bg2Entry;
}

// The host's version and the chosen entry are passed to the shared lookup together with the paired
// entry and extension tables.
VX_PLUGIN_EXPORT const PluginExtension *VX_PLUGIN_CALL QueryExtension(uint32_t hostVersion,
                                                                      const PluginInfo *entry) {
  return FindTileExtension(hostVersion, entry, kEntries, kExtensions);
}
