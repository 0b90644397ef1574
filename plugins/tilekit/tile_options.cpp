// Reading a tile module's options text into one TileOptions, and the option records every tile
// module's entries share, so an option means the same in each module that declares it.
#include <stdlib.h>
#include <string.h>

#include "tile_options.h"

// The empty default means no file, which leaves the picture's own colours in use. A file record
// has no choices and no range.
const PluginOption kPaletteOption = {
    sizeof(PluginOption),
    VX_OPTION_FILE,
    "palette",
    "use this palette (.pal.bin of an earlier conversion, JASC .pal, "
    "GIMP .gpl, or a BMP/PNG picture's colour map) instead of the "
    "picture's colours",
    "",
    nullptr,
    0,
    0};

// The choices are NUL-separated words. The literal's own terminating NUL adds the empty word that
// ends the list.
const PluginOption kColoursOption =
    Choice("colours",
           "exact: refuse a picture with more colours than the target holds; reduce: choose the "
           "colours that show it best (only when it does not fit)",
           "exact", "exact\0reduce\0");

const PluginOption kDitherOption =
    Choice("dither",
           "with colours=reduce: none, ordered (a fixed pattern per tile, equal tiles stay "
           "equal) or diffusion (errors spread to the neighbours)",
           "none", "none\0ordered\0diffusion\0");

const PluginOption kFlipsOption =
    Choice("flips", "yes: a tile and its mirror images are stored once (the map flips them)", "yes",
           "yes\0no\0");

// SetOption applies the same 2-255 range on its own, so a module that declares no records still
// gets it.
const PluginOption kMaxColoursOption = Integer(
    "max-colours", "with colours=reduce: the most colours the palette may keep", 2, 255, "255");

namespace {

// Returns true when value is exactly either word, and *isSecond tells which one. The match is
// case-sensitive, so "Keep" is refused.
bool Word(const std::string &value, const char *first, const char *second, bool *isSecond) {
  *isSecond = value == second;
  return value == first || *isSecond;
}

// "auto" zeroes both sizes, which leaves the module to choose a frame. Any other value must equal
// one entry of the NUL-separated shapes list. "16x32" gives 16 from atoi and 32 from the text
// after the 'x'.
bool ParseFrame(const std::string &value, const char *shapes, TileOptions *o) {
  if (value == "auto") {
    o->frameWidth = o->frameHeight = 0;
    return true;
  }
  for (const char *c = shapes; *c; c += strlen(c) + 1)
    if (value == c) {
      o->frameWidth = uint32_t(atoi(c));
      o->frameHeight = uint32_t(atoi(strchr(c, 'x') + 1));
      return true;
    }
  return false;
}

// Only plain digits are accepted, so "", "-1" and "+5" are refused. The nine-digit limit keeps
// strtoul below 2^32. Leading zeros pass: "007" reads as 7.
bool ParseInteger(const std::string &value, uint32_t maximum, uint32_t *out) {
  if (value.empty() || value.size() > 9 || value.find_first_not_of("0123456789") != value.npos)
    return false;
  const unsigned long v = strtoul(value.c_str(), nullptr, 10);
  if (v > maximum)
    return false;
  *out = uint32_t(v);
  return true;
}

bool ParseMap(const std::string &value, TileOptions *o) {
  // "screens" is the SNES word for the same 32x32 blocks the GBA calls screen blocks.
  const MapLayout layouts[] = {kMapFlat, kMapScreenBlock, kMapAffine, kMapScreenBlock};
  const char *names[] = {"flat", "screenblock", "affine", "screens"};
  for (int i = 0; i < 4; ++i)
    if (value == names[i]) {
      o->map = layouts[i];
      return true;
    }
  return false;
}

// Sets one option from its text; false when the value is not one the option takes.
bool SetOption(const std::string &name, const std::string &value, const char *shapes,
               TileOptions *o) {
  bool second = false;
  // Each known name returns here, whether or not its value is valid. A false result makes
  // ParseOptionsText stop and fill *why.
  if (name == "banks") {
    if (!Word(value, "pack", "keep", &second))
      return false;
    o->banks = second ? kBanksKeep : kBanksPack;
    return true;
  }
  if (name == "flips") {
    if (!Word(value, "yes", "no", &second))
      return false;
    o->flips = !second;
    return true;
  }
  if (name == "frame")
    return ParseFrame(value, shapes, o);
  if (name == "map")
    return ParseMap(value, o);
  if (name == "palette") {
    o->paletteFile = value;
    return true;
  }
  if (name == "colours") {
    if (!Word(value, "exact", "reduce", &second))
      return false;
    o->colours = second ? kColoursReduce : kColoursExact;
    return true;
  }
  if (name == "dither") {
    const char *names[] = {"none", "ordered", "diffusion"};
    for (uint32_t i = 0; i < 3; ++i)
      if (value == names[i]) {
        o->dither = i;
        return true;
      }
    return false;
  }
  // Values from 1 to 16 are accepted; 0 passes ParseInteger and is then refused here.
  if (name == "max-banks")
    return ParseInteger(value, 16, &o->maxBanks) && o->maxBanks >= 1;
  if (name == "max-colours")
    return ParseInteger(value, 255, &o->maxColours) && o->maxColours >= 2;
  if (name == "shades") {
    if (!Word(value, "brightness", "own", &second))
      return false;
    o->ownShades = second;
    return true;
  }
  if (name == "layout") {
    if (!Word(value, "interleaved", "separate", &second))
      return false;
    o->splitMode7 = second;
    return true;
  }
  // Both bases start at 0; tile-base ends at 1023 and bank-base at 15.
  if (name == "tile-base")
    return ParseInteger(value, 1023, &o->tileBase);
  if (name == "bank-base")
    return ParseInteger(value, 15, &o->bankBase);
  // Unknown names are accepted without effect, so a text written for a newer module still parses.
  return true; // an option of a later version: ignored
}

// The declared record named name, or null.
const PluginOption *Declared(const std::string &name, const PluginOption *const *declared,
                             uint32_t count) {
  for (uint32_t i = 0; i < count; ++i)
    if (name == declared[i]->name)
      return declared[i];
  return nullptr;
}

// Only integer records have a range. A value that SetOption already read as digits is read again
// and compared with the record's minimum and maximum.
bool InDeclaredRange(const PluginOption &record, const std::string &value) {
  if (record.kind != VX_OPTION_INTEGER)
    return true;
  const long v = strtol(value.c_str(), nullptr, 10);
  return v >= record.minimum && v <= record.maximum;
}

} // namespace

// The defaults are restored first, so nothing carries over from an earlier call. A null or empty
// text leaves the defaults and returns true.
bool ParseOptionsText(const char *text, const char *frameShapes, TileOptions *options,
                      std::string *why, const PluginOption *const *declared,
                      uint32_t declaredCount) {
  *options = TileOptions();
  for (const char *line = text; line && *line;) {
    const char *end = strchr(line, '\n');
    const std::string entry = end ? std::string(line, end) : std::string(line);
    // The last line is read even when no newline ends it.
    line = end ? end + 1 : nullptr;
    const size_t equals = entry.find('=');
    // A line with no '=' is skipped without error. Only the first '=' splits, so "a=b=c" gives
    // name "a" and value "b=c".
    if (entry.empty() || equals == std::string::npos)
      continue;
    const std::string name = entry.substr(0, equals), value = entry.substr(equals + 1);
    // With a declared list, a name the entry does not declare is skipped before SetOption sees it.
    const PluginOption *record = declared ? Declared(name, declared, declaredCount) : nullptr;
    if (declared && !record)
      continue;
    // Lines are applied in order, so a repeated name keeps its last value. The first bad value
    // stops the reading, and the options set so far stay in *options.
    if (!SetOption(name, value, frameShapes, options) ||
        (record && !InDeclaredRange(*record, value))) {
      *why = "option " + name + " cannot be '" + value + "'";
      return false;
    }
  }
  return true;
}
