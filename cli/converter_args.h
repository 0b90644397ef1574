// What velbrix-cli convert and preview share: their command line (converter, key colour, options,
// outputs), the converter it chooses with its option values checked, the key for each picture,
// and how a converter's result text is read and shown (cmd_convert.cpp, converter_options.cpp).
#pragma once
#include <stdint.h>

#include <string>
#include <vector>

#include "conversion.h"
#include "plugin_extension.h"
#include "plugin_registry.h"

struct ConvertOptions {
  std::vector<const char *> images;
  const char *output = nullptr;
  const char *outDir = nullptr;
  bool quiet = false;
  uint32_t plugin = 1; // as numbered by 'velbrix-cli plugins'
  KeyColourFields key = kNoKeyColour;
  const char *keyText = nullptr; // --key as given, for the note when a colour map lacks it
  bool keyColour = false, keyIndex = false;
  std::vector<const char *> optionArgs; // each --option NAME=VALUE as given
};

// The converter a command runs: its entry, its extension (null: ordinal 1 alone) and the values
// of its options, every one set and checked.
struct ChosenConverter {
  const PluginInfo *entry = nullptr;
  const PluginExtension *extension = nullptr;
  OptionValues values;
};

// Reads command's arguments into *o; gives kExitOk, or the exit code when the command line is
// wrong (the message is printed). --help sets *help and stops.
int ParseConverterArgs(const char *command, int argc, char **argv, ConvertOptions *o, bool *help);

// Discovers the modules and checks the converter number, the options given and whatever else
// depends on the converter; gives kExitOk with *chosen set, or the exit code (the message is
// printed, nothing left loaded).
int FindConverter(const char *command, const ConvertOptions &o, PluginRegistry *registry,
                  ChosenConverter *chosen);

// Sets values from each NAME=VALUE of args after checking it against extension (null: the
// converter has no options); an empty text, or the problem in words with what is allowed.
std::string ApplyOptionArgs(const std::vector<const char *> &args, const PluginExtension *extension,
                            OptionValues *values);

// The key fields for this image: --key on a paletted picture names the first colour-map entry
// of that colour, as a pick in the window would (a note on stderr when there is none).
KeyColourFields KeyFor(const ConvertOptions &o, const char *path, ImageBuffer &image);

// A converter's text as shown: its surrounding blanks trimmed.
std::string Shown(const char *text);
