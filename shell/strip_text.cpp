// Texts in the preview strip (the notices and a converter's result): one line centred at the top
// 64 when it fits, else broken at blanks onto further centred lines so that none is cut off.
#include <algorithm>
#include <cstring>

#include "shell.h"

static const COLORREF kTextColour = RGB(120, 120, 120);
static const int kTextTop = 64;
static const char kEllipsis[] = "...";

// The start of the character after p: a double-byte lead takes its trail byte along and, in the
// UTF-8 code page, a lead its continuation bytes, so no line ends inside a character.
static const char *NextChar(const char *p) {
  const char *next = CharNextA(p);
  if (GetACP() == CP_UTF8)
    while ((uint8_t(*next) & 0xC0) == 0x80)
      ++next;
  return next;
}

static int Width(HDC dc, const char *from, const char *to) {
  SIZE size = {0, 0};
  GetTextExtentPoint32A(dc, from, int(to - from), &size);
  return int(size.cx);
}

// The end of the longest run of whole words from `from` that fits: each step takes the blanks
// before a word and the word, and the text's trailing blanks count as one more step. Null when
// not even the first word fits.
static const char *FitWords(HDC dc, const char *from, int width) {
  const char *fits = nullptr;
  for (const char *at = from;;) {
    const char *end = at;
    while (*end == ' ')
      ++end;
    while (*end && *end != ' ')
      ++end;
    if (end == at || Width(dc, from, end) > width)
      return fits;
    fits = at = end;
  }
}

// A word wider than the strip is broken between characters; a line holds one at the least.
static const char *FitCharacters(HDC dc, const char *from, int width) {
  const char *end = NextChar(from);
  while (*end && Width(dc, from, NextChar(end)) <= width)
    end = NextChar(end);
  return end;
}

// The line's box for a text drawn with its top centre at (clientWidth / 2, top).
static StripTextLine MakeLine(HDC dc, int clientWidth, std::string text, int top, int height) {
  int width = Width(dc, text.data(), text.data() + text.size());
  int left = (clientWidth >> 1) - width / 2;
  return {std::move(text), {left, top, left + width, top + height}};
}

// The rest of the text from `from` cut to fit with "..." after it: what shows of a text too
// long for the strip's height.
static std::string Shortened(HDC dc, const char *from, int width) {
  int room = width - Width(dc, kEllipsis, kEllipsis + 3);
  const char *end = from;
  while (*end && Width(dc, from, NextChar(end)) <= room)
    end = NextChar(end);
  while (end > from && end[-1] == ' ')
    --end;
  return std::string(from, end) + kEllipsis;
}

// Breaks at blanks into lines no wider than width; the blanks at a break are dropped.
// starts receives where each line begins in the text.
static std::vector<std::string> BreakLines(HDC dc, const char *text, int width,
                                           std::vector<const char *> *starts) {
  std::vector<std::string> lines;
  const char *from = text;
  while (*from) {
    const char *end = FitWords(dc, from, width);
    if (!end)
      end = FitCharacters(dc, from, width);
    starts->push_back(from);
    lines.emplace_back(from, end);
    for (from = end; *from == ' ';)
      ++from;
  }
  return lines;
}

std::vector<StripTextLine> LayoutStripText(HDC dc, int clientWidth, const char *text) {
  TEXTMETRICA metrics = {};
  GetTextMetricsA(dc, &metrics);
  int height = int(metrics.tmHeight);
  const char *end = text + std::strlen(text);
  if (Width(dc, text, end) <= clientWidth)
    return {MakeLine(dc, clientWidth, text, kTextTop, height)};
  std::vector<const char *> starts;
  std::vector<std::string> lines = BreakLines(dc, text, clientWidth, &starts);
  size_t most = size_t(height > 0 && height < kStripHeight ? kStripHeight / height : 1);
  if (lines.size() > most) {
    lines.resize(most);
    lines.back() = Shortened(dc, starts[most - 1], clientWidth);
  }
  // Further lines go below the first as long as the strip holds them; then the block rises.
  int top = kTextTop;
  if (top + int(lines.size()) * height > kStripHeight)
    top = std::max(0, kStripHeight - int(lines.size()) * height);
  std::vector<StripTextLine> laid;
  for (std::string &line : lines) {
    laid.push_back(MakeLine(dc, clientWidth, std::move(line), top, height));
    top += height;
  }
  return laid;
}

void DrawStripText(HDC dc, int clientWidth, const char *text) {
  SetTextColor(dc, kTextColour);
  SetTextAlign(dc, TA_CENTER | TA_TOP);
  for (const StripTextLine &line : LayoutStripText(dc, clientWidth, text))
    TextOutA(dc, clientWidth >> 1, line.box.top, line.text.data(), int(line.text.size()));
}
