// velbrix-cli plugins: the converters of the *.vxm modules beside velbrix-cli, numbered from 1 in
// the order the program's plug-in list shows them, with the extension each proposes.
#include "cli.h"
#include "plugin_registry.h"

// Discovers the modules in the program's own folder (named in *dir); false, with a message on
// stderr and nothing left loaded, when the folder is unknown or no converter was kept. Shared with
// the convert command.
bool DiscoverCliPlugins(PluginRegistry *registry, std::string *dir) {
  char buffer[4096];
  if (!ProgramDirectory(buffer, sizeof buffer)) {
    std::fprintf(stderr, "velbrix-cli: cannot find the program's own folder\n");
    return false;
  }
  *dir = buffer;
  // No window here: modules that show messages get no owner.
  DiscoverPluginModules(registry, buffer, nullptr, NativePluginPlatform(), nullptr, nullptr);
  if (registry->count == 0) {
    std::fprintf(stderr, "velbrix-cli: no plugins found in %s\n", buffer);
    ReleasePluginModules(registry, NativePluginPlatform());
    return false;
  }
  return true;
}

int RunPlugins(int argc, char **argv) {
  for (int i = 1; i < argc; ++i) {
    if (IsHelpFlag(argv[i])) {
      PrintCommandHelp(stdout, "plugins");
      return kExitOk;
    }
    return UsageError("plugins", std::string("unexpected argument '") + argv[i] + "'");
  }
  PluginRegistry registry = {};
  std::string dir;
  if (!DiscoverCliPlugins(&registry, &dir))
    return kExitFailed;
  for (uint32_t i = 0; i < registry.count; ++i) {
    const PluginInfo &entry = registry.entries[i];
    if (entry.saveSpec)
      std::printf("%u: %s [.%s]\n", i + 1, entry.description, entry.saveSpec->defaultExtension);
    else
      std::printf("%u: %s [writes to the image's own path]\n", i + 1, entry.description);
  }
  ReleasePluginModules(&registry, NativePluginPlatform());
  return kExitOk;
}
