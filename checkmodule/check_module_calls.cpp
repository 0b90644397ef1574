// check-module's convert calls: the matrix of synthetic pictures (every depth, widths that end
// inside a byte and across the row padding, key fields none / valid / past the map) in blocks of
// exactly their size with guard pages, and what each call left behind. The calls with options
// (check_module_options.cpp) use the same matrix and the same watch.
#include <cstdio>
#include <cstring>

#include "check_module_internal.h"

namespace {

uint32_t ColourCount(uint32_t bits, uint32_t n) {
  if (bits == 24)
    return 0;
  const uint32_t mid[9] = {0, 2, 3, 0, 11, 0, 0, 0, 129};
  const uint32_t choices[3] = {1u << bits, 2, mid[bits]};
  return choices[n % 3];
}

std::vector<MatrixCase> BuildMatrix() {
  static const uint32_t kBits[] = {1, 2, 4, 8, 24};
  static const uint32_t kWidths[] = {1, 7, 33, 1237};
  static const uint32_t kHeights[] = {1, 5};
  std::vector<MatrixCase> cases;
  for (uint32_t bits : kBits) {
    uint32_t n = 0;
    for (uint32_t w : kWidths)
      for (uint32_t h : kHeights) {
        const uint32_t colors = ColourCount(bits, n++);
        for (int key = 0; key < 3; ++key)
          cases.push_back({bits, w, h, colors, key, false});
        cases.push_back({bits, w, h, colors, 0, true});
      }
    // A larger picture for the time per megapixel.
    cases.push_back({bits, 1237, 211, bits == 24 ? 0 : 1u << bits, 0, false});
  }
  return cases;
}

uint32_t RowStride(const MatrixCase &m) {
  return uint32_t((uint64_t(m.width) * m.bits + 31) / 32 * 4);
}

void KeyFields(const MatrixCase &m, const uint8_t *firstPixel, int32_t out[3]) {
  for (int i = 0; i < 3; ++i) {
    if (m.key == 0)
      out[i] = -1;
    else if (m.key == 2)
      out[i] = m.bits == 24 ? 300 : int32_t(m.colors);
    else // red, green, blue of the first pixel, or index 1
      out[i] = m.bits == 24 ? firstPixel[2 - i] : 1;
  }
}

} // namespace

const std::vector<MatrixCase> &CheckMatrix() {
  static const std::vector<MatrixCase> matrix = BuildMatrix();
  return matrix;
}

std::string CaseLabel(const MatrixCase &m, const ConvertRequest &r) {
  const int32_t key[3] = {r.keyRed, r.keyGreen, r.keyBlue};
  std::string s =
      std::to_string(m.bits) + "-bit " + std::to_string(m.width) + "x" + std::to_string(m.height);
  if (m.bits <= 8)
    s += ", " + std::to_string(m.colors) + " colours";
  s += ", key " + std::to_string(key[0]);
  if (m.bits == 24)
    s += "," + std::to_string(key[1]) + "," + std::to_string(key[2]);
  return s + (m.guardInFront ? ", guard in front" : ", guard behind");
}

uint32_t CheckNoise(uint32_t *state) {
  *state = *state * 1664525u + 1013904223u;
  return *state >> 8;
}

namespace {

// Pixels of valid indices (or any colour), packed from the high bits down, padding zero.
void FillPixels(const MatrixCase &m, uint8_t *pixels, uint32_t stride, uint32_t seed) {
  std::memset(pixels, 0, size_t(stride) * m.height);
  for (uint32_t y = 0; y < m.height; ++y) {
    uint8_t *row = pixels + size_t(y) * stride;
    for (uint32_t x = 0; x < m.width; ++x) {
      if (m.bits == 24) {
        for (int c = 0; c < 3; ++c)
          row[3 * size_t(x) + c] = uint8_t(CheckNoise(&seed));
        continue;
      }
      const uint32_t v = CheckNoise(&seed) % m.colors, bit = x * m.bits;
      row[bit / 8] |= uint8_t(v << (8 - m.bits - bit % 8));
    }
  }
}

} // namespace

std::vector<std::string> OutputNames(const std::string &stem, const std::string &ext) {
  std::vector<std::string> names = {stem + "." + ext, stem + ".pal." + ext, stem + ".map." + ext};
  if (ext == "c")
    names.push_back(stem + ".h");
  return names;
}

// Further companions named from the output the same way, X.WORD.EXT (a module for another
// machine writes X.attr.bin or X.bgp.bin beside X.bin): the names in listing that are such.
static std::vector<std::string> NamedCompanions(const FolderListing &listing,
                                                const std::string &stem, const std::string &ext) {
  std::vector<std::string> names;
  const std::string head = stem + ".", tail = "." + ext;
  for (const auto &f : listing) {
    const std::string &n = f.first;
    if (n.size() <= head.size() + tail.size() || n.compare(0, head.size(), head) != 0 ||
        n.compare(n.size() - tail.size(), tail.size(), tail) != 0)
      continue;
    const std::string word = n.substr(head.size(), n.size() - head.size() - tail.size());
    if (word.size() <= 8 &&
        word.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789") == std::string::npos)
      names.push_back(n);
  }
  return names;
}

#if defined(__GNUC__)
#define VX_NOINLINE __attribute__((noinline))
#else
#define VX_NOINLINE
#endif

namespace {

// Calls the module below 64 KiB of unused stack, so that the checks that follow (less deep than
// that) leave a text in the module's dead frame as it was.
VX_NOINLINE const char *CallBelowUnusedStack(ModuleCallFn call, const void *context,
                                             const char *outputPath) {
  volatile uint8_t pad[64 * 1024];
  pad[0] = 0;
  const char *text = call(context, outputPath);
  pad[sizeof pad - 1] = 0; // keeps the frame (and its pad) alive during the call: no tail call
  return text;
}

// Overwrites the stack below the caller, where a converter's own frame was.
VX_NOINLINE void ClobberStack() {
  volatile uint8_t pad[192 * 1024];
  for (size_t i = 0; i < sizeof pad; ++i)
    pad[i] = uint8_t(0xA5 ^ i);
}

// The result text's checks; gives its escaped form for the report ("-" for null or unreadable)
// and the text itself in *raw.
std::string CheckResultText(const char *text, const std::string &where, std::string *raw) {
  if (!text)
    return "-";
  if (InThreadStack(text))
    ReportFinding(where, "result text lies in the calling thread's stack: it is gone once convert "
                         "returns");
  const size_t readable = ReadableBytes(text, 4097);
  const size_t len = readable ? ModuleTextLength(text, readable) : 0;
  if (readable == 0) {
    ReportFinding(where, "result text " + HexAddress(text) + " is not readable");
    return "-";
  }
  if (len == readable) {
    ReportFinding(where, readable < 4097 ? "result text runs into unreadable memory without a NUL"
                                         : "result text is not NUL-terminated within 4096 bytes");
    return "-";
  }
  const std::string copy = ModuleBytes(text, len + 1);
  ClobberStack();
  if (ReadableBytes(text, len + 1) < len + 1 || ModuleBytes(text, len + 1) != copy)
    ReportFinding(where, "result text changed after the call (was \"" +
                             ProtocolEscape(copy.substr(0, len)) + "\")");
  *raw = copy.substr(0, len);
  return "=" + ProtocolEscape(*raw);
}

} // namespace

CaseBlocks MakeCaseBlocks(const MatrixCase &m, uint32_t seed) {
  CaseBlocks b;
  ConvertRequest &r = b.request;
  r = {m.width, m.height, m.bits, m.colors, RowStride(m), -1, -1, -1, nullptr, nullptr};
  const size_t bytes = size_t(r.rowStride) * m.height;
  b.pixels = AllocGuarded(bytes, m.guardInFront, "pixel block");
  FillPixels(m, b.pixels.data, r.rowStride, seed);
  MakeReadOnly(b.pixels, bytes);
  r.pixels = b.pixels.data;
  if (m.bits <= 8) {
    b.map = AllocGuarded(3 * size_t(m.colors), m.guardInFront, "colour map");
    for (uint32_t i = 0; i < 3 * m.colors; ++i)
      b.map.data[i] = uint8_t(CheckNoise(&seed));
    MakeReadOnly(b.map, 3 * size_t(m.colors));
    r.colorMap = b.map.data;
  }
  int32_t key[3];
  KeyFields(m, b.pixels.data + size_t(m.height - 1) * r.rowStride, key);
  r.keyRed = key[0], r.keyGreen = key[1], r.keyBlue = key[2];
  return b;
}

void FreeCaseBlocks(const CaseBlocks &b) {
  FreeGuarded(b.pixels);
  if (b.map.data)
    FreeGuarded(b.map);
}

const uint32_t kCheckCases = uint32_t(CheckMatrix().size());

void CheckFolder(const FolderListing &before, const FolderListing &after,
                 const std::vector<std::string> &allowed, const std::string &where,
                 const std::string &folderWords) {
  auto isAllowed = [&](const std::string &name) {
    for (const std::string &a : allowed)
      if (a == name)
        return true;
    return false;
  };
  // Beside the output, the texts say what a file is not; in the current folder nothing belongs.
  const std::string note = allowed.empty() ? "" : " (not the output)";
  for (const auto &f : after) {
    if (isAllowed(f.first))
      continue;
    auto b = before.find(f.first);
    if (b == before.end())
      ReportFinding(where, "created " + f.first + " in " + folderWords + note);
    else if (b->second != f.second)
      ReportFinding(where, "changed " + f.first + " in " + folderWords + note);
  }
  for (const auto &b : before)
    if (!after.count(b.first))
      ReportFinding(where, "removed " + b.first + " from " + folderWords);
}

WatchedResult RunWatchedCall(const WatchedCall &c, ModuleCallFn call, const void *context) {
  std::vector<std::string> allowed;
  char path[1040] = {0}; // the host's output path buffer
  if (!c.stem.empty()) {
    allowed = OutputNames(c.stem, c.ext);
    allowed.insert(allowed.end(), c.alsoAllowed.begin(), c.alsoAllowed.end());
    std::snprintf(path, sizeof path, "%s", JoinPath(c.scratch, allowed[0]).c_str());
  }
  const FolderListing before = ListFolder(c.scratch), here = ListFolder(".");
  WriteProtocol("begin\t" + std::to_string(c.step) + "\t" + ProtocolEscape(c.where));
  SetCrashStep(c.step);
  const double t0 = CheckClockMs();
  const char *text = CallBelowUnusedStack(call, context, c.stem.empty() ? nullptr : path);
  const double ms = CheckClockMs() - t0;
  SetCrashStep(kNoCheckStep);
  WatchedResult result;
  const std::string shown = CheckResultText(text, c.where, &result.text);
  result.readable = shown != "-";
  const FolderListing after = ListFolder(c.scratch);
  if (!c.stem.empty()) {
    const std::vector<std::string> named = NamedCompanions(after, c.stem, c.ext);
    allowed.insert(allowed.end(), named.begin(), named.end());
  }
  // A preview writes nothing at all; beside an output only the output and its companions belong.
  const std::string nothing = c.stem.empty() ? " (a preview writes no file)" : "";
  CheckFolder(before, after, allowed, c.where, "the output's folder" + nothing);
  CheckFolder(here, ListFolder("."), {}, c.where, "the current folder" + nothing);
  const bool wrote = !allowed.empty() && after.count(allowed[0]) != 0;
  for (const std::string &name : allowed)
    RemoveFile(JoinPath(c.scratch, name));
  char fields[64];
  std::snprintf(fields, sizeof fields, "%.3f\t%.6f\t%d\t", ms, c.megapixels, wrote ? 1 : 0);
  WriteProtocol("end\t" + std::to_string(c.step) + "\t" + fields + shown);
  return result;
}

std::string OutputExtension(const std::string &extension) {
  // Without a dialog the converter is handed the picture's own path.
  const bool plain = !extension.empty() && extension != "-" &&
                     extension.find_first_of("/\\:") == std::string::npos &&
                     extension.find("..") == std::string::npos;
  return plain ? extension : "bmp";
}

namespace {

struct ConvertCall {
  const PluginInfo *entry;
  const ConvertRequest *request;
};

const char *CallConvert(const void *context, const char *outputPath) {
  const ConvertCall *c = static_cast<const ConvertCall *>(context);
  return c->entry->convert(c->request, outputPath);
}

} // namespace

void RunConvertCalls(const PluginInfo &entry, size_t index, const std::string &scratch,
                     uint32_t first, size_t entryCount, const std::string &extension) {
  for (size_t c = 0; c < CheckMatrix().size(); ++c) {
    const uint32_t step = ConvertStep(index, c, entryCount);
    if (step < first)
      continue;
    const MatrixCase &m = CheckMatrix()[c];
    const CaseBlocks b = MakeCaseBlocks(m, step);
    WatchedCall watched;
    watched.step = step;
    watched.where = "entry " + std::to_string(index + 1) + " convert " + CaseLabel(m, b.request);
    watched.scratch = scratch;
    watched.stem = "e" + std::to_string(index + 1) + "c" + std::to_string(c + 1);
    watched.ext = OutputExtension(extension);
    watched.megapixels = double(m.width) * m.height / 1e6;
    const ConvertCall call = {&entry, &b.request};
    RunWatchedCall(watched, CallConvert, &call);
    FreeCaseBlocks(b);
  }
}
