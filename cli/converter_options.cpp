// The converter velbrix-cli convert and preview run, chosen and checked before anything runs: its
// number, and each --option NAME=VALUE against the options it declares.
#include <cstring>
#include <set>

#include "cli.h"
#include "converter_args.h"

bool DiscoverCliPlugins(PluginRegistry *registry, std::string *dir); // cmd_plugins.cpp

std::string ApplyOptionArgs(const std::vector<const char *> &args, const PluginExtension *extension,
                            OptionValues *values) {
  // With no --option the values are left as the caller set them, which in FindConverter are the
  // declared defaults.
  if (args.empty())
    return "";
  // A null extension means the converter has only ordinal 1, so any --option at all is refused,
  // like one given to an extension that declares no options.
  if (!extension || extension->optionCount == 0)
    return "this converter has no options; --option does not apply";
  // Every option starts at its default, so the options not named keep their defaults and nothing
  // set before this call survives.
  DefaultOptionValues(*extension, values);
  std::set<std::string> given;
  for (const char *arg : args) {
    const char *equals = std::strchr(arg, '=');
    // The name is the text before the first '='; the value is everything after it, so "a=b=c"
    // gives name "a" and value "b=c".
    const std::string name(arg, equals);
    // A repeat is caught by name alone, so "order=top-down" followed by "order=bottom-up" is
    // refused even though the two values differ.
    if (!given.insert(name).second)
      return "--option " + name + " given twice";
    std::string why;
    // The first option that fails stops the loop, and its reason is the whole answer.
    if (!SetOptionValue(*extension, values, name.c_str(), equals + 1, &why))
      return why + " (see 'velbrix-cli plugins --options')";
  }
  return "";
}

int FindConverter(const char *command, const ConvertOptions &o, PluginRegistry *registry,
                  ChosenConverter *chosen) {
  std::string dir;
  if (!DiscoverCliPlugins(registry, &dir))
    return kExitFailed;
  std::string problem;
  // Converters are numbered from 1, so with 3 found, --plugin 4 gives "no plugin 4 (found 3, see
  // 'velbrix-cli plugins')".
  if (o.plugin > registry->count)
    problem = "no plugin " + std::to_string(o.plugin) + " (found " +
              std::to_string(registry->count) + ", see 'velbrix-cli plugins')";
  else if (o.outDir && !registry->entries[o.plugin - 1].saveSpec)
    problem = "plugin " + std::to_string(o.plugin) +
              " works on the image's own path; --out-dir does not apply";
  if (problem.empty()) {
    chosen->entry = &registry->entries[o.plugin - 1];
    chosen->extension = EntryExtension(*registry, o.plugin - 1);
    // Defaults are set even when no --option is given, so the values handed on are complete.
    if (chosen->extension)
      DefaultOptionValues(*chosen->extension, &chosen->values);
    problem = ApplyOptionArgs(o.optionArgs, chosen->extension, &chosen->values);
    if (!problem.empty())
      problem = "plugin " + std::to_string(o.plugin) + ": " + problem;
  }
  // Any problem releases the modules that discovery loaded before the usage error is printed.
  if (!problem.empty()) {
    ReleasePluginModules(registry, NativePluginPlatform());
    return UsageError(command, problem);
  }
  return kExitOk;
}
