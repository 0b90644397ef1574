// The portable part of the module loader: the registry's view of it.
#include "module_file.h"

void *LoadPluginModule(const char *path) {
  return LoadModuleFile(path, nullptr);
}

PluginQueryModuleFn FindQueryModule(void *module) {
  return reinterpret_cast<PluginQueryModuleFn>(FindModuleExport(module, kQueryModuleExport));
}

PluginQueryExtensionFn FindQueryExtension(void *module) {
  void *bound = FindModuleExport(module, kQueryExtensionExport);
  if (!bound || (kExportsBoundByOrdinal &&
                 bound != FindModuleExportByName(module, kQueryExtensionExport.name)))
    return nullptr;
  return reinterpret_cast<PluginQueryExtensionFn>(bound);
}
