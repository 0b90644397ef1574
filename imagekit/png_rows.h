// Row work of the PNG reader: undoing the per-row filters and turning unfiltered samples into the
// image buffer's pixel formats. Kept apart from the chunk parsing because this is the hot path.
#pragma once
#include <cstddef>
#include <cstdint>

// Undoes filter `type` on the `len` bytes of `cur`. `prev` is the previous unfiltered row of the
// same image or pass, or null for its first row (the row above counts as zero). `bpp` is the
// number of bytes of one complete pixel, at least 1. Returns false for a filter type above 4.
bool PngUnfilterRow(unsigned type, uint8_t *cur, const uint8_t *prev, size_t len, unsigned bpp);

enum class PngRowFormat {
  Copy,        // packed samples or indices as they are (1, 4 or 8 bits)
  Expand,      // 1, 2 or 4-bit samples to one byte each
  Grey16,      // 16-bit samples to their most significant byte
  Rgb8,        // red, green, blue to blue, green, red
  Rgb16,       // the same from the most significant bytes
  GreyAlpha8,  // grey and alpha composited over the background grey
  GreyAlpha16, //
  Rgba8,       // colour and alpha composited over the background colour
  Rgba16,      //
};

// Where a row's alpha comes from. The alpha formats above carry their own channel (at 16 bits
// its most significant byte, the same byte the compositing uses); the other formats have one
// only when the file has a tRNS chunk.
enum class PngAlphaSource {
  None,     // opaque: no alpha row is written
  Channel,  // the alpha channel of GreyAlpha and Rgba rows
  Table,    // a palette index or a grey sample of up to 8 bits looked up in `alphaOf`
  ColourKey // 0 where the whole pixel, at full depth, equals `key`; 255 elsewhere
};

struct PngRowConversion {
  PngRowFormat format = PngRowFormat::Copy;
  unsigned bits = 8;          // sample depth for Copy and Expand
  uint8_t background[3] = {}; // blue, green, red; the grey types use [0]
  PngAlphaSource alpha = PngAlphaSource::None;
  uint8_t alphaOf[256] = {}; // Table: the alpha of each index or sample value
  uint8_t key[6] = {};       // ColourKey: one pixel's bytes as the file stores them
  unsigned keyBytes = 0;     // ColourKey: 2 (grey 16), 3 (RGB 8) or 6 (RGB 16)
};

// Writes `width` output pixels converted from the unfiltered row `src` to `dst`, and their alpha
// to `alpha` unless the conversion's alpha source is None (then `alpha` may be null).
void PngConvertRow(const PngRowConversion &conv, const uint8_t *src, uint32_t width, uint8_t *dst,
                   uint8_t *alpha);
