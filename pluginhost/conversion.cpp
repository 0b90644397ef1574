// The request and the proposed output name of a conversion, shared by the window and the CLI.
#include "conversion.h"

#include <ctype.h>
#include <string.h>

ConvertRequest BuildConvertRequest(ImageBuffer &image, const KeyColourFields &key) {
  ConvertRequest request;
  request.width = image.width;
  request.height = image.height;
  request.bitsPerPixel = image.bitsPerPixel;
  request.colorCount = image.colorCount;
  request.rowStride = image.rowStride;
  request.pixels = image.pixels;
  if (image.bitsPerPixel <= 8) {
    request.colorMap = image.colorCount ? image.ColorMapEntry(0) : nullptr;
    request.keyRed = request.keyGreen = request.keyBlue = key.index;
  } else {
    request.colorMap = nullptr;
    request.keyRed = key.red;
    request.keyGreen = key.green;
    request.keyBlue = key.blue;
  }
  return request;
}

namespace {

bool IsSeparator(char c) {
  return c == '/' || c == '\\' || c == ':';
}

// Where the extension starts: right after the last dot of the file name, or the end of the path
// when the name has no dot (a dot is then appended).
size_t ExtensionStart(const char *path, bool *needsDot) {
  size_t dot = 0;
  bool haveDot = false;
  for (size_t i = 0; path[i]; ++i) {
    if (IsSeparator(path[i])) {
      haveDot = false; // a dot in a folder name is no extension
    } else if (path[i] == '.') {
      dot = i;
      haveDot = true;
    }
  }
  *needsDot = !haveDot;
  return haveDot ? dot + 1 : strlen(path);
}

} // namespace

bool ProposeOutputName(char *path, size_t capacity, const char *extension) {
  bool needsDot = false;
  const size_t start = ExtensionStart(path, &needsDot);
  const size_t extLength = strlen(extension);
  if (start + (needsDot ? 1 : 0) + extLength + 1 > capacity)
    return false;
  char *out = path + start;
  if (needsDot)
    *out++ = '.';
  memcpy(out, extension, extLength + 1);
  return true;
}

// Whether the first word of text is "error" in any case, after leading blanks: the failure
// convention of the plug-in interface. A word ends at anything but a letter, digit or '_'.
static bool StartsWithErrorWord(const char *text) {
  while (*text == ' ' || *text == '\t' || *text == '\r' || *text == '\n')
    ++text;
  for (const char *w = "error"; *w; ++w, ++text)
    if (tolower((unsigned char)*text) != *w)
      return false;
  return !isalnum((unsigned char)*text) && *text != '_';
}

// A converter reports its outcome only through its text: the sample module's fixed failure texts
// (which predate the convention) and every text that starts with the word "error" count as failed.
bool IsFailureText(const char *text) {
  static const char *const kFailures[] = {" could not create output file ",
                                          " image type not supported by this plugin ",
                                          " write error "};
  if (!text)
    return false;
  for (const char *f : kFailures)
    if (strcmp(text, f) == 0)
      return true;
  return StartsWithErrorWord(text);
}
