// The DMG's four shades: a picture's colours ordered by brightness, lightest first, each shown
// by the nearest shade that keeps them apart, and the register value that shows them so.
#include <algorithm>

#include "gameboy_internal.h"
#include "tiles_reduce.h"

// Each 5-bit channel is widened and weighted 299, 587 and 114; the weights sum to 1000, so white
// (0x7FFF) gives 255000 and black gives 0.
uint32_t Brightness(uint16_t w) {
  return 299 * Widen5(w & 31) + 587 * Widen5(w >> 5 & 31) + 114 * Widen5(w >> 10 & 31);
}

namespace {

// The shade whose grey lies nearest the brightness (0-255000).
uint32_t NearestShade(uint32_t brightness) {
  // Each shade's grey is scaled by 1000 to match Brightness. Only a strictly smaller distance
  // replaces the best, so a tie keeps the lower shade.
  uint32_t best = 0;
  for (uint32_t s = 1; s < 4; ++s) {
    const auto off = [&](uint32_t k) {
      const uint32_t grey = kShadeGrey[k] * 1000u;
      return grey > brightness ? grey - brightness : brightness - grey;
    };
    if (off(s) < off(best))
      best = s;
  }
  return best;
}

} // namespace

// Expects colours lightest first. Each takes its nearest shade, raised to one past the previous
// shade and capped so that shades remain for the colours after it. Three bright colours that all
// want shade 0 get 0, 1 and 2; two dark ones that both want 3 get 2 and 3.
void ChooseShades(const std::vector<uint16_t> &lightestFirst, uint8_t shade[4]) {
  const uint32_t n = uint32_t(lightestFirst.size());
  for (uint32_t k = 0; k < n && k < 4; ++k) {
    const uint32_t wanted = NearestShade(Brightness(lightestFirst[k]));
    const uint32_t lowest = k ? shade[k - 1] + 1u : 0u, highest = 3 - (n - 1 - k);
    shade[k] = uint8_t(std::min(std::max(wanted, lowest), highest));
  }
}

// Looks only from first to first + count; a missing key gives 0, the same as the transparent
// index.
uint8_t Shades::IndexOf(uint16_t key) const {
  for (uint32_t i = first; i < first + count; ++i)
    if (colour[i] == key)
      return uint8_t(i);
  return 0;
}

// Indices below first stay 0. With first 1 and shades 0, 1, 3 at indices 1-3 the value is 0x10 |
// 0xC0 = 0xD0.
uint8_t Shades::Register() const {
  uint32_t value = 0;
  for (uint32_t i = first; i < first + count; ++i)
    value |= uint32_t(shade[i]) << (2 * i);
  return uint8_t(value);
}

namespace {

// Brighter sorts first; equal brightness falls back to the word's value, so the order is strict
// and stays the same from run to run.
bool Lighter(uint16_t a, uint16_t b) {
  const uint32_t la = Brightness(a), lb = Brightness(b);
  return la != lb ? la > lb : a < b;
}

} // namespace

// Collects distinct colours in the order of the sets and refuses as soon as there are room + 1 of
// them, naming the place of the set where the extra colour first shows. The rest are sorted
// lightest first and stored from shades->first on. Empty sets give a count of 0.
std::string ShadesByBrightness(const std::vector<ColourList> &sets,
                               const std::vector<TilePlace> &places, uint32_t room,
                               const char *what, Shades *shades) {
  std::vector<uint16_t> colours;
  for (size_t i = 0; i < sets.size(); ++i)
    for (uint16_t c : sets[i]) {
      if (std::find(colours.begin(), colours.end(), c) != colours.end())
        continue;
      colours.push_back(c);
      if (colours.size() == room + 1u)
        return Format(" error: the picture has more than %u colours, %s (colour %u first in ", room,
                      what, room + 1) +
               PlaceWords(places[i]) + "); reduce the colours ";
    }
  std::sort(colours.begin(), colours.end(), Lighter);
  uint8_t shade[4] = {};
  ChooseShades(colours, shade);
  shades->count = uint32_t(colours.size());
  for (uint32_t k = 0; k < shades->count; ++k) {
    shades->colour[shades->first + k] = colours[k];
    shades->shade[shades->first + k] = shade[k];
  }
  return std::string();
}

namespace {

// words (at most 4) kept in their order from shades->first on, each index showing the shade of
// its colour's brightness; false (and *missing) when a colour of sets is none of them.
bool ShadesInOrder(const std::vector<uint16_t> &words, const std::vector<ColourList> &sets,
                   Shades *shades, uint16_t *missing) {
  // Each colour of the picture must appear among the words from shades->first on. The first that
  // does not is reported through missing.
  for (const ColourList &set : sets)
    for (uint16_t c : set)
      if (std::find(words.begin() + shades->first, words.end(), c) == words.end()) {
        *missing = c;
        return false;
      }
  std::vector<uint16_t> sorted(words.begin() + shades->first, words.end());
  std::sort(sorted.begin(), sorted.end(), Lighter);
  uint8_t shade[4] = {};
  ChooseShades(sorted, shade);
  shades->count = uint32_t(sorted.size());
  // Each index keeps its place in words but takes the shade its colour won by its rank in
  // brightness order.
  for (uint32_t i = shades->first; i < words.size(); ++i) {
    shades->colour[i] = words[i];
    shades->shade[i] = shade[std::find(sorted.begin(), sorted.end(), words[i]) - sorted.begin()];
  }
  return true;
}

} // namespace

std::string OwnShades(const ConvertRequest &r, const std::vector<ColourList> &sets,
                      Shades *shades) {
  // A map of more than 4 entries, or no map at all, is refused before any entry is read.
  if (r.colorCount > 4 || !r.colorMap)
    return Format(" error: shades=own keeps a colour map of at most 4 entries, and this one has "
                  "%u; use shades=brightness ",
                  r.colorCount);
  std::vector<uint16_t> words;
  for (uint32_t i = 0; i < r.colorCount; ++i) {
    const uint8_t *e = r.colorMap + 3 * i;
    // Each map entry's three bytes are passed to ColourWord last byte first.
    words.push_back(ColourWord(e[2], e[1], e[0]));
  }
  uint16_t missing;
  if (!ShadesInOrder(words, sets, shades, &missing))
    return " error: shades=own needs a picture whose indices stay within its colour map ";
  return std::string();
}

std::string FileShades(const std::string &path, const std::vector<ColourList> &sets,
                       Shades *shades) {
  std::vector<uint16_t> words;
  const std::string refusal = ReadPaletteFile(path, &words);
  if (!refusal.empty())
    return refusal;
  // The file must hold more entries than shades->first and at most 4: 2-4 for a sprite, whose
  // entry 0 is left out, and 1-4 for a background.
  if (words.size() > 4 || words.size() <= shades->first)
    return Format(" error: the palette file holds %u colours, a Game Boy %s takes %s; give a "
                  "file of at most 4 colours ",
                  unsigned(words.size()), shades->first ? "sprite" : "background",
                  shades->first ? "3 after entry 0 (the transparent one)" : "1 to 4");
  uint16_t missing;
  if (!ShadesInOrder(words, sets, shades, &missing))
    return " error: the picture's colour " + ColourWords(missing) +
           " is not in the palette file; add it to the file, or leave palette= empty ";
  return std::string();
}
