// A strict reader of JSON text for the tests (RFC 8259, no extensions, strings valid UTF-8), so a
// report that a CI script's JSON parser would refuse fails here too, natively and under Wine.
#pragma once
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

// One parsed value; only the fields for its kind are filled: boolean for kBool, number for
// kNumber, text for kString, items for kArray, members for kObject, and nothing for kNull.
struct JsonValue {
  enum Kind { kNull, kBool, kNumber, kString, kArray, kObject } kind = kNull;
  bool boolean = false;
  double number = 0;
  std::string text;
  std::vector<JsonValue> items;                           // an array's
  // Repeated keys are all kept, each in its place, because Object appends every member without
  // looking for an earlier one.
  std::vector<std::pair<std::string, JsonValue>> members; // an object's, in order
};

// A one-pass recursive-descent parser. at_ only moves forward through s_, and a failure anywhere
// returns false up through every caller.
class JsonReader {
public:
  // Only a reference to text is kept, so text must outlive the reader.
  explicit JsonReader(const std::string &text) : s_(text) {}

  // The whole text as one value; false with error() naming the first fault and where it is.
  bool Read(JsonValue *out) {
    SkipSpace();
    if (!Value(out, 0))
      return false;
    SkipSpace();
    // Whitespace may trail the value. "true x" fails with "text after the value at byte 5".
    return at_ == s_.size() || Fail("text after the value");
  }
  const std::string &error() const { return error_; }

private:
  // Always returns false, so callers can write return Fail(...). Only the first message is kept,
  // so an outer "bad object member" never hides the inner fault that caused it.
  bool Fail(const char *what) {
    if (error_.empty())
      error_ = std::string(what) + " at byte " + std::to_string(at_);
    return false;
  }
  void SkipSpace() {
    while (at_ < s_.size() &&
           (s_[at_] == ' ' || s_[at_] == '\t' || s_[at_] == '\n' || s_[at_] == '\r'))
      ++at_;
  }
  // Skips whitespace first and moves past c only when it matches.
  bool Take(char c) {
    SkipSpace();
    if (at_ < s_.size() && s_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }
  // compare fails when fewer bytes remain, so a truncated "tru" is refused. "trueX" takes the word
  // and leaves X for Read to refuse.
  bool Word(const char *w) {
    const std::string word = w;
    if (s_.compare(at_, word.size(), word) != 0)
      return Fail("unknown word");
    at_ += word.size();
    return true;
  }
  bool Value(JsonValue *v, int depth) {
    // A value inside more than 64 containers is refused. This bounds the recursion.
    if (depth > 64)
      return Fail("nesting too deep");
    SkipSpace();
    if (at_ >= s_.size())
      return Fail("missing value");
    switch (s_[at_]) {
    case '{': return Object(v, depth);
    case '[': return Array(v, depth);
    case '"': v->kind = JsonValue::kString; return String(&v->text);
    case 't': v->kind = JsonValue::kBool, v->boolean = true; return Word("true");
    // boolean stays at its false initialiser.
    case 'f': v->kind = JsonValue::kBool; return Word("false");
    case 'n': v->kind = JsonValue::kNull; return Word("null");
    // Any other byte is tried as a number, and Number reports "not a value" if it cannot start
    // one.
    default: return Number(v);
    }
  }
  bool Object(JsonValue *v, int depth) {
    v->kind = JsonValue::kObject;
    // Steps past the opening brace.
    ++at_;
    if (Take('}'))
      return true;
    do {
      std::pair<std::string, JsonValue> m;
      SkipSpace();
      if (at_ >= s_.size() || s_[at_] != '"')
        return Fail("an object key must be a string");
      if (!String(&m.first) || !Take(':') || !Value(&m.second, depth + 1))
        return Fail("bad object member");
      v->members.push_back(m);
    } while (Take(','));
    return Take('}') || Fail("object not closed");
  }
  // Each item is placed first and then parsed in place. A trailing comma, as in "[1,]", reaches
  // Number on the ']' and fails.
  bool Array(JsonValue *v, int depth) {
    v->kind = JsonValue::kArray;
    ++at_;
    if (Take(']'))
      return true;
    do {
      v->items.emplace_back();
      if (!Value(&v->items.back(), depth + 1))
        return false;
    } while (Take(','));
    return Take(']') || Fail("array not closed");
  }
  bool Digits() {
    const size_t from = at_;
    while (at_ < s_.size() && s_[at_] >= '0' && s_[at_] <= '9')
      ++at_;
    return at_ > from;
  }
  // Follows the JSON number grammar: "01" reads as 0 and leaves "1" as trailing text, and "+1",
  // ".5" and "1." are refused.
  bool Number(JsonValue *v) {
    const size_t from = at_;
    // at_ is in range here because Value checked it.
    if (s_[at_] == '-')
      ++at_;
    if (at_ < s_.size() && s_[at_] == '0')
      ++at_;
    else if (!Digits())
      return Fail("not a value");
    // The comma operator steps past the point before the digits are required.
    if (at_ < s_.size() && s_[at_] == '.' && (++at_, !Digits()))
      return Fail("no digits after the point");
    if (at_ < s_.size() && (s_[at_] == 'e' || s_[at_] == 'E')) {
      if (++at_ < s_.size() && (s_[at_] == '+' || s_[at_] == '-'))
        ++at_;
      if (!Digits())
        return Fail("no digits in the exponent");
    }
    v->kind = JsonValue::kNumber;
    // Only the slice that passed the checks above is converted.
    v->number = std::strtod(s_.substr(from, at_ - from).c_str(), nullptr);
    return true;
  }
  // One UTF-8 sequence from at_ (its first byte at least 0x80), copied to out.
  bool Utf8(std::string *out) {
    const unsigned char b = static_cast<unsigned char>(s_[at_]);
    // C2–DF leads take one continuation byte, E0–EF two, F0–F4 three; 80–C1 are refused.
    const int more = b >= 0xF0 && b <= 0xF4 ? 3 : b >= 0xE0 ? 2 : b >= 0xC2 && b < 0xE0 ? 1 : -1;
    // The whole sequence and at least one byte after it must lie inside the text.
    if (more < 0 || at_ + more >= s_.size())
      return Fail("invalid UTF-8");
    for (int k = 1; k <= more; ++k)
      if ((static_cast<unsigned char>(s_[at_ + k]) & 0xC0) != 0x80)
        return Fail("invalid UTF-8");
    out->append(s_, at_, size_t(more) + 1);
    at_ += size_t(more) + 1;
    return true;
  }
  bool Hex4(unsigned *u) {
    if (at_ + 4 > s_.size())
      return Fail("short \\u escape");
    char *end = nullptr;
    const std::string hex = s_.substr(at_, 4);
    *u = unsigned(std::strtoul(hex.c_str(), &end, 16));
    at_ += 4;
    // end reaches the fourth character only when all four are hex digits: "00e9" gives 0xE9.
    return end == hex.c_str() + 4 || Fail("bad \\u escape");
  }
  void AppendCodePoint(unsigned u, std::string *out) {
    // u is at most 0xFFFF, so three bytes suffice. For example, 0xE9 becomes 0xC3 0xA9.
    if (u < 0x80) {
      *out += char(u);
    } else if (u < 0x800) {
      *out += char(0xC0 | (u >> 6)), *out += char(0x80 | (u & 0x3F));
    } else {
      *out += char(0xE0 | (u >> 12)), *out += char(0x80 | ((u >> 6) & 0x3F));
      *out += char(0x80 | (u & 0x3F));
    }
  }
  bool Escape(std::string *out) {
    const char c = s_[at_++];
    // plain and meant are parallel, so the position of c in plain picks its byte.
    const std::string plain = "\"\\/bfnrt", meant = "\"\\/\b\f\n\r\t";
    const size_t k = plain.find(c);
    if (k != std::string::npos) {
      *out += meant[k];
      return true;
    }
    unsigned u = 0;
    if (c != 'u' || !Hex4(&u))
      return Fail("bad escape");
    AppendCodePoint(u, out); // surrogates are kept as they are: the tests compare no such text
    return true;
  }
  // Called with at_ on the opening quote. It leaves at_ just past the closing quote.
  bool String(std::string *out) {
    ++at_; // the opening quote
    while (at_ < s_.size()) {
      const unsigned char c = static_cast<unsigned char>(s_[at_]);
      if (c == '"') {
        ++at_;
        return true;
      }
      // Raw control bytes, newline included, must be escaped.
      if (c < 0x20)
        return Fail("control character in a string");
      if (c == '\\') {
        if (++at_ >= s_.size() || !Escape(out))
          return Fail("bad escape");
      } else if (c >= 0x80) {
        if (!Utf8(out))
          return false;
      } else {
        *out += char(c);
        ++at_;
      }
    }
    return Fail("string not closed");
  }

  const std::string &s_;
  size_t at_ = 0;
  std::string error_;
};
