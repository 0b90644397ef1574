// The tiles module "velbrix tiles": GBA/NDS tiles, palettes, screen maps and 256-colour bitmaps.
// The pieces below are shared by the module's files and its tests.
#pragma once
#include <stdint.h>

#include <string>
#include <vector>

#include "velbrix_plugin.h"

// The five converters, in the order the module lists them.
enum TileKind { kBackground4, kBackground8, kSprite4, kSprite8, kBitmap8 };

// How a 4bpp conversion chooses banks: packed from the tiles' colours, or the picture's own
// blocks of 16 indices kept as they are.
enum BankMode { kBanksPack, kBanksKeep };
// How a background's map is laid out: rows of the whole map, 32x32-entry screen blocks, or
// one byte an entry for rotation backgrounds.
enum MapLayout { kMapFlat, kMapScreenBlock, kMapAffine };

// Whether colours a picture has too many of are refused (exact) or reduced to what fits.
enum ColourMode { kColoursExact, kColoursReduce };

// One conversion's options, parsed from the interface-2 options text. The defaults are what an
// ordinal-1 conversion does.
struct TileOptions {
  BankMode banks = kBanksPack;
  uint32_t frameWidth = 0, frameHeight = 0; // 0: one sprite, or square frames of a strip
  MapLayout map = kMapFlat;
  bool flips = true;       // mirrored background tiles stored once
  std::string paletteFile; // empty: colours from the picture
  uint32_t tileBase = 0;   // added to every map entry's tile number
  uint32_t bankBase = 0;   // added to every 4bpp map entry's bank
  ColourMode colours = kColoursExact;
  uint32_t dither = 0;       // ReduceDither: none, ordered, diffusion
  uint32_t maxBanks = 16;    // 4bpp backgrounds: banks a reduction may fill
  uint32_t maxColours = 255; // 8bpp: colours a reduction may keep
};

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

// A colour is a 15-bit word (red bits 0-4, green 5-9, blue 10-14), each channel the top five
// bits of its 8-bit value, exactly as the raw converter reduces it; bit 15 stays clear.
inline uint16_t ColourWord(uint32_t red, uint32_t green, uint32_t blue) {
  return uint16_t((red >> 3) | ((green >> 3) << 5) | ((blue >> 3) << 10));
}

// Colour sets of tiles packed into 16-colour banks (index 0 of each is transparent).
const unsigned kBankColours = 15;
const unsigned kMaxBanks = 16;
typedef std::vector<uint16_t> ColourList;

// Puts every set into one bank of at most 15 colours, at most maxBanks banks. On success fills
// banks (colours in the order they were added) and bankOf (one bank number per set) and gives
// -1; else gives the number of a set that found no room. Sets must hold 15 colours or fewer.
int PackBanks(const std::vector<ColourList> &sets, unsigned maxBanks,
              std::vector<ColourList> *banks, std::vector<uint8_t> *bankOf);

// What a conversion writes: the tile data (or bitmap bytes), the palette and, for backgrounds,
// the map; mapWidth and mapHeight count tile positions. The rest says how the machine reads it
// back, for a preview drawn from exactly what would be written.
struct TileOutput {
  std::vector<uint8_t> data;
  std::vector<uint16_t> palette;
  std::vector<uint16_t> map; // one entry each; the file holds bytes when byteMap
  bool hasMap = false;
  bool bitmap = false;
  bool fourBpp = false;
  bool byteMap = false; // affine: one byte an entry, tile number only
  uint32_t mapWidth = 0, mapHeight = 0;
  MapLayout layout = kMapFlat;
  uint32_t tileBase = 0, bankBase = 0; // what the map entries were offset by
  // Sprites: the frames' size in pixels (before padding to whole tiles), how many, and each
  // frame's bank (4bpp; the OBJ attribute's palette number).
  uint32_t frameWidth = 0, frameHeight = 0, frames = 0;
  std::vector<uint8_t> frameBank;
};

// Whether a result text is a refusal: its first word is "error" (this module writes it so).
bool IsRefusal(const char *text);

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

// Reads palette=FILE's colours as words: a .pal.bin, JASC .pal, GIMP .gpl, or the colour map of
// a paletted BMP, PNG or GIF (at most 256). Gives empty, or the refusal text naming the file.
std::string ReadPaletteFile(const std::string &path, std::vector<uint16_t> *words);

// Writes out as binary files (outputPath, its .pal and .map companions) or, when outputPath
// ends in ".c", as one C file and its header. Everything goes to temporary files beside first
// and replaces the real names only once all parts are complete. Gives null on success, else the
// failure text (and then no file is left behind or changed).
const char *WriteTileOutput(const TileOutput &out, const char *outputPath);

// The names the files of a conversion get: outputPath with ".pal" or ".map" before the
// extension ("level.bin" -> "level.pal.bin"); with no extension the part is appended.
std::string CompanionPath(const std::string &outputPath, const char *part);

// The C identifier made from outputPath's file name without its extension: characters other
// than ASCII letters, digits and '_' become '_'; a name that starts with anything but a letter,
// or is a C keyword, gets the prefix "data_".
std::string CIdentifier(const std::string &outputPath);

// Platform seam: moves from onto to, replacing a file already named to. False on failure.
bool ReplaceFileWith(const char *from, const char *to);
// Platform seam: whether a file has the name path. A folder there is never moved aside: putting
// the part in place then fails and the conversion is refused, leaving the folder as it was.
bool FileExists(const char *path);
