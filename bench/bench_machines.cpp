// Every machine's background converter against the GBA 4bpp background on the same picture in
// the same run, each writing its files as a user's conversion does. Goal: each SNES background
// (2, 4, 8bpp) and the GBC background within 1.5x the GBA 4bpp background's time. The DMG
// background is shown for information, on a picture of its own (it shows 4 colours in all).
// The goal is judged on the medians of thread CPU time (the writes' system time included): the
// machine may be shared, and a round another process preempts has a longer wall time that
// says nothing of the converter. Wall times are shown beside them.
//
// The pictures are valid for every converter: tiles of at most 3 colours beside colour 0 (the
// key colour, transparent where the machine has transparency), the 3 drawn from one of 8 groups,
// so that they fit the SNES 2bpp and GBC palettes as well as the GBA banks; a quarter of the
// positions are colour 0 alone (sky), the rest 256 base tiles repeated at random with random
// mirrors. Sizes 256x256, 1024x1024 and 2048x2048, each paletted at 8 bits and at 24 bits (the
// key colour given as the key).
#include <stdio.h>
#include <stdlib.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "bench_timing.h"
#include "gameboy.h"
#include "snes.h"
#include "tiles.h"

namespace {

using bench::Median;
using bench::PrintTiming;
using bench::Timing;

const int kRounds = 11;
const char kOutput[] = "bench_machines.bin";
const double kGoal = 1.5;

struct Picture {
  std::string name;
  std::vector<uint8_t> pixels, colourMap;
  ConvertRequest base;
  ConvertRequest2 request;
};

// Colour 0 (the key), then `groups` groups of 3 colours.
std::vector<uint8_t> MakeColourMap(uint32_t groups, std::mt19937 &rng) {
  std::vector<uint8_t> map(3 * (1 + 3 * groups));
  for (uint8_t &c : map)
    c = uint8_t(rng());
  return map;
}

// `bases` tiles, tile t drawing on colour 0 and group t % groups, each of its 4 colours shown at
// least once (so that every tile's colours fill one palette of 4, whatever the packing order).
std::vector<uint8_t> MakeBaseTiles(uint32_t bases, uint32_t groups, std::mt19937 &rng) {
  std::vector<uint8_t> base(64 * size_t(bases));
  for (uint32_t t = 0; t < bases; ++t) {
    uint8_t *tile = &base[64 * size_t(t)];
    const uint8_t first = uint8_t(1 + 3 * (t % groups));
    for (uint32_t k = 0; k < 64; ++k) {
      const uint32_t pick = rng() % 4;
      tile[k] = pick ? uint8_t(first + pick - 1) : 0;
    }
    const uint32_t row = rng() % 16;
    for (uint32_t pick = 0; pick < 4; ++pick)
      tile[4 * row + pick] = pick ? uint8_t(first + pick - 1) : 0;
  }
  return base;
}

// An 8-bit picture of side x side: a quarter of the positions colour 0 alone, the rest random
// base tiles with random mirrors.
void MakePicture(Picture &p, uint32_t side, uint32_t bases, uint32_t groups) {
  std::mt19937 rng(7);
  p.colourMap = MakeColourMap(groups, rng);
  const std::vector<uint8_t> base = MakeBaseTiles(bases, groups, rng);
  p.pixels.assign(size_t(side) * side, 0);
  for (uint32_t ty = 0; ty < side / 8; ++ty)
    for (uint32_t tx = 0; tx < side / 8; ++tx) {
      const uint32_t t = rng() % bases, flip = rng() % 4;
      if (rng() % 4 == 0)
        continue;
      for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 8; ++x) {
          const uint32_t sx = flip & 1 ? 7 - x : x, sy = flip & 2 ? 7 - y : y;
          // Rows bottom-up, as the host hands them over.
          p.pixels[size_t(side - 1 - (8 * ty + y)) * side + 8 * tx + x] =
              base[64 * t + 8 * sy + sx];
        }
    }
  p.base = ConvertRequest{side,
                          side,
                          8,
                          uint32_t(p.colourMap.size() / 3),
                          side,
                          -1,
                          -1,
                          -1,
                          p.pixels.data(),
                          p.colourMap.data()};
  p.request = ConvertRequest2{sizeof(ConvertRequest2), -1, &p.base, nullptr};
  p.name = std::to_string(side) + "x" + std::to_string(side) + " 8-bit";
}

// The same picture as 24-bit pixels, colour 0 given as the key.
void MakeTrueColour(const Picture &from, Picture &p) {
  const uint32_t side = from.base.width;
  p.pixels.resize(from.pixels.size() * 3);
  for (size_t i = 0; i < from.pixels.size(); ++i)
    for (size_t k = 0; k < 3; ++k)
      p.pixels[3 * i + k] = from.colourMap[3 * from.pixels[i] + k];
  const uint8_t *key = from.colourMap.data(); // blue, green, red
  p.base =
      ConvertRequest{side, side, 24, 0, 3 * side, key[2], key[1], key[0], p.pixels.data(), nullptr};
  p.request = ConvertRequest2{sizeof(ConvertRequest2), -1, &p.base, nullptr};
  p.name = std::to_string(side) + "x" + std::to_string(side) + " 24-bit";
}

struct Converter {
  const char *name;
  bool held; // held to the goal (else shown for information)
  std::function<const char *(const ConvertRequest2 *)> convert;
};

const Converter kGba = {"GBA 4bpp background", false, [](const ConvertRequest2 *r) {
                          return ConvertTiles(kBackground4, r, TileOptions(), kOutput);
                        }};

std::vector<Converter> HeldConverters() {
  const auto snes = [](SnesKind kind) {
    return
        [kind](const ConvertRequest2 *r) { return ConvertSnes(kind, r, TileOptions(), kOutput); };
  };
  return {{"SNES 2bpp background", true, snes(kSnes2bpp)},
          {"SNES 4bpp background", true, snes(kSnes4bpp)},
          {"SNES 8bpp background", true, snes(kSnes8bpp)},
          {"GBC background", true, [](const ConvertRequest2 *r) {
             return ConvertGameboy(kGbcBackground, r, TileOptions(), kOutput);
           }}};
}

const Converter kDmg = {"DMG background", false, [](const ConvertRequest2 *r) {
                          return ConvertGameboy(kDmgBackground, r, TileOptions(), kOutput);
                        }};

// Every file a converter here may write.
void RemoveOutputs() {
  for (const char *name : {"bench_machines.bin", "bench_machines.pal.bin", "bench_machines.map.bin",
                           "bench_machines.attr.bin", "bench_machines.bgp.bin"})
    remove(name);
}

struct Result {
  Timing median;
  std::string text;
};

// The converters on p, each after the other in every round, kRounds rounds; the GBA 4bpp
// background first. A refusal ends the run: its time would say nothing.
std::vector<Result> TimeAll(const Picture &p, const std::vector<Converter> &converters) {
  std::vector<std::vector<Timing>> rounds(converters.size());
  std::vector<Result> results(converters.size());
  for (int round = 0; round < kRounds; ++round)
    for (size_t c = 0; c < converters.size(); ++c)
      rounds[c].push_back(
          bench::Time(RemoveOutputs, [&] { results[c].text = converters[c].convert(&p.request); }));
  for (size_t c = 0; c < converters.size(); ++c) {
    if (IsRefusal(results[c].text.c_str())) {
      printf("%s refused %s:%s\n", converters[c].name, p.name.c_str(), results[c].text.c_str());
      exit(1);
    }
    results[c].median = Median(rounds[c]);
  }
  return results;
}

// Prints each converter's medians, its result text and its ratio to the first (the GBA 4bpp
// background); gives whether every held one met the goal.
bool Report(const Picture &p, const std::vector<Converter> &converters) {
  printf("%s, median of %d:\n", p.name.c_str(), kRounds);
  const std::vector<Result> r = TimeAll(p, converters);
  const Timing &gba = r[0].median;
  bool met = true;
  for (size_t c = 0; c < converters.size(); ++c) {
    PrintTiming((std::string(converters[c].name) + ":").c_str(), r[c].median);
    printf("    (%s)\n", r[c].text.c_str());
    if (c == 0)
      continue;
    const double wall = r[c].median.wall / gba.wall, cpu = r[c].median.cpu / gba.cpu;
    const bool ok = cpu <= kGoal;
    printf("  %-34s %7.2f wall, %7.2f thread CPU%s\n", "  ratio to the GBA 4bpp:", wall, cpu,
           !converters[c].held ? " (for information)"
           : ok                ? " -> met"
                               : " -> NOT MET");
    met &= ok || !converters[c].held;
  }
  return met;
}

} // namespace

int main() {
  std::vector<Converter> held = HeldConverters();
  held.insert(held.begin(), kGba);
  bool met = true;
  for (uint32_t side : {256u, 1024u, 2048u}) {
    Picture p, trueColour;
    MakePicture(p, side, 256, 8);
    met &= Report(p, held);
    MakeTrueColour(p, trueColour);
    met &= Report(trueColour, held);
  }
  // The DMG shows the picture's 4 colours in all, and without mirrors: 60 base tiles of one
  // group, so that their mirror images stay within its 256 tiles.
  Picture dmg;
  MakePicture(dmg, 1024, 60, 1);
  dmg.name += ", one group of colours, 60 base tiles";
  Report(dmg, {kGba, kDmg});
  printf("goal: every SNES and GBC background within %.1fx the GBA 4bpp background -> %s\n", kGoal,
         met ? "met" : "NOT MET");
  RemoveOutputs();
  return 0;
}
