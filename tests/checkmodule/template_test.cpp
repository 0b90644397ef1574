// The module template's output bytes against the host's own reading of the picture (ColorAt):
// pictures of every depth with noise pixels, with and without a key, each converted by the built
// template module and compared byte for byte with grey values computed here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "conversion.h"
#include "plugin_registry.h"

namespace {

std::vector<uint8_t> ReadAll(const std::string &path) {
  std::vector<uint8_t> bytes;
  if (FILE *f = std::fopen(path.c_str(), "rb")) {
    for (int c; (c = std::fgetc(f)) != EOF;)
      bytes.push_back(uint8_t(c));
    std::fclose(f);
  }
  return bytes;
}

// A picture of noise; indexed ones hold indices below colorCount but for one past the map.
void FillPicture(ImageBuffer &image, uint32_t colors, uint32_t bits, uint32_t w, uint32_t h) {
  image.SetSize(colors, bits, w, h);
  uint32_t seed = 12345 + bits * 7 + w;
  auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
  for (uint32_t i = 0; i < colors; ++i)
    for (int c = 0; c < 3; ++c)
      image.ColorMapEntry(i)[c] = uint8_t(next());
  for (uint32_t y = 0; y < h; ++y) {
    uint8_t *row = image.RowFromTop(y);
    for (uint32_t x = 0; x < w; ++x) {
      if (bits == 24) {
        for (int c = 0; c < 3; ++c)
          row[3 * x + c] = uint8_t(next());
        continue;
      }
      const uint32_t v = (x == 3 && y == 0 && colors < (1u << bits)) ? colors : next() % colors;
      row[x * bits / 8] |= uint8_t(v << (8 - bits - x * bits % 8));
    }
  }
}

// Grey (0.299 R + 0.587 G + 0.114 B, rounded) of the colour the host reads at each pixel, or -1
// for a pixel of the key colour.
std::vector<int> ExpectedGrey(const ImageBuffer &image, const KeyColourFields &key) {
  std::vector<int> out;
  for (uint32_t y = 0; y < image.height; ++y)
    for (uint32_t x = 0; x < image.width; ++x) {
      uint8_t r, g, b;
      image.ColorAt(y, x, &r, &g, &b);
      int32_t index = -1;
      if (image.bitsPerPixel <= 8)
        image.IndexAt(y, x, &index);
      const bool isKey = image.bitsPerPixel == 24 ? key.red == r && key.green == g && key.blue == b
                                                  : key.index == index;
      out.push_back(isKey ? -1 : int(0.299 * r + 0.587 * g + 0.114 * b + 0.5));
    }
  return out;
}

TEST(ModuleTemplate, WritesGreyBytesTopRowFirstWithKeyZero) {
  const PluginPlatform &platform = NativePluginPlatform();
  void *module = platform.load(VX_TEMPLATE_MODULE);
  ASSERT_NE(module, nullptr);
  PluginQueryModuleFn query = platform.query(module);
  ASSERT_NE(query, nullptr);
  const PluginInfo *entry = query();
  ASSERT_NE(entry, nullptr);
  EXPECT_STREQ(entry->saveSpec->defaultExtension, "grey");
  struct Case {
    uint32_t bits, colors, w, h;
  } cases[] = {{1, 2, 13, 3}, {2, 3, 9, 4},    {4, 16, 33, 2},
               {4, 11, 7, 5}, {8, 200, 37, 6}, {24, 0, 19, 7}};
  for (const Case &c : cases)
    for (int keyed = 0; keyed < 2; ++keyed) {
      ImageBuffer image;
      FillPicture(image, c.colors, c.bits, c.w, c.h);
      KeyColourFields key = kNoKeyColour;
      if (keyed && c.bits == 24) {
        const uint8_t *first = image.RowFromTop(1) + 3 * 2; // the pixel at row 1, column 2
        key.red = first[2], key.green = first[1], key.blue = first[0];
      } else if (keyed) {
        image.IndexAt(1, 2, &key.index);
      }
      const ConvertRequest request = BuildConvertRequest(image, key);
      const std::string path = "template_" + std::to_string(c.bits) + ".grey";
      std::remove(path.c_str());
      EXPECT_STREQ(entry->convert(&request, path.c_str()), " greyscale bytes written ");
      const std::vector<uint8_t> got = ReadAll(path);
      const std::vector<int> want = ExpectedGrey(image, key);
      ASSERT_EQ(got.size(), want.size()) << c.bits << "-bit";
      size_t keys = 0;
      for (size_t i = 0; i < want.size(); ++i) {
        keys += want[i] < 0;
        // The template's integer weights (77, 150, 29) / 256 may land one step off the exact
        // rounding; the key is 0 exactly and nothing else is.
        if (want[i] < 0)
          EXPECT_EQ(got[i], 0) << c.bits << "-bit pixel " << i;
        else
          EXPECT_TRUE(got[i] >= 1 && std::abs(int(got[i]) - std::max(want[i], 1)) <= 1)
              << c.bits << "-bit pixel " << i << ": " << int(got[i]) << ", want " << want[i];
      }
      EXPECT_EQ(keys > 0, keyed == 1) << c.bits << "-bit";
    }
  platform.unload(module);
}

} // namespace
