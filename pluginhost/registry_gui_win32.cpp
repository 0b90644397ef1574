// The program's plug-in registry: discovery into the panel's plug-in list at panel creation, and
// release when the main window is destroyed.
#include "../shell/app_state.h"
#include "plugin_gui.h"
#include "plugin_registry.h"

namespace {

const int kPluginList = 1016;

void AddToPluginList(const PluginInfo *entry, void *list) {
  SendMessageA(static_cast<HWND>(list), CB_ADDSTRING, 0,
               reinterpret_cast<LPARAM>(entry->description));
}

} // namespace

void DiscoverPlugins() {
  HWND list = GetDlgItem(g_app.panelWindow, kPluginList);
  DiscoverPluginModules(&g_app.registry, g_app.programDir ? g_app.programDir : "", g_app.mainWindow,
                        NativePluginPlatform(), AddToPluginList, list);
}

void ReleasePlugins() {
  g_app.optionValues.clear(); // they belong to entries about to go
  ReleasePluginModules(&g_app.registry, NativePluginPlatform());
}
