/* A purpose-built module of interface 2 for the host tests. Entry 0 has an extension with options
 * of all three kinds, a convert with options that writes what it received, and a preview; entry 1
 * has none. Its ordinal-1 convert writes the same report with the options at their defaults.
 * EXT_SIZE chooses the record's declared size (SMALL: it ends before preview, LARGE: it carries
 * two fields of a later version), EXT_BAD one fault the host must refuse, EXT_HIDDEN_QUERY leaves
 * the extension query out of the name table on POSIX (on Windows the .def puts another export at
 * ordinal 2). ExtProbe reports how the host called in. */
#include <stdio.h>
#include <string.h>

#include "velbrix_plugin.h"

#define EXT_SMALL 1
#define EXT_LARGE 2
#ifndef EXT_SIZE
#define EXT_SIZE 0
#endif

#define BAD_RECORD_SIZE 1   /* declares 8 bytes */
#define BAD_NULL_CONVERT 2  /* convert with options is null */
#define BAD_DEFAULT_RANGE 3 /* the integer's default lies above its maximum */
#ifndef EXT_BAD
#define EXT_BAD 0
#endif

static int32_t queryCalls, foreignEntries, trapCalls;
static uint32_t lastVersion;

static const char kDefaults[] = "mode=exact\nlevel=5\npalette=\n";

static int32_t VX_PLUGIN_CALL Init(const HostInfo *host) {
  (void)host;
  return 1;
}

/* The value of option name in options ("" when it is not there), at most size - 1 bytes. */
static void OptionValue(const char *options, const char *name, char *value, size_t size) {
  const size_t n = strlen(name);
  const char *line = options;
  value[0] = 0;
  for (; *line; line = strchr(line, '\n') + 1) {
    if (strncmp(line, name, n) == 0 && line[n] == '=') {
      const char *start = line + n + 1;
      const size_t length = (size_t)(strchr(start, '\n') - start);
      snprintf(value, size, "%.*s", (int)(length < size ? length : size - 1), start);
      return;
    }
  }
}

static int Refuses(const char *options) {
  char mode[32];
  OptionValue(options, "mode", mode, sizeof mode);
  return strcmp(mode, "refuse") == 0;
}

static unsigned long AlphaSum(const ConvertRequest2 *r) {
  unsigned long sum = 0;
  size_t i;
  if (!r->alpha)
    return 0;
  for (i = 0; i < (size_t)r->base->width * r->base->height; ++i)
    sum += r->alpha[i];
  return sum;
}

/* The report both converts write: how it was called, the options, and the request. */
static const char *WriteReport(const char *via, const ConvertRequest2 *r2, const ConvertRequest *r,
                               const char *options, const char *path) {
  FILE *f;
  if (Refuses(options))
    return " error: refused on request ";
  f = fopen(path, "wb");
  if (!f)
    return " error: cannot create the output ";
  fprintf(f, "via=%s\n%s", via, options);
  fprintf(f, "picture=%ux%u@%u key=%d,%d,%d\n", r->width, r->height, r->bitsPerPixel, r->keyRed,
          r->keyGreen, r->keyBlue);
  if (r2)
    fprintf(f, "size=%u transparentIndex=%d alpha=%s sum=%lu\n", r2->size, r2->transparentIndex,
            r2->alpha ? "yes" : "no", AlphaSum(r2));
  fclose(f);
  return " reported ";
}

static const char *VX_PLUGIN_CALL Convert(const ConvertRequest *request, const char *path) {
  return WriteReport("1", NULL, request, kDefaults, path);
}

static const char *VX_PLUGIN_CALL Convert2(const ConvertRequest2 *request, const char *options,
                                           const char *path) {
  return WriteReport("2", request, request->base, options, path);
}

/* Pixel (x, buffer row y) as 0x00RRGGBB; *index is its colour-map index, or -1 at 24 bits. */
static uint32_t PixelColour(const ConvertRequest *r, uint32_t x, uint32_t y, int32_t *index) {
  const uint8_t *row = r->pixels + (size_t)y * r->rowStride;
  const uint8_t *c;
  if (r->bitsPerPixel == 24) {
    c = row + 3 * (size_t)x;
    *index = -1;
  } else {
    const uint32_t b = r->bitsPerPixel, bit = x * b;
    *index = (row[bit / 8] >> (8 - b - bit % 8)) & ((1u << b) - 1);
    if ((uint32_t)*index >= r->colorCount)
      return 0;
    c = r->colorMap + 3 * (size_t)*index;
  }
  return (uint32_t)c[2] << 16 | (uint32_t)c[1] << 8 | c[0];
}

static int IsKey(const ConvertRequest2 *r2, uint32_t colour, int32_t index) {
  const ConvertRequest *r = r2->base;
  if (index >= 0)
    return index == r->keyRed || index == r2->transparentIndex;
  return (int32_t)(colour >> 16) == r->keyRed && (int32_t)(colour >> 8 & 255) == r->keyGreen &&
         (int32_t)(colour & 255) == r->keyBlue;
}

/* Each pixel's colour (inverted for mode=invert) with the picture's own alpha; key pixels and the
 * file's transparent index are transparent. */
static const char *VX_PLUGIN_CALL Preview(const ConvertRequest2 *r2, const char *options,
                                          uint32_t *argb) {
  const ConvertRequest *r = r2->base;
  char mode[32];
  uint32_t x, y;
  OptionValue(options, "mode", mode, sizeof mode);
  if (Refuses(options))
    return " error: refused on request ";
  for (y = 0; y < r->height; ++y) {
    for (x = 0; x < r->width; ++x) {
      int32_t index;
      const size_t at = (size_t)y * r->width + x;
      uint32_t colour = PixelColour(r, x, y, &index);
      uint32_t alpha = r2->alpha ? r2->alpha[at] : 255;
      if (IsKey(r2, colour, index))
        alpha = 0;
      if (strcmp(mode, "invert") == 0)
        colour ^= 0xFFFFFF;
      argb[at] = alpha << 24 | colour;
    }
  }
  return " previewed ";
}

static const char kModes[] = "fast\0exact\0invert\0refuse\0";
static const PluginOption kMode = {
    sizeof(PluginOption), VX_OPTION_CHOICE, "mode", "how colours are made", "exact", kModes, 0, 0};
static const PluginOption kLevel = {sizeof(PluginOption),
                                    VX_OPTION_INTEGER,
                                    "level",
                                    "how hard to try",
                                    EXT_BAD == BAD_DEFAULT_RANGE ? "13" : "5",
                                    NULL,
                                    -3,
                                    12};
static const PluginOption kPalette = {sizeof(PluginOption),
                                      VX_OPTION_FILE,
                                      "palette",
                                      "a palette file to start from",
                                      "",
                                      NULL,
                                      0,
                                      0};
static const PluginOption *const kOptions[] = {&kMode, &kLevel, &kPalette};

/* The record as a later interface might write it: today's fields, then two more. */
static struct {
  PluginExtension known;
  void *later[2];
} extension;

static const PluginInfo entry1 = {NULL, 0, "ext 1", NULL, Init, Convert};
static const SaveFileSpec kSpec = {"txt", "reports\0*.txt\0", 0};
static const PluginInfo entry0 = {&entry1, 0, "ext 0", &kSpec, Init, Convert};

static void FillExtension(void) {
  extension.known.size = sizeof extension.known;
  if (EXT_SIZE == EXT_SMALL)
    extension.known.size = (uint32_t)offsetof(PluginExtension, preview);
  if (EXT_SIZE == EXT_LARGE)
    extension.known.size = sizeof extension;
  if (EXT_BAD == BAD_RECORD_SIZE)
    extension.known.size = 8;
  extension.known.optionCount = 3;
  extension.known.options = kOptions;
  extension.known.convert = EXT_BAD == BAD_NULL_CONVERT ? NULL : Convert2;
  /* Set even when the declared size leaves it out: the host must not read it then. */
  extension.known.preview = Preview;
  extension.later[0] = extension.later[1] = (void *)&extension;
}

VX_PLUGIN_EXPORT const PluginInfo *VX_PLUGIN_CALL QueryModule(void) {
  return &entry0;
}

#ifdef EXT_HIDDEN_QUERY
#define EXT_QUERY_NAME HiddenExtension
#else
#define EXT_QUERY_NAME QueryExtension
#endif

VX_PLUGIN_EXPORT const PluginExtension *VX_PLUGIN_CALL EXT_QUERY_NAME(uint32_t hostVersion,
                                                                      const PluginInfo *entry) {
  ++queryCalls;
  lastVersion = hostVersion;
  if (entry != &entry0 && entry != &entry1)
    ++foreignEntries;
  if (entry != &entry0)
    return NULL;
  if (!extension.known.size)
    FillExtension();
  return &extension.known;
}

/* On Windows the .def of the ordinal test puts this at ordinal 2: the host must never call it. */
VX_PLUGIN_EXPORT const PluginExtension *VX_PLUGIN_CALL ExtTrap(uint32_t hostVersion,
                                                               const PluginInfo *entry) {
  (void)hostVersion;
  (void)entry;
  ++trapCalls;
  return NULL;
}

/* Called by the tests by name. */
VX_PLUGIN_EXPORT void ExtProbe(int32_t *queries, uint32_t *version, int32_t *foreign,
                               int32_t *traps) {
  *queries = queryCalls;
  *version = lastVersion;
  *foreign = foreignEntries;
  *traps = trapCalls;
}
