// check-module's calls with options (interface 2): for every set of option values, each case of
// the matrix gets a preview, the same preview again and a convert with options, some with the
// picture's own transparency (an alpha plane, a transparent index). Every block the module is
// given is exactly sized beside a guard page. A preview that writes a file, differs from the
// identical call before it, leaves pixels unwritten, gives an alpha other than 0 or 255,
// or fails where the conversion succeeds (or the other way round) is a finding.
#include <cstdio>
#include <cstring>

#include "check_module_internal.h"
#include "conversion.h"

namespace {

// What the preview block holds before the first and the second preview: alphas no preview may
// give, so a pixel left as it was shows in both calls.
const uint32_t kFill[2] = {0x12345678u, 0x9ABCDEF0u};

// The picture's own transparency in case c: an alpha plane, a transparent index (8 bits or
// fewer), both or neither, spread so that every depth, width and key meets each.
struct OwnTransparency {
  bool alpha;
  int32_t index;
};

OwnTransparency TransparencyOf(const MatrixCase &m, size_t c) {
  const size_t variant = (c + c / 4) % 4;
  return {(variant & 1) != 0, m.bits <= 8 && (variant & 2) ? int32_t(m.colors / 2) : -1};
}

GuardedBlock ReadOnlyCopy(const void *data, size_t size, bool guardInFront, const char *name) {
  GuardedBlock block = AllocGuarded(size, guardInFront, name);
  std::memcpy(block.data, data, size);
  MakeReadOnly(block, size);
  return block;
}

// A case's blocks: the picture, its alpha plane (or none), both request records and the options
// text. The records lie in blocks of their own so that reading past the host's size faults.
struct OptionBlocks {
  CaseBlocks picture;
  GuardedBlock alpha{}, base{}, request{}, options{};
};

void MakeOptionBlocks(const MatrixCase &m, const OwnTransparency &t, uint32_t seed,
                      const std::string &options, OptionBlocks *b) {
  b->picture = MakeCaseBlocks(m, seed);
  if (t.alpha) {
    std::vector<uint8_t> plane(size_t(m.width) * m.height);
    for (uint8_t &a : plane) {
      const uint32_t n = CheckNoise(&seed);
      a = n % 3 == 0 ? 0 : n % 3 == 1 ? 255 : uint8_t(n >> 8);
    }
    b->alpha = ReadOnlyCopy(plane.data(), plane.size(), m.guardInFront, "alpha plane");
  }
  b->base = ReadOnlyCopy(&b->picture.request, sizeof(ConvertRequest), false, "request record");
  const ConvertRequest2 request = {sizeof request, t.index,
                                   reinterpret_cast<const ConvertRequest *>(b->base.data),
                                   b->alpha.data};
  b->request = ReadOnlyCopy(&request, sizeof request, false, "extended request record");
  b->options = ReadOnlyCopy(options.c_str(), options.size() + 1, false, "options text");
}

void FreeOptionBlocks(const OptionBlocks &b) {
  FreeCaseBlocks(b.picture);
  for (const GuardedBlock &block : {b.alpha, b.base, b.request, b.options})
    if (block.data)
      FreeGuarded(block);
}

struct ModuleArguments {
  const PluginExtension *extension;
  const ConvertRequest2 *request;
  const char *options;
  uint32_t *argb;
};

const char *CallPreview(const void *context, const char *) {
  const ModuleArguments *a = static_cast<const ModuleArguments *>(context);
  return a->extension->preview(a->request, a->options, a->argb);
}

const char *CallConvertWithOptions(const void *context, const char *outputPath) {
  const ModuleArguments *a = static_cast<const ModuleArguments *>(context);
  return a->extension->convert(a->request, a->options, outputPath);
}

// One case of one value set: what the calls share.
struct OptionCase {
  const MatrixCase *m;
  const OptionBlocks *blocks;
  const PluginExtension *extension;
  std::string entry, label, scratch; // "entry 1", "[defaults] 4-bit 7x1, ..."
  double megapixels;
};

struct CallResult {
  bool ran = false;
  WatchedResult text;
  std::vector<uint32_t> argb; // a preview's pixels
};

const char *TextOf(const WatchedResult &r) {
  return r.readable ? r.text.c_str() : nullptr;
}

std::string Quoted(const WatchedResult &r) {
  return r.readable ? "\"" + ProtocolEscape(r.text) + "\"" : std::string("no text");
}

// Runs fn as call with the case's request and options text, and argb for a preview.
CallResult RunCaseCall(const OptionCase &oc, WatchedCall call, ModuleCallFn fn, uint32_t *argb) {
  call.scratch = oc.scratch;
  call.megapixels = oc.megapixels;
  const ModuleArguments arguments = {
      oc.extension, reinterpret_cast<const ConvertRequest2 *>(oc.blocks->request.data),
      reinterpret_cast<const char *>(oc.blocks->options.data), argb};
  CallResult r;
  r.ran = true;
  r.text = RunWatchedCall(call, fn, &arguments);
  return r;
}

CallResult RunPreview(const OptionCase &oc, uint32_t step, int pass) {
  const size_t count = size_t(oc.m->width) * oc.m->height;
  const GuardedBlock block = AllocGuarded(4 * count, oc.m->guardInFront, "preview block");
  uint32_t *argb = reinterpret_cast<uint32_t *>(block.data);
  std::fill(argb, argb + count, kFill[pass]);
  WatchedCall call;
  call.step = step;
  call.where = oc.entry + (pass ? " preview again " : " preview ") + oc.label;
  CallResult r = RunCaseCall(oc, call, CallPreview, argb);
  r.argb.assign(argb, argb + count);
  FreeGuarded(block);
  return r;
}

CallResult RunConvertWithOptions(const OptionCase &oc, uint32_t step, const OptionValueSet &set,
                                 const std::string &stem, const std::string &ext) {
  WatchedCall call;
  call.step = step;
  call.where = oc.entry + " convert-with-options " + oc.label;
  call.stem = stem;
  call.ext = ext;
  if (!set.alsoAllowed.empty())
    call.alsoAllowed.push_back(set.alsoAllowed);
  return RunCaseCall(oc, call, CallConvertWithOptions, nullptr);
}

std::string Hex32(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", v);
  return text;
}

std::string Pixels(size_t n) {
  return std::to_string(n) + (n == 1 ? " pixel" : " pixels");
}

// Pixel i of a bottom-up block, counted from the top-left as a picture is looked at.
std::string PixelPlace(const MatrixCase &m, size_t i) {
  return "x " + std::to_string(i % m.width) + ", y " + std::to_string(m.height - 1 - i / m.width) +
         " from the top";
}

// Pixels of a preview that succeeded twice: left as they were, different in the second call, or
// with an alpha other than 0 and 255.
void CheckPreviewPixels(const OptionCase &oc, const CallResult &a, const CallResult &b) {
  const std::string where = oc.entry + " preview " + oc.label;
  const size_t count = a.argb.size(), none = count;
  size_t unwritten = 0, firstUnwritten = none, differing = 0, firstDiffering = none;
  size_t badAlpha = 0, firstBadAlpha = none;
  for (size_t i = 0; i < count; ++i) {
    const uint32_t p = a.argb[i], q = b.argb[i];
    if (p == kFill[0] && q == kFill[1]) {
      firstUnwritten = unwritten++ ? firstUnwritten : i;
      continue;
    }
    if (p != q)
      firstDiffering = differing++ ? firstDiffering : i;
    if ((p >> 24) != 0 && (p >> 24) != 255)
      firstBadAlpha = badAlpha++ ? firstBadAlpha : i;
  }
  if (unwritten)
    ReportFinding(where, "wrote nothing into " + Pixels(unwritten) + " of " +
                             std::to_string(count) + " (the first at " +
                             PixelPlace(*oc.m, firstUnwritten) + ")");
  if (differing)
    ReportFinding(oc.entry + " preview again " + oc.label,
                  "differs from the identical call before it in " + Pixels(differing) +
                      " (the first at " + PixelPlace(*oc.m, firstDiffering) + ": " +
                      Hex32(a.argb[firstDiffering]) + ", then " + Hex32(b.argb[firstDiffering]) +
                      ")");
  if (badAlpha)
    ReportFinding(where, "gives an alpha other than 0 (transparent) and 255 (shown) in " +
                             Pixels(badAlpha) + " (the first at " +
                             PixelPlace(*oc.m, firstBadAlpha) + ": alpha " +
                             std::to_string(a.argb[firstBadAlpha] >> 24) + ")");
}

void ComparePreviews(const OptionCase &oc, const CallResult &a, const CallResult &b) {
  if (a.text.readable != b.text.readable || a.text.text != b.text.text)
    ReportFinding(oc.entry + " preview again " + oc.label,
                  "differs from the identical call before it: text " + Quoted(a.text) + ", then " +
                      Quoted(b.text));
  else if (!IsFailureText(TextOf(a.text))) // a refusal leaves the block unspecified
    CheckPreviewPixels(oc, a, b);
}

// The preview stands for the conversion: both fail or both succeed, by the "error" rule.
void CompareWithConversion(const OptionCase &oc, const CallResult &preview,
                           const CallResult &converted) {
  const bool previewFails = IsFailureText(TextOf(preview.text));
  if (previewFails == IsFailureText(TextOf(converted.text)))
    return;
  ReportFinding(oc.entry + " preview " + oc.label,
                std::string(previewFails ? "fails (" : "succeeds (") + Quoted(preview.text) +
                    ") where convert-with-options " + (previewFails ? "succeeds (" : "fails (") +
                    Quoted(converted.text) + ")");
}

std::string TransparencyLabel(const OwnTransparency &t) {
  return std::string(t.alpha ? ", alpha plane" : "") +
         (t.index >= 0 ? ", transparent index " + std::to_string(t.index) : "");
}

// Value set s, case c: the calls from step run.first on, then what they say together.
void RunOptionCase(const CheckedExtension &x, const OptionRun &run, size_t s, size_t c) {
  const uint32_t step =
      OptionStep(run.entry, (s * kCheckCases + c) * kOptionCallsPerCase, run.entries);
  if (step + kOptionCallsPerCase <= run.first)
    return;
  const MatrixCase &m = CheckMatrix()[c];
  const OwnTransparency t = TransparencyOf(m, c);
  OptionBlocks blocks;
  MakeOptionBlocks(m, t, step, x.sets[s].text, &blocks);
  OptionCase oc = {&m,
                   &blocks,
                   &x.record,
                   "entry " + std::to_string(run.entry + 1),
                   "[" + x.sets[s].label + "] " + CaseLabel(m, blocks.picture.request) +
                       TransparencyLabel(t),
                   run.scratch,
                   double(m.width) * m.height / 1e6};
  CallResult preview[2], converted;
  for (int pass = 0; pass < 2 && x.record.preview; ++pass)
    if (step + pass >= run.first)
      preview[pass] = RunPreview(oc, step + pass, pass);
  const std::string stem = "e" + std::to_string(run.entry + 1) + "s" + std::to_string(s + 1) + "c" +
                           std::to_string(c + 1);
  if (step + 2 >= run.first)
    converted =
        RunConvertWithOptions(oc, step + 2, x.sets[s], stem, OutputExtension(run.extension));
  if (preview[0].ran && preview[1].ran)
    ComparePreviews(oc, preview[0], preview[1]);
  if (preview[0].ran && converted.ran)
    CompareWithConversion(oc, preview[0], converted);
  FreeOptionBlocks(blocks);
}

} // namespace

void RunOptionCalls(const CheckedExtension &extension, const OptionRun &run) {
  for (size_t s = 0; s < extension.sets.size(); ++s)
    for (size_t c = 0; c < kCheckCases; ++c)
      RunOptionCase(extension, run, s, c);
}
