// The README's pictures of the emulator screen tests: what a case shows, beside the screen.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "libretro_frontend.h"

// Writes a PNG of `given` (0xRRGGBB, top row first, as large as the screen), a gap, and the
// emulated screen, both doubled; false when it cannot be written.
bool WriteScreenPicture(const std::string &path, const std::vector<uint32_t> &given,
                        const RgbFrame &screen);
