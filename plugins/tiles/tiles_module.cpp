// The tiles module "velbrix tiles": its one export and the chain of its five converters.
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

} // namespace

VX_PLUGIN_EXPORT const PluginInfo *VX_PLUGIN_CALL QueryModule(void) {
  return &background4Entry;
}
