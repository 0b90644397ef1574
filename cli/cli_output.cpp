// The one way velbrix-cli commands write an output file of their own making: opened only once
// everything to write is ready, and on a failed write the partial file removed again if this run
// created it (never a device or other file that was there before).
#include <cerrno>
#include <cstring>

#include "cli.h"

namespace {

bool Exists(const char *path) {
  FILE *f = std::fopen(path, "rb");
  if (f)
    std::fclose(f);
  return f != nullptr;
}

} // namespace

bool WriteOutputFile(const char *path, const std::function<bool(FILE *)> &write) {
  const bool toStdout = std::strcmp(path, "-") == 0;
  const bool existed = !toStdout && Exists(path);
  FILE *f = toStdout ? stdout : std::fopen(path, "wb");
  if (!f) {
    std::fprintf(stderr, "velbrix-cli: cannot create %s: %s\n", path, std::strerror(errno));
    return false;
  }
  if (toStdout)
    SetStdoutBinary();
  bool ok = write(f);
  ok = (toStdout ? std::fflush(f) : std::fclose(f)) == 0 && ok;
  if (!ok) {
    std::fprintf(stderr, "velbrix-cli: error writing %s\n", path);
    if (!toStdout && !existed)
      std::remove(path);
  }
  return ok;
}
