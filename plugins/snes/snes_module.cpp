// The SNES module "velbrix tiles_snes": its two exports, the chain of its three converters and,
// per converter, the interface-2 extension with its options and preview.
#include "snes.h"

namespace {

const char kFilter[] = "binary files (*.bin)\0*.bin\0"
                       "C source (*.c)\0*.c\0";

const SaveFileSpec saveSpec = {"bin", kFilter, 1};

const char kOptionsNotUnderstood[] = " error: options not understood ";

int32_t VX_PLUGIN_CALL InitEntry(const HostInfo *) {
  return 1;
}

template <SnesKind kKind>
const char *VX_PLUGIN_CALL Convert(const ConvertRequest *request, const char *outputPath) {
  const ConvertRequest2 extended = {sizeof(ConvertRequest2), -1, request, nullptr};
  return ConvertSnes(kKind, &extended, TileOptions(), outputPath);
}

template <SnesKind kKind>
const char *VX_PLUGIN_CALL Convert2(const ConvertRequest2 *request, const char *options,
                                    const char *outputPath) {
  TileOptions parsed;
  std::string why;
  if (!ParseSnesOptions(options, &parsed, &why))
    return kOptionsNotUnderstood;
  return ConvertSnes(kKind, request, parsed, outputPath);
}

template <SnesKind kKind>
const char *VX_PLUGIN_CALL Preview(const ConvertRequest2 *request, const char *options,
                                   uint32_t *argb) {
  TileOptions parsed;
  std::string why;
  if (!ParseSnesOptions(options, &parsed, &why))
    return kOptionsNotUnderstood;
  return PreviewSnes(kKind, request, parsed, argb);
}

const PluginInfo bg8Entry = {nullptr,   0,         "SNES background, 8bpp tiles + palette + map",
                             &saveSpec, InitEntry, Convert<kSnes8bpp>};
const PluginInfo bg4Entry = {&bg8Entry, 0,         "SNES background, 4bpp tiles + palettes + map",
                             &saveSpec, InitEntry, Convert<kSnes4bpp>};
const PluginInfo bg2Entry = {&bg4Entry, 0,         "SNES background, 2bpp tiles + palettes + map",
                             &saveSpec, InitEntry, Convert<kSnes2bpp>};

template <SnesKind kKind> PluginExtension MakeExtension() {
  PluginExtension e = {sizeof(PluginExtension), 0, nullptr, Convert2<kKind>, Preview<kKind>};
  e.options = SnesOptionList(kKind, &e.optionCount);
  return e;
}

const PluginExtension kExtensions[] = {MakeExtension<kSnes2bpp>(), MakeExtension<kSnes4bpp>(),
                                       MakeExtension<kSnes8bpp>()};
const PluginInfo *const kEntries[] = {&bg2Entry, &bg4Entry, &bg8Entry};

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
