// The Game Boy module "velbrix tiles_gameboy": its two exports, the chain of its four converters
// and, per converter, the interface-2 extension with its options and preview.
#include "gameboy.h"
#include "tile_entries.h"

namespace {

const char kFilter[] = "binary files (*.bin)\0*.bin\0"
                       "C source (*.c)\0*.c\0";

const SaveFileSpec saveSpec = {"bin", kFilter, 1};

int32_t VX_PLUGIN_CALL InitEntry(const HostInfo *) {
  return 1;
}

struct Traits {
  typedef GameboyKind Kind;
  static bool Parse(Kind kind, const char *text, TileOptions *options, std::string *why) {
    return ParseGameboyOptions(kind, text, options, why);
  }
  static constexpr auto Convert = ConvertGameboy;
  static constexpr auto Preview = PreviewGameboy;
};

template <GameboyKind kKind> using Entry = TileEntryPoints<Traits, kKind>;

const PluginInfo gbcSpriteEntry = {
    nullptr,   0,         "Game Boy Color sprite, 2bpp tiles + 8 palettes",
    &saveSpec, InitEntry, Entry<kGbcSprite>::Convert};
const PluginInfo gbcBackgroundEntry = {
    &gbcSpriteEntry,
    0,
    "Game Boy Color background, 2bpp tiles + palettes + map + attributes",
    &saveSpec,
    InitEntry,
    Entry<kGbcBackground>::Convert};
const PluginInfo dmgSpriteEntry = {
    &gbcBackgroundEntry, 0,         "Game Boy sprite, 2bpp tiles + OBP0",
    &saveSpec,           InitEntry, Entry<kDmgSprite>::Convert};
const PluginInfo dmgBackgroundEntry = {
    &dmgSpriteEntry, 0,         "Game Boy background, 2bpp tiles + map + BGP",
    &saveSpec,       InitEntry, Entry<kDmgBackground>::Convert};

template <GameboyKind kKind> PluginExtension MakeExtension() {
  PluginExtension e = {sizeof(PluginExtension), 0, nullptr, Entry<kKind>::Convert2,
                       Entry<kKind>::Preview};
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
