// colours=reduce for every tile module: a picture that fits is converted exactly as
// colours=exact would; one that does not has its colours reduced and is converted from the
// reduced picture, an 8-bit picture whose colour map holds the chosen colours (laid out in the
// machine's banks and kept as they are), so tiles, maps, files and preview all come from the
// module's one exact path.
#pragma once
#include <functional>
#include <string>

#include "tilekit.h"
#include "tiles_reduce.h"

// What a module tells the reduction about one of its converters.
struct Reduction {
  // The module's exact conversion of a request (a refusal starts with "error").
  std::function<std::string(const ConvertRequest2 &, const TileOptions &, TileOutput *)> make;
  // Whether an exact conversion stays within what the options allow (max-banks, max-colours);
  // colours is how many distinct colours the picture's opaque pixels have.
  std::function<bool(const TileOutput &, size_t colours)> fits;
  // Reduces the picture into result; gives the words naming the target ("8 palettes of 3").
  std::function<std::string(const ReduceSource &, ReduceResult *)> reduce;
  // The reduced picture's colour map: bank b's colours from entry bankColours * b + first (0:
  // one palette, its colours from entry 1). first is 1 where index 0 of each bank is the
  // transparent one, 0 where every entry shows (then the picture has no transparent pixel).
  uint32_t bankColours = 0, first = 1;
  bool opaque = false; // the machine shows every pixel: the picture is read without transparency
  // The words a module puts after a rule that made pixels transparent (" (the backdrop shows
  // there)"): dropped when the real picture has nothing transparent.
  const char *afterRule = "";
};

// Makes out for colours=reduce; the result text (a refusal starts with "error").
std::string MakeReduced(const ConvertRequest2 &request, const TileOptions &options,
                        const Reduction &reduction, TileOutput *out);
