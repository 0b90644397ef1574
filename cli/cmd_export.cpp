// velbrix-cli export: writes the decoded picture, top row first, as binary PPM (P6).
// Indexed pixels go through the colour map as ColorAt reads them (an index past the map is black).
#include <cerrno>
#include <cstring>
#include <vector>

#include "cli.h"

namespace {

std::vector<uint8_t> EncodePpm(const ImageBuffer &image) {
  char header[64];
  int n = std::snprintf(header, sizeof header, "P6\n%u %u\n255\n", image.width, image.height);
  std::vector<uint8_t> out(header, header + n);
  out.reserve(out.size() + size_t(image.width) * image.height * 3);
  for (uint32_t row = 0; row < image.height; ++row)
    for (uint32_t col = 0; col < image.width; ++col) {
      uint8_t rgb[3];
      image.ColorAt(row, col, &rgb[0], &rgb[1], &rgb[2]);
      out.insert(out.end(), rgb, rgb + 3);
    }
  return out;
}

// Writes all bytes to path ("-": stdout). A failed write removes the partial file.
bool WriteOutput(const char *path, const std::vector<uint8_t> &bytes) {
  bool toStdout = std::strcmp(path, "-") == 0;
  FILE *f = toStdout ? stdout : std::fopen(path, "wb");
  if (!f) {
    std::fprintf(stderr, "velbrix-cli: cannot create %s: %s\n", path, std::strerror(errno));
    return false;
  }
  if (toStdout)
    SetStdoutBinary();
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  ok = (toStdout ? std::fflush(f) : std::fclose(f)) == 0 && ok;
  if (!ok) {
    std::fprintf(stderr, "velbrix-cli: error writing %s\n", path);
    if (!toStdout)
      std::remove(path);
  }
  return ok;
}

} // namespace

int RunExport(int argc, char **argv) {
  std::vector<const char *> args;
  for (int i = 1; i < argc; ++i) {
    if (IsHelpFlag(argv[i])) {
      PrintCommandHelp(stdout, "export");
      return kExitOk;
    }
    args.push_back(argv[i]);
  }
  if (args.size() != 2)
    return UsageError("export", "export needs exactly an input FILE and an OUT path");
  ImageBuffer image;
  CliLoad load = LoadImageForCli(args[0], image);
  if (!load.ok) {
    // Nothing is written: the output is only opened once the picture is complete.
    std::fprintf(stderr, "velbrix-cli: %s: %s%s%s\n", args[0],
                 load.kind == ImageKind::Unknown ? "" : load.error.c_str(),
                 load.kind == ImageKind::Unknown ? "" : ": ", load.message.c_str());
    return kExitFailed;
  }
  return WriteOutput(args[1], EncodePpm(image)) ? kExitOk : kExitFailed;
}
