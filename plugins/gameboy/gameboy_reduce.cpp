// colours=reduce on the Game Boy family: the DMG's pictures brought to its greys (the 4 shades,
// or the 3 a sprite shows, chosen where the picture lies closest), and the Game Boy Color's into
// palettes of 4 (backgrounds, every colour shown) or 3 beside the transparent index (sprites,
// an 8x16 frame's two tiles in one palette).
#include <stdint.h>
#include <stdlib.h>

#include <algorithm>

#include "gameboy_internal.h"
#include "tiles_reduced.h"

namespace {

const uint32_t kLevels[4] = {31, 21, 10, 0}; // the shades' greys, 5 bits

uint16_t GreyWord(uint32_t level) {
  return uint16_t(level | level << 5 | level << 10);
}

// Brightness of an 8-bit pixel, 0-255000, weighted as Brightness weighs words.
int32_t PixelBrightness(const uint8_t *p) {
  return int32_t(299 * p[0] + 587 * p[1] + 114 * p[2]);
}

// The grey (place in levels) nearest b.
uint32_t Nearest(const std::vector<int32_t> &levels, int32_t b) {
  uint32_t best = 0;
  for (uint32_t k = 1; k < levels.size(); ++k)
    if (abs(levels[k] - b) < abs(levels[best] - b))
      best = k;
  return best;
}

// Ordered: between the two greys around b, the darker or lighter by a 4x4 threshold pattern
// fixed to the pixel's place, so equal tiles stay equal.
uint32_t Ordered(const std::vector<int32_t> &levels, int32_t b, uint32_t x, uint32_t y) {
  static const int32_t kBayer[4][4] = {
      {0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
  uint32_t lo = 0, hi = 0; // levels run lightest first
  for (uint32_t k = 0; k < levels.size(); ++k) {
    if (levels[k] >= b && (levels[k] < levels[hi] || levels[hi] < b))
      hi = k;
    if (levels[k] <= b && (levels[k] > levels[lo] || levels[lo] > b))
      lo = k;
  }
  if (levels[hi] < b || levels[lo] > b || hi == lo)
    return Nearest(levels, b);
  return 32 * (b - levels[lo]) > (2 * kBayer[y % 4][x % 4] + 1) * (levels[hi] - levels[lo]) ? hi
                                                                                            : lo;
}

// The opaque pixels brought to greys (result->banks[0]), lightest first, by brightness.
void ReduceToGreys(const ReduceSource &s, const std::vector<uint32_t> &greys, ReduceDither dither,
                   ReduceResult *result) {
  std::vector<int32_t> levels;
  result->banks.assign(1, ColourList());
  for (uint32_t g : greys) {
    levels.push_back(int32_t(Widen5(g) * 1000));
    result->banks[0].push_back(GreyWord(g));
  }
  const size_t n = size_t(s.width) * s.height;
  result->index.assign(n, 0);
  std::vector<int32_t> error(n + s.width + 2, 0);
  std::vector<uint32_t> colours; // 8-bit red, green, blue, as every reduction counts them
  for (uint32_t y = 0; y < s.height; ++y)
    for (uint32_t x = 0; x < s.width; ++x) {
      const size_t at = size_t(y) * s.width + x;
      if (!s.opaque[at])
        continue;
      const uint8_t *p = s.rgb + 3 * at;
      colours.push_back(uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]);
      const int32_t b = PixelBrightness(p) + (dither == kDitherDiffusion ? error[at] : 0);
      const uint32_t k = dither == kDitherOrdered ? Ordered(levels, b, x, y) : Nearest(levels, b);
      result->index[at] = uint8_t(k + 1);
      if (dither != kDitherDiffusion)
        continue;
      const int32_t e = b - levels[k];
      if (x + 1 < s.width)
        error[at + 1] += e * 7 / 16;
      if (x > 0)
        error[at + s.width - 1] += e * 3 / 16;
      error[at + s.width] += e * 5 / 16;
      if (x + 1 < s.width)
        error[at + s.width + 1] += e / 16;
    }
  std::sort(colours.begin(), colours.end());
  result->colours = uint32_t(std::unique(colours.begin(), colours.end()) - colours.begin());
}

// The 3 of the 4 greys that lie closest to the picture undithered (a sprite shows 3).
std::vector<uint32_t> BestThreeGreys(const ReduceSource &s) {
  std::vector<uint32_t> best;
  uint64_t bestError = UINT64_MAX;
  for (uint32_t left = 0; left < 4; ++left) {
    std::vector<uint32_t> greys;
    std::vector<int32_t> levels;
    for (uint32_t k = 0; k < 4; ++k)
      if (k != left)
        greys.push_back(kLevels[k]), levels.push_back(int32_t(Widen5(kLevels[k]) * 1000));
    uint64_t total = 0;
    for (size_t at = 0; at < size_t(s.width) * s.height; ++at)
      if (s.opaque[at]) {
        const int32_t b = PixelBrightness(s.rgb + 3 * at);
        total += uint64_t(abs(levels[Nearest(levels, b)] - b));
      }
    if (total < bestError)
      bestError = total, best = greys;
  }
  return best;
}

// The colour of bank nearest the pixel, as 1 + its place.
uint8_t NearestIn(const ColourList &bank, const uint8_t *p) {
  uint32_t best = 0, bestError = UINT32_MAX;
  for (uint32_t k = 0; k < bank.size(); ++k) {
    const uint16_t w = bank[k];
    const int32_t dr = int32_t(Widen5(w & 31)) - p[0], dg = int32_t(Widen5(w >> 5 & 31)) - p[1],
                  db = int32_t(Widen5(w >> 10 & 31)) - p[2];
    const uint32_t e = uint32_t(dr * dr + dg * dg + db * db);
    if (e < bestError)
      bestError = e, best = k;
  }
  return uint8_t(best + 1);
}

// 8x16 frames: a frame's bottom tile takes its top tile's palette, each pixel its nearest colour.
void JoinTallFrames(const ReduceSource &s, ReduceResult *result) {
  const uint32_t tilesX = (s.width + 7) / 8;
  for (uint32_t ty = 0; ty + 1 < (s.height + 7) / 8; ty += 2)
    for (uint32_t tx = 0; tx < tilesX; ++tx) {
      const uint8_t top = result->tileBank[size_t(ty) * tilesX + tx];
      uint8_t &bottom = result->tileBank[size_t(ty + 1) * tilesX + tx];
      if (bottom == top)
        continue;
      bottom = top;
      for (uint32_t y = 8 * ty + 8; y < std::min(8 * ty + 16, s.height); ++y)
        for (uint32_t x = 8 * tx; x < std::min(8 * tx + 8, s.width); ++x) {
          const size_t at = size_t(y) * s.width + x;
          if (s.opaque[at])
            result->index[at] = NearestIn(result->banks[top], s.rgb + 3 * at);
        }
    }
}

Reduction DmgReduction(bool background, ReduceDither dither) {
  Reduction how;
  how.fits = [](const TileOutput &, size_t) { return true; }; // exact refuses what does not fit
  how.opaque = background;
  how.reduce = [background, dither](const ReduceSource &s, ReduceResult *result) {
    const std::vector<uint32_t> greys =
        background ? std::vector<uint32_t>(kLevels, kLevels + 4) : BestThreeGreys(s);
    ReduceToGreys(s, greys, dither, result);
    return Format("%u greys", unsigned(greys.size()));
  };
  return how;
}

Reduction GbcReduction(bool background, const TileOptions &o) {
  Reduction how;
  const unsigned banks = std::min<unsigned>(o.maxBanks, 8 - o.bankBase);
  how.fits = [banks](const TileOutput &out, size_t) { return out.palette.size() <= 4u * banks; };
  const ReduceDither dither = ReduceDither(o.dither);
  const bool tall = !background && o.frameHeight == 16;
  how.reduce = [background, banks, dither, tall](const ReduceSource &s, ReduceResult *result) {
    ReduceToBanks(s, banks, background ? 4 : 3, dither, result);
    if (tall)
      JoinTallFrames(s, result);
    return CountOf(result->banks.size(), "palette", background ? " of 4" : " of 3");
  };
  how.bankColours = 4;
  how.first = background ? 0 : 1;
  how.opaque = background;
  return how;
}

} // namespace

std::string MakeReducedGameboy(const ConvertRequest2 &request, const TileOptions &options, bool gbc,
                               bool background, TileOutput *out) {
  Reduction how = gbc ? GbcReduction(background, options)
                      : DmgReduction(background, ReduceDither(options.dither));
  how.make = [gbc, background](const ConvertRequest2 &r, const TileOptions &o, TileOutput *made) {
    return background ? MakeGameboyBackground(r, o, gbc, *made)
                      : MakeGameboySprite(r, o, gbc, *made);
  };
  return MakeReduced(request, options, how, out);
}
