// LZW decoding of one GIF image's data sub-blocks into a contiguous run of colour indices.
#pragma once
#include <cstddef>
#include <cstdint>

#include "gif_source.h"

// Reads the data sub-blocks that follow the minimum code size byte, up to and including their
// zero-length terminator, and writes the decoded indices back to back from out[0]. out holds
// room bytes (room >= pixelLimit) that are zero on entry; the bytes past the decoded ones are
// zero again on return. Returns how many indices were decoded, at most pixelLimit: the data may
// end (end code) before the picture is full.
// Throws EGifCorruptFile for a code above the next code to be assigned, more indices than
// pixelLimit, anything but the terminator after the end code, or a stream that ends inside the
// data; EGifFileReadError when the sub-blocks end before the end code.
size_t DecodeGifLzw(GifSource &src, unsigned minCodeSize, uint8_t *out, size_t pixelLimit,
                    size_t room);
