// colours=reduce in the tiles module: the tile kit's reduction driver told the GBA's targets
// (banks of 15 chosen with their tiles at 4bpp, one palette at 8bpp) and limits.
#include <new>

#include "tiles_internal.h"
#include "tiles_reduced.h"

namespace {

bool FourBpp(TileKind kind) {
  return kind == kBackground4 || kind == kSprite4;
}

// Whether the exact conversion fits what the options allow: its banks within max-banks at
// 4bpp backgrounds, its colours within max-colours at 8bpp.
bool FitsLimits(TileKind kind, const TileOptions &o, const TileOutput &out, size_t colours) {
  if (kind == kBackground4)
    return (out.palette.size() + 15) / 16 <= o.bankBase + o.maxBanks;
  if (FourBpp(kind))
    return true;
  return colours <= o.maxColours;
}

Reduction GbaReduction(TileKind kind, const TileOptions &options) {
  Reduction how;
  how.make = [kind](const ConvertRequest2 &r, const TileOptions &o, TileOutput *out) {
    return std::string(MakeTiles(kind, &r, o, out));
  };
  how.fits = [kind, &options](const TileOutput &out, size_t colours) {
    return FitsLimits(kind, options, out, colours);
  };
  const ReduceDither dither = ReduceDither(options.dither);
  if (FourBpp(kind)) {
    const unsigned banks = kind == kBackground4 ? options.maxBanks : 1;
    how.reduce = [banks, dither](const ReduceSource &s, ReduceResult *result) {
      ReduceToBanks(s, banks, kBankColours, dither, result);
      return CountOf(result->banks.size(), "bank", " of 15");
    };
    how.bankColours = 16;
  } else {
    const unsigned colours = options.maxColours;
    how.reduce = [colours, dither](const ReduceSource &s, ReduceResult *result) {
      ReduceToPalette(s, colours, dither, result);
      return Format("%u", unsigned(result->banks.empty() ? 0 : result->banks[0].size()));
    };
  }
  return how;
}

} // namespace

const char *MakeReducedTiles(TileKind kind, const ConvertRequest2 *request,
                             const TileOptions &options, TileOutput *out) {
  try {
    if (!request)
      return MakeTiles(kind, request, TileOptions(), out);
    return KeepText(MakeReduced(*request, options, GbaReduction(kind, options), out));
  } catch (const std::bad_alloc &) {
    return " error: out of memory ";
  }
}
