// velbrix-cli export: writes the decoded picture, top row first, as binary PPM (P6).
// Indexed pixels go through the colour map as ColorAt reads them (an index past the map is black).
#include <vector>

#include "cli.h"

namespace {

// Header and rows, top row first, one row (rgb, 3 bytes per pixel) in memory at a time.
bool WritePpm(FILE *f, const ImageBuffer &image, std::vector<uint8_t> &rgb) {
  if (std::fprintf(f, "P6\n%u %u\n255\n", image.width, image.height) < 0)
    return false;
  for (uint32_t row = 0; row < image.height; ++row) {
    for (uint32_t col = 0; col < image.width; ++col)
      image.ColorAt(row, col, &rgb[3 * size_t(col)], &rgb[3 * size_t(col) + 1],
                    &rgb[3 * size_t(col) + 2]);
    if (std::fwrite(rgb.data(), 1, rgb.size(), f) != rgb.size())
      return false;
  }
  return true;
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
  std::vector<uint8_t> rgb(size_t(image.width) * 3); // before the file exists: may throw
  const bool written = WriteOutputFile(args[1], [&](FILE *f) { return WritePpm(f, image, rgb); });
  return written ? kExitOk : kExitFailed;
}
