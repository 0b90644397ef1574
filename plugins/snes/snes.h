// The SNES module "velbrix tiles_snes": SNES backgrounds at 2, 4 and 8 bits a pixel as planar
// tiles, 16-bit map entries and BGR555 palettes whose index 0 shows the shared backdrop; 4bpp
// sprites; mode 7's byte tiles and byte map.
#pragma once
#include "tile_machine.h"
#include "tilekit.h"

// The converters, in the order the module lists them.
enum SnesKind { kSnes2bpp, kSnes4bpp, kSnes8bpp, kSnesSprite, kSnesMode7 };

// A background depth's tile format: bit planes in pairs, 16 bytes a pair; map entries hold the
// tile number (bits 0-9), palette (10-12), priority (13, left 0) and mirrors (14, 15). Sprites
// take the 4bpp planes; mode 7 a byte a pixel and map entries of a tile number alone.
const TileMachine &SnesMachine(SnesKind kind);

// The most tiles a map entry names; mode 7's byte map names 256.
const uint32_t kSnesTiles = 1024;
const uint32_t kMode7Tiles = 256;
// Mode 7's plane: a map of 128x128 tiles, 1024x1024 pixels.
const uint32_t kMode7MapSide = 128;

// The options of kind's entry; the options text read into TileOptions (false: a value the
// entry cannot take). Given the kind, options its entry does not declare are left at their
// defaults and numbers are held to the declared ranges.
const PluginOption *const *SnesOptionList(SnesKind kind, uint32_t *count);
bool ParseSnesOptions(SnesKind kind, const char *text, TileOptions *options, std::string *why);

// Makes what kind writes, without writing; the result text (a refusal starts with "error").
const char *MakeSnes(SnesKind kind, const ConvertRequest2 *request, const TileOptions &options,
                     TileOutput *out);
// Makes and writes: all files or none.
const char *ConvertSnes(SnesKind kind, const ConvertRequest2 *request, const TileOptions &options,
                        const char *outputPath);
// Makes and draws what the machine shows into argb (rows bottom-up, 0xAARRGGBB); where the
// backdrop shows, the pixel has the backdrop's colour and alpha 0.
const char *PreviewSnes(SnesKind kind, const ConvertRequest2 *request, const TileOptions &options,
                        uint32_t *argb);
void RenderSnes(const TileOutput &out, const TileMachine &machine, uint32_t width, uint32_t height,
                uint32_t *argb);
// Sprites: each frame drawn where the picture has it, from its name and palette in the
// attribute words, its tiles read from the name table as the machine reads large objects;
// transparent pixels 0 (alpha 0).
void RenderSnesSprites(const TileOutput &out, uint32_t width, uint32_t height, uint32_t *argb);
// Mode 7 with the identity matrix: the plane from its map and tile bytes, interleaved or apart.
void RenderSnesMode7(const TileOutput &out, uint32_t width, uint32_t height, uint32_t *argb);

// The words after a transparency rule: where the picture is transparent, the backdrop shows.
extern const char kBackdropShowsThere[];

std::string MakeSnesBackground(const ConvertRequest2 &request, const TileOptions &options,
                               const TileMachine &machine, TileOutput &out);
std::string MakeSnesSprite(const ConvertRequest2 &request, const TileOptions &options,
                           TileOutput &out);
std::string MakeSnesMode7(const ConvertRequest2 &request, const TileOptions &options,
                          TileOutput &out);
