// Drives every tiles converter and its preview through the module's own extension records, as a
// host calls them: pictures of every depth and odd sizes with colour maps, keys (valid, out of
// range, mixed), the picture's alpha and transparent index, option values and palette files made
// from the input. Every buffer is exactly as large as the request says, so a read past one is an
// AddressSanitizer finding. Preview and conversion must give the same text (so agree on success or
// refusal), two previews the same pixels, and a preview must leave no file behind.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tiles.h"

VX_PLUGIN_EXTERN_C const PluginInfo *VX_PLUGIN_CALL QueryModule(void);
VX_PLUGIN_EXTERN_C const PluginExtension *VX_PLUGIN_CALL QueryExtension(uint32_t,
                                                                        const PluginInfo *);

namespace {

// The scratch folder: conversions and palette files go there, in the fuzzer's working folder.
const char kScratch[] = "fuzz_tiles_scratch";
const std::string kOut = std::string(kScratch) + "/out.bin";

// The input as a stream of choices; past its end every choice is 0.
struct Choices {
  const uint8_t *p;
  size_t n;

  uint32_t Byte() { return n ? (--n, *p++) : 0; }
  uint32_t Below(uint32_t limit) { // 0 .. limit - 1
    const uint32_t v = Byte() | Byte() << 8;
    return limit ? v % limit : 0;
  }
  void Fill(uint8_t *to, size_t count) {
    const size_t taken = count < n ? count : n;
    memcpy(to, p, taken);
    memset(to + taken, 0, count - taken);
    p += taken, n -= taken;
  }
};

[[noreturn]] void Fail(const char *what, const char *a, const char *b) {
  fprintf(stderr, "fuzz_tiles: %s\n  preview: %s\n  convert: %s\n", what, a ? a : "(null)",
          b ? b : "(null)");
  abort();
}

const PluginExtension *ExtensionOf(uint32_t kind) {
  const PluginInfo *entry = QueryModule();
  for (uint32_t i = 0; i < kind && entry; ++i)
    entry = entry->next;
  return entry ? QueryExtension(VX_PLUGIN_INTERFACE_VERSION, entry) : nullptr;
}

bool Exists(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

void RemoveOutput() {
  for (const char *part : {"", ".pal", ".map"})
    remove(CompanionPath(kOut, part).c_str());
}

// A palette file of input bytes behind one of the starts the module recognises.
std::string PaletteFile(Choices &in) {
  static const char *const kStarts[] = {"",       "\x89PNG\r\n\x1a\n",    "BM",
                                        "GIF89a", "JASC-PAL\r\n0100\r\n", "GIMP Palette\n"};
  const std::string path =
      std::string(kScratch) + (in.Byte() & 1 ? "/given.pal.bin" : "/given.pal");
  std::string bytes = kStarts[in.Byte() % 6];
  const size_t extra = in.Below(1200);
  bytes.resize(bytes.size() + extra);
  in.Fill(reinterpret_cast<uint8_t *>(&bytes[bytes.size() - extra]), extra);
  FILE *f = fopen(path.c_str(), "wb");
  if (f) {
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
  }
  return path;
}

// One value for an option as a host would send it (checked against the declaration).
std::string OptionValue(const PluginOption &o, Choices &in) {
  if (o.kind == VX_OPTION_CHOICE) {
    std::vector<const char *> words;
    for (const char *w = o.choices; *w; w += strlen(w) + 1)
      words.push_back(w);
    return words[in.Byte() % words.size()]; // the default is one of them
  }
  if (o.kind == VX_OPTION_INTEGER) {
    const uint32_t span = uint32_t(o.maximum - o.minimum) + 1, pick = in.Byte() % 4;
    const int32_t v = pick == 3   ? o.maximum
                      : pick == 2 ? o.minimum + int32_t(in.Below(span))
                                  : atoi(o.defaultValue);
    return std::to_string(v);
  }
  const uint32_t pick = in.Byte() % 8;
  return pick == 7 ? PaletteFile(in) : pick == 6 ? std::string(kScratch) + "/missing.pal" : "";
}

// Every declared option, as the host writes them; now and then raw input text instead.
std::string OptionsText(const PluginExtension &e, Choices &in) {
  if (in.Byte() == 0xA5) {
    std::string raw(in.Below(64), '\0');
    in.Fill(reinterpret_cast<uint8_t *>(&raw[0]), raw.size());
    return raw.c_str();
  }
  std::string text;
  for (uint32_t i = 0; i < e.optionCount; ++i)
    text += std::string(e.options[i]->name) + "=" + OptionValue(*e.options[i], in) + "\n";
  return text;
}

// A picture with every buffer exactly its size: pixels drawn mostly from a few colours so that
// conversions succeed as well as fail.
struct FuzzPicture {
  ConvertRequest base = {};
  std::vector<uint8_t> pixels, colourMap, alpha;
  int32_t transparentIndex = -1;

  explicit FuzzPicture(Choices &in) {
    static const uint32_t kDepths[] = {1, 2, 4, 8, 24};
    ConvertRequest &r = base;
    r.bitsPerPixel = kDepths[in.Byte() % 5];
    // Now and then past 32 tiles one way (screen blocks, larger maps), kept narrow the other
    // way: every pixel costs three conversions under the sanitizers.
    const uint32_t shape = in.Byte() % 16;
    r.width = 1 + in.Below(shape == 0 ? 320 : shape == 1 ? 24 : 72);
    r.height = 1 + in.Below(shape == 1 ? 320 : shape == 0 ? 24 : 72);
    r.rowStride = ((r.width * r.bitsPerPixel + 7) / 8 + 3) & ~3u;
    r.colorCount = r.bitsPerPixel == 24 ? 0 : 2 + in.Below(255);
    MakeKey(in);
    MakePixels(in);
    if (r.colorCount) {
      colourMap.resize(3 * size_t(r.colorCount));
      in.Fill(colourMap.data(), colourMap.size());
      if (in.Byte() % 3 == 0)
        transparentIndex = int32_t(in.Below(r.colorCount + 2));
    }
    if (in.Byte() % 4 == 0) {
      alpha.resize(size_t(r.width) * r.height);
      for (uint8_t &a : alpha)
        a = in.Byte() & 1 ? 255 : uint8_t(in.Byte());
    }
    r.pixels = pixels.data();
    r.colorMap = colourMap.empty() ? nullptr : colourMap.data();
  }

  void MakeKey(Choices &in) {
    ConvertRequest &r = base;
    const uint32_t pick = in.Byte() % 4;
    const int32_t k = pick == 0 ? -1 : pick == 1 ? int32_t(in.Below(300)) - 20 : int32_t(in.Byte());
    r.keyRed = r.keyGreen = r.keyBlue = k;
    if (r.bitsPerPixel == 24 && pick == 3)
      r.keyGreen = int32_t(in.Byte()), r.keyBlue = int32_t(in.Below(300)) - 20;
  }

  // Bytes from a palette of `used` values the input chooses, or raw input.
  void MakePixels(Choices &in) {
    const ConvertRequest &r = base;
    pixels.resize(size_t(r.rowStride) * r.height);
    if (in.Byte() % 4 == 0) {
      in.Fill(pixels.data(), pixels.size());
      return;
    }
    uint8_t values[24];
    const uint32_t used = 1 + in.Byte() % 24;
    for (uint32_t i = 0; i < used; ++i)
      values[i] = uint8_t(in.Byte());
    uint32_t state = in.Byte() | in.Byte() << 8;
    for (uint8_t &b : pixels) {
      state = state * 1103515245u + 12345u;
      b = values[(state >> 16) % used];
    }
  }
};

// One request record of the size the input chooses (an older host's, or this one's), in a block
// of exactly that size.
struct RequestBlock {
  std::vector<uint8_t> bytes;
  const ConvertRequest2 *Get() const {
    return reinterpret_cast<const ConvertRequest2 *>(bytes.data());
  }

  RequestBlock(const FuzzPicture &p, Choices &in) {
    ConvertRequest2 full = {sizeof(ConvertRequest2), p.transparentIndex, &p.base,
                            p.alpha.empty() ? nullptr : p.alpha.data()};
    const size_t size = in.Byte() % 4 == 0 ? offsetof(ConvertRequest2, alpha) : sizeof full;
    full.size = uint32_t(size);
    bytes.resize(size);
    memcpy(bytes.data(), &full, size);
  }
};

void CheckAgreement(const PluginExtension &e, const RequestBlock &request,
                    const std::string &options, const ConvertRequest &base) {
  const size_t count = size_t(base.width) * base.height;
  std::vector<uint32_t> first(count, 0xA5A5A5A5u), second(count, 0x5A5A5A5Au);
  const char *previewed = e.preview(request.Get(), options.c_str(), first.data());
  const std::string text = previewed ? previewed : "(null)";
  if (Exists(kOut) || Exists(CompanionPath(kOut, ".pal")) || Exists(CompanionPath(kOut, ".map")))
    Fail("the preview wrote a file", previewed, "");
  const char *again = e.preview(request.Get(), options.c_str(), second.data());
  if (text != (again ? again : "(null)"))
    Fail("two previews gave different texts", text.c_str(), again);
  if (!IsRefusal(text.c_str()) && first != second)
    Fail("two previews gave different pixels", text.c_str(), again);
  const char *converted = e.convert(request.Get(), options.c_str(), kOut.c_str());
  if (text != (converted ? converted : "(null)"))
    Fail("preview and conversion differ", text.c_str(), converted);
  RemoveOutput();
}

} // namespace

// Each run allocates some hundred kilobytes; with the sanitizer's default quarantine (256 MB) no
// freed block is reused soon, so every run writes to fresh pages, which costs more than the
// conversions themselves on a virtual machine. A smaller quarantine still catches a use of
// memory freed within the run and gives three to four times the runs a second.
extern "C" __attribute__((used)) const char *__asan_default_options() {
  return "quarantine_size_mb=16";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const bool ready = mkdir(kScratch, 0755) == 0 || Exists(kScratch);
  if (!ready)
    return 0;
  Choices in = {data, size};
  const PluginExtension *e = ExtensionOf(in.Byte() % 5);
  if (!e || !e->preview)
    Fail("a converter without its extension or preview", "", "");
  const std::string options = OptionsText(*e, in);
  const FuzzPicture picture(in);
  const RequestBlock request(picture, in);
  CheckAgreement(*e, request, options, picture.base);
  return 0;
}
