// The table of kept plug-in entries: count copies of PluginInfo followed by an all-zero entry.
#pragma once
#include <stdint.h>

struct PluginInfo;

struct PluginRegistry {
  PluginInfo *entries; // count kept entries + terminator; null before discovery and after release
  uint32_t count;      // 0..256
};
