// The table of kept plug-in entries, the discovery that fills it and the release that empties it,
// written over a small seam of platform operations so the same code runs in every host.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "velbrix_plugin.h"

// count kept entries followed by an all-zero terminator. In each copy `next` holds the module
// handle on the module's last kept entry, kModuleHandleLater before it, and null in the terminator.
// extensions, when not null, holds kMaxPluginEntries + 1 host copies of extension records, parallel
// to entries (see CopyPluginExtension): all zero for an entry without one. It is made when the
// first kept entry with an extension is found, so a host whose modules know only ordinal 1 never
// has one.
struct PluginRegistry {
  PluginInfo *entries; // null before discovery, after release, and when the first array failed
  uint32_t count;      // 0..kMaxPluginEntries
  PluginExtension *extensions;
};

const uint32_t kMaxPluginEntries = 256;
// A kept entry whose module handle is held by a later entry of the same module.
#define kModuleHandleLater ((const PluginInfo *)~(uintptr_t)0)

// One match of the module search.
struct ModuleFileName {
  char fullName[260];
  char shortName[14]; // the 8.3 name where the file system keeps one, else empty
};

// The platform operations discovery and release need. Tests wrap them to count and to fail.
struct PluginPlatform {
  // Starts a search for pattern ("<dir>*.vxm"); null when nothing matches, else a search that
  // has put its first match into *match.
  void *(*findFirst)(const char *pattern, ModuleFileName *match);
  bool (*findNext)(void *search, ModuleFileName *match);
  void (*findClose)(void *search);
  void *(*load)(const char *path);            // null when the file is no loadable module
  PluginQueryModuleFn (*query)(void *module); // export ordinal 1, or null
  // The extension query (ordinal 2 only when also exported as QueryExtension on Windows, the name
  // elsewhere), or null. A null lookup itself makes a host that uses ordinal 1 alone.
  PluginQueryExtensionFn (*queryExtension)(void *module);
  void (*unload)(void *module);
  void *(*resize)(void *block, size_t bytes); // realloc semantics: null leaves block in force
  void (*release)(void *block);
};

// The host platform's loader, directory search and heap.
const PluginPlatform &NativePluginPlatform();

typedef void (*PluginKeptFn)(const PluginInfo *entry, void *context);

// Finds "<programDir>*.vxm", loads each module, copies and inits its chain and keeps what init
// accepts; onKept (may be null) sees each kept entry in table order. Skips silently whatever is
// no module, exports no query function, brings no entry or does not fit. Then asks the module's
// extension query about each kept entry and keeps the copies CheckPluginExtension accepts; an
// entry without one (or whose record is refused, or with no memory for the copies) stays on
// ordinal 1.
void DiscoverPluginModules(PluginRegistry *registry, const char *programDir, void *ownerWindow,
                           const PluginPlatform &platform, PluginKeptFn onKept, void *context);

// Unloads every module the table holds, once each in table order, and frees the tables.
void ReleasePluginModules(PluginRegistry *registry, const PluginPlatform &platform);

// The directory of the running program, ending in its separator, for hosts whose modules lie
// beside them. False when it cannot be found or does not fit size bytes.
bool ProgramDirectory(char *buffer, size_t size);
