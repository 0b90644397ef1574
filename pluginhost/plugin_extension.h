// Interface-2 entries as every host holds them: the extension record checked and copied to the
// fields both sides know, option values kept and checked per entry, the options text the module
// receives, and the convert and preview calls. The window, velbrix-cli and check-module share it.
#pragma once
#include <stdint.h>

#include <string>
#include <vector>

#include "conversion.h"
#include "image_buffer.h"
#include "plugin_registry.h"
#include "velbrix_plugin.h"

// The extension of kept entry `index`, or null when the entry has none (or its record was
// refused at discovery: see CheckPluginExtension).
const PluginExtension *EntryExtension(const PluginRegistry &registry, uint32_t index);

// Checks a record as the module returned it, fields read only up to its own size: sizes, convert
// not null, option count, every option's size, kind, name, help, choices and default. True when
// the host may use it; otherwise why names the first fault in words. A refused record leaves its
// entry working through ordinal 1 alone.
bool CheckPluginExtension(const PluginExtension &record, std::string *why);

// The host's copy of a record: its first min(record.size, sizeof(PluginExtension)) bytes, the rest
// zero, and size set to the bytes copied. A field the module's record does not reach reads as null.
PluginExtension CopyPluginExtension(const PluginExtension &record);

// One entry's option values, as text, in declaration order (one per declared option).
struct OptionValues {
  std::vector<std::string> values;
};

// Every option at its declared default.
void DefaultOptionValues(const PluginExtension &extension, OptionValues *values);

// What option accepts, in words: "one of 8x8, 16x16, 32x32", "a whole number from 0 to 9", "a file
// path, or nothing for none".
std::string OptionAllowed(const PluginOption &option);

// Checks value against option: a choice is one of its words, an integer plain decimal inside its
// range, a path at most VX_OPTION_PATH_MAX bytes without a line end. On failure why says what is
// allowed ("frame: '7x7' is not one of 8x8, 16x16, 32x32").
bool CheckOptionValue(const PluginOption &option, const char *value, std::string *why);

// Sets option `name` to value after checking it (integers are kept without leading zeros). An
// unknown name fails with why listing the entry's option names; values is unchanged on failure.
bool SetOptionValue(const PluginExtension &extension, OptionValues *values, const char *name,
                    const char *value, std::string *why);

// The options text the module receives: "name=value\n" for every declared option, in order; an
// option values does not hold yet is at its default.
std::string OptionsText(const PluginExtension &extension, const OptionValues &values);

// The extended request for image around base (built by BuildConvertRequest from the same image):
// the image's alpha plane and, at 8 bits or fewer, its own transparent index.
ConvertRequest2 BuildConvertRequest2(const ImageBuffer &image, const ConvertRequest *base);

// Converts through the extension's convert with values (null: every option at its default) when
// extension is not null, else through the entry's ordinal-1 convert; the module's result text (or
// null).
const char *ConvertEntry(const PluginInfo &entry, const PluginExtension *extension,
                         const OptionValues *values, ImageBuffer &image, const KeyColourFields &key,
                         const char *outputPath);

// Renders the extension's preview (which must not be null) into argb: width * height pixels,
// rows bottom-up as the module writes them. The module's result text (or null).
const char *PreviewEntry(const PluginExtension &extension, const OptionValues &values,
                         ImageBuffer &image, const KeyColourFields &key, uint32_t *argb);
