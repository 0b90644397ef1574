// JPEG decoding speed: our reader against libjpeg-turbo (BGR or grey output, accurate integer
// IDCT, no smoothing) on 4096x4096 quality-90 pictures written by libjpeg: 4:2:0 baseline and
// progressive, 4:4:4 baseline and greyscale baseline.
// Reports the median of several runs with reused memory and with fresh allocations, and the peak
// resident memory of a process that only decodes with our reader.
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "../tests/jpeg_oracle/libjpeg_helpers.h"
#include "readers.h"

namespace {

const int kSide = 4096;
const int kRuns = 7;

double CpuNow() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Photo-like content: smooth shading, texture noise and some hard edges.
std::vector<uint8_t> MakePicture() {
  std::vector<uint8_t> px(size_t(kSide) * kSide * 3);
  uint32_t state = 1;
  for (int y = 0; y < kSide; y++) {
    for (int x = 0; x < kSide; x++) {
      state = state * 1664525u + 1013904223u;
      int noise = int(state >> 28) - 8;
      bool edge = ((x / 97 + y / 61) & 3) == 0;
      uint8_t *p = &px[(size_t(y) * kSide + size_t(x)) * 3];
      int base = (x + y) * 255 / (2 * kSide);
      p[0] = uint8_t(std::clamp(base + noise + (edge ? 90 : 0), 0, 255));
      p[1] = uint8_t(std::clamp((x * 255 / kSide) + noise, 0, 255));
      p[2] = uint8_t(std::clamp(255 - base + (edge ? -60 : 0) + noise / 2, 0, 255));
    }
  }
  return px;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void DecodeOurs(const std::vector<uint8_t> &file, ImageBuffer &image) {
  MemInStream in(file.data(), file.size());
  ReadJpeg(in, image);
}

// libjpeg-turbo into a caller-supplied BGR or grey buffer (top-down rows).
void DecodeTheirs(const std::vector<uint8_t> &file, uint8_t *out) {
  jpeg_decompress_struct d;
  jpeg_error_mgr err;
  d.err = jpeg_std_error(&err);
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, file.data(), (unsigned long)file.size());
  jpeg_read_header(&d, TRUE);
  d.out_color_space = d.num_components == 1 ? JCS_GRAYSCALE : JCS_EXT_BGR;
  d.do_fancy_upsampling = FALSE;
  d.dct_method = JDCT_ISLOW;
  jpeg_start_decompress(&d);
  size_t stride = size_t(d.output_width) * size_t(d.output_components);
  while (d.output_scanline < d.output_height) {
    JSAMPROW rows[16];
    for (int i = 0; i < 16; i++)
      rows[i] =
          out + size_t(std::min(d.output_scanline + JDIMENSION(i), d.output_height - 1)) * stride;
    jpeg_read_scanlines(&d, rows, 16);
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
}

struct Times {
  double ours, theirs;       // wall clock
  double oursCpu, theirsCpu; // processor time of this process
};

Times Measure(const std::vector<uint8_t> &file, bool fresh) {
  std::vector<double> ours, theirs, oursCpu, theirsCpu;
  const size_t bytes = size_t(kSide) * kSide * 3;
  uint8_t *reused = fresh ? nullptr : static_cast<uint8_t *>(std::malloc(bytes));
  if (reused)
    std::memset(reused, 1, bytes);
  for (int run = 0; run < kRuns + 1; run++) {
    ImageBuffer image;
    double c0 = CpuNow(), t0 = Now();
    DecodeOurs(file, image);
    double t1 = Now(), c1 = CpuNow();
    uint8_t *out = fresh ? static_cast<uint8_t *>(std::malloc(bytes)) : reused;
    double c2 = CpuNow(), t2 = Now();
    DecodeTheirs(file, out);
    double t3 = Now(), c3 = CpuNow();
    if (fresh)
      std::free(out);
    if (run > 0) { // the first run warms caches and the heap
      ours.push_back(t1 - t0);
      theirs.push_back(t3 - t2);
      oursCpu.push_back(c1 - c0);
      theirsCpu.push_back(c3 - c2);
    }
  }
  std::free(reused);
  return {Median(ours), Median(theirs), Median(oursCpu), Median(theirsCpu)};
}

void Print(const char *what, const char *memory, Times t) {
  double mp = double(kSide) * kSide / 1e6;
  std::printf("%-12s %-6s ours %7.1f ms (%6.1f MP/s)  libjpeg-turbo %7.1f ms (%6.1f MP/s)  "
              "ours/theirs %.2f  (processor time %.1f / %.1f ms: %.2f)\n",
              what, memory, t.ours * 1e3, mp / t.ours, t.theirs * 1e3, mp / t.theirs,
              t.ours / t.theirs, t.oursCpu * 1e3, t.theirsCpu * 1e3, t.oursCpu / t.theirsCpu);
}

// Child mode: decode the file once with our reader and print the peak resident set.
int PeakChild(const char *path) {
  FILE *f = std::fopen(path, "rb");
  if (!f)
    return 1;
  FileInStream in(f);
  ImageBuffer image;
  ReadJpeg(in, image);
  std::fclose(f);
  rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  std::printf("%.1f\n", double(usage.ru_maxrss) / 1024.0);
  return 0;
}

// Leaves the picture in the working directory (for --loop and profiling); returns its name.
std::string Save(const std::vector<uint8_t> &file, const char *name) {
  std::string path = std::string(name) + ".jpg";
  if (FILE *f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(file.data(), 1, file.size(), f);
    std::fclose(f);
  }
  return path;
}

std::string PeakOf(const std::vector<uint8_t> &file, const char *name) {
  std::string path = Save(file, name);
  std::string cmd = "/proc/" + std::to_string(getpid()) + "/exe --peak " + path;
  FILE *p = popen(cmd.c_str(), "r");
  char line[64] = "?";
  if (p) {
    if (!std::fgets(line, sizeof line, p))
      std::strcpy(line, "?");
    pclose(p);
  }
  line[std::strcspn(line, "\n")] = 0;
  return line;
}

} // namespace

// Profiling mode: decode one file n times with our reader on reused memory.
int Loop(const char *path, int n) {
  FILE *f = std::fopen(path, "rb");
  if (!f)
    return 1;
  FileInStream in(f);
  std::vector<uint8_t> file;
  ReadWholeStream(in, file);
  std::fclose(f);
  mallopt(M_MMAP_THRESHOLD, 1 << 30);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  double best = 1e9;
  for (int i = 0; i < n; i++) {
    ImageBuffer image;
    double t0 = CpuNow();
    DecodeOurs(file, image);
    best = std::min(best, CpuNow() - t0);
  }
  std::printf("best of %d: %.1f ms of processor time\n", n, best * 1e3);
  return 0;
}

int main(int argc, char **argv) {
  if (argc == 3 && std::strcmp(argv[1], "--peak") == 0)
    return PeakChild(argv[2]);
  if (argc == 4 && std::strcmp(argv[1], "--loop") == 0)
    return Loop(argv[2], std::atoi(argv[3]));
  std::vector<uint8_t> picture = MakePicture();
  oracle::EncodeOptions o;
  o.quality = 90;
  std::vector<uint8_t> baseline = oracle::Encode(picture.data(), kSide, kSide, o);
  o.progressive = true;
  std::vector<uint8_t> progressive = oracle::Encode(picture.data(), kSide, kSide, o);
  o.progressive = false;
  o.h[0] = o.v[0] = 1;
  std::vector<uint8_t> full = oracle::Encode(picture.data(), kSide, kSide, o);
  std::vector<uint8_t> greyPixels(size_t(kSide) * kSide);
  for (size_t i = 0; i < greyPixels.size(); i++) // the picture's green channel, as shaded grey
    greyPixels[i] = picture[3 * i + 1];
  o.components = 1;
  std::vector<uint8_t> grey = oracle::Encode(greyPixels.data(), kSide, kSide, o);
  picture.clear();
  picture.shrink_to_fit();
  std::printf(
      "4096x4096 q90: baseline 4:2:0 %zu bytes, progressive 4:2:0 %zu bytes, baseline 4:4:4 "
      "%zu bytes, baseline grey %zu bytes; median of %d\n",
      baseline.size(), progressive.size(), full.size(), grey.size(), kRuns);
  struct Case {
    const char *name;
    const std::vector<uint8_t> *file;
  } cases[] = {{"baseline", &baseline},
               {"progressive", &progressive},
               {"base 4:4:4", &full},
               {"base grey", &grey}};
  // Fresh: the allocator's defaults, so every large block arrives as new pages.
  for (const Case &c : cases)
    Print(c.name, "fresh", Measure(*c.file, true));
  // Reused: large blocks stay in the heap, so later decodes land on touched pages.
  mallopt(M_MMAP_THRESHOLD, 1 << 30);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  for (const Case &c : cases)
    Print(c.name, "reused", Measure(*c.file, false));
  std::printf("peak resident set of one decode with our reader (file, working memory, picture): "
              "baseline %s MiB, progressive %s MiB (picture alone %.1f MiB)\n",
              PeakOf(baseline, "bench_jpeg_baseline").c_str(),
              PeakOf(progressive, "bench_jpeg_progressive").c_str(),
              double(kSide) * kSide * 3 / 1048576.0);
  Save(full, "bench_jpeg_444");
  Save(grey, "bench_jpeg_grey");
  return 0;
}
