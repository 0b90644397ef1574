// What the GBA converters share inside the tiles module: the notes on banks of 16 and the three
// converter kinds.
#pragma once
#include "tilekit_internal.h"
#include "tiles.h"

// Whether a paletted picture looks drawn in banks of 16: every tile's indices (multiples of 16
// left out, they are the banks' transparent ones) lie in one block of 16, and the tiles use at
// least two blocks.
bool LooksArranged(const ConvertRequest2 &request);

// The end of a result text: the transparency rule that applied, and what the bank options did
// or could do ("; the palette looks arranged in banks of 16: banks=keep keeps them").
std::string SourceNotes(const TileSource &source, const ConvertRequest2 &request,
                        const TileOptions &options, bool four, bool hasGiven);

// The refusal for banks=keep on a picture without a colour map.
extern const char kKeepNeedsPaletted[];

std::string MakeBackground(const ConvertRequest2 &request, const TileOptions &options, bool four,
                           TileOutput &out);
std::string MakeSprite(const ConvertRequest2 &request, const TileOptions &options, bool four,
                       TileOutput &out);
std::string MakeBitmap(const ConvertRequest2 &request, const TileOptions &options, TileOutput &out);
