// velbrix-cli info: one line per file with its kind and buffer geometry, or why it was refused.
// Plain form:  PATH: kind=bmp width=64 height=48 bitsPerPixel=24 colorCount=0 rowStride=192 ...
// --json form: one JSON object per line (JSON Lines), the same keys, or "error" and "message".
// colorCount counts colour-map entries; colours, last so that readers of the older lines still
// find every key where it was, the distinct colours the pixels show.
#include <cstring>
#include <vector>

#include "cli.h"
#include "colour_count.h"

namespace {

void PrintPlain(const char *path, const ImageBuffer &image, const CliLoad &load) {
  if (load.ok)
    std::printf("%s: kind=%s width=%u height=%u bitsPerPixel=%u colorCount=%u rowStride=%u "
                "transparentIndex=%d colours=%u\n",
                path, ImageKindName(load.kind), image.width, image.height, image.bitsPerPixel,
                image.colorCount, image.rowStride, image.transparentIndex,
                CountDistinctColours(image));
  else if (load.kind == ImageKind::Unknown)
    std::printf("%s: %s\n", path, load.message.c_str());
  else
    std::printf("%s: kind=%s refused %s: %s\n", path, ImageKindName(load.kind), load.error.c_str(),
                load.message.c_str());
}

void PrintJson(const char *path, const ImageBuffer &image, const CliLoad &load) {
  std::printf("{\"file\":%s,\"kind\":\"%s\"", JsonString(path).c_str(), ImageKindName(load.kind));
  if (load.ok)
    std::printf(",\"width\":%u,\"height\":%u,\"bitsPerPixel\":%u,\"colorCount\":%u,"
                "\"rowStride\":%u,\"transparentIndex\":%d,\"colours\":%u}\n",
                image.width, image.height, image.bitsPerPixel, image.colorCount, image.rowStride,
                image.transparentIndex, CountDistinctColours(image));
  else
    std::printf(",\"error\":%s,\"message\":%s}\n", JsonString(load.error).c_str(),
                JsonString(load.message).c_str());
}

void PrintInfoKeys(FILE *out) {
  std::fprintf(
      out, "\ncolorCount counts the entries of the colour map (0 at 24 bits), used by the\n"
           "pixels or not. colours counts the distinct colours the pixels show (two entries of\n"
           "one colour count once): at most 16 fits a 16-colour palette, at most 256 a\n"
           "256-colour one.\n");
}

} // namespace

int RunInfo(int argc, char **argv) {
  bool json = false, optionsDone = false;
  std::vector<const char *> files;
  for (int i = 1; i < argc; ++i) {
    const char *a = argv[i];
    if (!optionsDone && IsHelpFlag(a)) {
      PrintCommandHelp(stdout, "info");
      PrintInfoKeys(stdout);
      return kExitOk;
    } else if (!optionsDone && std::strcmp(a, "--json") == 0) {
      json = true;
    } else if (!optionsDone && std::strcmp(a, "--") == 0) {
      optionsDone = true;
    } else if (!optionsDone && a[0] == '-' && a[1] != '\0') {
      return UsageError("info", std::string("unknown option '") + a + "'");
    } else {
      files.push_back(a);
    }
  }
  if (files.empty())
    return UsageError("info", "no input file given");
  int status = kExitOk;
  for (const char *path : files) {
    ImageBuffer image;
    CliLoad load = LoadImageForCli(path, image);
    if (!load.ok)
      status = kExitFailed;
    (json ? PrintJson : PrintPlain)(path, image, load);
  }
  return status;
}
