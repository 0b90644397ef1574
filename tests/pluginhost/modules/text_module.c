/* A module for velbrix-cli's exit-status tests. Every entry writes what its request told it
 * ("<bits> <colours> <keyRed> <keyGreen> <keyBlue>") to its output path, then returns its own
 * fixed text; the first entry fails a one-pixel-wide image, so one batch can mix outcomes. */
#include <stdio.h>

#include "velbrix_plugin.h"

static const char *const kTexts[] = {
    " converted ",                    /* 1, " error: one pixel wide " for 1-pixel-wide images */
    " error: tile 3 has 17 colours ", /* 2 */
    "ERROR",                          /* 3 */
    "\t  Error- out of tiles",        /* 4 */
    " errors: none ",                 /* 5: the first word is "errors" */
    " no error ",                     /* 6 */
    " error_free ",                   /* 7: one word */
    NULL,                             /* 8: nothing to show */
};
enum { kCount = sizeof kTexts / sizeof kTexts[0] };

static PluginInfo chain[kCount];
static const char kFilter[] = "text files\0*.txt\0";
static const SaveFileSpec kSpec = {"txt", kFilter, 1};

static int32_t VX_PLUGIN_CALL Init(const HostInfo *host) {
  (void)host;
  return 1;
}

static const char *Report(const ConvertRequest *r, const char *path, int entry) {
  FILE *f = fopen(path, "wb");
  if (!f)
    return " error: cannot create the output ";
  fprintf(f, "%u %u %d %d %d", (unsigned)r->bitsPerPixel, (unsigned)r->colorCount, (int)r->keyRed,
          (int)r->keyGreen, (int)r->keyBlue);
  fclose(f);
  if (entry == 0 && r->width == 1)
    return " error: one pixel wide ";
  return kTexts[entry];
}

#define VX_CONVERT(n)                                                                              \
  static const char *VX_PLUGIN_CALL Convert##n(const ConvertRequest *r, const char *path) {        \
    return Report(r, path, n);                                                                     \
  }
VX_CONVERT(0)
VX_CONVERT(1)
VX_CONVERT(2)
VX_CONVERT(3)
VX_CONVERT(4)
VX_CONVERT(5)
VX_CONVERT(6)
VX_CONVERT(7)

static const PluginConvertFn kConverts[kCount] = {Convert0, Convert1, Convert2, Convert3,
                                                  Convert4, Convert5, Convert6, Convert7};

VX_PLUGIN_EXPORT const PluginInfo *VX_PLUGIN_CALL QueryModule(void) {
  int i;
  for (i = 0; i < kCount; ++i) {
    chain[i].next = i + 1 < kCount ? &chain[i + 1] : NULL;
    chain[i].description = kTexts[i] ? kTexts[i] : "(no text)";
    chain[i].saveSpec = &kSpec;
    chain[i].init = Init;
    chain[i].convert = kConverts[i];
  }
  return &chain[0];
}
