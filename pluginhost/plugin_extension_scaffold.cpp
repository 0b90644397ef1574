// TEMPORARY scaffolding until the host's implementation is merged: just enough of the
// interface-2 host calls for the window to build and run. Removed at the merge.
#include "plugin_extension.h"

#include <string.h>

std::vector<const PluginExtension *> g_scaffoldExtensions;

// The table is indexed like the registry's kept entries and the registry argument is not
// consulted; an index past the table's end gives null, as for an entry with no extension.
const PluginExtension *EntryExtension(const PluginRegistry &, uint32_t index) {
  return index < g_scaffoldExtensions.size() ? g_scaffoldExtensions[index] : nullptr;
}

void DefaultOptionValues(const PluginExtension &extension, OptionValues *values) {
  values->values.clear();
  // Defaults are copied exactly as declared, so an integer default such as "007" reaches the
  // module as written.
  for (uint32_t i = 0; i < extension.optionCount; ++i)
    values->values.push_back(extension.options[i]->defaultValue);
}

// Only integer options are checked. Choice and file values are accepted whatever their text.
bool CheckOptionValue(const PluginOption &option, const char *value, std::string *why) {
  if (option.kind == VX_OPTION_INTEGER) {
    char *end = nullptr;
    // strtol skips leading white space and takes a sign, so " +5" passes, while "12x" fails
    // because end stops at 'x'.
    long v = strtol(value, &end, 10);
    if (!*value || *end || v < option.minimum || v > option.maximum) {
      *why = std::string(option.name) + ": '" + value + "' is not a whole number from " +
             std::to_string(option.minimum) + " to " + std::to_string(option.maximum);
      return false;
    }
  }
  return true;
}

// This reads values.values[i] for every declared option, so values must already hold one text per
// option, for example filled by DefaultOptionValues.
std::string OptionsText(const PluginExtension &extension, const OptionValues &values) {
  std::string text;
  for (uint32_t i = 0; i < extension.optionCount; ++i)
    text += std::string(extension.options[i]->name) + "=" + values.values[i] + "\n";
  return text;
}

ConvertRequest2 BuildConvertRequest2(const ImageBuffer &, const ConvertRequest *base) {
  // The fields are size, transparent index -1, base and a null alpha plane, whatever the image
  // holds.
  ConvertRequest2 r = {sizeof r, -1, base, nullptr};
  return r;
}

const char *ConvertEntry(const PluginInfo &entry, const PluginExtension *extension,
                         const OptionValues *values, ImageBuffer &image, const KeyColourFields &key,
                         const char *outputPath) {
  const ConvertRequest base = BuildConvertRequest(image, key);
  if (!extension)
    return entry.convert(&base, outputPath);
  const ConvertRequest2 r = BuildConvertRequest2(image, &base);
  // values is dereferenced here, so the caller must pass it, not null.
  return extension->convert(&r, OptionsText(*extension, *values).c_str(), outputPath);
}

const char *PreviewEntry(const PluginExtension &extension, const OptionValues &values,
                         ImageBuffer &image, const KeyColourFields &key, uint32_t *argb) {
  const ConvertRequest base = BuildConvertRequest(image, key);
  const ConvertRequest2 r = BuildConvertRequest2(image, &base);
  return extension.preview(&r, OptionsText(extension, values).c_str(), argb);
}
