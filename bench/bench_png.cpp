// PNG decode speed, ours against libpng on the same files in one run, and the memory a decode
// takes besides the image. Files: 4096x4096 truecolour, palette, interlaced truecolour and
// truecolour with alpha, written by libpng at its default settings from a smooth gradient plus
// noise.
#include <malloc.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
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
  int filters; // 0: libpng's own choice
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

int Channels(int colourType) {
  return colourType == PNG_COLOR_TYPE_RGB ? 3 : colourType == PNG_COLOR_TYPE_RGB_ALPHA ? 4 : 1;
}

// A smooth gradient plus a little noise: what photographs and rendered art look like to zlib.
// With alpha, the fourth channel is a gradient of its own, so every level of coverage occurs.
std::vector<uint8_t> Encode(int colourType, bool interlaced, int filters) {
  int channels = Channels(colourType);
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
  if (filters)
    png_set_filter(png, 0, filters);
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

// CPU time of this thread (user and kernel, so page faults count): the machine is shared, and
// wall time would mostly measure the other processes.
double ThreadMs() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

template <class F> double TimeMsPerMegapixel(F decode) {
  double start = ThreadMs();
  decode();
  return (ThreadMs() - start) / (double(kSide) * kSide / 1e6);
}

template <class F> double MedianMsPerMegapixel(F decode, int runs) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i)
    times.push_back(TimeMsPerMegapixel(decode));
  return Median(times);
}

// Runs alternate between the two decoders so that both see the same load on the machine.
void Compare(const TestFile &f, bool reuse, int runs) {
  ReuseMemory(reuse);
  ImageBuffer image;
  std::vector<uint8_t> theirImage;
  DecodeOurs(f.bytes, image); // touch the memory once
  DecodeLibpng(f.bytes, theirImage);
  std::vector<double> ours, theirs;
  for (int i = 0; i < runs; ++i) {
    if (reuse) {
      ours.push_back(TimeMsPerMegapixel([&] { DecodeOurs(f.bytes, image); }));
      theirs.push_back(TimeMsPerMegapixel([&] { DecodeLibpng(f.bytes, theirImage); }));
    } else {
      ours.push_back(TimeMsPerMegapixel([&] {
        ImageBuffer fresh;
        DecodeOurs(f.bytes, fresh);
      }));
      theirs.push_back(TimeMsPerMegapixel([&] {
        std::vector<uint8_t> fresh;
        DecodeLibpng(f.bytes, fresh);
      }));
    }
  }
  double a = Median(ours), b = Median(theirs);
  std::printf("%-22s %-6s ours %6.2f ms/MP (%5.1f MP/s)  libpng %6.2f ms/MP (%5.1f MP/s)  "
              "ratio %.2f\n",
              f.name, reuse ? "reused" : "fresh", a, 1000 / a, b, 1000 / b, a / b);
}

// The IDAT payload of a file: the zlib stream alone.
std::vector<uint8_t> ZlibStream(const std::vector<uint8_t> &file) {
  std::vector<uint8_t> out;
  for (size_t pos = 8; pos + 8 <= file.size();) {
    uint32_t n =
        uint32_t(file[pos]) << 24 | file[pos + 1] << 16 | file[pos + 2] << 8 | file[pos + 3];
    if (std::memcmp(&file[pos + 4], "IDAT", 4) == 0)
      out.insert(out.end(), file.begin() + long(pos + 8), file.begin() + long(pos + 8 + n));
    pos += 12 + n;
  }
  return out;
}

// zlib inflating the stream into `piece`-byte outputs and nothing else: the floor of any decoder.
void InflateAlone(const std::vector<uint8_t> &stream, size_t piece, std::vector<uint8_t> &out) {
  out.resize(piece);
  z_stream z{};
  inflateInit(&z);
  z.next_in = const_cast<Bytef *>(stream.data());
  z.avail_in = uInt(stream.size());
  int status = Z_OK;
  while (status == Z_OK) {
    z.next_out = out.data();
    z.avail_out = uInt(piece);
    status = inflate(&z, Z_NO_FLUSH);
  }
  inflateEnd(&z);
}

void ZlibFloor(const TestFile &f, int runs) {
  ReuseMemory(true);
  std::vector<uint8_t> stream = ZlibStream(f.bytes), out;
  size_t rowLen = kSide * Channels(f.colourType) + 1;
  for (size_t piece : {rowLen, size_t(65536)}) {
    double ms = MedianMsPerMegapixel([&] { InflateAlone(stream, piece, out); }, runs);
    std::printf("%-22s zlib alone, %6zu-byte outputs: %6.2f ms/MP\n", f.name, piece, ms);
  }
}

// Peak bytes held during one decode besides the destination image, for both decoders.
void PeakMemory(const TestFile &f) {
  ReuseMemory(false);
  ImageBuffer image;
  g_live = g_peak = 0;
  g_counting = true;
  DecodeOurs(f.bytes, image);
  g_counting = false;
  // What is still held once the decode returns is the image itself (whichever allocator its
  // pixel block came from); everything above that at the peak was working memory.
  long long ourExtra = g_peak - g_live;

  std::vector<uint8_t> theirImage;
  theirImage.reserve(size_t(kSide) * kSide * Channels(f.colourType));
  g_live = g_peak = 0;
  g_counting = true;
  DecodeLibpng(f.bytes, theirImage);
  g_counting = false;
  std::printf("%-22s peak besides the image: ours %lld KiB, libpng %lld KiB\n", f.name,
              ourExtra / 1024, g_peak / 1024);
}

// Our row `y` (bottom-up like libpng's rows here) from libpng's: the same bytes, or for alpha
// pictures the colours composited over black and the alpha plane holding libpng's alpha.
bool RowAgrees(const TestFile &f, const ImageBuffer &ours, const uint8_t *theirs, uint32_t y) {
  const uint8_t *row = ours.pixels + size_t(y) * ours.rowStride;
  if (f.colourType != PNG_COLOR_TYPE_RGB_ALPHA)
    return std::memcmp(row, theirs, size_t(kSide) * Channels(f.colourType)) == 0;
  if (!ours.alpha)
    return false;
  const uint8_t *alpha = ours.alpha + size_t(y) * ours.width;
  for (uint32_t x = 0; x < kSide; ++x, theirs += 4, row += 3) {
    if (alpha[x] != theirs[3])
      return false;
    for (int c = 0; c < 3; ++c)
      if (row[c] != theirs[c] * theirs[3] / 255)
        return false;
  }
  return true;
}

// Both decoders must agree before their times mean anything.
bool DecodersAgree(const TestFile &f) {
  ImageBuffer ours;
  std::vector<uint8_t> theirs;
  DecodeOurs(f.bytes, ours);
  DecodeLibpng(f.bytes, theirs);
  size_t rowBytes = theirs.size() / kSide;
  for (uint32_t y = 0; y < kSide; ++y)
    if (!RowAgrees(f, ours, &theirs[y * rowBytes], y)) {
      std::printf("%s: decoders disagree on row %u\n", f.name, y);
      return false;
    }
  return true;
}

} // namespace

int main(int argc, char **argv) {
  int runs = argc > 1 ? std::atoi(argv[1]) : 7;
  // All but the fourth are written with libpng's default filter choice (Sub and Up for this
  // content); the fourth forces Paeth, the costliest filter to undo.
  TestFile files[] = {{"truecolour 4096x4096", PNG_COLOR_TYPE_RGB, false, 0, {}},
                      {"palette 4096x4096", PNG_COLOR_TYPE_PALETTE, false, 0, {}},
                      {"interlaced 4096x4096", PNG_COLOR_TYPE_RGB, true, 0, {}},
                      {"Paeth truecolour", PNG_COLOR_TYPE_RGB, false, PNG_FILTER_PAETH, {}},
                      {"RGBA 4096x4096", PNG_COLOR_TYPE_RGB_ALPHA, false, 0, {}}};
  const size_t fileCount = sizeof files / sizeof files[0];
  for (TestFile &f : files) {
    f.bytes = Encode(f.colourType, f.interlaced, f.filters);
    std::printf("%-22s %zu bytes\n", f.name, f.bytes.size());
  }
  if (argc > 2) { // bench_png RUNS FILE-INDEX: only our decoder on one file, for a profiler
    ReuseMemory(true);
    ImageBuffer image;
    for (int i = 0; i < runs; ++i)
      DecodeOurs(files[size_t(std::atoi(argv[2])) % fileCount].bytes, image);
    return 0;
  }
  for (TestFile &f : files)
    if (!DecodersAgree(f))
      return 1;
  for (const TestFile &f : files)
    for (bool reuse : {true, false})
      Compare(f, reuse, runs);
  for (const TestFile &f : files)
    ZlibFloor(f, runs);
  for (const TestFile &f : files)
    PeakMemory(f);
  return 0;
}
