// How many distinct colours a picture's pixels show: what tells at a glance whether it fits a
// 16- or 256-colour palette (velbrix-cli info).
#pragma once
#include <cstdint>

#include "image_buffer.h"

// Distinct red-green-blue triples the pixels show. A paletted picture counts the colours of the
// indices its pixels use: entries no pixel uses do not count, two entries of one colour count once,
// and an index past the map shows black, as ColorAt reads it. Alpha plays no part.
uint32_t CountDistinctColours(const ImageBuffer &image);
