// The tiles module's preview: a small model of the GBA's display drawing a conversion's output
// (tiles, palette, map, frames or bitmap) back into the picture's frame.
#pragma once
#include "tiles.h"

// Draws what the machine shows for out into argb: width * height pixels 0xAARRGGBB, rows
// bottom-up like the request. Each 5-bit channel is widened as the hardware shows it; pixels the
// machine leaves transparent (colour 0 of a tile, a sprite or a mode 4 bitmap) are 0. The tiles
// are read as loaded at the tile and bank numbers the map names (tile-base, bank-base).
void RenderTiles(const TileOutput &out, uint32_t width, uint32_t height, uint32_t *argb);

// The preview of kind: the conversion made exactly as ConvertTiles makes it, drawn instead of
// written. Gives the same text a conversion gives (a refusal leaves argb unspecified).
const char *PreviewTiles(TileKind kind, const ConvertRequest2 *request, const TileOptions &options,
                         uint32_t *argb);
