// Discovery and release of plug-in modules: the table of kept entries and its invariants, over the
// platform seam of plugin_registry.h, and the extension records of interface 2 beside it.
#include "plugin_registry.h"

#include <stdio.h>
#include <string.h>

#include <new>
#include <unordered_set>

#include "plugin_extension.h"

namespace {

struct Discovery {
  PluginRegistry *registry;
  const PluginPlatform *platform;
  HostInfo host;
  PluginKeptFn onKept;
  void *context;
  // The module's own record of each kept entry, by table index: the extension query is asked
  // about the module's records, never the host's copies.
  const PluginInfo *sources[kMaxPluginEntries];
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
  d.sources[r.count - 1] = source;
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

// The extension table, made all zero on first use; false when there is no memory for it.
bool HaveExtensionTable(Discovery &d) {
  PluginRegistry &r = *d.registry;
  if (r.extensions)
    return true;
  const size_t bytes = (size_t(kMaxPluginEntries) + 1) * sizeof(PluginExtension);
  r.extensions = static_cast<PluginExtension *>(d.platform->resize(nullptr, bytes));
  if (r.extensions)
    memset(r.extensions, 0, bytes);
  return r.extensions != nullptr;
}

// Whether the host may use the record; a check that runs out of memory counts as a refusal.
bool Acceptable(const PluginExtension &record) {
  try {
    std::string why;
    return CheckPluginExtension(record, &why);
  } catch (const std::bad_alloc &) {
    return false;
  }
}

// Copies the accepted extension records of the module's kept entries from first on.
void AttachExtensions(Discovery &d, void *module, uint32_t first) {
  if (!d.platform->queryExtension)
    return;
  PluginQueryExtensionFn query = d.platform->queryExtension(module);
  if (!query)
    return;
  PluginRegistry &r = *d.registry;
  for (uint32_t i = first; i < r.count; ++i) {
    const PluginExtension *record = query(VX_PLUGIN_INTERFACE_VERSION, d.sources[i]);
    if (record && Acceptable(*record) && HaveExtensionTable(d))
      r.extensions[i] = CopyPluginExtension(*record);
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
  if (r.count > startCount) {
    r.entries[r.count - 1].next = static_cast<const PluginInfo *>(module);
    AttachExtensions(d, module, startCount);
  } else {
    p.unload(module);
  }
  memset(&r.entries[r.count], 0, sizeof(PluginInfo));
}

} // namespace

void DiscoverPluginModules(PluginRegistry *registry, const char *programDir, void *ownerWindow,
                           const PluginPlatform &platform, PluginKeptFn onKept, void *context) {
  Discovery d = {registry, &platform, {1, ownerWindow}, onKept, context, {}};
  registry->count = 0;
  registry->extensions = nullptr;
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
  if (registry->extensions)
    platform.release(registry->extensions);
  registry->entries = nullptr;
  registry->extensions = nullptr;
  registry->count = 0;
}
