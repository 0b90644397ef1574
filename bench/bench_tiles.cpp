// The tiles module's 4bpp background converter against the raw converter on the same picture in
// the same run: a 2048x2048 8-bit picture made of 256 distinct tiles (16 groups of 15 colours, so
// the banks are packed from the colours) repeated with random mirrors. Goal: conversion and its
// writes within 2x of the raw converter's. Also shown: the same picture at 24 bits, and the peak
// memory the conversion allocates at three picture sizes against the map it must hold (2 bytes a
// tile position). Then the preview of a 1024x1024 picture against the conversion's own time, for
// each converter that takes it. Goal: the 4bpp background's preview within 50 ms and within 1.5x
// its conversion. The machine may be shared, so each step's thread CPU time is shown beside its
// wall time.
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "bench_timing.h"
#include "raw16.h"
#include "tiles.h"
#include "tiles_render.h"

// Every allocation of the process is counted, so the converter's own memory can be measured.
namespace {
std::atomic<size_t> liveBytes{0}, peakBytes{0};
}

void *operator new(size_t size) {
  void *p = malloc(size + 16);
  if (!p)
    throw std::bad_alloc();
  *static_cast<size_t *>(p) = size;
  const size_t now = liveBytes += size;
  size_t peak = peakBytes;
  while (now > peak && !peakBytes.compare_exchange_weak(peak, now)) {
  }
  return static_cast<char *>(p) + 16;
}

void operator delete(void *p) noexcept {
  if (!p)
    return;
  char *block = static_cast<char *>(p) - 16;
  liveBytes -= *reinterpret_cast<size_t *>(block);
  free(block);
}

void operator delete(void *p, size_t) noexcept {
  operator delete(p);
}

namespace {

using bench::Median;
using bench::PrintTiming;
using bench::Timing;

const int kRounds = 11;

struct Picture {
  uint32_t side;
  std::vector<uint8_t> pixels, colourMap;
  ConvertRequest request;
};

// The same picture as 24-bit pixels: three times the bytes to read for both converters.
void MakeTrueColour(const Picture &from, Picture &p) {
  p.side = from.side;
  p.pixels.resize(from.pixels.size() * 3);
  for (size_t i = 0; i < from.pixels.size(); ++i)
    for (size_t k = 0; k < 3; ++k)
      p.pixels[3 * i + k] = from.colourMap[3 * from.pixels[i] + k];
  p.request = from.request;
  p.request.bitsPerPixel = 24;
  p.request.colorCount = 0;
  p.request.rowStride = 3 * p.side;
  p.request.pixels = p.pixels.data();
  p.request.colorMap = nullptr;
}

// 256 random base tiles, tile t drawing on colour group t % 16 (entries 15g .. 15g + 14), placed
// at random with random mirrors.
void MakePicture(Picture &p, uint32_t side) {
  std::mt19937 rng(7);
  p.side = side;
  p.colourMap.resize(3 * 240);
  for (uint8_t &c : p.colourMap)
    c = uint8_t(rng());
  std::vector<uint8_t> base(256 * 64);
  for (uint32_t i = 0; i < base.size(); ++i)
    base[i] = uint8_t((i / 64 % 16) * 15 + rng() % 15);
  p.pixels.assign(size_t(side) * side, 0);
  for (uint32_t ty = 0; ty < side / 8; ++ty)
    for (uint32_t tx = 0; tx < side / 8; ++tx) {
      const uint32_t t = rng() % 256, flip = rng() % 4;
      for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 8; ++x) {
          const uint32_t sx = flip & 1 ? 7 - x : x, sy = flip & 2 ? 7 - y : y;
          // Rows bottom-up, as the host hands them over.
          p.pixels[size_t(side - 1 - (8 * ty + y)) * side + 8 * tx + x] =
              base[64 * t + 8 * sy + sx];
        }
    }
  p.request =
      ConvertRequest{side, side, 8, 240, side, -1, -1, -1, p.pixels.data(), p.colourMap.data()};
}

// Every timed step writes new files: replacing an existing file costs the file system more
// (ext4 flushes a truncated file's data at once), and the two converters replace differently.
void RemoveOutputs() {
  for (const char *name :
       {"bench_tiles.bin", "bench_tiles.pal.bin", "bench_tiles.map.bin", "bench_tiles_raw.bin"})
    remove(name);
}

// Runs step once after removing the outputs and settling; its wall and thread CPU time.
template <typename Step> Timing Time(Step step) {
  return bench::Time(RemoveOutputs, step);
}

Timing TimeTiles(const Picture &p, std::string *text) {
  return Time([&] { *text = ConvertTiles(kBackground4, &p.request, "bench_tiles.bin"); });
}

Timing TimeRaw(const Picture &p) {
  return Time([&] {
    if (ConvertToRaw16(&p.request, "bench_tiles_raw.bin") != kRaw16Done)
      exit(1);
  });
}

// kind's conversion and its preview on p, alternating, kRounds times; the preview into a block
// reused from call to call (as a window keeps its result view) and into a fresh one (as a one-off
// command allocates it: every page is new to the process). Gives the preview's medians (reused)
// and the conversion's in *conversion; a refusal is reported and gives zeros.
Timing ComparePreview(const Picture &p, TileKind kind, const char *name, Timing *conversion) {
  const ConvertRequest2 request = {sizeof(ConvertRequest2), -1, &p.request, nullptr};
  std::vector<uint32_t> reused(size_t(p.side) * p.side);
  std::vector<Timing> converted, previewed, fresh;
  const char *text = "";
  for (int i = 0; i < kRounds; ++i) {
    converted.push_back(Time([&] { text = ConvertTiles(kind, &p.request, "bench_tiles.bin"); }));
    previewed.push_back(
        Time([&] { text = PreviewTiles(kind, &request, TileOptions(), reused.data()); }));
    fresh.push_back(Time([&] {
      std::vector<uint32_t> block(reused.size());
      text = PreviewTiles(kind, &request, TileOptions(), block.data());
    }));
  }
  printf("%s (%s)\n", name, text);
  if (IsRefusal(text))
    return *conversion = Timing{0, 0};
  *conversion = Median(converted);
  const Timing preview = Median(previewed);
  PrintTiming("conversion (with its writes):", *conversion);
  PrintTiming("preview, block reused:", preview);
  PrintTiming("preview, fresh block:", Median(fresh));
  printf("  ratio preview/conversion:          %7.2f wall, %7.2f thread CPU\n",
         preview.wall / conversion->wall, preview.cpu / conversion->cpu);
  return preview;
}

// Every converter's preview of a 1024x1024 picture; the goal on the 4bpp background.
void ComparePreviews() {
  Picture p;
  MakePicture(p, 1024);
  printf("preview against conversion, 1024x1024 8-bit, 256 distinct tiles, median of %d:\n",
         kRounds);
  Timing conversion, ignored;
  const Timing preview = ComparePreview(p, kBackground4, "4bpp background", &conversion);
  const bool met = preview.wall <= 0.050 && preview.cpu <= 1.5 * conversion.cpu;
  printf("  goal: within 50 ms and 1.5x the conversion -> %s\n", met ? "met" : "NOT MET");
  ComparePreview(p, kBackground8, "8bpp background", &ignored);
  ComparePreview(p, kSprite8, "8bpp sprite", &ignored);
  ComparePreview(p, kBitmap8, "256-colour bitmap", &ignored);
}

// Both converters on p, alternating, kRounds times; prints the medians and gives the ratio of
// wall times.
double Compare(const Picture &p, const char *what) {
  std::string text;
  std::vector<Timing> tiles, raw;
  for (int i = 0; i < kRounds; ++i) {
    tiles.push_back(TimeTiles(p, &text));
    raw.push_back(TimeRaw(p));
  }
  const Timing t = Median(tiles), r = Median(raw);
  printf("%s, median of %d (%s):\n", what, kRounds, text.c_str());
  PrintTiming("tiles 4bpp background:", t);
  PrintTiming("raw converter:", r);
  printf("  ratio tiles/raw:                   %7.2f wall, %7.2f thread CPU\n", t.wall / r.wall,
         t.cpu / r.cpu);
  return t.wall / r.wall;
}

// The most the conversion has allocated at once, beyond what was allocated before it.
size_t PeakOfConversion(const Picture &p) {
  const size_t before = liveBytes;
  peakBytes = before;
  std::string text;
  TimeTiles(p, &text);
  return peakBytes - before;
}

} // namespace

int main() {
  Picture p, trueColour;
  MakePicture(p, 2048);
  const double ratio = Compare(p, "2048x2048 8-bit, 256 distinct tiles with mirrors");
  printf("  goal: at most 2 -> %s\n", ratio <= 2 ? "met" : "NOT MET");
  MakeTrueColour(p, trueColour);
  Compare(trueColour, "the same picture at 24 bits");
  printf("peak memory the conversion allocates (the map alone: 2 bytes a tile position):\n");
  for (uint32_t side : {1024u, 2048u, 4096u}) {
    Picture q;
    MakePicture(q, side);
    const size_t peak = PeakOfConversion(q), map = size_t(side / 8) * (side / 8) * 2;
    printf("  %4ux%-4u: %8zu bytes, map %8zu, the rest %7zu\n", side, side, peak, map, peak - map);
  }
  ComparePreviews();
  RemoveOutputs();
  return 0;
}
