/* A purpose-built plug-in module for the registry tests. TEST_PATTERN spells its chain, one
 * letter an entry: K keeps, R refuses. TEST_LOOP_TO makes the last entry lead back to that
 * entry; TEST_NULL_QUERY makes QueryModule offer nothing. TestProbe reports what it saw. */
#include <stdio.h>
#include <string.h>

#include "velbrix_plugin.h"

#ifndef TEST_PATTERN
#error TEST_PATTERN must spell the chain
#endif
#ifndef TEST_NAME
#define TEST_NAME "module"
#endif

enum { kLength = sizeof(TEST_PATTERN) - 1 };

static PluginInfo chain[kLength];
static char descriptions[kLength][48];
static int32_t initCalls, queryCalls;
static HostInfo lastHost;

static int32_t VX_PLUGIN_CALL InitKeep(const HostInfo *host) {
  ++initCalls;
  lastHost = *host;
  return 1;
}

static int32_t VX_PLUGIN_CALL InitRefuse(const HostInfo *host) {
  ++initCalls;
  lastHost = *host;
  return 0;
}

static const char *VX_PLUGIN_CALL Convert(const ConvertRequest *request, const char *path) {
  (void)request;
  (void)path;
  return " converted ";
}

static const char kFilter[] = "test files\0*.tst\0";
static const SaveFileSpec kSpec = {"tst", kFilter, 1};

static void BuildChain(void) {
  int i;
  for (i = 0; i < kLength; ++i) {
    snprintf(descriptions[i], sizeof descriptions[i], "%s %d", TEST_NAME, i);
    chain[i].next = i + 1 < kLength ? &chain[i + 1] : NULL;
    chain[i].reserved = 0;
    chain[i].description = descriptions[i];
    chain[i].saveSpec = i % 2 ? NULL : &kSpec;
    chain[i].init = TEST_PATTERN[i] == 'K' ? InitKeep : InitRefuse;
    chain[i].convert = Convert;
  }
#ifdef TEST_LOOP_TO
  chain[kLength - 1].next = &chain[TEST_LOOP_TO];
#endif
}

#ifdef TEST_NO_QUERY_EXPORT
#define QUERY_NAME NotTheQuery
#else
#define QUERY_NAME QueryModule
#endif

VX_PLUGIN_EXPORT const PluginInfo *VX_PLUGIN_CALL QUERY_NAME(void) {
  ++queryCalls;
  if (!chain[0].init)
    BuildChain();
#ifdef TEST_NULL_QUERY
  return NULL;
#else
  return &chain[0];
#endif
}

/* Called by the tests by name: init and query calls so far, and the last HostInfo seen. */
VX_PLUGIN_EXPORT void TestProbe(int32_t *inits, int32_t *queries, HostInfo *host) {
  *inits = initCalls;
  *queries = queryCalls;
  *host = lastHost;
}
