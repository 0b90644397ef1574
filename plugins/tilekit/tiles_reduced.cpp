// The reduction driver shared by the tile modules: reads the picture's colours, tries the exact
// conversion, and when it does not fit converts a reduced 8-bit picture instead, naming what was
// reduced and how close it came (PSNR).
#include "tiles_reduced.h"

#include <string.h>

#include <algorithm>
#include <set>

#include "tilekit_internal.h"

namespace {

const char kReduceWithPalette[] =
    " error: colours=reduce chooses its own colours and cannot keep to palette=FILE; convert "
    "with colours=exact, or leave the palette out ";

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
std::string Extended(const std::string &text, const std::string &more) {
  std::string t = text;
  while (!t.empty() && t.back() == ' ')
    t.pop_back();
  return t + ", " + more + " ";
}

// Red, green, blue of pixel x of a row as the host stores it.
void PixelRgb(const ConvertRequest &r, const uint8_t *row, uint32_t x, uint8_t *p) {
  if (r.bitsPerPixel == 24) {
    p[0] = row[3 * x + 2], p[1] = row[3 * x + 1], p[2] = row[3 * x];
    return;
  }
  const uint32_t bits = r.bitsPerPixel, perByte = 8 / bits;
  const uint32_t shift = (perByte - 1 - x % perByte) * bits;
  const uint32_t index = (row[x / perByte] >> shift) & ((1u << bits) - 1);
  if (index < r.colorCount && r.colorMap)
    p[0] = r.colorMap[3 * index + 2], p[1] = r.colorMap[3 * index + 1],
    p[2] = r.colorMap[3 * index];
}

// The picture's pixels as red, green, blue rows top-down, and which ones the transparency rule
// leaves opaque; *source keeps the rule for the result text.
bool ReadColours(const ConvertRequest2 &request, bool allOpaque, TileSource *source,
                 std::vector<uint8_t> *rgb, std::vector<uint8_t> *opaque,
                 std::set<uint16_t> *words) {
  SourceWish wish;
  wish.mode = kKeysColours;
  wish.opaque = allOpaque;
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
      PixelRgb(r, row, x, &(*rgb)[3 * at]);
      (*opaque)[at] = keys[x] != kClear;
      if ((*opaque)[at])
        words->insert(keys[x]);
    }
  }
  return true;
}

// The reduced picture as an 8-bit picture whose map entries are the chosen words widened as the
// machine shows them, so each converts back to exactly its word.
struct ReducedPicture {
  std::vector<uint8_t> pixels, map;
  ConvertRequest base;
  ConvertRequest2 request;

  ReducedPicture(const ConvertRequest &from, const ReduceResult &result, const Reduction &how,
                 uint16_t clearColour) {
    const uint32_t stride = (from.width + 3) & ~3u, size = how.bankColours;
    pixels.assign(size_t(stride) * from.height, 0);
    map.assign(256 * 3, 0);
    const uint32_t tilesX = (from.width + 7) / 8;
    for (uint32_t y = 0; y < from.height; ++y)
      for (uint32_t x = 0; x < from.width; ++x) {
        const uint8_t i = result.index[size_t(y) * from.width + x];
        const uint32_t bank = size ? result.tileBank[size_t(y / 8) * tilesX + x / 8] : 0;
        const uint32_t entry = i ? size * bank + i - 1 + how.first : size * bank;
        pixels[size_t(from.height - 1 - y) * stride + x] = uint8_t(entry);
      }
    uint32_t entries = 2;
    for (size_t b = 0; b < result.banks.size(); ++b) {
      const size_t first = size * b + (size ? how.first : 1);
      if (how.first)
        SetEntry(size * b, clearColour);
      for (size_t k = 0; k < result.banks[b].size(); ++k)
        SetEntry(first + k, result.banks[b][k]);
      entries = std::max(entries, uint32_t(first + result.banks[b].size()));
    }
    // The map as long as the chosen colours: the palette written is then just those.
    if (size)
      entries = (entries + size - 1) / size * size;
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

// The reduced picture's own rule is its index 0; the words name the rule of the real one.
std::string RealRule(std::string text, const TileSource &source, const char *afterRule) {
  const std::string to = TransparencyNote(source);
  for (const char *from : {"index 0 of every bank transparent", "index 0 transparent"}) {
    const size_t at = text.find(from);
    if (at == std::string::npos)
      continue;
    const size_t after = strlen(afterRule);
    const bool drop =
        source.rule == kRuleNone && after && text.compare(at + strlen(from), after, afterRule) == 0;
    return text.replace(at, strlen(from) + (drop ? after : 0), to);
  }
  return text;
}

} // namespace

std::string MakeReduced(const ConvertRequest2 &request, const TileOptions &options,
                        const Reduction &how, TileOutput *out) {
  TileSource source;
  std::vector<uint8_t> rgb, opaque;
  std::set<uint16_t> words;
  TileOptions exact = options;
  exact.colours = kColoursExact;
  if (!request.base || !ReadColours(request, how.opaque, &source, &rgb, &opaque, &words))
    return how.make(request, exact, out); // the exact path's own refusal
  std::string text = how.make(request, exact, out);
  if (!IsRefusal(text.c_str()) && how.fits(*out, words.size()))
    return Extended(text, "nothing reduced");
  if (!options.paletteFile.empty())
    return kReduceWithPalette;
  const ConvertRequest &r = *request.base;
  ReduceSource reduce;
  reduce.width = r.width, reduce.height = r.height;
  reduce.rgb = rgb.data(), reduce.opaque = opaque.data();
  ReduceResult result;
  const std::string target = how.reduce(reduce, &result);
  const ReducedPicture picture(r, result, how, source.clearColour);
  TileOptions kept = exact;
  kept.banks = kBanksKeep;
  *out = TileOutput();
  text = how.make(picture.request, kept, out);
  if (IsRefusal(text.c_str()))
    return text;
  return Extended(RealRule(text, source, how.afterRule),
                  "reduced " + Grouped(result.colours) + " colours to " + target +
                      Format(", %.1f dB", ReducedPsnr(reduce, result)));
}
