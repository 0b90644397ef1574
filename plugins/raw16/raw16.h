// The sample module's converters and the one platform service its demonstration entry needs.
#pragma once
#include "velbrix_plugin.h"

// Writes the image as headerless little-endian 5:5:5 words, top row first, bit 15 set on every
// pixel but those of the key colour (written as 0). Gives one of the four texts below.
const char *VX_PLUGIN_CALL ConvertToRaw16(const ConvertRequest *request, const char *outputPath);

extern const char kRaw16CreateFailed[];
extern const char kRaw16Unsupported[];
extern const char kRaw16WriteError[];
extern const char kRaw16Done[];

// Shows the demonstration entry's two-line note, owned by owner where windows exist.
void ShowNopNote(void *owner, const char *text, const char *caption);
