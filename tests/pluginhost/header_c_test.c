/* The interface header compiled as C: reports the layout this compiler gives the records, for
 * the C++ side of the test to compare with its own. */
#include "velbrix_plugin.h"

size_t HeaderLayoutFromC(size_t *out);

size_t HeaderLayoutFromC(size_t *out) {
  size_t n = 0;
  out[n++] = sizeof(PluginInfo);
  out[n++] = offsetof(PluginInfo, reserved);
  out[n++] = offsetof(PluginInfo, description);
  out[n++] = offsetof(PluginInfo, saveSpec);
  out[n++] = offsetof(PluginInfo, init);
  out[n++] = offsetof(PluginInfo, convert);
  out[n++] = sizeof(SaveFileSpec);
  out[n++] = offsetof(SaveFileSpec, filterIndex);
  out[n++] = sizeof(HostInfo);
  out[n++] = offsetof(HostInfo, ownerWindow);
  out[n++] = sizeof(ConvertRequest);
  out[n++] = offsetof(ConvertRequest, keyRed);
  out[n++] = offsetof(ConvertRequest, pixels);
  out[n++] = offsetof(ConvertRequest, colorMap);
  return n;
}
