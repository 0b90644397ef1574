// A minimal libretro frontend: loads a core from its shared library, runs a ROM headless for a
// number of frames and keeps the last picture the core drew, as 8-bit RGB.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// A screen as 8-bit RGB, row by row from the top, three bytes a pixel.
struct RgbFrame {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
  std::string error; // set when the core or the ROM could not be run

  static RgbFrame Failure(const std::string &why) {
    RgbFrame frame;
    frame.error = why;
    return frame;
  }
  // The pixel at (x, y) as 0xRRGGBB.
  uint32_t At(int x, int y) const {
    const uint8_t *p = &rgb[(size_t(y) * width + x) * 3];
    return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
  }
};

// Option values handed to the core when it asks; options it declares and that are not named here
// get the default it declared.
using CoreOptions = std::map<std::string, std::string>;

// Runs the ROM file in the core for `frames` frames. The core's library is loaded and initialised
// once per process and kept; options apply from the core's first use on.
RgbFrame RunLibretroCore(const std::string &corePath, const CoreOptions &options,
                         const std::string &romPath, int frames);
