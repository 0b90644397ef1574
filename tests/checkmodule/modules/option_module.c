/* A purpose-built module of interface 2 for the check-module tests: one converter with a choice,
 * an integer and a file option, and a preview that renders what its convert writes (grey levels,
 * rows in the chosen order; transparent where the key, the alpha plane or the transparent index
 * say so). Built without TEST_BAD it is well behaved; TEST_BAD names one fault to find. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "velbrix_plugin.h"

#define BAD_PREVIEW_WRITES_FILE 1 /* the preview writes a file into the current folder */
#define BAD_PREVIEW_DIFFERS 2     /* every other preview call changes its first pixel */
#define BAD_DEFAULT_RANGE 3       /* the integer option's default lies above its maximum */
#define BAD_DISAGREE 4            /* convert refuses levels=2, the preview does not */
#define BAD_PREVIEW_PAST 5        /* the preview writes one pixel past the block (bottom-up) */
#define BAD_UNWRITTEN 6           /* the preview leaves the last pixel as it found it */
#define BAD_ALPHA 7               /* the preview's alpha copies the alpha plane (not 0 or 255) */
#define BAD_OPTIONS_PAST 8        /* convert reads the byte after the options text's end */
#define BAD_PREVIEW_HANG 9        /* the preview never returns (bottom-up) */
#ifndef TEST_BAD
#define TEST_BAD 0
#endif

static const char kConverted[] = " grey levels written ";
static const char kNoPalette[] = " error: cannot open the palette file ";
static const char kTooFew[] = " error: 2 levels are too few ";
static const char kCannotCreate[] = " error: could not create the output file ";

static const PluginOption kOrder = {
    sizeof(PluginOption), VX_OPTION_CHOICE,        "order", "row order of the output",
    "top-down",           "top-down\0bottom-up\0", 0,       0};
static const PluginOption kLevels = {sizeof(PluginOption),
                                     VX_OPTION_INTEGER,
                                     "levels",
                                     "grey levels",
                                     TEST_BAD == BAD_DEFAULT_RANGE ? "17" : "16",
                                     NULL,
                                     2,
                                     16};
static const PluginOption kPalette = {sizeof(PluginOption),
                                      VX_OPTION_FILE,
                                      "palette",
                                      "a file that must exist, or nothing",
                                      "",
                                      NULL,
                                      0,
                                      0};
static const PluginOption *const kOptions[] = {&kOrder, &kLevels, &kPalette};

struct Settings {
  int bottomUp;
  int levels;
  char palette[VX_OPTION_PATH_MAX + 1];
};

/* The value of option name in the options text, copied into out (size bytes). */
static void OptionValue(const char *options, const char *name, char *out, size_t size) {
  const size_t n = strlen(name);
  const char *line = options;
  out[0] = 0;
  while (*line) {
    const char *end = strchr(line, '\n');
    if (strncmp(line, name, n) == 0 && line[n] == '=') {
      snprintf(out, size, "%.*s", (int)(end - line - n - 1), line + n + 1);
      return;
    }
    line = end + 1;
  }
}

/* The settings, or the refusal text a conversion gives for them (null when none). */
static const char *ReadSettings(const char *options, struct Settings *s, int forPreview) {
  char value[VX_OPTION_PATH_MAX + 1];
  FILE *f;
  if (TEST_BAD == BAD_OPTIONS_PAST && !forPreview) {
    volatile char past = options[strlen(options) + 1];
    (void)past;
  }
  OptionValue(options, "order", value, sizeof value);
  s->bottomUp = strcmp(value, "bottom-up") == 0;
  OptionValue(options, "levels", value, sizeof value);
  s->levels = value[0] ? atoi(value) : 16; /* 16 when the option is not declared */
  OptionValue(options, "palette", s->palette, sizeof s->palette);
  if (s->palette[0]) {
    if ((f = fopen(s->palette, "rb")) == NULL)
      return kNoPalette;
    fclose(f);
  }
  if (TEST_BAD == BAD_DISAGREE && s->levels == 2 && !forPreview)
    return kTooFew;
  return NULL;
}

/* Pixel x of row y (in memory order, bottom-up): its grey level 0..levels-1 scaled to 0..255,
 * and whether it is transparent. */
static uint8_t Grey(const ConvertRequest2 *r2, const struct Settings *s, uint32_t x, uint32_t y,
                    int *transparent) {
  const ConvertRequest *r = r2->base;
  const uint8_t *row = r->pixels + (size_t)y * r->rowStride;
  static const uint8_t kBlack[3] = {0, 0, 0};
  const uint8_t *bgr;
  uint32_t grey;
  int32_t index = -1;
  if (r->bitsPerPixel == 24) {
    bgr = row + 3 * (size_t)x;
    *transparent = r->keyBlue == bgr[0] && r->keyGreen == bgr[1] && r->keyRed == bgr[2];
  } else {
    const uint32_t at = x * r->bitsPerPixel;
    index = (row[at / 8] >> (8 - r->bitsPerPixel - at % 8)) & ((1u << r->bitsPerPixel) - 1);
    bgr = (uint32_t)index < r->colorCount ? r->colorMap + 3 * (size_t)index : kBlack;
    *transparent = r->keyRed == index || r2->transparentIndex == index;
  }
  if (r2->alpha && r2->alpha[(size_t)y * r->width + x] < 128)
    *transparent = 1;
  grey = (29u * bgr[0] + 150u * bgr[1] + 77u * bgr[2] + 128u) >> 8;
  grey = grey * (uint32_t)s->levels / 256;
  return (uint8_t)(grey * 255 / (uint32_t)(s->levels - 1));
}

static const char *VX_PLUGIN_CALL Convert2(const ConvertRequest2 *request, const char *options,
                                           const char *outputPath) {
  const ConvertRequest *r = request->base;
  struct Settings s;
  const char *refusal = ReadSettings(options, &s, 0);
  FILE *f;
  uint32_t x, y;
  if (refusal)
    return refusal;
  if ((f = fopen(outputPath, "wb")) == NULL)
    return kCannotCreate;
  for (y = 0; y < r->height; ++y)
    for (x = 0; x < r->width; ++x) {
      int transparent;
      const uint32_t row = s.bottomUp ? y : r->height - 1 - y;
      const uint8_t grey = Grey(request, &s, x, row, &transparent);
      fputc(transparent ? 0 : grey, f);
    }
  fclose(f);
  return kConverted;
}

static const char *VX_PLUGIN_CALL Preview(const ConvertRequest2 *request, const char *options,
                                          uint32_t *argb) {
  const ConvertRequest *r = request->base;
  const size_t count = (size_t)r->width * r->height;
  struct Settings s;
  const char *refusal = ReadSettings(options, &s, 1);
  uint32_t x, y;
  static uint32_t calls;
  if (refusal)
    return refusal;
  while (TEST_BAD == BAD_PREVIEW_HANG && s.bottomUp)
#ifdef _WIN32
    Sleep(1000);
#else
    sleep(1);
#endif
  if (TEST_BAD == BAD_PREVIEW_WRITES_FILE) {
    FILE *f = fopen("preview-cache.tmp", "wb");
    if (f)
      fclose(f);
  }
  for (y = 0; y < r->height; ++y)
    for (x = 0; x < r->width; ++x) {
      int transparent;
      const uint32_t grey = Grey(request, &s, x, y, &transparent);
      uint32_t alpha = transparent ? 0 : 255;
      if (TEST_BAD == BAD_ALPHA && request->alpha)
        alpha = request->alpha[(size_t)y * r->width + x];
      if (TEST_BAD == BAD_UNWRITTEN && (size_t)y * r->width + x == count - 1)
        continue;
      argb[(size_t)y * r->width + x] = alpha << 24 | grey << 16 | grey << 8 | grey;
    }
  if (TEST_BAD == BAD_PREVIEW_DIFFERS && ++calls % 2)
    argb[0] ^= 1;
  if (TEST_BAD == BAD_PREVIEW_PAST && s.bottomUp) {
    uint32_t *volatile block = argb;
    block[count] = 0;
  }
  return kConverted;
}

static const char *VX_PLUGIN_CALL Convert(const ConvertRequest *request, const char *outputPath) {
  static const char kDefaults[] = "order=top-down\nlevels=16\npalette=\n";
  ConvertRequest2 r2;
  r2.size = sizeof r2;
  r2.transparentIndex = -1;
  r2.base = request;
  r2.alpha = NULL;
  return Convert2(&r2, kDefaults, outputPath);
}

static int32_t VX_PLUGIN_CALL Init(const HostInfo *host) {
  (void)host;
  return 1;
}

static const char kFilter[] = "grey levels\0*.opt\0";
static const SaveFileSpec kSpec = {"opt", kFilter, 1};
static const PluginInfo kEntry = {NULL, 0, "options " TEST_NAME, &kSpec, Init, Convert};
/* The faults of the preview alone need no options: those modules declare none, which spares the
 * tests three quarters of their calls. */
#define OPTION_COUNT                                                                               \
  (TEST_BAD == BAD_PREVIEW_WRITES_FILE || TEST_BAD == BAD_PREVIEW_DIFFERS ||                       \
           TEST_BAD == BAD_UNWRITTEN || TEST_BAD == BAD_ALPHA                                      \
       ? 0                                                                                         \
       : 3)
static const PluginExtension kExtension = {sizeof(PluginExtension), OPTION_COUNT, kOptions,
                                           Convert2, Preview};

VX_PLUGIN_EXPORT const PluginInfo *VX_PLUGIN_CALL QueryModule(void) {
  return &kEntry;
}

VX_PLUGIN_EXPORT const PluginExtension *VX_PLUGIN_CALL QueryExtension(uint32_t hostVersion,
                                                                      const PluginInfo *entry) {
  return hostVersion >= 2 && entry == &kEntry ? &kExtension : NULL;
}
