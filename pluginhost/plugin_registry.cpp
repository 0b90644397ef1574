// Discovery and release of plug-in modules: the table of kept entries and its invariants, over the
// platform seam of plugin_registry.h.
#include "plugin_registry.h"

#include <stdio.h>
#include <string.h>

#include <new>
#include <unordered_set>

namespace {

struct Discovery {
  PluginRegistry *registry;
  const PluginPlatform *platform;
  HostInfo host;
  PluginKeptFn onKept;
  void *context;
};

// Room for one more entry and the terminator; on failure the old table stays in force.
bool GrowTable(Discovery &d) {
  const size_t bytes = (size_t(d.registry->count) + 2) * sizeof(PluginInfo);
  void *grown = d.platform->resize(d.registry->entries, bytes);
  if (!grown)
    return false;
  d.registry->entries = static_cast<PluginInfo *>(grown);
  return true;
}

// Copies one chain entry into element count and lets its init decide whether it stays. Gives the
// chain's next entry as the module wrote it.
const PluginInfo *CopyAndInit(Discovery &d, const PluginInfo *source) {
  PluginRegistry &r = *d.registry;
  PluginInfo *copy = &r.entries[r.count];
  memcpy(copy, source, sizeof *copy);
  const PluginInfo *next = copy->next;
  r.count++;
  // An entry without its callbacks could never be called safely: it counts as refused.
  const bool kept = copy->init && copy->convert && copy->init(&d.host) != 0;
  if (!kept) {
    r.count--; // the copy stays behind as scratch until overwritten
    return next;
  }
  copy->next = kModuleHandleLater;
  if (d.onKept)
    d.onKept(copy, d.context);
  return next;
}

typedef std::unordered_set<const PluginInfo *> SeenEntries;

// Notes an entry of the walk; false when there is no memory left to remember it.
bool Remember(SeenEntries &seen, const PluginInfo *entry) {
  try {
    seen.insert(entry);
    return true;
  } catch (const std::bad_alloc &) {
    return false;
  }
}

// Copies the chain from its first entry on; the table has room for that first copy. Stops at the
// chain's end, at the table's limit, at the first entry the walk has already seen (a chain that
// leads back into itself), or when the table cannot grow or the walk cannot be remembered (the
// rest of the chain is then dropped). A long run of refused entries is walked to its end.
void WalkChain(Discovery &d, const PluginInfo *entry) {
  SeenEntries seen;
  while (entry) {
    const bool remembered = Remember(seen, entry);
    const PluginInfo *next = CopyAndInit(d, entry);
    if (!remembered || !next || d.registry->count >= kMaxPluginEntries || seen.count(next) ||
        !GrowTable(d))
      return;
    entry = next;
  }
}

void AddModule(Discovery &d, const char *path) {
  const PluginPlatform &p = *d.platform;
  PluginRegistry &r = *d.registry;
  void *module = p.load(path);
  if (!module)
    return;
  PluginQueryModuleFn query = p.query(module);
  if (!query || r.count >= kMaxPluginEntries || !GrowTable(d)) {
    p.unload(module);
    return;
  }
  const uint32_t startCount = r.count;
  WalkChain(d, query());
  if (r.count > startCount)
    r.entries[r.count - 1].next = static_cast<const PluginInfo *>(module);
  else
    p.unload(module);
  memset(&r.entries[r.count], 0, sizeof(PluginInfo));
}

} // namespace

void DiscoverPluginModules(PluginRegistry *registry, const char *programDir, void *ownerWindow,
                           const PluginPlatform &platform, PluginKeptFn onKept, void *context) {
  Discovery d = {registry, &platform, {1, ownerWindow}, onKept, context};
  registry->count = 0;
  registry->entries = static_cast<PluginInfo *>(platform.resize(nullptr, sizeof(PluginInfo)));
  if (!registry->entries)
    return;
  memset(registry->entries, 0, sizeof(PluginInfo));

  // Room for the directory, a file name of up to 259 characters and the terminator.
  const size_t pathBytes = strlen(programDir) + 260;
  char *path = static_cast<char *>(platform.resize(nullptr, pathBytes));
  if (!path)
    return;
  snprintf(path, pathBytes, "%s*.vxm", programDir);
  ModuleFileName match;
  void *search = platform.findFirst(path, &match);
  if (search) {
    do {
      const char *name = match.shortName[0] ? match.shortName : match.fullName;
      const int n = snprintf(path, pathBytes, "%s%s", programDir, name);
      if (n > 0 && size_t(n) < pathBytes)
        AddModule(d, path);
    } while (platform.findNext(search, &match));
    platform.findClose(search);
  }
  platform.release(path);
}

void ReleasePluginModules(PluginRegistry *registry, const PluginPlatform &platform) {
  if (!registry->entries)
    return;
  for (const PluginInfo *e = registry->entries; e->next; ++e)
    if (e->next != kModuleHandleLater)
      platform.unload(const_cast<PluginInfo *>(e->next));
  platform.release(registry->entries);
  registry->entries = nullptr;
  registry->count = 0;
}
