// velbrix-cli convert: runs one converter of the modules beside velbrix-cli on each image, with
// the request and the proposed output name that the program's convert command would use.
#include <cstring>
#include <string>
#include <vector>

#include "cli.h"
#include "cli_files.h"
#include "convert_plan.h"
#include "converter_args.h"

bool DiscoverCliPlugins(PluginRegistry *registry, std::string *dir); // cmd_plugins.cpp

namespace {

// A decimal number of at most 32 bits, digits only.
bool ParseNumber(const std::string &text, uint32_t *value) {
  uint64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9')
      return false;
    n = n * 10 + uint64_t(c - '0');
    if (n > 0xFFFFFFFFu)
      return false;
  }
  *value = uint32_t(n);
  return !text.empty();
}

enum FieldResult { kFieldOk, kFieldNotANumber, kFieldOutOfRange };

// A key field as the window's digit-only fields hold it: empty (-1, none) or a colour channel or
// colour-map index, 0 to 255. Anything larger could name no colour and no entry, so it is refused
// rather than silently matching nothing.
FieldResult ParseKeyField(const std::string &text, int32_t *value) {
  if (text.empty()) {
    *value = -1;
    return kFieldOk;
  }
  int32_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9')
      return kFieldNotANumber;
    if (n <= 255) // stops growing once out of range: no overflow however long
      n = n * 10 + (c - '0');
  }
  *value = n;
  return n <= 255 ? kFieldOk : kFieldOutOfRange;
}

// The three fields of R,G,B; on failure *bad is the first field that is wrong.
FieldResult ParseKeyColour(const char *text, KeyColourFields *key, std::string *bad) {
  const std::string s(text);
  const size_t a = s.find(','), b = a == std::string::npos ? a : s.find(',', a + 1);
  if (b == std::string::npos || s.find(',', b + 1) != std::string::npos)
    return kFieldNotANumber;
  const std::string fields[3] = {s.substr(0, a), s.substr(a + 1, b - a - 1), s.substr(b + 1)};
  int32_t *values[3] = {&key->red, &key->green, &key->blue};
  FieldResult worst = kFieldOk;
  for (int i = 0; i < 3; ++i) {
    const FieldResult r = ParseKeyField(fields[i], values[i]);
    if (r != kFieldOk && (worst == kFieldOk || r == kFieldNotANumber)) {
      worst = r;
      *bad = fields[i];
    }
  }
  return worst;
}

int BadKeyColour(const char *command, const char *text, FieldResult result,
                 const std::string &field) {
  if (result == kFieldOutOfRange)
    return UsageError(command,
                      std::string("bad key colour '") + text + "': " + field + " is outside 0-255");
  return UsageError(command, std::string("bad key colour '") + text +
                                 "' (want R,G,B; an empty field means none)");
}

int BadKeyIndex(const char *command, const char *text, FieldResult result) {
  return UsageError(command, std::string("bad key index '") + text + "'" +
                                 (result == kFieldOutOfRange ? ": outside 0-255" : ""));
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The first colour-map entry of exactly red, green, blue (blue-green-red triples), or -1; a field
// left empty (-1) matches none.
int32_t FindColourMapIndex(ImageBuffer &image, const KeyColourFields &key) {
  const int32_t want[3] = {key.blue, key.green, key.red};
  for (int32_t v : want)
    if (v < 0)
      return -1;
  for (uint32_t i = 0; i < image.colorCount; ++i) {
    const uint8_t *c = image.ColorMapEntry(i);
    if (c[0] == want[0] && c[1] == want[1] && c[2] == want[2])
      return int32_t(i);
  }
  return -1;
}

// A failure's line names no output. What the converter left of a file that was not there before
// is removed, as the module guide asks of modules themselves (a half-written output would look
// up to date to make); a file that was there is not ours to remove and is named when it changed
// (written, replaced or removed).
void ReportFailure(const PlannedOutput &plan, const FileStamp &before, const char *text) {
  const char *output = plan.output.c_str();
  FileStamp after = StampFile(output);
  if (!before.exists && after.exists && std::remove(output) == 0)
    after = StampFile(output);
  if (after == before)
    std::fprintf(stderr, "%s: %s, nothing written\n", plan.image, Shown(text).c_str());
  else
    std::fprintf(stderr, "%s: %s; the converter changed %s\n", plan.image, Shown(text).c_str(),
                 output);
}

// Whether the output can be handed to the converter: it fits the converter's buffer and its
// folder exists (a converter would only say it could not create the file).
bool OutputUsable(const PlannedOutput &plan, size_t capacity) {
  if (plan.output.size() >= capacity) {
    std::fprintf(stderr, "velbrix-cli: %s: the output path is longer than %u bytes\n", plan.image,
                 unsigned(capacity - 1));
    return false;
  }
  const std::string missing = plan.ownPath ? "" : MissingOutputFolder(plan.output);
  if (!missing.empty())
    std::fprintf(stderr, "velbrix-cli: %s: folder %s does not exist, nothing written\n", plan.image,
                 missing.c_str());
  return missing.empty();
}

bool ConvertOne(const ConvertOptions &o, const PlannedOutput &plan, const ChosenConverter &c) {
  ImageBuffer image;
  const CliLoad load = LoadImageForCli(plan.image, image);
  if (!load.ok) {
    std::fprintf(stderr, "velbrix-cli: %s: %s\n", plan.image, load.message.c_str());
    return false;
  }
  // Converters are promised their path in a zeroed 1040-byte buffer, as the window hands it.
  char path[1040] = {};
  if (!OutputUsable(plan, sizeof path))
    return false;
  plan.output.copy(path, plan.output.size());
  const KeyColourFields key = KeyFor(o, plan.image, image);
  const FileStamp before = StampFile(path);
  const char *text = ConvertEntry(*c.entry, c.extension, &c.values, image, key, path);
  // Failures go to standard error, where scripts and -q leave them in sight.
  const bool failed = IsFailureText(text);
  if (failed)
    ReportFailure(plan, before, text);
  else if (!o.quiet)
    std::printf("%s -> %s: %s\n", plan.image, plan.output.c_str(), Shown(text).c_str());
  return !failed;
}

void PrintConvertExamples(FILE *out) {
  std::fprintf(
      out,
      "\n--key R,G,B (each 0-255) keys 24-bit images by colour and images of 8 bits or fewer by\n"
      "the first colour-map entry of that colour; --key-index I (0-255) names the entry itself.\n"
      "When a picture's colour map has no such entry a note says so and that file converts\n"
      "without a key.\n"
      "\n--option NAME=VALUE (repeatable) sets one of the converter's options; 'velbrix-cli\n"
      "plugins --options' lists them. An unknown name or a value it does not take is a usage\n"
      "error (exit 2) before anything runs; options left out keep their defaults.\n"
      "\nOutputs: -o OUT (one image), --out-dir DIR (made if missing, removed again if nothing\n"
      "was written into it) or beside each image. An output that is an input, or two images\n"
      "writing one output, refuse the whole batch before anything is written. -q: no line for a\n"
      "converted file. A converter text whose first word is \"error\" is a failure, shown as\n"
      "\"IMAGE: text, nothing written\"; exit 1 when any file failed.\n"
      "\nC source: the tiles module's converters write C when OUT ends in .c: -o NAME.c writes\n"
      "NAME.c (the arrays) and NAME.h (their sizes); otherwise NAME.bin, NAME.pal.bin and\n"
      "NAME.map.bin as the converter makes them. 'velbrix-cli plugins' numbers the converters.\n"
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

int ParseConverterArgs(const char *command, int argc, char **argv, ConvertOptions *o, bool *help) {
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
        return UsageError(command, "empty --out-dir");
    } else if (std::strcmp(a, "-q") == 0 || std::strcmp(a, "--quiet") == 0) {
      o->quiet = true;
    } else if (std::strcmp(a, "--plugin") == 0 && hasValue) {
      if (!ParseNumber(argv[++i], &o->plugin) || o->plugin < 1)
        return UsageError(command, std::string("bad plugin number '") + argv[i] + "'");
    } else if (std::strcmp(a, "--key") == 0 && hasValue) {
      std::string bad;
      const FieldResult r = ParseKeyColour(argv[++i], &o->key, &bad);
      if (r != kFieldOk)
        return BadKeyColour(command, argv[i], r, bad);
      o->keyColour = true;
      o->keyText = argv[i];
    } else if (std::strcmp(a, "--key-index") == 0 && hasValue) {
      const FieldResult r = ParseKeyField(argv[++i], &o->key.index);
      if (r != kFieldOk)
        return BadKeyIndex(command, argv[i], r);
      o->keyIndex = true;
    } else if (std::strcmp(a, "--option") == 0 && hasValue) {
      o->optionArgs.push_back(argv[++i]);
      if (!std::strchr(argv[i], '='))
        return UsageError(command, std::string("bad --option '") + argv[i] + "' (want NAME=VALUE)");
    } else {
      return UsageError(command, std::string("unknown option or missing value '") + a + "'");
    }
  }
  if (o->images.empty())
    return UsageError(command, "no image given");
  if (o->output && o->images.size() != 1)
    return UsageError(command, "-o needs exactly one image");
  if (o->output && o->outDir)
    return UsageError(command, "-o and --out-dir exclude each other");
  if (o->keyColour && o->keyIndex)
    return UsageError(command, "--key and --key-index exclude each other");
  return kExitOk;
}

KeyColourFields KeyFor(const ConvertOptions &o, const char *path, ImageBuffer &image) {
  KeyColourFields key = o.key;
  if (image.bitsPerPixel <= 8 && o.keyColour) {
    key.index = FindColourMapIndex(image, o.key);
    if (key.index < 0)
      std::fprintf(stderr,
                   "velbrix-cli: %s: note: no colour-map entry is %s; converted without a key\n",
                   path, o.keyText);
  }
  // An index past the map would key no pixel: say so, as for a colour the map lacks.
  if (image.bitsPerPixel <= 8 && o.keyIndex && key.index >= 0 &&
      uint32_t(key.index) >= image.colorCount) {
    std::fprintf(stderr,
                 "velbrix-cli: %s: note: no colour-map entry %d (the map has %u); converted "
                 "without a key\n",
                 path, int(key.index), unsigned(image.colorCount));
    key.index = -1;
  }
  if (image.bitsPerPixel > 8 && o.keyIndex)
    std::fprintf(stderr, "velbrix-cli: %s: 24-bit image takes --key; --key-index ignored\n", path);
  return key;
}

// Blanks around a converter's text are for the window's strip: trimmed, no line ends in a blank.
std::string Shown(const char *text) {
  if (!text)
    return "(no result text)";
  const char *end = text + std::strlen(text);
  while (IsBlank(*text))
    ++text;
  while (end > text && IsBlank(end[-1]))
    --end;
  return end > text ? std::string(text, end) : "(empty result text)";
}

int RunConvert(int argc, char **argv) {
  ConvertOptions o;
  bool help = false;
  const int parsed = ParseConverterArgs("convert", argc, argv, &o, &help);
  if (help) {
    PrintCommandHelp(stdout, "convert");
    PrintConvertExamples(stdout);
  }
  if (help || parsed != kExitOk)
    return parsed;
  PluginRegistry registry = {};
  ChosenConverter chosen;
  const int found = FindConverter("convert", o, &registry, &chosen);
  if (found != kExitOk)
    return found;
  const std::vector<PlannedOutput> plan = PlanOutputs(o.images, o.output, o.outDir, *chosen.entry);
  // The hint to give each image an output of its own helps only where the outputs were proposed.
  const bool proposed = !o.output && !o.outDir;
  std::vector<std::string> made; // output folders this run made, outermost first
  int status = kExitOk;
  if (!CheckPlannedOutputs(plan, proposed) || (o.outDir && !MakeOutputFolder(o.outDir, &made))) {
    status = kExitFailed;
  } else {
    for (const PlannedOutput &p : plan)
      if (!ConvertOne(o, p, chosen))
        status = kExitFailed;
  }
  RemoveEmptyFolders(made);
  std::fflush(stdout);
  ReleasePluginModules(&registry, NativePluginPlatform());
  return status;
}
