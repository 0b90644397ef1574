// check-module's line protocol, used by both halves: splitting lines and fields, escaping texts
// into one field, and the sets of steps a restarted child skips.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "check_module_internal.h"

// Moves the first complete line out of pending, without its newline, and leaves a partial line
// waiting for more bytes.
bool TakeCheckLine(std::string *pending, std::string *line) {
  const size_t end = pending->find('\n');
  if (end == std::string::npos)
    return false;
  *line = pending->substr(0, end);
  pending->erase(0, end + 1);
  return true;
}

namespace {

// The length of the well-formed UTF-8 sequence (of two bytes or more) at text[at], or 0: no
// overlong forms, no surrogates, nothing past U+10FFFF.
size_t Utf8Length(const std::string &text, size_t at) {
  const unsigned char b = static_cast<unsigned char>(text[at]);
  const size_t n = b >= 0xC2 && b <= 0xDF   ? 2
                   : b >= 0xE0 && b <= 0xEF ? 3
                   : b >= 0xF0 && b <= 0xF4 ? 4
                                            : 0;
  if (n == 0 || at + n > text.size())
    return 0;
  const unsigned char second = static_cast<unsigned char>(text[at + 1]);
  // The second byte's bounds reject overlong forms (E0 below A0, F0 below 90), surrogates (ED
  // above 9F) and values beyond U+10FFFF (F4 above 8F). For example, ED A0 80 gives 0.
  const unsigned char low = b == 0xE0 ? 0xA0 : b == 0xF0 ? 0x90 : 0x80;
  const unsigned char high = b == 0xED ? 0x9F : b == 0xF4 ? 0x8F : 0xBF;
  if (second < low || second > high)
    return 0;
  // Every further byte must have the form 10xxxxxx.
  for (size_t k = 2; k < n; ++k)
    if ((static_cast<unsigned char>(text[at + k]) & 0xC0) != 0x80)
      return 0;
  return n;
}

} // namespace

// Printable ASCII and well-formed UTF-8 pass through unchanged. A backslash, a control character
// (tab and newline included) and a stray byte become \xHH, so a text stays in one field of one
// line; "a\tb" becomes "a\x09b".
std::string ProtocolEscape(const std::string &text) {
  std::string out;
  for (size_t at = 0; at < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[at]);
    const size_t utf8 = c >= 0x80 ? Utf8Length(text, at) : 0;
    if (utf8) {
      out.append(text, at, utf8);
      at += utf8;
    } else if (c >= 0x20 && c < 0x7F && c != '\\') {
      out += char(c);
      ++at;
    } else {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\x%02X", c);
      out += esc;
      ++at;
    }
  }
  return out;
}

std::string HexAddress(const void *p) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "0x%llx", (unsigned long long)(uintptr_t)p);
  return buffer;
}

// Always gives at least one field, so an empty line gives one empty field; carriage returns are
// dropped wherever they appear.
std::vector<std::string> SplitFields(const std::string &line) {
  std::vector<std::string> fields(1);
  for (char c : line)
    if (c == '\t')
      fields.emplace_back();
    else if (c != '\r')
      fields.back() += c;
  return fields;
}

// "-" stands for the empty set, matching FormatStepSet. "3,7" gives {3,7}, while "3,,7" fails at
// the empty item after 3 has been inserted. A trailing comma is accepted.
bool ParseStepSet(const char *text, std::set<uint32_t> *set) {
  if (std::strcmp(text, "-") == 0)
    return true;
  for (const char *p = text; *p;) {
    char *end = nullptr;
    set->insert(uint32_t(std::strtoul(p, &end, 10)));
    if (end == p || (*end && *end != ','))
      return false;
    p = *end ? end + 1 : end;
  }
  return true;
}

// A std::set yields ascending order. An empty set becomes "-", so the child's argument is never
// empty.
std::string FormatStepSet(const std::set<uint32_t> &set) {
  std::string s;
  for (uint32_t n : set)
    s += (s.empty() ? "" : ",") + std::to_string(n);
  return s.empty() ? "-" : s;
}
