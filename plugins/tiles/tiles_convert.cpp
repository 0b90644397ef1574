// The tiles module's entry point: makes a GBA conversion of the kind asked for and writes it;
// also what the converters' notes say about banks of 16.
#include <string.h>

#include <new>

#include "tiles_internal.h"

// Returned by the background converter when banks=keep asked the source for indices and it opened
// with colours instead; like the other refusal texts, it starts with " error:" and ends with a
// space.
const char kKeepNeedsPaletted[] =
    " error: banks=keep keeps a colour map's banks, and this picture has none (24 bits a "
    "pixel); use banks=pack ";

// Every tile's indices, multiples of 16 left out, inside one block of 16; two blocks or more.
bool LooksArranged(const ConvertRequest2 &request) {
  const ConvertRequest &r = *request.base;
  // A picture that is not 8 bits a pixel has no indices to look at, and one with 16 colours or
  // fewer cannot spread over two blocks of 16, so either answer is no.
  if (r.bitsPerPixel != 8 || r.colorCount <= 16)
    return false;
  TileSource s;
  SourceWish wish;
  // Indices rather than colours are asked for, so that key / 16 is the block of 16 a pixel's index
  // lies in.
  wish.mode = kKeysIndices;
  if (!OpenSource(&s, request, wish))
    return false;
  uint32_t blocks = 0;
  uint16_t t[64];
  for (uint32_t y = 0; y < r.height; y += 8)
    for (uint32_t x = 0; x < r.width; x += 8) {
      FetchTile(s, x, y, r.width, r.height, t);
      int block = -1;
      // Clear keys are skipped. The first other key fixes the tile's block, and any key in another
      // block ends the whole test at once: indices 17 and 30 share block 1, while 17 and 33 fall
      // in blocks 1 and 2.
      for (uint16_t k : t) {
        if (k == kClear)
          continue;
        if (block >= 0 && block != k / 16)
          return false;
        block = k / 16;
      }
      // One bit for each block that some tile uses. Indices below 256 give blocks 0-15, which fit
      // in 32 bits. A tile with only clear keys adds no bit.
      blocks |= block >= 0 ? 1u << block : 0;
    }
  // The result is true when two bits or more are set: 0b0110 & 0b0101 is 0b0100, which is not
  // zero; a lone 0b0100 & 0b0011 is 0.
  return (blocks & (blocks - 1)) != 0;
}

std::string SourceNotes(const TileSource &source, const ConvertRequest2 &request,
                        const TileOptions &options, bool four, bool hasGiven) {
  std::string text;
  if (source.mode != kKeysIndices)
    text = ", " + TransparencyNote(source);
  else if (source.rule == kRuleIndexZero)
    text = ", index 0 of every bank transparent";
  else
    text = ", " + TransparencyNote(source) + ", and index 0 of every bank";
  // Two notes can follow the transparency note. The first says banks=keep is ignored beside a
  // palette file. The second suggests banks=keep when packing a paletted picture that looks
  // arranged.
  if (hasGiven && four && options.banks == kBanksKeep)
    text += "; banks=keep does nothing with palette=";
  else if (four && !hasGiven && options.banks == kBanksPack && !source.ownMap &&
           LooksArranged(request))
    text += "; the palette looks arranged in banks of 16: banks=keep keeps them";
  return text + " ";
}

namespace {

std::string Make(TileKind kind, const ConvertRequest2 &r, const TileOptions &o, TileOutput &out) {
  // A request without its base has no picture to convert.
  if (!r.base)
    return kUnsupported;
  switch (kind) {
  case kBackground4: return MakeBackground(r, o, true, out);
  case kBackground8: return MakeBackground(r, o, false, out);
  case kSprite4: return MakeSprite(r, o, true, out);
  case kSprite8: return MakeSprite(r, o, false, out);
  case kBitmap8: return MakeBitmap(r, o, out);
  }
  return kUnsupported;
}

} // namespace

const char *MakeTiles(TileKind kind, const ConvertRequest2 *request, const TileOptions &options,
                      TileOutput *out) {
  // colours=reduce goes to MakeReducedTiles with the request read once. This path is outside the
  // try below.
  if (options.colours == kColoursReduce) {
    const ConvertRequest2 r = ReadRequest(request);
    return MakeReducedTiles(kind, &r, options, out);
  }
  try {
    *out = TileOutput();
    return KeepText(Make(kind, ReadRequest(request), options, *out));
  } catch (const std::bad_alloc &) {
    return kNoMemory;
  }
}

const char *ConvertTiles(TileKind kind, const ConvertRequest2 *request, const TileOptions &options,
                         const char *outputPath) {
  try {
    TileOutput out;
    const char *text = MakeTiles(kind, request, options, &out);
    // A refusal is returned as it is, and nothing is written.
    if (IsRefusal(text))
      return text;
    out.maker = "velbrix tiles.vxm";
    const char *failed = WriteTileOutput(out, outputPath);
    // When writing fails, its text replaces the converter's result text.
    return failed ? failed : text;
  } catch (const std::bad_alloc &) {
    return kNoMemory;
  }
}

const char *ConvertTiles(TileKind kind, const ConvertRequest *request, const char *outputPath) {
  // The interface-1 form wraps the plain request as the base of a ConvertRequest2, whose own size
  // is its first field. It runs with default options.
  const ConvertRequest2 extended = {sizeof(ConvertRequest2), -1, request, nullptr};
  return ConvertTiles(kind, &extended, TileOptions(), outputPath);
}
