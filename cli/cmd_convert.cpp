// velbrix-cli convert: runs one converter of the modules beside velbrix-cli on each image, with
// the request and the proposed output name that the program's convert command would use.
#include <cstring>
#include <string>
#include <vector>

#include "cli.h"
#include "conversion.h"
#include "convert_plan.h"
#include "plugin_registry.h"

bool DiscoverCliPlugins(PluginRegistry *registry, std::string *dir); // cmd_plugins.cpp

namespace {

struct ConvertOptions {
  std::vector<const char *> images;
  const char *output = nullptr;
  const char *outDir = nullptr;
  bool quiet = false;
  uint32_t plugin = 1; // as numbered by 'velbrix-cli plugins'
  KeyColourFields key = kNoKeyColour;
  const char *keyText = nullptr; // --key as given, for the note when a colour map lacks it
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
    } else if (std::strcmp(a, "--out-dir") == 0 && hasValue) {
      o->outDir = argv[++i];
      if (!*o->outDir)
        return UsageError("convert", "empty --out-dir");
    } else if (std::strcmp(a, "-q") == 0 || std::strcmp(a, "--quiet") == 0) {
      o->quiet = true;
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
      o->keyText = argv[i];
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
  if (o->output && o->outDir)
    return UsageError("convert", "-o and --out-dir exclude each other");
  if (o->keyColour && o->keyIndex)
    return UsageError("convert", "--key and --key-index exclude each other");
  return kExitOk;
}

// The first colour-map entry of exactly red, green, blue (blue-green-red triples), or -1; a field
// left empty (-1) or out of byte range matches none.
int32_t FindColourMapIndex(ImageBuffer &image, const KeyColourFields &key) {
  const int32_t want[3] = {key.blue, key.green, key.red};
  for (int32_t v : want)
    if (v < 0 || v > 255)
      return -1;
  for (uint32_t i = 0; i < image.colorCount; ++i) {
    const uint8_t *c = image.ColorMapEntry(i);
    if (c[0] == want[0] && c[1] == want[1] && c[2] == want[2])
      return int32_t(i);
  }
  return -1;
}

// The key fields for this image: --key on a paletted picture names the first colour-map entry
// of that colour, as a pick in the window would.
KeyColourFields KeyFor(const ConvertOptions &o, const char *path, ImageBuffer &image) {
  KeyColourFields key = o.key;
  if (image.bitsPerPixel <= 8 && o.keyColour) {
    key.index = FindColourMapIndex(image, o.key);
    if (key.index < 0)
      std::fprintf(stderr,
                   "velbrix-cli: %s: note: no colour-map entry is %s; converted without a key\n",
                   path, o.keyText);
  }
  if (image.bitsPerPixel > 8 && o.keyIndex)
    std::fprintf(stderr, "velbrix-cli: %s: 24-bit image takes --key; --key-index ignored\n", path);
  return key;
}

bool ConvertOne(const ConvertOptions &o, const PlannedOutput &plan, const PluginInfo &entry) {
  ImageBuffer image;
  const CliLoad load = LoadImageForCli(plan.image, image);
  if (!load.ok) {
    std::fprintf(stderr, "velbrix-cli: %s: %s\n", plan.image, load.message.c_str());
    return false;
  }
  // Converters are promised their path in a zeroed 1040-byte buffer, as the window hands it.
  char path[1040] = {};
  if (plan.output.size() >= sizeof path) {
    std::fprintf(stderr, "velbrix-cli: %s: the output path is longer than %u bytes\n", plan.image,
                 unsigned(sizeof path - 1));
    return false;
  }
  plan.output.copy(path, plan.output.size());
  const ConvertRequest request = BuildConvertRequest(image, KeyFor(o, plan.image, image));
  const char *text = entry.convert(&request, path);
  const bool failed = IsFailureText(text);
  // Failures go to standard error, where scripts and -q leave them in sight.
  if (failed || !o.quiet)
    std::fprintf(failed ? stderr : stdout, "%s -> %s:%s\n", plan.image, plan.output.c_str(),
                 text ? text : " (no result text)");
  return !failed;
}

// Discovers the modules and checks the converter number and the options that depend on it;
// gives kExitOk with *entry set, or the exit code (the message is printed, nothing left loaded).
int FindConverter(const ConvertOptions &o, PluginRegistry *registry, const PluginInfo **entry) {
  std::string dir;
  if (!DiscoverCliPlugins(registry, &dir))
    return kExitFailed;
  std::string problem;
  if (o.plugin > registry->count)
    problem = "no plugin " + std::to_string(o.plugin) + " (found " +
              std::to_string(registry->count) + ", see 'velbrix-cli plugins')";
  else if (o.outDir && !registry->entries[o.plugin - 1].saveSpec)
    problem = "plugin " + std::to_string(o.plugin) +
              " works on the image's own path; --out-dir does not apply";
  if (!problem.empty()) {
    ReleasePluginModules(registry, NativePluginPlatform());
    return UsageError("convert", problem);
  }
  *entry = &registry->entries[o.plugin - 1];
  return kExitOk;
}

void PrintConvertExamples(FILE *out) {
  std::fprintf(
      out,
      "\n--key R,G,B keys 24-bit images by colour and images of 8 bits or fewer by the first\n"
      "colour-map entry of that colour (a note says when there is none); --key-index I names\n"
      "the entry itself. Outputs: -o OUT (one image), --out-dir DIR (made if missing) or beside\n"
      "each image. An output that is an input, or two images writing one output, refuse the\n"
      "whole batch before anything is written. -q: no line for a converted file. A converter\n"
      "text whose first word is \"error\" is a failure; exit 1 when any file failed.\n"
      "\nMakefile (one .bin per picture, remade when its picture changes):\n"
      "  ART  := $(wildcard art/*.png art/*.bmp)\n"
      "  BINS := $(patsubst art/%%,gfx/%%.bin,$(basename $(ART)))\n"
      "  all: $(BINS)\n"
      "  gfx/%%.bin: art/%%.png ; velbrix-cli convert -q --key 255,0,255 --out-dir gfx $<\n"
      "  gfx/%%.bin: art/%%.bmp ; velbrix-cli convert -q --key 255,0,255 --out-dir gfx $<\n"
      "\nShell loop (carries on past a failure, fails at the end):\n"
      "  status=0\n"
      "  for f in art/*.png art/*.gif art/*.bmp; do\n"
      "    [ -e \"$f\" ] || continue   # a pattern that matched nothing\n"
      "    velbrix-cli convert -q --key 255,0,255 --out-dir gfx \"$f\" || status=1\n"
      "  done\n"
      "  exit $status\n"
      "\nOr the whole folder in one call: velbrix-cli convert -q --key 255,0,255 --out-dir gfx "
      "art/*\n");
}

} // namespace

int RunConvert(int argc, char **argv) {
  ConvertOptions o;
  bool help = false;
  const int parsed = ParseOptions(argc, argv, &o, &help);
  if (help) {
    PrintCommandHelp(stdout, "convert");
    PrintConvertExamples(stdout);
  }
  if (help || parsed != kExitOk)
    return parsed;
  PluginRegistry registry = {};
  const PluginInfo *entry = nullptr;
  const int found = FindConverter(o, &registry, &entry);
  if (found != kExitOk)
    return found;
  const std::vector<PlannedOutput> plan = PlanOutputs(o.images, o.output, o.outDir, *entry);
  int status = kExitOk;
  if (!CheckPlannedOutputs(plan) || (o.outDir && !MakeOutputFolder(o.outDir))) {
    status = kExitFailed;
  } else {
    for (const PlannedOutput &p : plan)
      if (!ConvertOne(o, p, *entry))
        status = kExitFailed;
  }
  std::fflush(stdout);
  ReleasePluginModules(&registry, NativePluginPlatform());
  return status;
}
