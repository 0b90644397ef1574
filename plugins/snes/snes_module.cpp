// The SNES module "velbrix tiles_snes": its two exports, the chain of its five converters and,
// per converter, the interface-2 extension with its options and preview.
#include "snes.h"
#include "tile_entries.h"

namespace {

const char kFilter[] = "binary files (*.bin)\0*.bin\0"
                       "C source (*.c)\0*.c\0";

const SaveFileSpec saveSpec = {"bin", kFilter, 1};

int32_t VX_PLUGIN_CALL InitEntry(const HostInfo *) {
  return 1;
}

struct Traits {
  typedef SnesKind Kind;
  static bool Parse(Kind kind, const char *text, TileOptions *options, std::string *why) {
    return ParseSnesOptions(kind, text, options, why);
  }
  static constexpr auto Convert = ConvertSnes;
  static constexpr auto Preview = PreviewSnes;
};

template <SnesKind kKind> using Entry = TileEntryPoints<Traits, kKind>;

const PluginInfo mode7Entry = {nullptr,   0,         "SNES mode 7, 8bpp tiles + map + palette",
                               &saveSpec, InitEntry, Entry<kSnesMode7>::Convert};
const PluginInfo spriteEntry = {&mode7Entry, 0,         "SNES sprites, 4bpp tiles + palettes",
                                &saveSpec,   InitEntry, Entry<kSnesSprite>::Convert};
const PluginInfo bg8Entry = {&spriteEntry, 0,         "SNES background, 8bpp tiles + palette + map",
                             &saveSpec,    InitEntry, Entry<kSnes8bpp>::Convert};
const PluginInfo bg4Entry = {&bg8Entry, 0,         "SNES background, 4bpp tiles + palettes + map",
                             &saveSpec, InitEntry, Entry<kSnes4bpp>::Convert};
const PluginInfo bg2Entry = {&bg4Entry, 0,         "SNES background, 2bpp tiles + palettes + map",
                             &saveSpec, InitEntry, Entry<kSnes2bpp>::Convert};

template <SnesKind kKind> PluginExtension MakeExtension() {
  PluginExtension e = {sizeof(PluginExtension), 0, nullptr, Entry<kKind>::Convert2,
                       Entry<kKind>::Preview};
  e.options = SnesOptionList(kKind, &e.optionCount);
  return e;
}

const PluginExtension kExtensions[] = {MakeExtension<kSnes2bpp>(), MakeExtension<kSnes4bpp>(),
                                       MakeExtension<kSnes8bpp>(), MakeExtension<kSnesSprite>(),
                                       MakeExtension<kSnesMode7>()};
const PluginInfo *const kEntries[] = {&bg2Entry, &bg4Entry, &bg8Entry, &spriteEntry, &mode7Entry};

} // namespace

VX_PLUGIN_EXPORT const PluginInfo *VX_PLUGIN_CALL QueryModule(void) {
  return &bg2Entry;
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
