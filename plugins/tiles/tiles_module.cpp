// The tiles module "velbrix tiles": its two exports, the chain of its five converters and, per
// converter, the interface-2 extension with its options.
#include "tile_entries.h"
#include "tiles.h"
#include "tiles_render.h"

namespace {

// These traits give TileEntryPoints each kind's option list, the options parser, the converter
// with options and the preview.
struct Traits {
  typedef TileKind Kind;
  static constexpr auto Options = TileOptionList;
  // Every entry reads the options text as it always has; the kind is not needed for that.
  static bool Parse(Kind, const char *text, TileOptions *options, std::string *why) {
    // One text parser serves every kind, so the kind argument is ignored.
    return ParseTileOptions(text, options, why);
  }
  // The form with options; the one without is what interface 1's entry gives it.
  static constexpr const char *(*Convert)(TileKind, const ConvertRequest2 *, const TileOptions &,
                                          const char *) = ConvertTiles;
  static constexpr auto Preview = PreviewTiles;
};

// Each converter kind gets its own instantiation of the shared entry points.
template <TileKind kKind> using Entry = TileEntryPoints<Traits, kKind>;

// The records form a chain through their first field: background4, background8, sprite4, sprite8,
// then bitmap, which ends it with nullptr. They are defined in reverse, so that each one can take
// the address of a record already defined.
const PluginInfo bitmapEntry = {nullptr,
                                0,
                                "GBA mode 4 / NDS 256-colour bitmap + palette",
                                &kTileSaveSpec,
                                TileInitEntry,
                                Entry<kBitmap8>::Convert};
const PluginInfo sprite8Entry = {&bitmapEntry,
                                 0,
                                 "GBA/NDS sprite, 8bpp tiles + palette",
                                 &kTileSaveSpec,
                                 TileInitEntry,
                                 Entry<kSprite8>::Convert};
const PluginInfo sprite4Entry = {&sprite8Entry,
                                 0,
                                 "GBA/NDS sprite, 4bpp tiles + palette",
                                 &kTileSaveSpec,
                                 TileInitEntry,
                                 Entry<kSprite4>::Convert};
const PluginInfo background8Entry = {&sprite4Entry,
                                     0,
                                     "GBA/NDS background, 8bpp tiles + palette + map",
                                     &kTileSaveSpec,
                                     TileInitEntry,
                                     Entry<kBackground8>::Convert};
// This is the head of the chain, and QueryModule hands it out.
const PluginInfo background4Entry = {&background8Entry,
                                     0,
                                     "GBA/NDS background, 4bpp tiles + palette + map",
                                     &kTileSaveSpec,
                                     TileInitEntry,
                                     Entry<kBackground4>::Convert};

// The extensions are listed in the same kind order as kEntries below, and both go to
// FindTileExtension together.
const PluginExtension kExtensions[] = {
    Entry<kBackground4>::Extension(), Entry<kBackground8>::Extension(),
    Entry<kSprite4>::Extension(), Entry<kSprite8>::Extension(), Entry<kBitmap8>::Extension()};
const PluginInfo *const kEntries[] = {&background4Entry, &background8Entry, &sprite4Entry,
                                      &sprite8Entry, &bitmapEntry};

} // namespace

// This gives only the first record; the other four hang from it through each record's first field.
VX_PLUGIN_EXPORT const PluginInfo *VX_PLUGIN_CALL QueryModule(void) {
  return &background4Entry;
}

VX_PLUGIN_EXPORT const PluginExtension *VX_PLUGIN_CALL QueryExtension(uint32_t hostVersion,
                                                                      const PluginInfo *entry) {
  // Finding an entry's extension is left to the shared lookup, which gets the host's version, the
  // entry asked about and both tables.
  return FindTileExtension(hostVersion, entry, kEntries, kExtensions);
}
