// Files for the conversion tests: small uncompressed bitmaps written by the tests themselves
// (rows given top first), reading whole files back, and pressing OK on the demonstration's box.
#pragma once
#include <stdint.h>

#include <string>
#include <vector>

struct Rgb {
  uint8_t r, g, b;
};

// 24 bits: pixels holds width * height colours, top row first.
void WriteBmp24(const std::string &path, int width, int height, const std::vector<Rgb> &pixels);
// 8 bits: indices holds width * height colour-map indices, top row first.
void WriteBmp8(const std::string &path, int width, int height, const std::vector<Rgb> &map,
               const std::vector<uint8_t> &indices);

// 4 bits: a 16-entry colour map (map padded with black), indices packed two a byte.
void WriteBmp4(const std::string &path, int width, int height, const std::vector<Rgb> &map,
               const std::vector<uint8_t> &indices);

typedef std::vector<uint8_t> Bytes;

Bytes ReadBytes(const std::string &path);

// 3x2, 24 bits. Top row: red, magenta, black; bottom row: (8, 16, 24), white, magenta.
void WriteSample24(const std::string &path);
// 4x1, 8 bits, indices 0 1 2 3 over (10, 20, 30), (10, 20, 30), blue, white.
void WriteSample8(const std::string &path);

#ifdef _WIN32
#include <windows.h>

#include <atomic>
#include <thread>

// Presses OK on the demonstration's message box (caption "nop") once it appears, noting its
// text (line ends as shown, without CR) and its owner.
class NopBoxCloser {
public:
  NopBoxCloser() : thread_([this] { Watch(); }) {}
  ~NopBoxCloser() {
    stop_ = true;
    thread_.join();
  }
  std::string text;
  HWND owner = nullptr;

private:
  void Watch();
  std::atomic<bool> stop_{false};
  std::thread thread_;
};
#endif
