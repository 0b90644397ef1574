// Reading the host's picture as tiles of keys: either palette indices of the picture's own colour
// map (index 0 transparent), the picture's indices as they are (kept banks), or 15-bit colour
// words with a separate transparent value. Which pixels are transparent is decided here alone,
// by one rule for every converter.
#pragma once
#include <string>

#include "tilekit.h"

// The key of a transparent pixel when keys are colour words or kept indices: bit 15 is never set
// in a colour, and indices stop at 255.
const uint16_t kClear = 0x8000;

// Which rule made pixels transparent, in the order the rules are tried.
enum TransparencyRule {
  kRuleKey,       // the key the user gave
  kRuleAlpha,     // the picture's alpha plane (below 128)
  kRuleFileIndex, // the file's own transparent index
  kRuleIndexZero, // paletted pictures: index 0, the machine's convention
  kRuleNone       // nothing transparent
};

// How keys are made.
enum KeyMode {
  kKeysOwnMap,  // indices into ownPalette (transparent indices moved to 0)
  kKeysColours, // colour words, kClear for transparent pixels
  kKeysIndices  // the picture's indices unchanged, kClear for transparent ones (and 16*k)
};

struct TileSource {
  const ConvertRequest *request = nullptr;
  KeyMode mode = kKeysColours;
  bool ownMap = false;              // mode == kKeysOwnMap
  uint16_t clear = kClear;          // the key of padding and transparent pixels
  uint16_t lut[256] = {};           // paletted input: picture index -> key
  uint32_t key24 = 0xFFFFFFFFu;     // 24-bit input: the key colour (blue | green << 8 | red << 16)
  const uint8_t *alpha = nullptr;   // per-pixel transparency (below 128), when not by index
  uint16_t clearColour = 0;         // the word written at index 0: the key colour, or 0x0000
  std::vector<uint16_t> ownPalette; // ownMap: the reordered colour map, 256 entries
  // ownMap: per key, the first key showing the same colour (two entries of one colour compare
  // equal); empty when no two entries of the map share a colour.
  std::vector<uint16_t> sameColour;
  TransparencyRule rule = kRuleNone;
  int32_t ruleIndex = -1;   // kRuleKey on paletted pictures, kRuleFileIndex: the index
  uint64_t clearPixels = 0; // kRuleAlpha: how many pixels are transparent
};

// What OpenSource is asked for: the largest index a kept colour map may use (16 or 256) and the
// key mode wanted (own map when it fits, always colour words, or kept indices).
struct SourceWish {
  uint32_t limit = 256;
  KeyMode mode = kKeysOwnMap;
  bool opaque = false;       // no pixel transparent (machines whose backgrounds show every colour)
  uint32_t bankColours = 16; // kKeysIndices: index bankColours * k is a bank's transparent one
};

// Prepares source for request and decides the transparency rule. With kKeysOwnMap the picture's
// own colour map is kept when every opaque pixel's index, after transparent indices move to 0,
// is below the limit; else keys become colour words. kKeysIndices needs a paletted picture.
// An opaque wish gives colour words (or, wishing kKeysIndices, the indices) with no rule at all:
// key, alpha and index 0 are colours.
// False for a picture type this module cannot read.
bool OpenSource(TileSource *source, const ConvertRequest2 &request, const SourceWish &wish);

// The result text's words for the rule that applied ("index 0 transparent").
std::string TransparencyNote(const TileSource &source);

// The 64 keys of the 8x8 tile whose top-left pixel is (x0, y0), counted from the top row;
// pixels at or right of clipX, or at or below clipY, are padding (transparent).
void FetchTile(const TileSource &source, uint32_t x0, uint32_t y0, uint32_t clipX, uint32_t clipY,
               uint16_t out[64]);

// The keys of row y (from the top), pixels [0, width), into out.
void FetchRow(const TileSource &source, uint32_t y, uint16_t *out);
