// The raw 16-bit converter against the cost of its output alone: converting a 4096x4096 image
// (24-bit, then 8-bit) to a file, next to one fwrite of an already converted buffer of the same
// size to the same file. Goal: conversion within 1.25x of the plain write. Also shown: the same
// words written in the converter's block size, and the conversion alone (to /dev/null).
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "../plugins/raw16/raw16_convert.cpp"
#include "conversion.h"

namespace {

const uint32_t kSide = 4096;
const int kRounds = 11;
const char *kOut = "bench_raw16.out";
const char *kSink = "/dev/null"; // conversion without the file system

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Every timed step starts after the same pause. Truncating a 32 MiB file and writing another
// leaves the kernel work to finish after the call returns; a write started at once was measured
// to take 20.7 ms instead of 14.6, so without the pause whichever step follows a write pays for
// it (here: the converter right after the plain write). The pause is spent busy, so each step
// starts on a running processor; after a 30 ms sleep instead, both sides ran 2-4 ms slower.
void Settle() {
  const auto start = std::chrono::steady_clock::now();
  while (Seconds(start) < 0.03) {
  }
}

double PlainWrite(const std::vector<uint8_t> &words) {
  Settle();
  const auto start = std::chrono::steady_clock::now();
  FILE *f = fopen(kOut, "wb");
  if (!f || fwrite(words.data(), 1, words.size(), f) != words.size() || fclose(f) != 0) {
    fprintf(stderr, "cannot write %s\n", kOut);
    exit(1);
  }
  return Seconds(start);
}

// Writes in blocks of the converter's size: the cost of the output side alone.
double BlockWrite(const std::vector<uint8_t> &words) {
  Settle();
  const auto start = std::chrono::steady_clock::now();
  FILE *f = fopen(kOut, "wb");
  const size_t block = kBlockWords * 2;
  for (size_t at = 0; f && at < words.size(); at += block)
    fwrite(words.data() + at, 1, std::min(block, words.size() - at), f);
  if (!f || fclose(f) != 0)
    exit(1);
  return Seconds(start);
}

double Convert(const ConvertRequest &request, const char *path = kOut) {
  Settle();
  const auto start = std::chrono::steady_clock::now();
  const char *text = ConvertToRaw16(&request, path);
  const double s = Seconds(start);
  if (text != kRaw16Done) {
    fprintf(stderr, "conversion failed:%s\n", text);
    exit(1);
  }
  return s;
}

void Fill(ImageBuffer &image) {
  uint32_t seed = 12345;
  for (size_t i = 0; i < size_t(image.rowStride) * image.height; ++i) {
    seed = seed * 1103515245u + 12345u;
    image.pixels[i] = uint8_t(seed >> 16);
  }
  for (uint32_t i = 0; i < 3 * image.colorCount; ++i)
    image.colorMap[i] = uint8_t(i * 7);
}

void Run(const char *name, uint32_t bits) {
  ImageBuffer image;
  image.SetSize(bits == 24 ? 0 : 256, bits, kSide, kSide);
  Fill(image);
  const ConvertRequest request = BuildConvertRequest(image, {255, 0, 255, 3});
  std::vector<uint8_t> words(size_t(kSide) * kSide * 2, 0x5A); // touched once, then reused
  std::vector<double> plain, convert, blocks, sink;
  // Interleaved rounds, medians: every step sees the same file-system state (the file left by
  // the step before, truncated when opened) and the same load on the machine.
  for (int i = 0; i < kRounds; ++i) {
    plain.push_back(PlainWrite(words));
    convert.push_back(Convert(request));
    blocks.push_back(BlockWrite(words));
    sink.push_back(Convert(request, kSink));
  }
  for (std::vector<double> *v : {&plain, &convert, &blocks, &sink})
    std::sort(v->begin(), v->end());
  const double p = plain[kRounds / 2], c = convert[kRounds / 2];
  const double mb = words.size() / 1e6;
  printf("%-6s %ux%u: fwrite %.1f ms (%.0f MB/s), ConvertToRaw16 %.1f ms (%.0f MB/s), "
         "ratio %.2f (best of %d: %.2f)\n",
         name, kSide, kSide, p * 1e3, mb / p, c * 1e3, mb / c, c / p, kRounds,
         convert[0] / plain[0]);
  printf("       parts: the same words written in the converter's blocks %.1f ms, "
         "conversion alone (to %s) %.1f ms\n",
         blocks[kRounds / 2] * 1e3, kSink, sink[kRounds / 2] * 1e3);
}

} // namespace

int main() {
  Run("24-bit", 24);
  Run("8-bit", 8);
  remove(kOut);
  return 0;
}
