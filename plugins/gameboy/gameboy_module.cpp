// The Game Boy module "velbrix gameboy": its two exports, the chain of its four converters and,
// per converter, the interface-2 extension with its options and preview.
#include "gameboy.h"

namespace {

const char kFilter[] = "binary files (*.bin)\0*.bin\0"
                       "C source (*.c)\0*.c\0";

const SaveFileSpec saveSpec = {"bin", kFilter, 1};

const char kOptionsNotUnderstood[] = " error: options not understood ";

int32_t VX_PLUGIN_CALL InitEntry(const HostInfo *) {
  return 1;
}

template <GameboyKind kKind>
const char *VX_PLUGIN_CALL Convert(const ConvertRequest *request, const char *outputPath) {
  const ConvertRequest2 extended = {sizeof(ConvertRequest2), -1, request, nullptr};
  return ConvertGameboy(kKind, &extended, TileOptions(), outputPath);
}

template <GameboyKind kKind>
const char *VX_PLUGIN_CALL Convert2(const ConvertRequest2 *request, const char *options,
                                    const char *outputPath) {
  TileOptions parsed;
  std::string why;
  if (!ParseGameboyOptions(options, &parsed, &why))
    return kOptionsNotUnderstood;
  return ConvertGameboy(kKind, request, parsed, outputPath);
}

template <GameboyKind kKind>
const char *VX_PLUGIN_CALL Preview(const ConvertRequest2 *request, const char *options,
                                   uint32_t *argb) {
  TileOptions parsed;
  std::string why;
  if (!ParseGameboyOptions(options, &parsed, &why))
    return kOptionsNotUnderstood;
  return PreviewGameboy(kKind, request, parsed, argb);
}

const PluginInfo gbcSpriteEntry = {
    nullptr,   0,         "Game Boy Color sprite, 2bpp tiles + 8 palettes",
    &saveSpec, InitEntry, Convert<kGbcSprite>};
const PluginInfo gbcBackgroundEntry = {
    &gbcSpriteEntry,
    0,
    "Game Boy Color background, 2bpp tiles + palettes + map + attributes",
    &saveSpec,
    InitEntry,
    Convert<kGbcBackground>};
const PluginInfo dmgSpriteEntry = {
    &gbcBackgroundEntry, 0,         "Game Boy sprite, 2bpp tiles + OBP0",
    &saveSpec,           InitEntry, Convert<kDmgSprite>};
const PluginInfo dmgBackgroundEntry = {
    &dmgSpriteEntry, 0,         "Game Boy background, 2bpp tiles + map + BGP",
    &saveSpec,       InitEntry, Convert<kDmgBackground>};

template <GameboyKind kKind> PluginExtension MakeExtension() {
  PluginExtension e = {sizeof(PluginExtension), 0, nullptr, Convert2<kKind>, Preview<kKind>};
  e.options = GameboyOptionList(kKind, &e.optionCount);
  return e;
}

const PluginExtension kExtensions[] = {MakeExtension<kDmgBackground>(), MakeExtension<kDmgSprite>(),
                                       MakeExtension<kGbcBackground>(),
                                       MakeExtension<kGbcSprite>()};
const PluginInfo *const kEntries[] = {&dmgBackgroundEntry, &dmgSpriteEntry, &gbcBackgroundEntry,
                                      &gbcSpriteEntry};

} // namespace

VX_PLUGIN_EXPORT const PluginInfo *VX_PLUGIN_CALL QueryModule(void) {
  return &dmgBackgroundEntry;
}

VX_PLUGIN_EXPORT const PluginExtension *VX_PLUGIN_CALL QueryExtension(uint32_t hostVersion,
                                                                      const PluginInfo *entry) {
  if (hostVersion < 2)
    return nullptr;
  for (size_t i = 0; i < sizeof kEntries / sizeof kEntries[0]; ++i)
    if (kEntries[i] == entry)
      return &kExtensions[i];
  return nullptr;
}
