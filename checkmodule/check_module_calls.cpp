// check-module's convert calls: the matrix of synthetic pictures (every depth, widths that end
// inside a byte and across the row padding, key fields none / valid / past the map) in blocks of
// exactly their size with guard pages, and what each call left behind.
#include <cstdio>
#include <cstring>

#include "check_module_internal.h"

namespace {

struct MatrixCase {
  uint32_t bits, width, height, colors;
  int key; // 0 none, 1 a valid one, 2 past the colour map (300 at 24 bits)
  bool guardInFront;
};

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

const std::vector<MatrixCase> &Matrix() {
  static const std::vector<MatrixCase> matrix = BuildMatrix();
  return matrix;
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

std::string Label(const MatrixCase &m, const int32_t key[3]) {
  std::string s =
      std::to_string(m.bits) + "-bit " + std::to_string(m.width) + "x" + std::to_string(m.height);
  if (m.bits <= 8)
    s += ", " + std::to_string(m.colors) + " colours";
  s += ", key " + std::to_string(key[0]);
  if (m.bits == 24)
    s += "," + std::to_string(key[1]) + "," + std::to_string(key[2]);
  return s + (m.guardInFront ? ", guard in front" : ", guard behind");
}

// Deterministic noise, so a finding can be reproduced.
uint32_t Noise(uint32_t *state) {
  *state = *state * 1664525u + 1013904223u;
  return *state >> 8;
}

// Pixels of valid indices (or any colour), packed from the high bits down, padding zero.
void FillPixels(const MatrixCase &m, uint8_t *pixels, uint32_t stride, uint32_t seed) {
  std::memset(pixels, 0, size_t(stride) * m.height);
  for (uint32_t y = 0; y < m.height; ++y) {
    uint8_t *row = pixels + size_t(y) * stride;
    for (uint32_t x = 0; x < m.width; ++x) {
      if (m.bits == 24) {
        for (int c = 0; c < 3; ++c)
          row[3 * size_t(x) + c] = uint8_t(Noise(&seed));
        continue;
      }
      const uint32_t v = Noise(&seed) % m.colors, bit = x * m.bits;
      row[bit / 8] |= uint8_t(v << (8 - m.bits - bit % 8));
    }
  }
}

// Output, then the companions a converter may write beside it: X.pal.EXT, X.map.EXT, and X.h
// for a C source output.
std::vector<std::string> AllowedNames(const std::string &stem, const std::string &ext) {
  std::vector<std::string> names = {stem + "." + ext, stem + ".pal." + ext, stem + ".map." + ext};
  if (ext == "c")
    names.push_back(stem + ".h");
  return names;
}

#if defined(__GNUC__)
#define VX_NOINLINE __attribute__((noinline))
#else
#define VX_NOINLINE
#endif

// Calls convert below 64 KiB of unused stack, so that the checks that follow (less deep than
// that) leave a text in the converter's dead frame as it was.
VX_NOINLINE const char *CallConvert(const PluginInfo &entry, const ConvertRequest *request,
                                    const char *path) {
  volatile uint8_t pad[64 * 1024];
  pad[0] = 0;
  const char *text = entry.convert(request, path);
  pad[sizeof pad - 1] = 0; // keeps the frame (and its pad) alive during the call: no tail call
  return text;
}

// Overwrites the stack below the caller, where a converter's own frame was.
VX_NOINLINE void ClobberStack() {
  volatile uint8_t pad[192 * 1024];
  for (size_t i = 0; i < sizeof pad; ++i)
    pad[i] = uint8_t(0xA5 ^ i);
}

// The result text's checks; gives its escaped form for the report ("-" for null).
std::string CheckResultText(const char *text, const std::string &where) {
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
  return "=" + ProtocolEscape(copy.substr(0, len));
}

struct Blocks {
  GuardedBlock pixels{}, map{};
  ConvertRequest request{};
};

Blocks MakeBlocks(const MatrixCase &m, uint32_t seed) {
  Blocks b;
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
      b.map.data[i] = uint8_t(Noise(&seed));
    MakeReadOnly(b.map, 3 * size_t(m.colors));
    r.colorMap = b.map.data;
  }
  int32_t key[3];
  KeyFields(m, b.pixels.data + size_t(m.height - 1) * r.rowStride, key);
  r.keyRed = key[0], r.keyGreen = key[1], r.keyBlue = key[2];
  return b;
}

void FreeBlocks(const Blocks &b) {
  FreeGuarded(b.pixels);
  if (b.map.data)
    FreeGuarded(b.map);
}

} // namespace

const uint32_t kCheckCases = uint32_t(Matrix().size());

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

// Runs the entry's convert calls from step first on; each is reported between "begin" and "end".
// extension is the entry's as the chain check read it ("-" without a save dialog, empty when
// unreadable); one that is no plain file-name part (a finding already) is not used in paths.
void RunConvertCalls(const PluginInfo &entry, size_t index, const std::string &scratch,
                     uint32_t first, size_t entryCount, const std::string &extension) {
  // Without a dialog the converter is handed the picture's own path.
  const bool plain = !extension.empty() && extension != "-" &&
                     extension.find_first_of("/\\:") == std::string::npos &&
                     extension.find("..") == std::string::npos;
  const std::string ext = plain ? extension : "bmp";
  for (size_t c = 0; c < Matrix().size(); ++c) {
    const uint32_t step = ConvertStep(index, c, entryCount);
    if (step < first)
      continue;
    const MatrixCase &m = Matrix()[c];
    Blocks b = MakeBlocks(m, step);
    const int32_t key[3] = {b.request.keyRed, b.request.keyGreen, b.request.keyBlue};
    const std::string where = "entry " + std::to_string(index + 1) + " convert " + Label(m, key);
    const std::string stem = "e" + std::to_string(index + 1) + "c" + std::to_string(c + 1);
    const std::vector<std::string> allowed = AllowedNames(stem, ext);
    char path[1040] = {0}; // the host's output path buffer
    std::snprintf(path, sizeof path, "%s", JoinPath(scratch, allowed[0]).c_str());
    const FolderListing before = ListFolder(scratch), here = ListFolder(".");
    WriteProtocol("begin\t" + std::to_string(step) + "\t" + ProtocolEscape(where));
    SetCrashStep(step);
    const double t0 = CheckClockMs();
    const char *text = CallConvert(entry, &b.request, path);
    const double ms = CheckClockMs() - t0;
    SetCrashStep(kNoCheckStep);
    const std::string shown = CheckResultText(text, where);
    const FolderListing after = ListFolder(scratch);
    CheckFolder(before, after, allowed, where, "the output's folder");
    CheckFolder(here, ListFolder("."), {}, where, "the current folder");
    const bool wrote = after.count(allowed[0]) != 0;
    for (const std::string &name : allowed)
      RemoveFile(JoinPath(scratch, name));
    FreeBlocks(b);
    char fields[64];
    std::snprintf(fields, sizeof fields, "%.3f\t%.6f\t%d\t", ms, double(m.width) * m.height / 1e6,
                  wrote ? 1 : 0);
    WriteProtocol("end\t" + std::to_string(step) + "\t" + fields + shown);
  }
}
