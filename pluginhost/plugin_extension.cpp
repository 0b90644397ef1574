// Interface-2 entries on the host side: the checks a module's extension record must pass before
// the host trusts any of its pointers, option values as text, and the extended convert and preview
// calls. Every read of module text is bounded, so a record that lies about its texts is refused
// without reading past what a valid record would hold.
#include "plugin_extension.h"

#include <string.h>

namespace {

// The extension's fields up to the end of convert: the least a record may hold.
const uint32_t kMinExtensionSize = uint32_t(offsetof(PluginExtension, convert) + sizeof(void *));
const uint32_t kHelpMax = 255;
const uint32_t kChoiceCountMax = 64;

bool Refuse(std::string *why, const std::string &text) {
  *why = text;
  return false;
}

bool IsWordChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '.';
}

// Length of text when it ends within max bytes, else max + 1; reads no further than that.
size_t BoundedLength(const char *text, size_t max) {
  size_t n = 0;
  while (n <= max && text[n])
    ++n;
  return n;
}

// A name or choice value: 1..VX_OPTION_WORD_MAX word characters.
bool IsWord(const char *text) {
  const size_t n = BoundedLength(text, VX_OPTION_WORD_MAX);
  if (n == 0 || n > VX_OPTION_WORD_MAX)
    return false;
  for (size_t i = 0; i < n; ++i)
    if (!IsWordChar(text[i]))
      return false;
  return true;
}

// The choice words of a list that has passed CheckChoices (or the first ones of one being checked).
std::vector<const char *> ChoiceWords(const char *choices, size_t limit) {
  std::vector<const char *> words;
  for (const char *w = choices; *w && words.size() < limit; w += strlen(w) + 1)
    words.push_back(w);
  return words;
}

std::string Joined(const std::vector<const char *> &words) {
  std::string text;
  for (const char *w : words)
    text += (text.empty() ? "" : ", ") + std::string(w);
  return text;
}

// The choice list: words, each at most once, at least one and at most kChoiceCountMax, ended by
// an empty text. Each word is checked before the next is looked for, so reads stay bounded.
bool CheckChoices(const char *choices, std::string *why) {
  if (!choices)
    return Refuse(why, "a choice option has no list of choices");
  std::vector<const char *> seen;
  for (const char *w = choices; *w; w += strlen(w) + 1) {
    if (seen.size() == kChoiceCountMax)
      return Refuse(why, "more than 64 choices");
    if (!IsWord(w))
      return Refuse(why, "choice " + std::to_string(seen.size() + 1) + " is not a word");
    for (const char *s : seen)
      if (strcmp(s, w) == 0)
        return Refuse(why, std::string("choice '") + w + "' is listed twice");
    seen.push_back(w);
  }
  if (seen.empty())
    return Refuse(why, "a choice option lists no choices");
  return true;
}

// Plain decimal: an optional '-', then digits only, at most VX_OPTION_WORD_MAX characters, inside
// int32. Leading zeros are read as written ("007" is 7).
bool ParseInteger(const char *text, int64_t *value) {
  const size_t n = BoundedLength(text, VX_OPTION_WORD_MAX);
  const bool negative = text[0] == '-';
  if (n > VX_OPTION_WORD_MAX || n == size_t(negative))
    return false;
  int64_t v = 0;
  for (size_t i = negative; i < n; ++i) {
    if (text[i] < '0' || text[i] > '9')
      return false;
    v = v * 10 + (text[i] - '0');
    if (v > int64_t(INT32_MAX) + 1)
      return false;
  }
  *value = negative ? -v : v;
  return *value >= INT32_MIN && *value <= INT32_MAX;
}

// The kind-specific parts of an option record: its choices, or its range, or neither.
bool CheckOptionKind(const PluginOption &o, std::string *why) {
  if (o.kind != VX_OPTION_CHOICE && o.kind != VX_OPTION_INTEGER && o.kind != VX_OPTION_FILE)
    return Refuse(why, "unknown kind " + std::to_string(o.kind));
  if (o.kind == VX_OPTION_CHOICE && !CheckChoices(o.choices, why))
    return false;
  if (o.kind != VX_OPTION_CHOICE && o.choices)
    return Refuse(why, "only a choice option has a list of choices");
  if (o.kind == VX_OPTION_INTEGER && o.minimum > o.maximum)
    return Refuse(why, "minimum " + std::to_string(o.minimum) + " above maximum " +
                           std::to_string(o.maximum));
  if (o.kind != VX_OPTION_INTEGER && (o.minimum != 0 || o.maximum != 0))
    return Refuse(why, "only an integer option has a minimum and a maximum");
  return true;
}

// One declared option: size, name, help, kind and default.
bool CheckOption(const PluginOption *o, std::string *why) {
  if (!o)
    return Refuse(why, "null option record");
  if (o->size < sizeof(PluginOption))
    return Refuse(why, "option record of " + std::to_string(o->size) + " bytes, want at least " +
                           std::to_string(sizeof(PluginOption)));
  if (!o->name || !IsWord(o->name))
    return Refuse(why, "option name is not a word of 1 to 31 letters, digits, '-', '_' or '.'");
  const std::string name = o->name;
  if (!o->help || BoundedLength(o->help, kHelpMax) > kHelpMax || strpbrk(o->help, "\r\n"))
    return Refuse(why, name + ": help is not one line of at most 255 bytes");
  if (!CheckOptionKind(*o, why))
    return Refuse(why, name + ": " + *why);
  std::string bad;
  if (!o->defaultValue || !CheckOptionValue(*o, o->defaultValue, &bad))
    return Refuse(why, name + ": bad default: " + (o->defaultValue ? bad : "null"));
  return true;
}

// The options of a record: count, each record, names unique.
bool CheckOptions(const PluginExtension &e, std::string *why) {
  if (e.optionCount > VX_OPTION_COUNT_MAX)
    return Refuse(why, std::to_string(e.optionCount) + " options, at most 64");
  if (e.optionCount && !e.options)
    return Refuse(why, "options missing");
  for (uint32_t i = 0; i < e.optionCount; ++i) {
    if (!CheckOption(e.options[i], why))
      return Refuse(why, "option " + std::to_string(i + 1) + ": " + *why);
    for (uint32_t j = 0; j < i; ++j)
      if (strcmp(e.options[j]->name, e.options[i]->name) == 0)
        return Refuse(why, std::string("option '") + e.options[i]->name + "' declared twice");
  }
  return true;
}

int32_t OptionIndex(const PluginExtension &e, const char *name) {
  for (uint32_t i = 0; i < e.optionCount; ++i)
    if (strcmp(e.options[i]->name, name) == 0)
      return int32_t(i);
  return -1;
}

// The value as the module receives it: integers without leading zeros or "-0".
std::string CanonicalValue(const PluginOption &o, const char *value) {
  int64_t n = 0;
  if (o.kind == VX_OPTION_INTEGER && ParseInteger(value, &n))
    return std::to_string(n);
  return value;
}

} // namespace

PluginExtension CopyPluginExtension(const PluginExtension &record) {
  PluginExtension copy;
  memset(&copy, 0, sizeof copy);
  const size_t known = record.size < sizeof copy ? record.size : sizeof copy;
  memcpy(&copy, &record, known);
  copy.size = uint32_t(known);
  return copy;
}

bool CheckPluginExtension(const PluginExtension &record, std::string *why) {
  if (record.size < kMinExtensionSize)
    return Refuse(why, "extension record of " + std::to_string(record.size) +
                           " bytes, want at least " + std::to_string(kMinExtensionSize));
  const PluginExtension known = CopyPluginExtension(record);
  if (!known.convert)
    return Refuse(why, "convert with options is null");
  return CheckOptions(known, why);
}

const PluginExtension *EntryExtension(const PluginRegistry &registry, uint32_t index) {
  if (!registry.extensions || index >= registry.count || !registry.extensions[index].convert)
    return nullptr;
  return &registry.extensions[index];
}

std::string OptionAllowed(const PluginOption &option) {
  switch (option.kind) {
  case VX_OPTION_CHOICE: return "one of " + Joined(ChoiceWords(option.choices, kChoiceCountMax));
  case VX_OPTION_INTEGER:
    return "a whole number from " + std::to_string(option.minimum) + " to " +
           std::to_string(option.maximum);
  default: return "a file path, or nothing for none";
  }
}

bool CheckOptionValue(const PluginOption &option, const char *value, std::string *why) {
  bool ok = false;
  if (option.kind == VX_OPTION_CHOICE) {
    for (const char *w : ChoiceWords(option.choices, kChoiceCountMax))
      ok = ok || strcmp(w, value) == 0;
  } else if (option.kind == VX_OPTION_INTEGER) {
    int64_t n = 0;
    ok = ParseInteger(value, &n) && n >= option.minimum && n <= option.maximum;
  } else {
    ok = BoundedLength(value, VX_OPTION_PATH_MAX) <= VX_OPTION_PATH_MAX && !strpbrk(value, "\r\n");
  }
  if (!ok) {
    const std::string shown = BoundedLength(value, 64) > 64 ? "the value given" : value;
    *why = std::string(option.name) + ": '" + shown + "' is not " + OptionAllowed(option);
  }
  return ok;
}

void DefaultOptionValues(const PluginExtension &extension, OptionValues *values) {
  values->values.clear();
  for (uint32_t i = 0; i < extension.optionCount; ++i)
    values->values.push_back(
        CanonicalValue(*extension.options[i], extension.options[i]->defaultValue));
}

bool SetOptionValue(const PluginExtension &extension, OptionValues *values, const char *name,
                    const char *value, std::string *why) {
  const int32_t i = OptionIndex(extension, name);
  if (i < 0) {
    std::vector<const char *> names;
    for (uint32_t k = 0; k < extension.optionCount; ++k)
      names.push_back(extension.options[k]->name);
    *why = std::string("no option '") + name + "'" +
           (names.empty() ? "; this converter has none" : "; options: " + Joined(names));
    return false;
  }
  const PluginOption &option = *extension.options[i];
  if (!CheckOptionValue(option, value, why))
    return false;
  if (values->values.size() != extension.optionCount)
    DefaultOptionValues(extension, values);
  values->values[i] = CanonicalValue(option, value);
  return true;
}

std::string OptionsText(const PluginExtension &extension, const OptionValues &values) {
  std::string text;
  for (uint32_t i = 0; i < extension.optionCount; ++i) {
    const PluginOption &option = *extension.options[i];
    const bool given = i < values.values.size();
    text += option.name;
    text += '=';
    text += given ? values.values[i] : CanonicalValue(option, option.defaultValue);
    text += '\n';
  }
  return text;
}

ConvertRequest2 BuildConvertRequest2(const ImageBuffer &image, const ConvertRequest *base) {
  ConvertRequest2 request;
  request.size = sizeof request;
  const bool indexed = image.bitsPerPixel <= 8 && image.transparentIndex >= 0 &&
                       uint32_t(image.transparentIndex) < image.colorCount;
  request.transparentIndex = indexed ? image.transparentIndex : -1;
  request.base = base;
  request.alpha = image.alpha;
  return request;
}

namespace {

// Every declared option's value: the given ones when they match the declaration, else defaults.
std::string TextFor(const PluginExtension &extension, const OptionValues *values) {
  OptionValues defaults;
  if (!values || values->values.size() != extension.optionCount) {
    DefaultOptionValues(extension, &defaults);
    values = &defaults;
  }
  return OptionsText(extension, *values);
}

} // namespace

const char *ConvertEntry(const PluginInfo &entry, const PluginExtension *extension,
                         const OptionValues *values, ImageBuffer &image, const KeyColourFields &key,
                         const char *outputPath) {
  const ConvertRequest base = BuildConvertRequest(image, key);
  if (!extension)
    return entry.convert(&base, outputPath);
  const ConvertRequest2 request = BuildConvertRequest2(image, &base);
  return extension->convert(&request, TextFor(*extension, values).c_str(), outputPath);
}

const char *PreviewEntry(const PluginExtension &extension, const OptionValues &values,
                         ImageBuffer &image, const KeyColourFields &key, uint32_t *argb) {
  const ConvertRequest base = BuildConvertRequest(image, key);
  const ConvertRequest2 request = BuildConvertRequest2(image, &base);
  return extension.preview(&request, TextFor(extension, &values).c_str(), argb);
}
