// Placeholder until the registry lands: no modules are found, nothing is converted.
#include "../shell/app_state.h"
#include "plugin_gui.h"

void DiscoverPlugins() {
  g_app.registry.entries = nullptr;
  g_app.registry.count = 0;
}

void ReleasePlugins() {
  g_app.registry.entries = nullptr;
  g_app.registry.count = 0;
}

void RunConversion() {}
