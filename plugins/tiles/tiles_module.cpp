// The tiles module "velbrix tiles": its two exports, the chain of its five converters and, per
// converter, the interface-2 extension with its options.
#include "tiles.h"

namespace {

// Binary first, C source second; the converter tells them apart by the path's extension.
const char kTilesFilter[] = "binary files (*.bin)\0*.bin\0"
                            "C source (*.c)\0*.c\0";

const SaveFileSpec tilesSaveSpec = {"bin", kTilesFilter, 1};

int32_t VX_PLUGIN_CALL InitEntry(const HostInfo *) {
  return 1;
}

template <TileKind kKind>
const char *VX_PLUGIN_CALL Convert(const ConvertRequest *request, const char *outputPath) {
  return ConvertTiles(kKind, request, outputPath);
}

// The options text is checked by the host; one it could not have sent is refused, not guessed.
template <TileKind kKind>
const char *VX_PLUGIN_CALL Convert2(const ConvertRequest2 *request, const char *options,
                                    const char *outputPath) {
  TileOptions parsed;
  std::string why;
  if (!ParseTileOptions(options, &parsed, &why))
    return " error: options not understood ";
  return ConvertTiles(kKind, request, parsed, outputPath);
}

const PluginInfo bitmapEntry = {
    nullptr,        0,         "GBA mode 4 / NDS 256-colour bitmap + palette",
    &tilesSaveSpec, InitEntry, Convert<kBitmap8>};
const PluginInfo sprite8Entry = {&bitmapEntry,   0,         "GBA/NDS sprite, 8bpp tiles + palette",
                                 &tilesSaveSpec, InitEntry, Convert<kSprite8>};
const PluginInfo sprite4Entry = {&sprite8Entry,  0,         "GBA/NDS sprite, 4bpp tiles + palette",
                                 &tilesSaveSpec, InitEntry, Convert<kSprite4>};
const PluginInfo background8Entry = {
    &sprite4Entry,  0,         "GBA/NDS background, 8bpp tiles + palette + map",
    &tilesSaveSpec, InitEntry, Convert<kBackground8>};
const PluginInfo background4Entry = {
    &background8Entry, 0,         "GBA/NDS background, 4bpp tiles + palette + map",
    &tilesSaveSpec,    InitEntry, Convert<kBackground4>};

template <TileKind kKind> PluginExtension MakeExtension() {
  PluginExtension e = {sizeof(PluginExtension), 0, nullptr, Convert2<kKind>, nullptr};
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
