// The portable half of the convert command: the request built from an image and the key colour
// fields, and the output name proposed from the input path. The window and velbrix-cli share it.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "image_buffer.h"
#include "velbrix_plugin.h"

// The key colour fields as read: each holds the number taken as read (no range check), or -1
// when its field was empty or unreadable.
struct KeyColourFields {
  int32_t red, green, blue; // used for images of more than 8 bits a pixel
  int32_t index;            // used for images of 8 bits or fewer
};

const KeyColourFields kNoKeyColour = {-1, -1, -1, -1};

// The request for image: geometry and blocks from the image itself (no copies), the key from
// the red, green and blue fields above 8 bits, or from the index in all three at 8 bits or fewer.
ConvertRequest BuildConvertRequest(ImageBuffer &image, const KeyColourFields &key);

// Gives path, which holds the input file's path, the extension: cuts after the last dot of the
// file name (a dot in a folder name does not count), or appends a dot when the name has none,
// then appends extension. Refuses, leaving path unchanged, when the result with its terminator
// would not fit capacity bytes.
bool ProposeOutputName(char *path, size_t capacity, const char *extension);

// Whether a converter's result text reports a failure: the sample module's fixed failure texts and
// every text whose first word, after leading blanks, is "error" in any case.
bool IsFailureText(const char *text);
