// PNG decode speed, ours against libpng on the same files in one run, and the memory a decode
// takes besides the image. Files: 4096x4096 truecolour, palette and interlaced truecolour, written
// by libpng at its default settings from a smooth gradient plus noise.
#include <malloc.h>
#include <png.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "readers.h"

// ---- allocation accounting: malloc and friends interposed, counting only while asked --------

extern "C" void *__libc_malloc(size_t);
extern "C" void *__libc_calloc(size_t, size_t);
extern "C" void *__libc_realloc(void *, size_t);
extern "C" void __libc_free(void *);

namespace {
bool g_counting = false;
long long g_live = 0, g_peak = 0;

void Counted(void *p, long long sign) {
  if (!g_counting || !p)
    return;
  g_live += sign * (long long)malloc_usable_size(p);
  g_peak = std::max(g_peak, g_live);
}
} // namespace

extern "C" void *malloc(size_t n) {
  void *p = __libc_malloc(n);
  Counted(p, 1);
  return p;
}
extern "C" void *calloc(size_t n, size_t m) {
  void *p = __libc_calloc(n, m);
  Counted(p, 1);
  return p;
}
extern "C" void *realloc(void *old, size_t n) {
  Counted(old, -1);
  void *p = __libc_realloc(old, n);
  Counted(p, 1);
  return p;
}
extern "C" void free(void *p) {
  Counted(p, -1);
  __libc_free(p);
}

namespace {

const uint32_t kSide = 4096;

struct TestFile {
  const char *name;
  int colourType;
  bool interlaced;
  std::vector<uint8_t> bytes;
};

[[noreturn]] void PngAbort(png_structp, png_const_charp message) {
  std::fprintf(stderr, "libpng: %s\n", message);
  std::exit(1);
}

void WriteToVector(png_structp png, png_bytep data, png_size_t n) {
  auto *out = static_cast<std::vector<uint8_t> *>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + n);
}

// A smooth gradient plus a little noise: what photographs and rendered art look like to zlib.
std::vector<uint8_t> Encode(int colourType, bool interlaced) {
  int channels = colourType == PNG_COLOR_TYPE_RGB ? 3 : 1;
  std::mt19937 rng(42);
  std::vector<uint8_t> pixels(size_t(kSide) * kSide * channels);
  for (uint32_t y = 0; y < kSide; ++y)
    for (uint32_t x = 0; x < kSide; ++x)
      for (int c = 0; c < channels; ++c) {
        unsigned smooth = (x * (c + 1) + y * (3 - c)) / 24;
        pixels[(size_t(y) * kSide + x) * channels + c] = uint8_t(smooth + rng() % 5);
      }
  std::vector<uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngAbort, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, &out, WriteToVector, nullptr);
  png_set_IHDR(png, info, kSide, kSide, 8, colourType,
               interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (colourType == PNG_COLOR_TYPE_PALETTE) {
    png_color palette[256];
    for (int i = 0; i < 256; ++i)
      palette[i] = {png_byte(i), png_byte(255 - i), png_byte(i * 7)};
    png_set_PLTE(png, info, palette, 256);
  }
  png_write_info(png, info);
  std::vector<png_bytep> rows(kSide);
  for (uint32_t y = 0; y < kSide; ++y)
    rows[y] = &pixels[size_t(y) * kSide * channels];
  png_write_image(png, rows.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

struct Source {
  const std::vector<uint8_t> *data;
  size_t pos;
};

void ReadFromVector(png_structp png, png_bytep dst, png_size_t n) {
  auto *src = static_cast<Source *>(png_get_io_ptr(png));
  if (src->pos + n > src->data->size())
    png_error(png, "read past end");
  std::memcpy(dst, src->data->data() + src->pos, n);
  src->pos += n;
}

// libpng decodes into `rows` (one pointer per picture row), blue-green-red for truecolour.
void DecodeLibpng(const std::vector<uint8_t> &file, std::vector<uint8_t> &image) {
  Source src{&file, 0};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngAbort, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_read_fn(png, &src, ReadFromVector);
  png_read_info(png, info);
  png_set_bgr(png);
  int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  size_t rowBytes = png_get_rowbytes(png, info);
  uint32_t height = png_get_image_height(png, info);
  if (image.size() != rowBytes * height)
    image.resize(rowBytes * height);
  for (int pass = 0; pass < passes; ++pass)
    for (uint32_t y = 0; y < height; ++y)
      png_read_row(png, &image[rowBytes * (height - 1 - y)], nullptr);
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
}

void DecodeOurs(const std::vector<uint8_t> &file, ImageBuffer &image) {
  MemInStream in(file.data(), file.size());
  ReadPng(in, image);
}

// Reused memory: nothing goes back to the system, so a block freed by one decode serves the next.
// Fresh memory: every large block is a new mapping whose pages are first touched by the decode.
void ReuseMemory(bool reuse) {
  mallopt(M_MMAP_MAX, reuse ? 0 : 65536);
  mallopt(M_TRIM_THRESHOLD, reuse ? 1 << 30 : 128 * 1024);
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  if (!reuse)
    malloc_trim(0);
}

template <class F> double MedianMsPerMegapixel(F decode, int runs) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    auto start = std::chrono::steady_clock::now();
    decode();
    std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    times.push_back(took.count() / (double(kSide) * kSide / 1e6));
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

void Compare(const TestFile &f, bool reuse, int runs) {
  ReuseMemory(reuse);
  double ours, theirs;
  if (reuse) {
    ImageBuffer image;
    std::vector<uint8_t> theirImage;
    DecodeOurs(f.bytes, image); // touch the memory once
    DecodeLibpng(f.bytes, theirImage);
    ours = MedianMsPerMegapixel([&] { DecodeOurs(f.bytes, image); }, runs);
    theirs = MedianMsPerMegapixel([&] { DecodeLibpng(f.bytes, theirImage); }, runs);
  } else {
    ours = MedianMsPerMegapixel(
        [&] {
          ImageBuffer image;
          DecodeOurs(f.bytes, image);
        },
        runs);
    theirs = MedianMsPerMegapixel(
        [&] {
          std::vector<uint8_t> theirImage;
          DecodeLibpng(f.bytes, theirImage);
        },
        runs);
  }
  std::printf("%-22s %-6s ours %6.2f ms/MP (%5.1f MP/s)  libpng %6.2f ms/MP (%5.1f MP/s)  "
              "ratio %.2f\n",
              f.name, reuse ? "reused" : "fresh", ours, 1000 / ours, theirs, 1000 / theirs,
              ours / theirs);
}

// Peak bytes held during one decode besides the destination image, for both decoders.
void PeakMemory(const TestFile &f) {
  ReuseMemory(false);
  ImageBuffer image;
  g_live = g_peak = 0;
  g_counting = true;
  DecodeOurs(f.bytes, image);
  g_counting = false;
  long long ourImage = (long long)malloc_usable_size(image.pixels) +
                       (image.colorMap ? (long long)malloc_usable_size(image.colorMap) : 0);
  long long ourExtra = g_peak - ourImage;

  std::vector<uint8_t> theirImage;
  theirImage.reserve(size_t(kSide) * kSide * (f.colourType == PNG_COLOR_TYPE_RGB ? 3 : 1));
  g_live = g_peak = 0;
  g_counting = true;
  DecodeLibpng(f.bytes, theirImage);
  g_counting = false;
  std::printf("%-22s peak besides the image: ours %lld KiB, libpng %lld KiB\n", f.name,
              ourExtra / 1024, g_peak / 1024);
}

} // namespace

int main(int argc, char **argv) {
  int runs = argc > 1 ? std::atoi(argv[1]) : 7;
  TestFile files[] = {{"truecolour 4096x4096", PNG_COLOR_TYPE_RGB, false, {}},
                      {"palette 4096x4096", PNG_COLOR_TYPE_PALETTE, false, {}},
                      {"interlaced 4096x4096", PNG_COLOR_TYPE_RGB, true, {}}};
  for (TestFile &f : files) {
    f.bytes = Encode(f.colourType, f.interlaced);
    std::printf("%-22s %zu bytes\n", f.name, f.bytes.size());
  }
  for (TestFile &f : files) {
    // Both decoders must agree before their times mean anything.
    ImageBuffer ours;
    std::vector<uint8_t> theirs;
    DecodeOurs(f.bytes, ours);
    DecodeLibpng(f.bytes, theirs);
    size_t rowBytes = theirs.size() / kSide;
    for (uint32_t y = 0; y < kSide; ++y)
      if (std::memcmp(ours.pixels + size_t(y) * ours.rowStride, &theirs[y * rowBytes], rowBytes)) {
        std::printf("%s: decoders disagree on row %u\n", f.name, y);
        return 1;
      }
  }
  for (const TestFile &f : files)
    for (bool reuse : {true, false})
      Compare(f, reuse, runs);
  for (const TestFile &f : files)
    PeakMemory(f);
  return 0;
}
