// colours=reduce: a picture that fits is converted exactly as colours=exact would; one that does
// not has its colours reduced and is converted from the reduced picture, an 8-bit picture whose
// colour map holds the chosen colours (at 4bpp laid out as banks of 16 and kept as they are), so
// tiles, maps, frames, files and preview all come from the one exact path.
#include <math.h>
#include <string.h>

#include <algorithm>
#include <new>
#include <set>

#include "tiles_internal.h"
#include "tiles_reduce.h"

namespace {

const char kReduceWithPalette[] =
    " error: colours=reduce chooses its own colours and cannot keep to palette=FILE; convert "
    "with colours=exact, or leave the palette out ";

bool FourBpp(TileKind kind) {
  return kind == kBackground4 || kind == kSprite4;
}

// "3,412"
std::string Grouped(uint64_t v) {
  std::string digits = Format("%llu", (unsigned long long)v), out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i && (digits.size() - i) % 3 == 0)
      out += ',';
    out += digits[i];
  }
  return out;
}

// The text with its closing blank replaced by more words and a blank.
std::string Extended(const char *text, const std::string &more) {
  std::string t = text ? text : "";
  while (!t.empty() && t.back() == ' ')
    t.pop_back();
  return t + ", " + more + " ";
}

// The picture's pixels as red, green, blue rows top-down, and which ones the transparency rule
// leaves opaque; *source keeps the rule for the result text.
bool ReadColours(const ConvertRequest2 &request, TileSource *source, std::vector<uint8_t> *rgb,
                 std::vector<uint8_t> *opaque, std::set<uint16_t> *words) {
  SourceWish wish;
  wish.mode = kKeysColours;
  if (!OpenSource(source, request, wish))
    return false;
  const ConvertRequest &r = *request.base;
  rgb->assign(size_t(r.width) * r.height * 3, 0);
  opaque->assign(size_t(r.width) * r.height, 0);
  std::vector<uint16_t> keys(r.width);
  for (uint32_t y = 0; y < r.height; ++y) {
    FetchRow(*source, y, keys.data());
    const uint8_t *row = r.pixels + size_t(r.height - 1 - y) * r.rowStride;
    for (uint32_t x = 0; x < r.width; ++x) {
      const size_t at = size_t(y) * r.width + x;
      uint8_t *p = &(*rgb)[3 * at];
      if (r.bitsPerPixel == 24) {
        p[0] = row[3 * x + 2];
        p[1] = row[3 * x + 1];
        p[2] = row[3 * x];
      } else {
        const uint32_t bits = r.bitsPerPixel, perByte = 8 / bits;
        const uint32_t shift = (perByte - 1 - x % perByte) * bits;
        const uint32_t index = (row[x / perByte] >> shift) & ((1u << bits) - 1);
        if (index < r.colorCount && r.colorMap) {
          p[0] = r.colorMap[3 * index + 2];
          p[1] = r.colorMap[3 * index + 1];
          p[2] = r.colorMap[3 * index];
        }
      }
      (*opaque)[at] = keys[x] != kClear;
      if ((*opaque)[at])
        words->insert(keys[x]);
    }
  }
  return true;
}

// The reduced picture as an 8-bit picture: index = bank * 16 + colour at 4bpp (16 * k the bank's
// transparent entry), colour + 1 at 8bpp (0 transparent); map entries are the chosen words
// widened as the machine shows them, so each converts back to exactly its word.
struct ReducedPicture {
  std::vector<uint8_t> pixels, map;
  ConvertRequest base;
  ConvertRequest2 request;

  ReducedPicture(const ConvertRequest &from, const ReduceResult &result, bool four,
                 uint16_t clearColour) {
    const uint32_t stride = (from.width + 3) & ~3u;
    pixels.assign(size_t(stride) * from.height, 0);
    map.assign(256 * 3, 0);
    const uint32_t tilesX = (from.width + 7) / 8;
    for (uint32_t y = 0; y < from.height; ++y)
      for (uint32_t x = 0; x < from.width; ++x) {
        const uint8_t i = result.index[size_t(y) * from.width + x];
        const uint32_t bank = four ? result.tileBank[size_t(y / 8) * tilesX + x / 8] : 0;
        pixels[size_t(from.height - 1 - y) * stride + x] = uint8_t(i ? 16 * bank + i : 16 * bank);
      }
    for (size_t b = 0; b < result.banks.size(); ++b) {
      const size_t first = four ? 16 * b : 0;
      SetEntry(first, clearColour);
      for (size_t k = 0; k < result.banks[b].size(); ++k)
        SetEntry(first + 1 + k, result.banks[b][k]);
    }
    // The map as long as the chosen colours: the palette written is then just those.
    uint32_t entries = 2;
    for (size_t b = 0; b < result.banks.size(); ++b)
      entries = std::max(entries, uint32_t((four ? 16 * b : 0) + 1 + result.banks[b].size()));
    if (four)
      entries = (entries + 15) & ~15u;
    base = ConvertRequest{from.width, from.height, 8,  entries,       stride,
                          -1,         -1,          -1, pixels.data(), map.data()};
    request = ConvertRequest2{sizeof(ConvertRequest2), -1, &base, nullptr};
  }

  void SetEntry(size_t i, uint16_t w) {
    map[3 * i] = uint8_t(Widen5(w >> 10 & 31));
    map[3 * i + 1] = uint8_t(Widen5(w >> 5 & 31));
    map[3 * i + 2] = uint8_t(Widen5(w & 31));
  }
};

// Whether the exact conversion fits what the options allow: its banks within max-banks at
// 4bpp backgrounds, its colours within max-colours at 8bpp.
bool FitsLimits(TileKind kind, const TileOptions &o, const TileOutput &out, size_t colours) {
  if (kind == kBackground4)
    return (out.palette.size() + 15) / 16 <= o.bankBase + o.maxBanks;
  if (FourBpp(kind))
    return true;
  return colours <= o.maxColours;
}

std::string Reduce(TileKind kind, const ConvertRequest2 &request, const TileOptions &options,
                   TileOutput *out) {
  TileSource source;
  std::vector<uint8_t> rgb, opaque;
  std::set<uint16_t> words;
  if (!request.base || !ReadColours(request, &source, &rgb, &opaque, &words))
    return MakeTiles(kind, &request, TileOptions(), out); // the exact path's own refusal
  TileOptions exact = options;
  exact.colours = kColoursExact;
  const char *text = MakeTiles(kind, &request, exact, out);
  if (!IsRefusal(text) && FitsLimits(kind, options, *out, words.size()))
    return Extended(text, "nothing reduced");
  if (!options.paletteFile.empty())
    return kReduceWithPalette;
  const ConvertRequest &r = *request.base;
  ReduceSource reduce;
  reduce.width = r.width;
  reduce.height = r.height;
  reduce.rgb = rgb.data();
  reduce.opaque = opaque.data();
  ReduceResult result;
  const ReduceDither dither = ReduceDither(options.dither);
  const bool four = FourBpp(kind);
  if (four)
    ReduceToBanks(reduce, kind == kBackground4 ? options.maxBanks : 1, kBankColours, dither,
                  &result);
  else
    ReduceToPalette(reduce, options.maxColours, dither, &result);
  const ReducedPicture picture(r, result, four, source.clearColour);
  TileOptions kept = exact;
  kept.banks = kBanksKeep;
  text = MakeTiles(kind, &picture.request, kept, out);
  if (IsRefusal(text))
    return text;
  // The reduced picture's own rule is its index 0; the words name the rule of the real one.
  std::string shown = text;
  TileSource reducedSource;
  SourceWish wish;
  wish.mode = four ? kKeysIndices : kKeysOwnMap;
  if (OpenSource(&reducedSource, picture.request, wish)) {
    const std::string to = TransparencyNote(source);
    for (const std::string &from :
         {std::string("index 0 of every bank transparent"), TransparencyNote(reducedSource)}) {
      const size_t at = shown.find(from);
      if (at != std::string::npos) {
        shown.replace(at, from.size(), to);
        break;
      }
    }
  }
  const std::string target =
      four ? Format("%u bank%s of 15", unsigned(result.banks.size()),
                    result.banks.size() == 1 ? "" : "s")
           : Format("%u", unsigned(result.banks.empty() ? 0 : result.banks[0].size()));
  return Extended(shown.c_str(), "reduced " + Grouped(result.colours) + " colours to " + target +
                                     Format(", %.1f dB", ReducedPsnr(reduce, result)));
}

} // namespace

const char *MakeReducedTiles(TileKind kind, const ConvertRequest2 *request,
                             const TileOptions &options, TileOutput *out) {
  try {
    if (!request)
      return MakeTiles(kind, request, TileOptions(), out);
    return KeepText(Reduce(kind, *request, options, out));
  } catch (const std::bad_alloc &) {
    return " error: out of memory ";
  }
}
