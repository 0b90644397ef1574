// Runs a GBA ROM in mGBA's core, headless, and hands back the emulated screen.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct GbaScreen {
  static constexpr int kWidth = 240, kHeight = 160;
  std::vector<uint32_t> pixels; // row by row; red in the low byte, then green, then blue
  uint32_t status = 0;          // the viewer's status word (rom/payload.h)
  int frames = 0;               // frames run until the status came, plus the settling frames
  std::string error;            // set when the core could not load or run the ROM
};

// Runs the ROM until its status word is set (at most maxFrames), then `settle` frames more so the
// screen shows whole frames drawn after the set-up.
GbaScreen RunGbaRom(const std::string &romPath, int maxFrames, int settle);
