// The start-up argument rule: one quoted path loses its quotes, several quoted paths give the
// first, and anything else (unquoted, unclosed or mixed) is taken as it stands.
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

// True when text is nothing but quoted paths, each after at least one blank.
bool OnlyMoreQuotedPaths(const char *text) {
  while (*text) {
    if (!IsBlank(*text))
      return false;
    while (IsBlank(*text))
      text++;
    if (*text != '"' || !(text = PastQuotedPath(text)))
      return false;
  }
  return true;
}

} // namespace

size_t StartArgumentPath(const char *args, const char **start) {
  const char *text = args ? args : "";
  *start = text;
  if (text[0] != '"')
    return strlen(text);
  const char *past = PastQuotedPath(text);
  if (!past || !OnlyMoreQuotedPaths(past))
    return strlen(text);
  *start = text + 1;
  return size_t(past - 1 - *start);
}
