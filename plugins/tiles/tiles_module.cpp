// The tiles module "velbrix tiles": its two exports, the chain of its five converters and, per
// converter, the interface-2 extension with its options.
#include "tile_entries.h"
#include "tiles.h"
#include "tiles_render.h"

namespace {

// Binary first, C source second; the converter tells them apart by the path's extension.
const char kTilesFilter[] = "binary files (*.bin)\0*.bin\0"
                            "C source (*.c)\0*.c\0";

const SaveFileSpec tilesSaveSpec = {"bin", kTilesFilter, 1};

int32_t VX_PLUGIN_CALL InitEntry(const HostInfo *) {
  return 1;
}

struct Traits {
  typedef TileKind Kind;
  // Every entry reads the options text as it always has; the kind is not needed for that.
  static bool Parse(Kind, const char *text, TileOptions *options, std::string *why) {
    return ParseTileOptions(text, options, why);
  }
  // The form with options; the one without is what interface 1's entry gives it.
  static constexpr const char *(*Convert)(TileKind, const ConvertRequest2 *, const TileOptions &,
                                          const char *) = ConvertTiles;
  static constexpr auto Preview = PreviewTiles;
};

template <TileKind kKind> using Entry = TileEntryPoints<Traits, kKind>;

const PluginInfo bitmapEntry = {
    nullptr,        0,         "GBA mode 4 / NDS 256-colour bitmap + palette",
    &tilesSaveSpec, InitEntry, Entry<kBitmap8>::Convert};
const PluginInfo sprite8Entry = {&bitmapEntry,   0,         "GBA/NDS sprite, 8bpp tiles + palette",
                                 &tilesSaveSpec, InitEntry, Entry<kSprite8>::Convert};
const PluginInfo sprite4Entry = {&sprite8Entry,  0,         "GBA/NDS sprite, 4bpp tiles + palette",
                                 &tilesSaveSpec, InitEntry, Entry<kSprite4>::Convert};
const PluginInfo background8Entry = {
    &sprite4Entry,  0,         "GBA/NDS background, 8bpp tiles + palette + map",
    &tilesSaveSpec, InitEntry, Entry<kBackground8>::Convert};
const PluginInfo background4Entry = {
    &background8Entry, 0,         "GBA/NDS background, 4bpp tiles + palette + map",
    &tilesSaveSpec,    InitEntry, Entry<kBackground4>::Convert};

template <TileKind kKind> PluginExtension MakeExtension() {
  PluginExtension e = {sizeof(PluginExtension), 0, nullptr, Entry<kKind>::Convert2,
                       Entry<kKind>::Preview};
  e.options = TileOptionList(kKind, &e.optionCount);
  return e;
}

const PluginExtension kExtensions[] = {MakeExtension<kBackground4>(), MakeExtension<kBackground8>(),
                                       MakeExtension<kSprite4>(), MakeExtension<kSprite8>(),
                                       MakeExtension<kBitmap8>()};
const PluginInfo *const kEntries[] = {&background4Entry, &background8Entry, &sprite4Entry,
                                      &sprite8Entry, &bitmapEntry};

} // namespace

VX_PLUGIN_EXPORT const PluginInfo *VX_PLUGIN_CALL QueryModule(void) {
  return &background4Entry;
}

// Every host speaking interface 2 or later gets the records of this version; a newer host reads
// only the fields they have.
VX_PLUGIN_EXPORT const PluginExtension *VX_PLUGIN_CALL QueryExtension(uint32_t hostVersion,
                                                                      const PluginInfo *entry) {
  if (hostVersion < 2)
    return nullptr;
  for (size_t i = 0; i < sizeof kEntries / sizeof kEntries[0]; ++i)
    if (kEntries[i] == entry)
      return &kExtensions[i];
  return nullptr;
}
