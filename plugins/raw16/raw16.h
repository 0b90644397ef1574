// The sample module's converters and the one platform service its demonstration entry needs.
#pragma once
#include "velbrix_plugin.h"

// Writes the image as headerless little-endian 5:5:5 words, top row first, bit 15 set on every
// pixel but those of the key colour (written as 0). Gives one of the four texts below.
const char *VX_PLUGIN_CALL ConvertToRaw16(const ConvertRequest *request, const char *outputPath);

// Renders what the target shows for the words ConvertToRaw16 would write: each 5-bit channel
// widened to 8 bits by repeating its top bits, key pixels transparent (0x00000000), rows bottom-up
// like the request's pixels. Gives the text the conversion would give; writes no file.
const char *VX_PLUGIN_CALL PreviewRaw16(const ConvertRequest *request, uint32_t *argb);

// The instruction sets the converter makes 24- and 8-bit words with, fastest first; all give the
// same bytes. It picks the best one this processor runs at its first call. Tests force each in
// turn and compare them.
enum Raw16Path { kRaw16Best, kRaw16Avx512, kRaw16Avx2, kRaw16Sse2, kRaw16Scalar };

// Makes later conversions use path; false, and no change, when this processor or build lacks it.
bool Raw16UsePath(Raw16Path path);

extern const char kRaw16CreateFailed[];
extern const char kRaw16Unsupported[];
extern const char kRaw16WriteError[];
extern const char kRaw16Done[];

// Shows the demonstration entry's two-line note, owned by owner where windows exist.
void ShowNopNote(void *owner, const char *text, const char *caption);
