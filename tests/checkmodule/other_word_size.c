/* A module built for the other word size (32-bit beside a 64-bit velbrix-cli): the loader
 * refuses it, and check-module must say so in words. Nothing of it ever runs. */
#include "velbrix_plugin.h"

VX_PLUGIN_EXPORT const PluginInfo *VX_PLUGIN_CALL QueryModule(void) {
  return 0;
}
