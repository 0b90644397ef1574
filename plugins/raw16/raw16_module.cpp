// The sample module "velbrix plugin": its exports, the chain of its two converters, their shared
// init callback, the demonstration converter, and the raw converter's extension (no options, the
// same files, and a preview).
#include "raw16.h"

namespace {

const char kRaw16Filter[] = "binary files (*.bin;*.raw;*.rgb)\0*.bin;*.raw;*.rgb\0"
                            "no filter (all files)\0*.*\0";

const SaveFileSpec raw16SaveSpec = {"bin", kRaw16Filter, 0};

// The window that owns the demonstration's message box; set by every init call.
void *keptOwnerWindow = nullptr;

int32_t VX_PLUGIN_CALL InitEntry(const HostInfo *host) {
  keptOwnerWindow = host->ownerWindow;
  return 1;
}

const char kNopResult[] = " yes, it works  ;) ";

const char *VX_PLUGIN_CALL ConvertNop(const ConvertRequest *, const char *) {
  ShowNopNote(keptOwnerWindow, "this plugin actually does nothing!\nand it works!", "nop");
  return kNopResult;
}

const PluginInfo nopEntry = {nullptr, 0,         "this plugin only displays a dialog box :)",
                             nullptr, InitEntry, ConvertNop};

const PluginInfo raw16Entry = {
    &nopEntry,      0,         "convert to 16 bpp raw binary data (by Orlo)",
    &raw16SaveSpec, InitEntry, ConvertToRaw16};

// The raw converter has no options: the extension writes exactly what ordinal 1 writes.
const char *VX_PLUGIN_CALL ConvertToRaw16With(const ConvertRequest2 *request, const char *,
                                              const char *outputPath) {
  return ConvertToRaw16(request->base, outputPath);
}

const char *VX_PLUGIN_CALL PreviewRaw16With(const ConvertRequest2 *request, const char *,
                                            uint32_t *argb) {
  return PreviewRaw16(request->base, argb);
}

const PluginExtension raw16Extension = {sizeof(PluginExtension), 0, nullptr, ConvertToRaw16With,
                                        PreviewRaw16With};

} // namespace

VX_PLUGIN_EXPORT const PluginInfo *VX_PLUGIN_CALL QueryModule(void) {
  return &raw16Entry;
}

VX_PLUGIN_EXPORT const PluginExtension *VX_PLUGIN_CALL QueryExtension(uint32_t,
                                                                      const PluginInfo *entry) {
  return entry == &raw16Entry ? &raw16Extension : nullptr;
}
