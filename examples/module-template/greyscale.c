/* A minimal velbrix module: one converter that writes the picture as 8-bit greyscale bytes, no
 * header; transparent pixels become 0, every other pixel 1..255. Through interface 2 it has one
 * option (the row order of the file) and a preview; older hosts use it through QueryModule
 * alone, with the option at its default. */
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "velbrix_plugin.h"

static const char kFilter[] = "greyscale bytes (*.grey)\0*.grey\0all files (*.*)\0*.*\0";
static const SaveFileSpec kSaveSpec = {"grey", kFilter, 1};

/* Result texts are static: the host shows them again after convert has returned. Failures start
 * with "error" so that velbrix-cli counts them as failed. */
static const char kDone[] = " greyscale bytes written ";
static const char kNoMemory[] = " error: out of memory ";
static const char kCannotCreate[] = " error: could not create the output file ";
static const char kWriteFailed[] = " error: could not write the output file ";

/* One conversion: the request, what the picture itself says is transparent (nothing through
 * ordinal 1) and the row order. */
typedef struct Job {
  const ConvertRequest *r;
  const uint8_t *alpha;     /* one byte a pixel, rows bottom-up, or null */
  int32_t transparentIndex; /* or -1 */
  int bottomUp;             /* the option order=bottom-up: the bottom row first in the file */
} Job;

/* The grey of pixel x in row y of the block (rows bottom-up): 0 when it is transparent (the key
 * colour, or transparent in the picture itself), else 1..255. At 8 bits or fewer an index past
 * the colour map counts as black. */
static uint8_t GreyAt(const Job *job, uint32_t x, uint32_t y) {
  static const uint8_t kBlack[3] = {0, 0, 0};
  const ConvertRequest *r = job->r;
  const uint8_t *row = r->pixels + (size_t)y * r->rowStride;
  const uint8_t *bgr;
  uint32_t grey;
  int transparent;
  if (r->bitsPerPixel == 24) {
    bgr = row + 3 * (size_t)x; /* blue, green, red */
    transparent = r->keyBlue == bgr[0] && r->keyGreen == bgr[1] && r->keyRed == bgr[2];
  } else {
    const uint32_t bits = r->bitsPerPixel, at = x * bits; /* leftmost pixel in the highest bits */
    const uint32_t index = (row[at / 8] >> (8 - bits - at % 8)) & ((1u << bits) - 1);
    transparent = r->keyRed == (int32_t)index || job->transparentIndex == (int32_t)index;
    bgr = index < r->colorCount ? r->colorMap + 3 * (size_t)index : kBlack;
  }
  if (transparent || (job->alpha && job->alpha[(size_t)y * r->width + x] < 128))
    return 0;
  grey = (29u * bgr[0] + 150u * bgr[1] + 77u * bgr[2] + 128u) >> 8;
  return grey ? (uint8_t)grey : 1;
}

/* Writes the file, one row at a time; on a failure no half-written file is left behind. */
static const char *WriteGrey(const Job *job, const char *outputPath) {
  const ConvertRequest *r = job->r;
  uint8_t *line = (uint8_t *)malloc(r->width);
  FILE *f;
  uint32_t i, x;
  int ok = 1;
  if (!line)
    return kNoMemory;
  f = fopen(outputPath, "wb"); /* the path is UTF-8 where the program's manifest makes it so */
  if (!f) {
    free(line);
    return kCannotCreate;
  }
  for (i = 0; i < r->height && ok; ++i) {
    const uint32_t y = job->bottomUp ? i : r->height - 1 - i; /* the block's rows are bottom-up */
    for (x = 0; x < r->width; ++x)
      line[x] = GreyAt(job, x, y);
    ok = fwrite(line, 1, r->width, f) == r->width;
  }
  ok = fclose(f) == 0 && ok;
  free(line);
  if (!ok)
    remove(outputPath);
  return ok ? kDone : kWriteFailed;
}

static int32_t VX_PLUGIN_CALL Init(const HostInfo *host) {
  (void)host;
  return 1; /* keep the converter */
}

/* Ordinal 1: the option at its default, nothing transparent but the key. */
static const char *VX_PLUGIN_CALL Convert(const ConvertRequest *request, const char *outputPath) {
  const Job job = {request, NULL, -1, 0};
  return WriteGrey(&job, outputPath);
}

/* The job of an interface-2 call. A field past the host's own size of the request would be
 * absent; the options text holds one "name=value" line a declared option, here just order. */
static Job JobFor(const ConvertRequest2 *request, const char *options) {
  Job job;
  job.r = request->base;
  job.transparentIndex = request->transparentIndex;
  job.alpha = request->size >= offsetof(ConvertRequest2, alpha) + sizeof request->alpha
                  ? request->alpha
                  : NULL;
  job.bottomUp = strcmp(options, "order=bottom-up\n") == 0;
  return job;
}

static const char *VX_PLUGIN_CALL ConvertWithOptions(const ConvertRequest2 *request,
                                                     const char *options, const char *outputPath) {
  const Job job = JobFor(request, options);
  return WriteGrey(&job, outputPath);
}

/* What a greyscale screen shows: each pixel's grey, transparent ones with alpha 0. The preview
 * keeps the block's own row order (bottom-up): the option changes the file, not the picture.
 * It writes no file and returns what the conversion would. */
static const char *VX_PLUGIN_CALL Preview(const ConvertRequest2 *request, const char *options,
                                          uint32_t *argb) {
  const Job job = JobFor(request, options);
  uint32_t x, y;
  for (y = 0; y < job.r->height; ++y)
    for (x = 0; x < job.r->width; ++x) {
      const uint32_t grey = GreyAt(&job, x, y);
      *argb++ = grey ? 0xFF000000u | grey << 16 | grey << 8 | grey : 0;
    }
  return kDone;
}

static const PluginInfo kEntry = {NULL,       0,    "greyscale bytes, one a pixel (key = 0)",
                                  &kSaveSpec, Init, Convert};

static const PluginOption kOrder = {sizeof(PluginOption),
                                    VX_OPTION_CHOICE,
                                    "order",
                                    "the file's rows: top-down (top row first) or bottom-up",
                                    "top-down",
                                    "top-down\0bottom-up\0",
                                    0,
                                    0};
static const PluginOption *const kOptions[] = {&kOrder};
static const PluginExtension kExtension = {sizeof(PluginExtension), 1, kOptions, ConvertWithOptions,
                                           Preview};

VX_PLUGIN_EXPORT const PluginInfo *VX_PLUGIN_CALL QueryModule(void) {
  return &kEntry;
}

/* Export ordinal 2 on Windows (see greyscale.def): the extension of our one entry for hosts of
 * interface 2 or later, none for older ones. */
VX_PLUGIN_EXPORT const PluginExtension *VX_PLUGIN_CALL QueryExtension(uint32_t hostVersion,
                                                                      const PluginInfo *entry) {
  return hostVersion >= 2 && entry == &kEntry ? &kExtension : NULL;
}
