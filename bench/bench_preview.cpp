// Previewing through the host against the converter's own preview: the sample module, loaded from
// beside this program as the hosts load it, previews a 1024x1024 picture (24-bit, then 8-bit)
// through PreviewEntry (request, extended request and options text built for every call) and
// through its preview callback called directly with a request built once. Goal: the host adds at
// most 10% to the converter's own time.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "conversion.h"
#include "plugin_extension.h"
#include "plugin_registry.h"

namespace {

const uint32_t kSide = 1024;
const int kRounds = 201;
const KeyColourFields kKey = {255, 0, 255, 3};

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void Fill(ImageBuffer &image) {
  uint32_t seed = 12345;
  for (size_t i = 0; i < size_t(image.rowStride) * image.height; ++i) {
    seed = seed * 1103515245u + 12345u;
    image.pixels[i] = uint8_t(seed >> 16);
  }
  for (uint32_t i = 0; i < 3 * image.colorCount; ++i)
    image.colorMap[i] = uint8_t(i * 7);
}

void Check(const char *text) {
  if (!text || text[0] != ' ' || text[1] != 'w') { // " was a lame thinggy "
    fprintf(stderr, "preview failed: %s\n", text ? text : "(null)");
    exit(1);
  }
}

double ThroughHost(const PluginExtension &e, const OptionValues &values, ImageBuffer &image,
                   uint32_t *argb) {
  const auto start = std::chrono::steady_clock::now();
  const char *text = PreviewEntry(e, values, image, kKey, argb);
  const double s = Seconds(start);
  Check(text);
  return s;
}

double Direct(const PluginExtension &e, const ConvertRequest2 &request, uint32_t *argb) {
  const auto start = std::chrono::steady_clock::now();
  const char *text = e.preview(&request, "", argb);
  const double s = Seconds(start);
  Check(text);
  return s;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void Run(const char *name, uint32_t bits, const PluginExtension &e) {
  ImageBuffer image;
  image.SetSize(bits == 24 ? 0 : 256, bits, kSide, kSide);
  Fill(image);
  OptionValues values;
  DefaultOptionValues(e, &values);
  const ConvertRequest base = BuildConvertRequest(image, kKey);
  const ConvertRequest2 request = BuildConvertRequest2(image, &base);
  std::vector<uint32_t> argb(size_t(kSide) * kSide, 1); // touched once, then reused
  std::vector<double> host, direct;
  // Interleaved rounds, each side first in turn, medians: both see the same caches and load.
  for (int i = 0; i < kRounds; ++i) {
    if (i % 2) {
      host.push_back(ThroughHost(e, values, image, argb.data()));
      direct.push_back(Direct(e, request, argb.data()));
    } else {
      direct.push_back(Direct(e, request, argb.data()));
      host.push_back(ThroughHost(e, values, image, argb.data()));
    }
  }
  const double h = Median(host), d = Median(direct);
  printf("%-6s %ux%u: preview through the host %.3f ms, the module's own %.3f ms, "
         "overhead %+.1f%% (goal <= 10%%; medians of %d)\n",
         name, kSide, kSide, h * 1e3, d * 1e3, (h / d - 1) * 100, kRounds);
}

} // namespace

int main() {
  char dir[4096];
  if (!ProgramDirectory(dir, sizeof dir)) {
    fprintf(stderr, "cannot find the program's folder\n");
    return 1;
  }
  PluginRegistry registry = {};
  DiscoverPluginModules(&registry, dir, nullptr, NativePluginPlatform(), nullptr, nullptr);
  const PluginExtension *e = nullptr;
  for (uint32_t i = 0; i < registry.count && !e; ++i)
    if (strstr(registry.entries[i].description, "16 bpp raw"))
      e = EntryExtension(registry, i);
  if (!e || !e->preview) {
    fprintf(stderr, "the sample module's preview was not found in %s\n", dir);
    return 1;
  }
  Run("24-bit", 24, *e);
  Run("8-bit", 8, *e);
  ReleasePluginModules(&registry, NativePluginPlatform());
  return 0;
}
