// A small PNG encoder for velbrix-cli preview: 8-bit RGBA, one adaptive filter per row, zlib.
#pragma once
#include <stdint.h>

#include <vector>

// Encodes width * height pixels 0xAARRGGBB, rows bottom-up as a preview holds them, into *png
// (replacing what it held). False when the picture is empty or too large for PNG, or zlib fails.
bool EncodePng(const uint32_t *argb, uint32_t width, uint32_t height, std::vector<uint8_t> *png);
