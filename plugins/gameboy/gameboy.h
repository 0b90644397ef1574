// The Game Boy module "velbrix tiles_gameboy": Game Boy (DMG) and Game Boy Color backgrounds and
// sprites as 2bpp planar tiles, one-byte maps, shade registers, BGR555 palettes and attributes.
#pragma once
#include "tile_machine.h"
#include "tilekit.h"

// The four converters, in the order the module lists them.
enum GameboyKind { kDmgBackground, kDmgSprite, kGbcBackground, kGbcSprite };

// The machines' tile format: 2 bits a pixel in two planes, 16 bytes a tile. A DMG map entry is a
// tile number; a GBC one is a tile number's low byte with the attribute above it (palette bits
// 0-2, video-memory bank bit 3, mirrors bits 5 and 6, priority bit 7 left 0).
extern const TileMachine kDmgMachine, kGbcMachine;

// The grey of each DMG shade 0-3 as the preview shows it: what emulators show (the 5-bit greys
// 31, 21, 10 and 0 widened), so that the preview is the screen the user will see.
const uint8_t kShadeGrey[4] = {0xFF, 0xAD, 0x52, 0x00};

// The options of kind's entry; the options text read into TileOptions (false: a value the
// entry cannot take).
const PluginOption *const *GameboyOptionList(GameboyKind kind, uint32_t *count);
bool ParseGameboyOptions(const char *text, TileOptions *options, std::string *why);
// The same held to kind's declared options: others left at their defaults, numbers in range.
bool ParseGameboyOptions(GameboyKind kind, const char *text, TileOptions *options,
                         std::string *why);

// Makes what kind writes, without writing; the result text (a refusal starts with "error").
const char *MakeGameboy(GameboyKind kind, const ConvertRequest2 *request,
                        const TileOptions &options, TileOutput *out);
// Makes and writes: all files or none.
const char *ConvertGameboy(GameboyKind kind, const ConvertRequest2 *request,
                           const TileOptions &options, const char *outputPath);
// Makes and draws what the machine shows into argb (rows bottom-up, 0xAARRGGBB, alpha 0 where
// a sprite is transparent).
const char *PreviewGameboy(GameboyKind kind, const ConvertRequest2 *request,
                           const TileOptions &options, uint32_t *argb);
void RenderGameboy(const TileOutput &out, bool colour, uint32_t width, uint32_t height,
                   uint32_t *argb);

// Shades for colours sorted lightest first: lightest gets the lightest shade the brightness
// allows, each next colour a darker one than the colour before; shade[k] for colour k.
void ChooseShades(const std::vector<uint16_t> &lightestFirst, uint8_t shade[4]);
// The colours' brightness, for sorting (the widened channels weighted as the eye sees them).
uint32_t Brightness(uint16_t word);
