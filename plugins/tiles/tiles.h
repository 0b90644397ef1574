// The tiles module "velbrix tiles": GBA/NDS tiles, palettes, screen maps and 256-colour bitmaps.
// The pieces below are shared by the module's files and its tests.
#pragma once
#include "tilekit.h"

// The five converters, in the order the module lists them.
enum TileKind { kBackground4, kBackground8, kSprite4, kSprite8, kBitmap8 };

// Reads an options text ("name=value\n" lines) into *options, starting from the defaults. Names
// this module does not know are skipped; a known name with a value it cannot take gives false
// and *why (hosts check values first, so this only guards against a host that did not).
bool ParseTileOptions(const char *text, TileOptions *options, std::string *why);

// The option records of kind's entry, in the order they are declared; *count gets how many.
const PluginOption *const *TileOptionList(TileKind kind, uint32_t *count);

// Converts request into the files of kind beside outputPath; gives the result text, which
// starts with "error" on a refusal or a failed write (and then no file was written or changed).
// The ordinal-1 form is the extended one with every option at its default and no transparency
// of the picture's own.
const char *ConvertTiles(TileKind kind, const ConvertRequest *request, const char *outputPath);
const char *ConvertTiles(TileKind kind, const ConvertRequest2 *request, const TileOptions &options,
                         const char *outputPath);

// Makes what kind writes for request and options, without writing: gives the result text a
// conversion would return (a refusal starts with "error" and leaves *out unspecified). The text
// stays valid while the module is loaded.
const char *MakeTiles(TileKind kind, const ConvertRequest2 *request, const TileOptions &options,
                      TileOutput *out);

// MakeTiles for colours=reduce: the exact conversion when the picture fits; else its colours
// reduced (banks of 15 chosen with their tiles at 4bpp, one palette at 8bpp) and converted from
// the reduced picture, the text saying what was reduced and how close it came (PSNR).
const char *MakeReducedTiles(TileKind kind, const ConvertRequest2 *request,
                             const TileOptions &options, TileOutput *out);
