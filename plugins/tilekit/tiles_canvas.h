// What every tile module's preview shares: the host's pixel block addressed from the top row, as
// a machine's screen is, and a 15-bit colour as the machines widen it.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "tiles_reduce.h"

// The preview block: width * height pixels 0xAARRGGBB, rows bottom-up like the request.
struct Canvas {
  uint32_t *argb;
  uint32_t width, height;
  uint32_t *Row(uint32_t y) const { return argb + size_t(height - 1 - y) * width; }
};

// A 15-bit colour word (red bits 0-4) as the machine shows it, opaque.
inline uint32_t ShownColour(uint32_t word) {
  return 0xFF000000u | Widen5(word & 31) << 16 | Widen5(word >> 5 & 31) << 8 |
         Widen5(word >> 10 & 31);
}
