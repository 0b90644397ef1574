// POSIX side of the plug-in seam: a directory listing sorted by name, so that every run lists the
// modules in the same order; modules are loaded and queried through module_file.h (dlopen/dlsym).
#include <dirent.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "module_file.h"
#include "plugin_registry.h"

namespace {

struct Search {
  std::vector<std::string> names;
  size_t next = 0;
};

// Case-insensitive, like the Windows search, so both hosts pick the same files.
bool MatchesSuffix(const char *name, const char *suffix) {
  const size_t n = strlen(name), s = strlen(suffix);
  return n >= s && strcasecmp(name + n - s, suffix) == 0;
}

bool TakeMatch(Search *search, ModuleFileName *match) {
  if (search->next >= search->names.size())
    return false;
  const std::string &name = search->names[search->next++];
  strncpy(match->fullName, name.c_str(), sizeof match->fullName - 1);
  match->fullName[sizeof match->fullName - 1] = 0;
  match->shortName[0] = 0; // no 8.3 names here
  return true;
}

// pattern is "<dir>*<suffix>"; an empty <dir> means the current directory.
void *FindFirst(const char *pattern, ModuleFileName *match) {
  const char *star = strrchr(pattern, '*');
  if (!star)
    return nullptr;
  std::string dir(pattern, star - pattern);
  if (dir.empty())
    dir = ".";
  DIR *d = opendir(dir.c_str());
  if (!d)
    return nullptr;
  Search *search = new Search;
  while (const dirent *e = readdir(d))
    if (MatchesSuffix(e->d_name, star + 1) && strlen(e->d_name) < sizeof match->fullName)
      search->names.push_back(e->d_name);
  closedir(d);
  std::sort(search->names.begin(), search->names.end());
  if (!TakeMatch(search, match)) {
    delete search;
    return nullptr;
  }
  return search;
}

bool FindNext(void *search, ModuleFileName *match) {
  return TakeMatch(static_cast<Search *>(search), match);
}

void FindClose(void *search) {
  delete static_cast<Search *>(search);
}

void *Resize(void *block, size_t bytes) {
  return realloc(block, bytes);
}

void Release(void *block) {
  free(block);
}

const PluginPlatform kPlatform = {FindFirst,        FindNext,        FindClose,
                                  LoadPluginModule, FindQueryModule, FindQueryExtension,
                                  UnloadModuleFile, Resize,          Release};

} // namespace

const PluginPlatform &NativePluginPlatform() {
  return kPlatform;
}

bool ProgramDirectory(char *buffer, size_t size) {
  if (!ProgramPath(buffer, size))
    return false;
  char *slash = strrchr(buffer, '/');
  if (!slash)
    return false;
  slash[1] = 0;
  return true;
}
