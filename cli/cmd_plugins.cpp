// velbrix-cli plugins: the converters of the *.vxm modules beside velbrix-cli, numbered from 1 in
// the order the program's plug-in list shows them, with the extension each proposes and, with
// --options, whether it previews and the options it takes.
#include <cstring>

#include "cli.h"
#include "plugin_extension.h"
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

namespace {

const char *const kKindNames[] = {"", "choice", "integer", "file"};

// Whether the converter previews, and each option: name, kind, what it takes, default, help.
void PrintOptions(const PluginExtension *extension) {
  std::printf("    preview: %s\n", extension && extension->preview ? "yes" : "no");
  if (!extension || extension->optionCount == 0) {
    std::printf("    options: none\n");
    return;
  }
  for (uint32_t k = 0; k < extension->optionCount; ++k) {
    const PluginOption &option = *extension->options[k];
    const char *byDefault = *option.defaultValue ? option.defaultValue : "none";
    std::printf("    %s: %s, %s; default %s\n      %s\n", option.name, kKindNames[option.kind],
                OptionAllowed(option).c_str(), byDefault, option.help);
  }
}

} // namespace

int RunPlugins(int argc, char **argv) {
  bool options = false;
  for (int i = 1; i < argc; ++i) {
    if (IsHelpFlag(argv[i])) {
      PrintCommandHelp(stdout, "plugins");
      return kExitOk;
    }
    if (std::strcmp(argv[i], "--options") != 0)
      return UsageError("plugins", std::string("unexpected argument '") + argv[i] + "'");
    options = true;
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
    if (options)
      PrintOptions(EntryExtension(registry, i));
  }
  ReleasePluginModules(&registry, NativePluginPlatform());
  return kExitOk;
}
