// Colour reduction on photographs: PSNR (8-bit RGB against the source, as the machine shows the
// 15-bit result) and time. 4bpp: 16 banks of 15, undithered (goal: at most 30 ms at 240x160 and
// 1 s at 1024x1024). 8bpp: 255 colours beside pngquant --nofs --speed 1 on the same picture,
// its 256-colour output reduced to 15 bits as a 24-bit picture is (top five bits a channel);
// goal: at most 0.2 dB below it and no slower. The photographs come from scripts/bench.sh
// (build/release/photos/*.png); pngquant's time is its process's user and system time.
#include <dirent.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "image_loader.h"
#include "tiles_reduce.h"

namespace {

const int kRounds = 5;

double ThreadMs() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec * 1e-6;
}

double ChildrenMs() {
  rusage u;
  getrusage(RUSAGE_CHILDREN, &u);
  return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 +
         (u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-3;
}

// The picture as red, green, blue rows top-down (any depth), all opaque.
bool LoadRgb(const std::string &path, uint32_t *w, uint32_t *h, std::vector<uint8_t> *rgb) {
  ImageBuffer image;
  try {
    DecodeImageFileOrThrow(path.c_str(), int(DetectImageKind(path.c_str())), image);
  } catch (...) {
    return false;
  }
  *w = image.width;
  *h = image.height;
  rgb->resize(size_t(*w) * *h * 3);
  for (uint32_t y = 0; y < *h; ++y)
    for (uint32_t x = 0; x < *w; ++x) {
      uint8_t *p = &(*rgb)[(size_t(y) * *w + x) * 3];
      image.ColorAt(y, x, &p[0], &p[1], &p[2]);
    }
  return true;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// PSNR of a picture reduced to 15 bits by its top five bits a channel, against the source.
double TruncatedPsnr(const std::vector<uint8_t> &source, const std::vector<uint8_t> &reduced) {
  double sum = 0;
  for (size_t i = 0; i < source.size(); ++i) {
    const double d = double(source[i]) - double(Widen5(reduced[i] >> 3));
    sum += d * d;
  }
  return sum == 0 ? 99.0 : 10.0 * log10(255.0 * 255.0 * double(source.size()) / sum);
}

// pngquant's PSNR and the median time of its runs; false when it cannot be run.
bool Pngquant(const std::string &path, const std::vector<uint8_t> &source, double *psnr,
              double *ms) {
  const std::string out = "pngquant-out.png";
  std::vector<double> times;
  for (int r = 0; r < kRounds; ++r) {
    const double before = ChildrenMs();
    const pid_t pid = fork();
    if (pid == 0) {
      execlp("pngquant", "pngquant", "--nofs", "--speed", "1", "--force", "--output", out.c_str(),
             "256", path.c_str(), (char *)nullptr);
      _exit(127);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
      return false;
    times.push_back(ChildrenMs() - before);
  }
  uint32_t w, h;
  std::vector<uint8_t> rgb;
  if (!LoadRgb(out, &w, &h, &rgb) || rgb.size() != source.size())
    return false;
  *psnr = TruncatedPsnr(source, rgb);
  *ms = Median(times);
  return true;
}

void Run(const std::string &path) {
  uint32_t w, h;
  std::vector<uint8_t> rgb;
  if (!LoadRgb(path, &w, &h, &rgb)) {
    printf("%s: cannot read\n", path.c_str());
    return;
  }
  std::vector<uint8_t> opaque(size_t(w) * h, 1);
  ReduceSource source;
  source.width = w;
  source.height = h;
  source.rgb = rgb.data();
  source.opaque = opaque.data();
  ReduceResult banks, palette;
  std::vector<double> t4, t8;
  for (int r = 0; r < kRounds; ++r) {
    double t = ThreadMs();
    ReduceToBanks(source, 16, 15, kDitherNone, &banks);
    t4.push_back(ThreadMs() - t);
    t = ThreadMs();
    ReduceToPalette(source, 255, kDitherNone, &palette);
    t8.push_back(ThreadMs() - t);
  }
  const char *name = strrchr(path.c_str(), '/') ? strrchr(path.c_str(), '/') + 1 : path.c_str();
  printf("%-28s %4ux%-4u %7u colours | 4bpp %6.2f dB %8.1f ms | 8bpp %6.2f dB %8.1f ms", name, w, h,
         banks.colours, ReducedPsnr(source, banks), Median(t4), ReducedPsnr(source, palette),
         Median(t8));
  double qPsnr, qMs;
  if (Pngquant(path, rgb, &qPsnr, &qMs))
    printf(" | pngquant %6.2f dB %8.1f ms\n", qPsnr, qMs);
  else
    printf(" | pngquant not run\n");
}

} // namespace

int main(int argc, char **argv) {
  const std::string folder = argc > 1 ? argv[1] : "photos";
  std::vector<std::string> paths;
  if (DIR *d = opendir(folder.c_str())) {
    while (dirent *e = readdir(d))
      if (strstr(e->d_name, ".png"))
        paths.push_back(folder + "/" + e->d_name);
    closedir(d);
  }
  std::sort(paths.begin(), paths.end());
  setvbuf(stdout, nullptr, _IOLBF, 0); // a line as soon as its picture is done
  if (paths.empty()) {
    printf("no photographs in %s (scripts/bench.sh reduce prepares them)\n", folder.c_str());
    return 1;
  }
  printf("median of %d runs, thread CPU time; pngquant: its process's CPU time\n", kRounds);
  for (const std::string &p : paths)
    Run(p);
  return 0;
}
