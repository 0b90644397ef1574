// Windows side of the plug-in seam: FindFirstFileA with short names; modules are loaded and
// queried through module_file.h (LoadLibraryA, GetProcAddress by export ordinals 1 and 2,
// FreeLibrary).
#include <windows.h>

#include <stdlib.h>
#include <string.h>

#include "module_file.h"
#include "plugin_registry.h"

namespace {

// Holds the find handle. The block is malloc'd in FindFirst and freed in CloseSearch.
struct Search {
  HANDLE handle;
};

void CopyMatch(const WIN32_FIND_DATAA &data, ModuleFileName *match) {
  // The asserts tie both copies to the Windows field widths, so the memcpy of the whole array
  // never overruns either side.
  static_assert(sizeof match->fullName == sizeof data.cFileName, "full name width");
  static_assert(sizeof match->shortName == sizeof data.cAlternateFileName, "short name width");
  memcpy(match->fullName, data.cFileName, sizeof match->fullName);
  memcpy(match->shortName, data.cAlternateFileName, sizeof match->shortName);
  // The last byte is forced to zero, so each name ends inside its buffer even if the source filled
  // it.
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
    // Closing the handle on allocation failure keeps the search from leaking; the caller sees
    // null, the same as no match.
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

// Closes the find handle before freeing the block that holds it.
void CloseSearch(void *search) {
  FindClose(static_cast<Search *>(search)->handle);
  free(search);
}

void *Resize(void *block, size_t bytes) {
  return realloc(block, bytes);
}

void Release(void *block) {
  free(block);
}

const PluginPlatform kPlatform = {FindFirst,        FindNext,        CloseSearch,
                                  LoadPluginModule, FindQueryModule, FindQueryExtension,
                                  UnloadModuleFile, Resize,          Release};

} // namespace

const PluginPlatform &NativePluginPlatform() {
  return kPlatform;
}

bool ProgramDirectory(char *buffer, size_t size) {
  if (!ProgramPath(buffer, size))
    return false;
  char *end = buffer + strlen(buffer);
  // Walks back to the last '\\', '/' or ':' and cuts just after it, keeping the separator:
  // "C:\\app\\vx.exe" becomes "C:\\app\\". With none found the result is false.
  while (end > buffer && end[-1] != '\\' && end[-1] != '/' && end[-1] != ':')
    --end;
  if (end == buffer)
    return false;
  *end = 0;
  return true;
}
