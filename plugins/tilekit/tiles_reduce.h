// Colour reduction for full-colour pictures: banks of 15 colours chosen together with the tiles
// that share them (4bpp), or one palette (8bpp), as 15-bit words the machine shows. Integer
// arithmetic only, so every platform gives the same bytes.
#pragma once
#include <stdint.h>

#include <vector>

enum ReduceDither { kDitherNone, kDitherOrdered, kDitherDiffusion };

// A picture to reduce: red, green, blue bytes per pixel, rows top-down, width * 3 bytes a row,
// and one byte a pixel saying whether it is opaque (non-zero) or transparent (0).
struct ReduceSource {
  uint32_t width = 0, height = 0;
  const uint8_t *rgb = nullptr;
  const uint8_t *opaque = nullptr;
};

// What a reduction gives. index holds one entry a pixel (rows top-down): 0 for transparent
// pixels, else 1 + the colour's place in its palette (its tile's bank for 4bpp). colours is the
// number of distinct colours the opaque pixels had.
struct ReduceResult {
  std::vector<std::vector<uint16_t>> banks; // each at most the colours asked for
  std::vector<uint8_t> tileBank;            // 4bpp: the bank of each 8x8 tile, reading order
  std::vector<uint8_t> index;
  uint32_t colours = 0;
};

// The 8-bit value the machine shows for a 5-bit channel value.
inline uint32_t Widen5(uint32_t c) {
  return (c << 3) | (c >> 2);
}

// 4bpp: at most maxBanks banks of at most perBank colours; every 8x8 tile (the picture padded
// with transparent pixels to whole tiles) uses the colours of one bank.
void ReduceToBanks(const ReduceSource &source, unsigned maxBanks, unsigned perBank,
                   ReduceDither dither, ReduceResult *result);

// 8bpp: one palette of at most maxColours colours (banks holds just that one).
void ReduceToPalette(const ReduceSource &source, unsigned maxColours, ReduceDither dither,
                     ReduceResult *result);

// Peak signal-to-noise ratio, in dB, of the reduced picture as the machine shows it against the
// source, over the opaque pixels' 8-bit red, green and blue; 99 when they are identical.
double ReducedPsnr(const ReduceSource &source, const ReduceResult &result);
