// The Game Boy module "velbrix tiles_gameboy": its two exports, the chain of its four converters
// and, per converter, the interface-2 extension with its options and preview.
#include "gameboy.h"
#include "tile_entries.h"

namespace {

// Gathers the Game Boy option list, parser, converter and preview for TileEntryPoints. Parse wraps
// the kind-taking overload because ParseGameboyOptions is overloaded, so its bare name could not
// fill an auto constant.
struct Traits {
  typedef GameboyKind Kind;
  static constexpr auto Options = GameboyOptionList;
  static bool Parse(Kind kind, const char *text, TileOptions *options, std::string *why) {
    return ParseGameboyOptions(kind, text, options, why);
  }
  static constexpr auto Convert = ConvertGameboy;
  static constexpr auto Preview = PreviewGameboy;
};

template <GameboyKind kKind> using Entry = TileEntryPoints<Traits, kKind>;

// Each entry's first field points to the next: dmgBackground, then dmgSprite, gbcBackground and
// gbcSprite, which ends the chain with nullptr. They are defined in reverse so that each can point
// to one already defined.
const PluginInfo gbcSpriteEntry = {nullptr,
                                   0,
                                   "Game Boy Color sprite, 2bpp tiles + 8 palettes",
                                   &kTileSaveSpec,
                                   TileInitEntry,
                                   Entry<kGbcSprite>::Convert};
const PluginInfo gbcBackgroundEntry = {
    &gbcSpriteEntry,
    0,
    "Game Boy Color background, 2bpp tiles + palettes + map + attributes",
    &kTileSaveSpec,
    TileInitEntry,
    Entry<kGbcBackground>::Convert};
const PluginInfo dmgSpriteEntry = {&gbcBackgroundEntry,
                                   0,
                                   "Game Boy sprite, 2bpp tiles + OBP0",
                                   &kTileSaveSpec,
                                   TileInitEntry,
                                   Entry<kDmgSprite>::Convert};
const PluginInfo dmgBackgroundEntry = {&dmgSpriteEntry,
                                       0,
                                       "Game Boy background, 2bpp tiles + map + BGP",
                                       &kTileSaveSpec,
                                       TileInitEntry,
                                       Entry<kDmgBackground>::Convert};

// kExtensions and kEntries list the four kinds in the same order, and FindTileExtension receives
// both.
const PluginExtension kExtensions[] = {
    Entry<kDmgBackground>::Extension(), Entry<kDmgSprite>::Extension(),
    Entry<kGbcBackground>::Extension(), Entry<kGbcSprite>::Extension()};
const PluginInfo *const kEntries[] = {&dmgBackgroundEntry, &dmgSpriteEntry, &gbcBackgroundEntry,
                                      &gbcSpriteEntry};

} // namespace

// The head of the chain, from which all four converters are reached.
VX_PLUGIN_EXPORT const PluginInfo *VX_PLUGIN_CALL QueryModule(void) {
  return &dmgBackgroundEntry;
}

VX_PLUGIN_EXPORT const PluginExtension *VX_PLUGIN_CALL QueryExtension(uint32_t hostVersion,
                                                                      const PluginInfo *entry) {
  return FindTileExtension(hostVersion, entry, kEntries, kExtensions);
}
