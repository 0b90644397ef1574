// POSIX side of the module loader: dlopen/dlsym/dlclose, with dlerror()'s words on a failure;
// exports are found by name (ELF has no export ordinals).
#include <dlfcn.h>
#include <string.h>
#include <unistd.h>

#include "module_file.h"

void *LoadModuleFile(const char *path, std::string *why) {
  // A bare name would send dlopen to the library search path instead of the current folder.
  const std::string local = strchr(path, '/') ? path : std::string("./") + path;
  void *module = dlopen(local.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module && why) {
    const char *e = dlerror();
    *why = e ? e : "unknown reason";
  }
  return module;
}

const bool kExportsBoundByOrdinal = false;

void *FindModuleExport(void *module, const ModuleExport &which) {
  return dlsym(module, which.name);
}

void *FindModuleExportByName(void *module, const char *name) {
  return dlsym(module, name);
}

void UnloadModuleFile(void *module) {
  dlclose(module);
}

bool ProgramPath(char *buffer, size_t size) {
  if (size < 2)
    return false;
  const ssize_t n = readlink("/proc/self/exe", buffer, size - 1);
  if (n <= 0 || size_t(n) >= size - 1)
    return false;
  buffer[n] = 0;
  return true;
}
