// velbrix-cli convert: runs one converter of the modules beside velbrix-cli on each image, with
// the request and the proposed output name that the program's convert command would use.
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "cli.h"
#include "conversion.h"
#include "plugin_registry.h"

bool DiscoverCliPlugins(PluginRegistry *registry, std::string *dir); // cmd_plugins.cpp

namespace {

struct ConvertOptions {
  std::vector<const char *> images;
  const char *output = nullptr;
  uint32_t plugin = 1; // as numbered by 'velbrix-cli plugins'
  KeyColourFields key = kNoKeyColour;
  bool keyColour = false, keyIndex = false;
};

// A key field as the program reads its digit-only fields: an unsigned 32-bit decimal number taken
// as is (no range check; 4294967295 reads as -1 like in the window), or -1 when empty.
bool ParseKeyField(const std::string &text, int32_t *value) {
  if (text.empty()) {
    *value = -1;
    return true;
  }
  uint64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9')
      return false;
    n = n * 10 + uint64_t(c - '0');
    if (n > 0xFFFFFFFFu)
      return false;
  }
  *value = int32_t(uint32_t(n));
  return true;
}

bool ParseKeyColour(const char *text, KeyColourFields *key) {
  const std::string s(text);
  const size_t a = s.find(','), b = a == std::string::npos ? a : s.find(',', a + 1);
  if (b == std::string::npos || s.find(',', b + 1) != std::string::npos)
    return false;
  return ParseKeyField(s.substr(0, a), &key->red) &&
         ParseKeyField(s.substr(a + 1, b - a - 1), &key->green) &&
         ParseKeyField(s.substr(b + 1), &key->blue);
}

// Gives kExitOk, or the exit code when the command line is wrong (the message is printed).
int ParseOptions(int argc, char **argv, ConvertOptions *o, bool *help) {
  bool optionsDone = false;
  for (int i = 1; i < argc; ++i) {
    const char *a = argv[i];
    const bool hasValue = i + 1 < argc;
    if (optionsDone || a[0] != '-' || a[1] == '\0') {
      o->images.push_back(a);
    } else if (IsHelpFlag(a)) {
      *help = true;
      return kExitOk;
    } else if (std::strcmp(a, "--") == 0) {
      optionsDone = true;
    } else if (std::strcmp(a, "-o") == 0 && hasValue) {
      o->output = argv[++i];
    } else if (std::strcmp(a, "--plugin") == 0 && hasValue) {
      int32_t n = -1;
      if (!ParseKeyField(argv[++i], &n) || n < 1)
        return UsageError("convert", std::string("bad plugin number '") + argv[i] + "'");
      o->plugin = uint32_t(n);
    } else if (std::strcmp(a, "--key") == 0 && hasValue) {
      if (!ParseKeyColour(argv[++i], &o->key))
        return UsageError("convert", std::string("bad key colour '") + argv[i] +
                                         "' (want R,G,B; an empty field means none)");
      o->keyColour = true;
    } else if (std::strcmp(a, "--key-index") == 0 && hasValue) {
      if (!ParseKeyField(argv[++i], &o->key.index))
        return UsageError("convert", std::string("bad key index '") + argv[i] + "'");
      o->keyIndex = true;
    } else {
      return UsageError("convert", std::string("unknown option or missing value '") + a + "'");
    }
  }
  if (o->images.empty())
    return UsageError("convert", "no image given");
  if (o->output && o->images.size() != 1)
    return UsageError("convert", "-o needs exactly one image");
  if (o->keyColour && o->keyIndex)
    return UsageError("convert", "--key and --key-index exclude each other");
  return kExitOk;
}

// The sample module reports failures only through its texts; these count as failed here.
bool IsFailureText(const char *text) {
  static const char *const kFailures[] = {" could not create output file ",
                                          " image type not supported by this plugin ",
                                          " write error "};
  for (const char *f : kFailures)
    if (text && std::strcmp(text, f) == 0)
      return true;
  return false;
}

// Whether two path texts name the same file as far as their spelling tells (Windows file names
// ignore case).
bool SamePathText(const char *a, const char *b) {
#ifdef _WIN32
  return _stricmp(a, b) == 0;
#else
  return std::strcmp(a, b) == 0;
#endif
}

// The output path: -o, or the image's own path when the converter has no save dialog, or the
// name the program's save dialog would propose.
bool ChooseOutput(const ConvertOptions &o, const char *image, const PluginInfo &entry,
                  std::string *output) {
  if (o.output) {
    *output = o.output;
    return true;
  }
  if (!entry.saveSpec) {
    *output = image;
    return true;
  }
  const char *ext = entry.saveSpec->defaultExtension;
  std::vector<char> path(std::strlen(image) + std::strlen(ext) + 2);
  std::strcpy(path.data(), image);
  ProposeOutputName(path.data(), path.size(), ext);
  *output = path.data();
  if (SamePathText(output->c_str(), image)) {
    std::fprintf(stderr, "velbrix-cli: %s: the proposed output is the image itself; use -o\n",
                 image);
    return false;
  }
  return true;
}

void WarnUnusedKey(const ConvertOptions &o, const char *image, uint32_t bitsPerPixel) {
  if (bitsPerPixel <= 8 && o.keyColour)
    std::fprintf(stderr, "velbrix-cli: %s: %u-bit image takes --key-index; --key ignored\n", image,
                 bitsPerPixel);
  if (bitsPerPixel > 8 && o.keyIndex)
    std::fprintf(stderr, "velbrix-cli: %s: 24-bit image takes --key; --key-index ignored\n", image);
}

bool ConvertOne(const ConvertOptions &o, const char *imagePath, const PluginInfo &entry) {
  ImageBuffer image;
  const CliLoad load = LoadImageForCli(imagePath, image);
  if (!load.ok) {
    std::fprintf(stderr, "velbrix-cli: %s: %s\n", imagePath, load.message.c_str());
    return false;
  }
  std::string output;
  if (!ChooseOutput(o, imagePath, entry, &output))
    return false;
  WarnUnusedKey(o, imagePath, image.bitsPerPixel);
  const ConvertRequest request = BuildConvertRequest(image, o.key);
  const char *text = entry.convert(&request, output.c_str());
  std::printf("%s -> %s:%s\n", imagePath, output.c_str(), text ? text : " (no result text)");
  return !IsFailureText(text);
}

} // namespace

int RunConvert(int argc, char **argv) {
  ConvertOptions o;
  bool help = false;
  const int parsed = ParseOptions(argc, argv, &o, &help);
  if (help)
    PrintCommandHelp(stdout, "convert");
  if (help || parsed != kExitOk)
    return parsed;
  PluginRegistry registry = {nullptr, 0};
  std::string dir;
  if (!DiscoverCliPlugins(&registry, &dir))
    return kExitFailed;
  if (o.plugin > registry.count) {
    const std::string found = std::to_string(registry.count);
    ReleasePluginModules(&registry, NativePluginPlatform());
    return UsageError("convert", "no plugin " + std::to_string(o.plugin) + " (found " + found +
                                     ", see 'velbrix-cli plugins')");
  }
  int status = kExitOk;
  for (const char *image : o.images)
    if (!ConvertOne(o, image, registry.entries[o.plugin - 1]))
      status = kExitFailed;
  std::fflush(stdout);
  ReleasePluginModules(&registry, NativePluginPlatform());
  return status;
}
