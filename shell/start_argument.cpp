// The start-up argument rule: one quoted path loses its quotes, several paths of which the first
// is quoted give the first, and anything else (unquoted or unclosed) is taken as it stands.
#include "start_argument.h"

#include <string.h>

namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

// Past one quoted path at text, which starts with a quote; null when the quote is never closed.
const char *PastQuotedPath(const char *text) {
  const char *close = strchr(text + 1, '"');
  return close ? close + 1 : nullptr;
}

// True when the first quoted path ends the argument or a blank separates it from what follows.
// A quote cannot stand in a file name, so "a b.bmp" c.bmp (as the shell passes several dropped
// files when only some names hold blanks) can only be a list, whose first path is wanted.
bool EndsFirstPath(const char *text) {
  return *text == '\0' || IsBlank(*text);
}

} // namespace

size_t StartArgumentPath(const char *args, const char **start) {
  const char *text = args ? args : "";
  *start = text;
  if (text[0] != '"')
    return strlen(text);
  const char *past = PastQuotedPath(text);
  if (!past || !EndsFirstPath(past))
    return strlen(text);
  *start = text + 1;
  return size_t(past - 1 - *start);
}
