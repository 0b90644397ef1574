// Windows side of the plug-in seam: FindFirstFileA with short names, LoadLibraryA, GetProcAddress
// by export ordinals 1 and 2, FreeLibrary.
#include <windows.h>

#include <stdlib.h>
#include <string.h>

#include "plugin_registry.h"

namespace {

struct Search {
  HANDLE handle;
};

void CopyMatch(const WIN32_FIND_DATAA &data, ModuleFileName *match) {
  static_assert(sizeof match->fullName == sizeof data.cFileName, "full name width");
  static_assert(sizeof match->shortName == sizeof data.cAlternateFileName, "short name width");
  memcpy(match->fullName, data.cFileName, sizeof match->fullName);
  memcpy(match->shortName, data.cAlternateFileName, sizeof match->shortName);
  match->fullName[sizeof match->fullName - 1] = 0;
  match->shortName[sizeof match->shortName - 1] = 0;
}

void *FindFirst(const char *pattern, ModuleFileName *match) {
  WIN32_FIND_DATAA data;
  HANDLE handle = FindFirstFileA(pattern, &data);
  if (handle == INVALID_HANDLE_VALUE)
    return nullptr;
  Search *search = static_cast<Search *>(malloc(sizeof(Search)));
  if (!search) {
    FindClose(handle);
    return nullptr;
  }
  search->handle = handle;
  CopyMatch(data, match);
  return search;
}

bool FindNext(void *search, ModuleFileName *match) {
  WIN32_FIND_DATAA data;
  if (!FindNextFileA(static_cast<Search *>(search)->handle, &data))
    return false;
  CopyMatch(data, match);
  return true;
}

void CloseSearch(void *search) {
  FindClose(static_cast<Search *>(search)->handle);
  free(search);
}

// Files that are no modules, or modules whose own imports are missing, are skipped silently:
// no system error box for them.
void *Load(const char *path) {
  DWORD previous = 0;
  const BOOL quiet = SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &previous);
  HMODULE module = LoadLibraryA(path);
  if (quiet)
    SetThreadErrorMode(previous, nullptr);
  return module;
}

PluginQueryModuleFn Query(void *module) {
  return reinterpret_cast<PluginQueryModuleFn>(
      reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(module), MAKEINTRESOURCEA(1))));
}

// Ordinal 2 counts only when the module also exports it under the extension's name: a module of
// interface 1 may have put any function there.
PluginQueryExtensionFn QueryExtension(void *module) {
  const HMODULE m = static_cast<HMODULE>(module);
  const FARPROC byOrdinal = GetProcAddress(m, MAKEINTRESOURCEA(2));
  if (!byOrdinal || byOrdinal != GetProcAddress(m, VX_PLUGIN_EXTENSION_NAME))
    return nullptr;
  return reinterpret_cast<PluginQueryExtensionFn>(reinterpret_cast<void *>(byOrdinal));
}

void Unload(void *module) {
  FreeLibrary(static_cast<HMODULE>(module));
}

void *Resize(void *block, size_t bytes) {
  return realloc(block, bytes);
}

void Release(void *block) {
  free(block);
}

const PluginPlatform kPlatform = {FindFirst,      FindNext, CloseSearch, Load,   Query,
                                  QueryExtension, Unload,   Resize,      Release};

} // namespace

const PluginPlatform &NativePluginPlatform() {
  return kPlatform;
}

bool ProgramDirectory(char *buffer, size_t size) {
  const DWORD n = GetModuleFileNameA(nullptr, buffer, DWORD(size));
  if (n == 0 || n >= size)
    return false;
  char *end = buffer + n;
  while (end > buffer && end[-1] != '\\' && end[-1] != '/' && end[-1] != ':')
    --end;
  if (end == buffer)
    return false;
  *end = 0;
  return true;
}
