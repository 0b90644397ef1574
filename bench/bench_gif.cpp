// GIF decoding speed: our reader against giflib on a 4096x4096 256-colour picture (a dithered,
// noisy photo-like gradient) written by giflib. Prints time per megapixel (median of several runs)
// with reused memory and with fresh allocations, the ratio ours/giflib, and the peak memory of
// one decode of ours.
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>

#include "../tests/gif_oracle/giflib_io.h"
#include "readers.h"

namespace {

const uint32_t kSide = 4096;
const int kRuns = 7;

std::vector<uint8_t> MakePicture(bool interlaced) {
  GifTestFile f;
  for (int i = 0; i < 256; ++i) // a warm colour ramp, like a photo's sky-to-ground range
    f.palette.insert(f.palette.end(), {uint8_t(i), uint8_t(i * 3 / 4 + 40), uint8_t(255 - i / 2)});
  GifTestImage im;
  im.width = im.height = kSide;
  im.interlaced = interlaced;
  im.pixels.resize(size_t(kSide) * kSide);
  std::mt19937 rng(1);
  static const int bayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
  for (uint32_t y = 0; y < kSide; ++y) {
    for (uint32_t x = 0; x < kSide; ++x) {
      double v = 128 + 60 * std::sin(x / 300.0) * std::cos(y / 410.0) +
                 40 * std::sin((x + y) / 150.0) + (x * 20.0 / kSide);
      v += (bayer[y % 4][x % 4] - 7.5) / 4.0 + int(rng() % 5) - 2;
      im.pixels[size_t(y) * kSide + x] = uint8_t(std::clamp(int(v), 0, 255));
    }
  }
  f.images.push_back(std::move(im));
  return EncodeWithGiflib(f);
}

// Fresh memory: every large block is a new mapping and the heap holds no free pages, so each
// decode pays for first-touching its pages.
void ReleaseFreeMemory() {
  mallopt(M_MMAP_THRESHOLD, 64 * 1024);
  malloc_trim(0);
}

template <class F> double MedianMs(F &&run, bool fresh = false) {
  std::vector<double> ms;
  for (int i = 0; i < kRuns; ++i) {
    if (fresh)
      ReleaseFreeMemory();
    auto t0 = std::chrono::steady_clock::now();
    run();
    ms.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

void Ours(const std::vector<uint8_t> &file, ImageBuffer &image) {
  MemInStream in(file.data(), file.size());
  ReadGif(in, image);
}

// giflib's fastest path: the low-level API, every row straight into a caller's buffer.
void GiflibLines(const std::vector<uint8_t> &file, std::vector<uint8_t> &raster) {
  giflib_io::Source src{file.data(), file.size(), 0};
  int error = 0;
  GifFileType *gif = DGifOpen(&src, giflib_io::ReadFromSource, &error);
  GifRecordType type;
  bool ok = gif != nullptr;
  while (ok && DGifGetRecordType(gif, &type) == GIF_OK && type == EXTENSION_RECORD_TYPE) {
    int code;
    GifByteType *ext;
    ok = DGifGetExtension(gif, &code, &ext) == GIF_OK;
    while (ok && ext)
      ok = DGifGetExtensionNext(gif, &ext) == GIF_OK;
  }
  ok = ok && type == IMAGE_DESC_RECORD_TYPE && DGifGetImageDesc(gif) == GIF_OK;
  const size_t w = ok ? size_t(gif->Image.Width) : 0, h = ok ? size_t(gif->Image.Height) : 0;
  raster.resize(w * h);
  for (size_t y = 0; ok && y < h; ++y)
    ok = DGifGetLine(gif, raster.data() + y * w, int(w)) == GIF_OK;
  if (gif)
    DGifCloseFile(gif, &error);
  if (!ok)
    throw std::runtime_error("giflib could not decode the benchmark picture");
}

void GiflibSlurp(const std::vector<uint8_t> &file) {
  giflib_io::Source src{file.data(), file.size(), 0};
  int error = 0;
  GifFileType *gif = DGifOpen(&src, giflib_io::ReadFromSource, &error);
  if (!gif || DGifSlurp(gif) != GIF_OK)
    throw std::runtime_error("giflib could not slurp the benchmark picture");
  DGifCloseFile(gif, &error);
}

long StatusKb(const char *field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.compare(0, std::strlen(field), field) == 0)
      return std::stol(line.substr(std::strlen(field) + 1));
  return -1;
}

// Peak resident growth during one decode with fresh memory (the kernel's high-water mark is reset
// first), in KiB; -1 where the kernel does not offer the reset.
long PeakKb(const std::vector<uint8_t> &file) {
  ReleaseFreeMemory();
  std::ofstream("/proc/self/clear_refs") << "5";
  long before = StatusKb("VmRSS:");
  long peak = -1;
  {
    ImageBuffer image;
    Ours(file, image);
    peak = StatusKb("VmHWM:");
  }
  return peak < 0 || before < 0 ? -1 : peak - before;
}

void CheckSame(const std::vector<uint8_t> &file) {
  ImageBuffer image;
  Ours(file, image);
  std::vector<uint8_t> raster;
  GiflibLines(file, raster);
  for (uint32_t y = 0; y < image.height; ++y)
    if (std::memcmp(image.RowFromTop(y), raster.data() + size_t(y) * image.width, image.width) != 0)
      throw std::runtime_error("our decode differs from giflib's");
}

} // namespace

int main() {
  const std::vector<uint8_t> file = MakePicture(false);
  const std::vector<uint8_t> interlaced = MakePicture(true);
  const double mp = double(kSide) * kSide / 1e6;
  std::printf("picture %ux%u, 256 colours, %.1f MB GIF\n", kSide, kSide, file.size() / 1e6);
  CheckSame(file);

  ImageBuffer freshImage;
  double oursFresh = MedianMs(
      [&] {
        Ours(file, freshImage);
        freshImage.Reset();
      },
      true);
  double slurpFresh = MedianMs([&] { GiflibSlurp(file); }, true);
  long peak = PeakKb(file);
  long peakInterlaced = PeakKb(interlaced);

  // Reused: large blocks come back from the heap (ours still zeroes its image, as SetSize must).
  mallopt(M_MMAP_THRESHOLD, 512 * 1024 * 1024);
  mallopt(M_TRIM_THRESHOLD, 1024 * 1024 * 1024);
  ImageBuffer image;
  Ours(file, image);
  double oursReused = MedianMs([&] { Ours(file, image); });
  std::vector<uint8_t> raster;
  GiflibLines(file, raster);
  double linesReused = MedianMs([&] { GiflibLines(file, raster); });
  double slurpReused = MedianMs([&] { GiflibSlurp(file); });
  double oursInterlaced = MedianMs([&] { Ours(interlaced, image); });
  double slurpInterlaced = MedianMs([&] { GiflibSlurp(interlaced); });

  std::printf("median of %d runs, ms per megapixel (MP/s):\n", kRuns);
  std::printf(
      "  reused memory: ours %.2f (%.0f)  giflib DGifGetLine %.2f (%.0f)  DGifSlurp %.2f (%.0f)\n",
      oursReused / mp, mp * 1000 / oursReused, linesReused / mp, mp * 1000 / linesReused,
      slurpReused / mp, mp * 1000 / slurpReused);
  std::printf("  fresh memory:  ours %.2f (%.0f)  giflib DGifSlurp %.2f (%.0f)\n", oursFresh / mp,
              mp * 1000 / oursFresh, slurpFresh / mp, mp * 1000 / slurpFresh);
  std::printf(
      "ratio ours/giflib: reused %.2f (against DGifGetLine), fresh %.2f (against DGifSlurp)\n",
      oursReused / linesReused, oursFresh / slurpFresh);
  std::printf("interlaced, reused memory: ours %.2f  giflib DGifSlurp %.2f  ratio %.2f\n",
              oursInterlaced / mp, slurpInterlaced / mp, oursInterlaced / slurpInterlaced);
  std::printf(
      "peak memory of one decode (fresh): %ld KiB, interlaced %ld KiB; image block %zu KiB\n", peak,
      peakInterlaced, size_t(kSide) * kSide / 1024);
  return 0;
}
