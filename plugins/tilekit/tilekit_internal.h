// What the tile modules' converters share: texts, tile places and refusals that count their
// faults, palettes built from colours or given in a file, and the request as the host sent it.
#pragma once
#include <string>
#include <vector>

#include "tiles_source.h"

extern const char kUnsupported[];
extern const char kTooLarge[];

#if defined(__GNUC__)
__attribute__((format(printf, 1, 2)))
#endif
std::string
Format(const char *format, ...);

inline uint64_t Up8(uint64_t v) {
  return (v + 7) & ~uint64_t(7);
}

// Where a tile lies: its number in output order and its top-left pixel.
struct TilePlace {
  uint32_t number, x, y;
};

class DistinctTiles;

// A background's tiles in reading order, each placed among the distinct tiles: per position its
// distinct number | flip << kFlipShift; per distinct tile how often it shows and where first.
struct TileCensus {
  std::vector<uint32_t> placed;
  std::vector<uint32_t> uses;
  std::vector<TilePlace> first;
};

// Places every 8x8 tile of source (tilesWide x tilesHigh, pixels past the picture padding) in
// distinct, keys of one colour comparing as one (source.sameColour); census may already hold
// tiles placed before (their positions are not the picture's). False once distinct is full and
// a new tile shows; *past is then its place.
bool PlaceTiles(const TileSource &source, uint32_t tilesWide, uint32_t tilesHigh,
                DistinctTiles &distinct, TileCensus *census, TilePlace *past);
// The same, for a distinct whose cap is cap: empty, or the refusal once more than cap show.
std::string CensusTiles(const TileSource &source, uint32_t tilesWide, uint32_t tilesHigh,
                        uint32_t cap, DistinctTiles &distinct, TileCensus *census);

// "3 banks of 15", "1 palette of 4": a count and its noun, plural when not one.
std::string CountOf(size_t count, const char *noun, const char *tail);

// "tile 11, x 88, y 0"
std::string PlaceWords(const TilePlace &p);

// "248,0,248 (0x7C1F)": a colour word as the machine widens it to 8 bits a channel, and itself.
std::string ColourWords(uint16_t word);

// Faults of one kind, counted over the tiles (or pixels) of a picture; the first one named.
struct FaultCount {
  uint64_t count = 0;
  TilePlace first = {0, 0, 0};
  std::string detail;         // what is wrong with the first one ("38 colours")
  const char *unit = "tiles"; // what is counted: tiles, frames or pixels
  bool pixels = false;        // the first is named by its place alone ("x 3, y 0")

  void Add(const TilePlace &where, uint64_t times, const std::string &firstDetail);
  // " error: 370 of 600 <unit> <what> (first: tile 11, x 88, y 0, 38 colours); <advice> "
  std::string Refusal(uint64_t total, const char *what, const char *advice) const;
};

// The indices of a tile (0-15 or 0-255) appended as 4bpp or 8bpp tile data.
void AppendTile(const uint8_t index[64], bool four, std::vector<uint8_t> &data);

// The distinct colours of a tile's 64 keys (transparent left out), in the order they come.
std::vector<uint16_t> ColoursOf(const uint16_t *keys);

// A palette made from colours: entry 0 is the transparent one, then colours as they come. Once
// full it still counts the colours it could not take, for the refusal.
struct ColourIndex {
  std::vector<uint16_t> slot = std::vector<uint16_t>(32768, 0); // colour -> entry, 0: none yet
  std::vector<uint16_t> palette;
  uint32_t limit = 0;
  uint32_t colours = 0; // every colour seen, the ones past the limit too

  ColourIndex(uint16_t clearColour, uint32_t entries) : palette(1, clearColour), limit(entries) {}
  // The entry of key (0 for transparent), adding its colour; -1 once the palette is full.
  int Add(uint16_t key);
};

// The picture's own map cut to what the indices need (at least colorCount entries, so the
// artist's palette comes out whole), or to exactly fixed entries when fixed is not 0.
std::vector<uint16_t> OwnPalette(const TileSource &s, uint32_t highest, uint32_t fixed);

// The picture's colour map as words, padded with black to whole banks of 16.
std::vector<uint16_t> BankedMapOf(const ConvertRequest &r);

// A palette from palette=FILE. One palette (8bpp): a colour's entry is the first (not 0) that
// shows it. Banks: a tile takes the first bank whose entries from `first` on hold all its colours.
struct GivenPalette {
  std::vector<uint16_t> words;        // as read; in banks padded with black to whole banks
  std::vector<uint16_t> entry;        // colour -> entry + 1, 0 when absent (one palette)
  std::vector<uint16_t> banksHolding; // colour -> one bit per bank (the first 16)
  bool four = false;                  // in banks
  uint32_t bankColours = 16, first = 1;

  // Reads the file for a 4bpp (banks of 16) or 8bpp target; a refusal, or empty.
  std::string Load(const std::string &path, bool four);
  // Reads the file as banks of bankColours whose entries from first on show colours.
  std::string LoadBanks(const std::string &path, uint32_t bankColours, uint32_t first);
  // The first bank holding every colour of set (kClear ignored), or -1; then *missing is a
  // colour in no bank, or kClear when each is in some bank but none holds them all.
  int BankFor(const std::vector<uint16_t> &set, uint16_t *missing) const;
  // The entry showing colour within bank (banks: first to bankColours - 1; one palette: bank
  // 0, the whole palette).
  uint8_t IndexIn(uint16_t colour, int bank) const;
  uint32_t Banks() const { return uint32_t(words.size() / bankColours); }
};

// Texts handed to the host stay valid and unchanged while the module is loaded: every distinct
// text is kept once, for good (a host may paint an old result again after a newer conversion).
const char *KeepText(const std::string &text);

extern const char kNoMemory[];

// The request as far as the host's record reaches: fields past its size are left out.
ConvertRequest2 ReadRequest(const ConvertRequest2 *request);
