// Loading a module file and finding its exports: the one copy of the platform's loader calls
// (module_file_win32.cpp / module_file_posix.cpp) that the host and check-module both go through.
#pragma once
#include <stddef.h>

#include <string>

#include "velbrix_plugin.h"

// An export as hosts bind it: by ordinal on Windows, by name where the loader has no ordinals.
struct ModuleExport {
  unsigned ordinal;
  const char *name;
};
const ModuleExport kQueryModuleExport = {1, VX_PLUGIN_QUERY_NAME};
const ModuleExport kQueryExtensionExport = {2, VX_PLUGIN_EXTENSION_NAME};

// Loads the module at path. A name without a folder means the file in the current folder, never
// a search of the system's library path. Null when the file cannot be loaded, with *why (when
// why is not null) set to the system's reason in words. System error boxes stay hidden.
void *LoadModuleFile(const char *path, std::string *why);

// Whether FindModuleExport binds by ordinal (Windows) or by name.
extern const bool kExportsBoundByOrdinal;

// The export's address, or null when the module does not export it the way hosts bind it.
void *FindModuleExport(void *module, const ModuleExport &which);

// The export looked up by its name, on every platform: tells a Windows module that exports a
// function by name only from one that does not export it at all.
void *FindModuleExportByName(void *module, const char *name);

void UnloadModuleFile(void *module);

// The loader calls in the shape of the registry's platform seam (PluginPlatform): a load without
// the reason, and the lookups of QueryModule and QueryExtension.
void *LoadPluginModule(const char *path);
PluginQueryModuleFn FindQueryModule(void *module);
// Where exports are bound by ordinal, ordinal 2 counts only when the module also exports it under
// the extension's name: a module of interface 1 may have put any function there.
PluginQueryExtensionFn FindQueryExtension(void *module);

// The running program's own file; false when it cannot be found or does not fit size bytes.
bool ProgramPath(char *buffer, size_t size);
