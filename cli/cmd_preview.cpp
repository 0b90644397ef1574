// velbrix-cli preview: what a converter's target would show for one image, key and options, as a
// PNG with its alpha. The converter's preview writes nothing itself; the PNG is written only once
// the preview has succeeded and is encoded.
#include <cstring>
#include <vector>

#include "cli.h"
#include "convert_plan.h"
#include "converter_args.h"
#include "png_writer.h"

namespace {

// What convert takes and preview does not, and what preview needs.
int CheckPreviewArgs(const ConvertOptions &o) {
  if (o.images.size() != 1)
    return UsageError("preview", "preview takes exactly one image");
  if (!o.output)
    return UsageError("preview", "no -o OUT.png given");
  if (o.outDir || o.quiet)
    return UsageError("preview",
                      std::string(o.outDir ? "--out-dir" : "-q") + " does not apply to preview");
  return kExitOk;
}

// The preview and its PNG; false (with the reason on stderr) when the converter refused the
// picture or the PNG could not be made. *text is the converter's text.
bool RenderPng(const ConvertOptions &o, const ChosenConverter &c, ImageBuffer &image,
               std::vector<uint8_t> *png, const char **text) {
  const char *name = o.images[0];
  if (image.width == 0 || image.height == 0) {
    std::fprintf(stderr, "velbrix-cli: %s: the picture is empty; nothing written\n", name);
    return false;
  }
  std::vector<uint32_t> argb(size_t(image.width) * image.height);
  *text = PreviewEntry(*c.extension, c.values, image, KeyFor(o, name, image), argb.data());
  if (IsFailureText(*text)) {
    std::fprintf(stderr, "%s: %s, nothing written\n", name, Shown(*text).c_str());
    return false;
  }
  if (!EncodePng(argb.data(), image.width, image.height, png)) {
    std::fprintf(stderr, "velbrix-cli: %s: too large for a PNG; nothing written\n", name);
    return false;
  }
  return true;
}

// Loads the image, previews it and writes the PNG; the exit code.
int PreviewImage(const ConvertOptions &o, const ChosenConverter &c) {
  const char *name = o.images[0];
  if (!CheckPlannedOutputs({{name, o.output, false}}, false))
    return kExitFailed;
  ImageBuffer image;
  const CliLoad load = LoadImageForCli(name, image);
  if (!load.ok) {
    std::fprintf(stderr, "velbrix-cli: %s: %s\n", name, load.message.c_str());
    return kExitFailed;
  }
  std::vector<uint8_t> png;
  const char *text = nullptr;
  if (!RenderPng(o, c, image, &png, &text))
    return kExitFailed;
  const bool written = WriteOutputFile(
      o.output, [&](FILE *f) { return std::fwrite(png.data(), 1, png.size(), f) == png.size(); });
  if (!written)
    return kExitFailed;
  // On standard error when the PNG went to standard output.
  std::fprintf(std::strcmp(o.output, "-") == 0 ? stderr : stdout, "%s -> %s: %s\n", name, o.output,
               Shown(text).c_str());
  return kExitOk;
}

} // namespace

int RunPreview(int argc, char **argv) {
  ConvertOptions o;
  bool help = false;
  int status = ParseConverterArgs("preview", argc, argv, &o, &help);
  if (help) {
    PrintCommandHelp(stdout, "preview");
    std::printf("\nThe key and the options are those of convert ('velbrix-cli plugins --options' "
                "lists\neach converter's); the PNG holds the colours the converter's target shows, "
                "with\nalpha 0 where it shows the picture as transparent. OUT - is standard "
                "output.\nA converter without a preview, or one that refuses the picture, writes "
                "nothing\n(exit 1).\n");
    return kExitOk;
  }
  if (status == kExitOk)
    status = CheckPreviewArgs(o);
  if (status != kExitOk)
    return status;
  PluginRegistry registry = {};
  ChosenConverter chosen;
  status = FindConverter("preview", o, &registry, &chosen);
  if (status != kExitOk)
    return status;
  if (!chosen.extension || !chosen.extension->preview) {
    std::fprintf(stderr, "velbrix-cli: plugin %u (%s) has no preview; nothing written\n",
                 unsigned(o.plugin), chosen.entry->description);
    status = kExitFailed;
  } else {
    status = PreviewImage(o, chosen);
  }
  std::fflush(stdout);
  ReleasePluginModules(&registry, NativePluginPlatform());
  return status;
}
