// What the Game Boy converters share inside the module: the DMG's shades and the two makers.
#pragma once
#include "gameboy.h"
#include "tilekit_internal.h"

// The colours of a DMG palette, by index, and the shade each index shows.
struct Shades {
  uint16_t colour[4] = {};
  uint8_t shade[4] = {};
  uint32_t first = 0; // the first index a colour takes: 1 where index 0 is transparent
  uint32_t count = 0; // colours in the palette

  // The index showing key (0 for transparent or padding).
  uint8_t IndexOf(uint16_t key) const;
  // The shade register (BGP, OBP0): index i's shade in bits 2i and 2i+1.
  uint8_t Register() const;
};

// The colours of sets (one a tile or frame, places[i] where set i first shows), at most `room`
// of them, indexed from shades->first lightest first, each given a shade by its brightness;
// what names the target in a refusal ("a Game Boy background shows 4").
std::string ShadesByBrightness(const std::vector<ColourList> &sets,
                               const std::vector<TilePlace> &places, uint32_t room,
                               const char *what, Shades *shades);
// shades=own: the picture's colour map of at most 4 entries kept in its order.
std::string OwnShades(const ConvertRequest &request, const std::vector<ColourList> &sets,
                      Shades *shades);

// palette=FILE: the file's colours (at most 4, entry 0 left out from shades->first 1) kept in
// its order, each index showing the shade of its colour's brightness.
std::string FileShades(const std::string &path, const std::vector<ColourList> &sets,
                       Shades *shades);

std::string MakeGameboyBackground(const ConvertRequest2 &request, const TileOptions &options,
                                  bool gbc, TileOutput &out);
// colours=reduce: the exact conversion when the picture fits, else the reduced picture's.
std::string MakeReducedGameboy(const ConvertRequest2 &request, const TileOptions &options, bool gbc,
                               bool background, TileOutput *out);
std::string MakeGameboySprite(const ConvertRequest2 &request, const TileOptions &options, bool gbc,
                              TileOutput &out);
