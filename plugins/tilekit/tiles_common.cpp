// The converters' shared pieces: texts, counted refusals, palettes from colours, from the picture
// or from a file, and the request read as far as the host's record reaches.
#include <stdarg.h>
#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <set>

#include "tile_machine.h"
#include "tilekit_internal.h"

// Every refusal text starts with a space and then "error"; IsRefusal skips leading whitespace, so
// it still recognises these as refusals.
const char kUnsupported[] = " error: image type not supported by this module ";
const char kTooLarge[] = " error: picture too large ";
const char kNoMemory[] = " error: out of memory ";

// A std::set never moves its nodes, so each returned pointer stays valid while the set lives.
// Inserting a text already kept returns the stored copy, so each distinct text is held only once.
const char *KeepText(const std::string &text) {
  static std::set<std::string> kept;
  return kept.insert(text).first->c_str();
}

std::string Format(const char *format, ...) {
  // vsnprintf cuts the text at 255 characters and always ends it with a zero, so a longer message
  // is truncated rather than overflowing.
  char text[256];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

std::string PlaceWords(const TilePlace &p) {
  return Format("tile %u, x %u, y %u", p.number, p.x, p.y);
}

std::string ColourWords(uint16_t w) {
  const uint32_t r = w & 31, g = w >> 5 & 31, b = w >> 10 & 31;
  // Each 5-bit channel is widened by repeating its top bits below it: 31 becomes 248 | 7 = 255,
  // and 0 stays 0.
  return Format("%u,%u,%u (0x%04X)", r << 3 | r >> 2, g << 3 | g >> 2, b << 3 | b >> 2, w);
}

std::string CountOf(size_t count, const char *noun, const char *tail) {
  // Only a count of exactly one drops the "s": 0 gives "0 banks" and 1 gives "1 bank".
  return Format("%u %s%s%s", unsigned(count), noun, count == 1 ? "" : "s", tail);
}

void FaultCount::Add(const TilePlace &where, uint64_t times, const std::string &firstDetail) {
  // The fault with the lowest tile number is the one named, whatever order faults arrive in; its
  // detail travels with it.
  if (count == 0 || where.number < first.number) {
    first = where;
    detail = firstDetail;
  }
  count += times;
}

std::string FaultCount::Refusal(uint64_t total, const char *what, const char *advice) const {
  const std::string place = pixels ? Format("x %u, y %u", first.x, first.y) : PlaceWords(first);
  return Format(" error: %llu of %llu %s %s (first: ", (unsigned long long)count,
                (unsigned long long)total, unit, what) +
         place + (detail.empty() ? "" : ", " + detail) + "); " + advice + " ";
}

void AppendTile(const uint8_t index[64], bool four, std::vector<uint8_t> &data) {
  static const TileMachine kPacked4 = {4, 16, 16, true, kTilePacked, nullptr};
  static const TileMachine kPacked8 = {8, 256, 1, true, kTilePacked, nullptr};
  EncodeTile(four ? kPacked4 : kPacked8, index, data);
}

std::vector<uint16_t> ColoursOf(const uint16_t *keys) {
  std::vector<uint16_t> set;
  for (uint32_t k = 0; k < 64; ++k)
    if (keys[k] != kClear && std::find(set.begin(), set.end(), keys[k]) == set.end())
      set.push_back(keys[k]);
  return set;
}

int ColourIndex::Add(uint16_t key) {
  if (key == kClear)
    return 0;
  // Slot value 0 means the colour is unseen, because entry 0 is always the transparent colour and
  // never a picture colour. 0xFFFF means the colour was counted but refused, so each colour adds
  // to colours only once.
  uint16_t &s = slot[key];
  if (s == 0xFFFF)
    return -1;
  if (!s) {
    ++colours;
    // With limit 16 the 16th distinct colour lands on entry 16, is refused, and leaves colours at
    // 16.
    if (palette.size() >= limit) {
      s = 0xFFFF; // counted, not taken
      return -1;
    }
    s = uint16_t(palette.size());
    palette.push_back(key);
  }
  return s;
}

std::vector<uint16_t> OwnPalette(const TileSource &s, uint32_t highest, uint32_t fixed) {
  // For example, with colorCount 4 and highest index 9 the result has 10 entries; with fixed 16 it
  // has exactly 16. Either way it is capped at 256.
  uint32_t n = fixed ? fixed : std::max(s.request->colorCount, highest + 1);
  n = std::min<uint32_t>(n, 256);
  return std::vector<uint16_t>(s.ownPalette.begin(), s.ownPalette.begin() + n);
}

std::vector<uint16_t> BankedMapOf(const ConvertRequest &r) {
  const uint32_t n = std::min<uint32_t>(r.colorCount, 256);
  // With colorCount 20 there are 32 words, and entries 20 to 31 stay black. Colour map entries are
  // read in blue, green, red byte order.
  std::vector<uint16_t> words((n + 15) / 16 * 16, 0);
  for (uint32_t i = 0; i < n && r.colorMap; ++i) {
    const uint8_t *e = r.colorMap + 3 * i;
    words[i] = ColourWord(e[2], e[1], e[0]);
  }
  return words;
}

std::string GivenPalette::Load(const std::string &path, bool fourBpp) {
  if (fourBpp)
    return LoadBanks(path, 16, 1);
  const std::string refusal = ReadPaletteFile(path, &words);
  if (!refusal.empty())
    return refusal;
  four = false;
  entry.assign(32768, 0);
  // Walking down from the last entry lets earlier entries overwrite later ones. Index 0 is never
  // stored, and storing i + 1 keeps 0 free to mean absent.
  for (size_t i = words.size(); i-- > 1;) // the first entry of a colour wins
    entry[words[i]] = uint16_t(i + 1);
  return std::string();
}

std::string GivenPalette::LoadBanks(const std::string &path, uint32_t size, uint32_t from) {
  const std::string refusal = ReadPaletteFile(path, &words);
  if (!refusal.empty())
    return refusal;
  four = true, bankColours = size, first = from;
  banksHolding.assign(32768, 0);
  words.resize((words.size() + size - 1) / size * size, 0);
  // Only the first 16 banks get bits, because the mask is 16 bits wide. Entries below first, such
  // as transparent index 0, are left out.
  for (size_t i = std::min<size_t>(words.size(), 16 * size); i-- > 0;)
    if (i % size >= first)
      banksHolding[words[i]] = uint16_t(banksHolding[words[i]] | 1u << (i / size));
  return std::string();
}

int GivenPalette::BankFor(const std::vector<uint16_t> &set, uint16_t *missing) const {
  uint32_t banks = 0xFFFF;
  *missing = kClear;
  for (uint16_t c : set) {
    if (c == kClear)
      continue;
    if (!banksHolding[c]) {
      *missing = c;
      return -1;
    }
    banks &= banksHolding[c];
  }
  // The result is limited to banks that exist: with 3 banks the mask is 0b111. ctz then picks the
  // lowest bank holding every colour.
  banks &= Banks() >= 16 ? 0xFFFFu : (1u << Banks()) - 1;
  return banks ? __builtin_ctz(banks) : -1;
}

uint8_t GivenPalette::IndexIn(uint16_t colour, int bank) const {
  if (colour == kClear)
    return 0;
  if (!four)
    return uint8_t(entry[colour] - 1);
  // Only entries from first on are searched; a colour not found in the bank gives 0.
  for (uint32_t k = first; k < bankColours; ++k)
    if (words[bankColours * size_t(bank) + k] == colour)
      return uint8_t(k);
  return 0;
}

ConvertRequest2 ReadRequest(const ConvertRequest2 *request) {
  // Fields default to transparentIndex -1 and alpha null. Each is copied only when the host's
  // record is long enough to hold it, so a shorter record keeps the defaults.
  ConvertRequest2 r = {sizeof(ConvertRequest2), -1, nullptr, nullptr};
  if (!request)
    return r;
  r.base = request->base;
  if (request->size >= offsetof(ConvertRequest2, transparentIndex) + sizeof(int32_t))
    r.transparentIndex = request->transparentIndex;
  if (request->size >= offsetof(ConvertRequest2, alpha) + sizeof(void *))
    r.alpha = request->alpha;
  return r;
}

bool IsRefusal(const char *text) {
  if (!text)
    return false;
  while (*text == ' ' || *text == '\t' || *text == '\r' || *text == '\n')
    ++text;
  return strncmp(text, "error", 5) == 0;
}
