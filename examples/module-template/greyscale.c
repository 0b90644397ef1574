/* A minimal velbrix module: one converter that writes the picture as 8-bit greyscale bytes, top
 * row first, no header; pixels of the key colour become 0, every other pixel 1..255. */
#include <stdio.h>
#include <stdlib.h>

#include "velbrix_plugin.h"

static const char kFilter[] = "greyscale bytes (*.grey)\0*.grey\0all files (*.*)\0*.*\0";
static const SaveFileSpec kSaveSpec = {"grey", kFilter, 1};

/* Result texts are static: the host shows them again after convert has returned. Failures start
 * with "error" so that velbrix-cli counts them as failed. */
static const char kDone[] = " greyscale bytes written ";
static const char kNoMemory[] = " error: out of memory ";
static const char kCannotCreate[] = " error: could not create the output file ";
static const char kWriteFailed[] = " error: could not write the output file ";

/* Pixel x of a row as blue, green, red (at 8 bits or fewer through the colour map), and whether
 * it has the key colour. An index past the colour map counts as black. */
static const uint8_t *PixelColour(const ConvertRequest *r, const uint8_t *row, uint32_t x,
                                  int *isKey) {
  static const uint8_t kBlack[3] = {0, 0, 0};
  uint32_t bits = r->bitsPerPixel, at, index;
  if (bits == 24) {
    const uint8_t *bgr = row + 3 * (size_t)x;
    *isKey = r->keyBlue == bgr[0] && r->keyGreen == bgr[1] && r->keyRed == bgr[2];
    return bgr;
  }
  at = x * bits; /* leftmost pixel in the highest bits of its byte */
  index = (row[at / 8] >> (8 - bits - at % 8)) & ((1u << bits) - 1);
  *isKey = r->keyRed == (int32_t)index;
  return index < r->colorCount ? r->colorMap + 3 * (size_t)index : kBlack;
}

/* One row (counted from the top) into out as grey bytes. */
static void GreyRow(const ConvertRequest *r, uint32_t y, uint8_t *out) {
  const uint8_t *row = r->pixels + (size_t)(r->height - 1 - y) * r->rowStride; /* bottom-up */
  uint32_t x;
  for (x = 0; x < r->width; ++x) {
    int isKey;
    const uint8_t *bgr = PixelColour(r, row, x, &isKey);
    const uint32_t grey = (29u * bgr[0] + 150u * bgr[1] + 77u * bgr[2] + 128u) >> 8;
    out[x] = isKey ? 0 : grey ? (uint8_t)grey : 1;
  }
}

static int32_t VX_PLUGIN_CALL Init(const HostInfo *host) {
  (void)host;
  return 1; /* keep the converter */
}

static const char *VX_PLUGIN_CALL Convert(const ConvertRequest *request, const char *outputPath) {
  uint8_t *line = (uint8_t *)malloc(request->width);
  FILE *f;
  uint32_t y;
  int ok = 1;
  if (!line)
    return kNoMemory;
  f = fopen(outputPath, "wb"); /* the path is UTF-8 where the program's manifest makes it so */
  if (!f) {
    free(line);
    return kCannotCreate;
  }
  for (y = 0; y < request->height && ok; ++y) {
    GreyRow(request, y, line);
    ok = fwrite(line, 1, request->width, f) == request->width;
  }
  ok = fclose(f) == 0 && ok;
  free(line);
  if (!ok)
    remove(outputPath); /* no half-written output */
  return ok ? kDone : kWriteFailed;
}

static const PluginInfo kEntry = {NULL,       0,    "greyscale bytes, top row first (key = 0)",
                                  &kSaveSpec, Init, Convert};

VX_PLUGIN_EXPORT const PluginInfo *VX_PLUGIN_CALL QueryModule(void) {
  return &kEntry;
}
