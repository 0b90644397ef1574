// The tile kit: what every tile module shares, whatever machine it serves (options, colour
// words, palette banks, palette files, the output record and the all-or-nothing writer).
#pragma once
#include <stdint.h>

#include <string>
#include <vector>

#include "velbrix_plugin.h"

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
  bool ownShades = false;    // shades=own: a 4-colour picture's indices kept (Game Boy)
  bool splitMode7 = false;   // layout=separate: SNES mode 7 tiles and map in files of their own
};

// A colour is a 15-bit word (red bits 0-4, green 5-9, blue 10-14), each channel the top five
// bits of its 8-bit value, exactly as the raw converter reduces it; bit 15 stays clear.
inline uint16_t ColourWord(uint32_t red, uint32_t green, uint32_t blue) {
  return uint16_t((red >> 3) | ((green >> 3) << 5) | ((blue >> 3) << 10));
}

// Colour sets of tiles packed into 16-colour banks (index 0 of each is transparent).
const unsigned kBankColours = 15;
const unsigned kMaxBanks = 16;
typedef std::vector<uint16_t> ColourList;

// Puts every set into one bank of at most perBank colours (15 when not given), at most maxBanks
// banks. On success fills banks (colours in the order they were added) and bankOf (one bank
// number per set) and gives -1; else gives the number of a set that found no room. Sets must
// hold perBank colours or fewer.
int PackBanks(const std::vector<ColourList> &sets, unsigned maxBanks,
              std::vector<ColourList> *banks, std::vector<uint8_t> *bankOf,
              unsigned perBank = kBankColours);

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
  const char *maker = nullptr; // the module named in a C file's first line ("velbrix tiles.vxm")
  // Machines whose palette is a register of 2-bit shades: the register's name (the file
  // X.<name>.bin and the C array and macro) and value; palette is then left empty.
  const char *shadeRegister = nullptr;
  uint8_t shadeValue = 0;
  // Machines that keep a tile's palette, bank and mirrors beside the map: one byte a map entry
  // (or a sprite frame), written as X.attr.bin.
  std::vector<uint8_t> attributes;
  bool hasAttributes = false;
};

// Whether a result text is a refusal: its first word is "error" (this module writes it so).
bool IsRefusal(const char *text);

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
