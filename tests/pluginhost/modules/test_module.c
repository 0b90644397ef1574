/* A purpose-built plug-in module for the registry and check-module tests. TEST_PATTERN spells
 * its chain, one letter an entry: K keeps, R refuses. TEST_LOOP_TO makes the last entry lead back
 * to that entry; TEST_NULL_QUERY makes QueryModule offer nothing; TEST_BAD names one fault that
 * check-module must find. TestProbe reports what it saw. */
#include <stdio.h>
#include <string.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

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

/* The faults, one per build: TEST_BAD is one of these. */
#define BAD_CRASH_CONVERT 1 /* a null write, only for 4-bit pictures 7 pixels wide and 1 high */
#define BAD_HANG 2          /* convert never returns */
#define BAD_READ_PAST 3     /* convert reads the byte after the pixel block */
#define BAD_FILTER 4        /* the filter's second pair has no patterns */
#define BAD_NULL_DESC 5     /* the description is null */
#define BAD_CRASH_INIT 6    /* init writes through a null pointer */
#define BAD_STACK_TEXT 7    /* the result text lives in convert's own stack frame */
#define BAD_STRAY_FILE 8    /* writes the output, a companion beside it and a stray file */
#define BAD_READ_MAP 9      /* reads the byte after the colour map */
#define BAD_READ_BEFORE 10  /* reads the byte before the pixel block */
#define BAD_STRAY_HERE 11   /* writes the output and a stray file in the current folder */
#ifndef TEST_BAD
#define TEST_BAD 0
#endif
#ifdef _WIN32
#define TEST_SEPARATOR '\\'
#else
#define TEST_SEPARATOR '/'
#endif

static void CrashHere(void) {
  volatile int *volatile nowhere = NULL;
  *nowhere = 1;
}

/* The output, its companions X.pal.tst and X.attr.tst, X.notacompanion.tst (its word too long
   for a companion's) and stray.txt in the same folder. */
static void WriteOutputs(const char *path) {
  static const char *const named[] = {".pal.tst", ".attr.tst", ".notacompanion.tst"};
  char other[1100];
  const char *dot = strrchr(path, '.');
  const char *slash = strrchr(path, TEST_SEPARATOR);
  FILE *f = fopen(path, "wb");
  size_t i;
  if (f)
    fclose(f);
  for (i = 0; i < sizeof named / sizeof named[0]; ++i) {
    snprintf(other, sizeof other, "%.*s%s", (int)(dot - path), path, named[i]);
    if ((f = fopen(other, "wb")) != NULL)
      fclose(f);
  }
  snprintf(other, sizeof other, "%.*sstray.txt", (int)(slash + 1 - path), path);
  if ((f = fopen(other, "wb")) != NULL) {
    fputs(path, f); /* a different length each time: a changed file */
    fclose(f);
  }
}

/* The output, and a file with a UTF-8 name in whatever folder is current. */
static void WriteStrayHere(const char *path) {
  FILE *f = fopen(path, "wb");
  if (f)
    fclose(f);
  if ((f = fopen("stray \xC3\xBC\xE6\x97\xA5.txt", "wb")) != NULL) { /* "stray ü日.txt" */
    fputs(path, f);
    fclose(f);
  }
}

static int32_t VX_PLUGIN_CALL InitKeep(const HostInfo *host) {
  if (TEST_BAD == BAD_CRASH_INIT)
    CrashHere();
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
  char text[64];
  char *volatile stackText = text;
  (void)path;
  if (TEST_BAD == BAD_CRASH_CONVERT && request->bitsPerPixel == 4 && request->width == 7 &&
      request->height == 1)
    CrashHere();
  while (TEST_BAD == BAD_HANG)
#ifdef _WIN32
    Sleep(1000);
#else
    sleep(1);
#endif
  if (TEST_BAD == BAD_READ_PAST) {
    volatile uint8_t past = request->pixels[(size_t)request->rowStride * request->height];
    (void)past;
  }
  if (TEST_BAD == BAD_READ_MAP && request->colorMap) {
    volatile uint8_t past = request->colorMap[3 * (size_t)request->colorCount];
    (void)past;
  }
  if (TEST_BAD == BAD_READ_BEFORE) {
    const uint8_t *volatile pixels = request->pixels;
    volatile uint8_t before = pixels[-1];
    (void)before;
  }
  if (TEST_BAD == BAD_STRAY_FILE)
    WriteOutputs(path);
  if (TEST_BAD == BAD_STRAY_HERE)
    WriteStrayHere(path);
  if (TEST_BAD == BAD_STACK_TEXT) {
    snprintf(text, sizeof text, " converted in the %s ", "stack");
    return stackText;
  }
  return " converted ";
}

#if TEST_BAD == BAD_FILTER
static const char kFilter[] = "test files\0*.tst\0all files\0\0";
#else
static const char kFilter[] = "test files\0*.tst\0";
#endif
static const SaveFileSpec kSpec = {"tst", kFilter, 1};

static void BuildChain(void) {
  int i;
  for (i = 0; i < kLength; ++i) {
    snprintf(descriptions[i], sizeof descriptions[i], "%s %d", TEST_NAME, i);
    chain[i].next = i + 1 < kLength ? &chain[i + 1] : NULL;
    chain[i].reserved = 0;
    chain[i].description = TEST_BAD == BAD_NULL_DESC ? NULL : descriptions[i];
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
