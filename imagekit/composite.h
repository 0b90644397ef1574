// Compositing an 8-bit channel over a background by its 8-bit alpha: the one rule every reader
// that meets transparency applies, so a picture looks the same whichever format carried it.
#pragma once
#include <cstdint>

// (v * a + bg * (255 - a)) / 255, rounded down, for v, a and bg up to 255.
inline uint8_t CompositeChannel(unsigned v, unsigned a, unsigned bg) {
  unsigned x = v * a + bg * (255 - a);
  return uint8_t((x + 1 + (x >> 8)) >> 8); // x / 255 for every x up to 255 * 255
}
