// The module template against the host's own reading of the picture (ColorAt, IndexAt, its alpha
// plane): pictures of every depth with noise pixels, with and without a key, converted by the
// built template through ordinal 1, then through the host's interface-2 calls with each row
// order and the picture's own transparency, and previewed; every byte and pixel is compared with
// grey values computed here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "conversion.h"
#include "plugin_extension.h"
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

// The picture's own transparency: its transparent index (at 8 bits or fewer) and an alpha plane
// whose bytes run 0, 127, 128, 255 (the first two transparent to the template).
void GiveOwnTransparency(ImageBuffer &image) {
  if (image.bitsPerPixel <= 8) {
    int32_t index = -1;
    image.IndexAt(0, 1, &index);
    image.SetTransparentIndex(index);
  }
  uint8_t *alpha = image.AllocateAlpha();
  static const uint8_t kLevels[] = {0, 127, 128, 255, 255};
  for (size_t i = 0; i < size_t(image.width) * image.height; ++i)
    alpha[i] = kLevels[i % 5];
}

// Grey (0.299 R + 0.587 G + 0.114 B, rounded) of the colour the host reads at each pixel, top
// row first, or -1 for a transparent pixel: the key colour, and with own the picture's
// transparent index or an alpha below 128.
std::vector<int> ExpectedGrey(const ImageBuffer &image, const KeyColourFields &key, bool own) {
  std::vector<int> out;
  for (uint32_t y = 0; y < image.height; ++y)
    for (uint32_t x = 0; x < image.width; ++x) {
      uint8_t r, g, b;
      image.ColorAt(y, x, &r, &g, &b);
      int32_t index = -1;
      if (image.bitsPerPixel <= 8)
        image.IndexAt(y, x, &index);
      bool transparent = image.bitsPerPixel == 24
                             ? key.red == r && key.green == g && key.blue == b
                             : key.index == index || (own && image.transparentIndex == index);
      transparent = transparent || (own && image.alpha && image.AlphaRowFromTop(y)[x] < 128);
      out.push_back(transparent ? -1 : int(0.299 * r + 0.587 * g + 0.114 * b + 0.5));
    }
  return out;
}

// The template's integer weights (77, 150, 29) / 256 may land one step off the exact rounding;
// a transparent pixel is 0 exactly and no other pixel is. Gives how many were transparent.
size_t ExpectGrey(const std::vector<uint8_t> &got, const std::vector<int> &want,
                  const std::string &what) {
  EXPECT_EQ(got.size(), want.size()) << what;
  size_t transparent = 0;
  for (size_t i = 0; i < want.size() && i < got.size(); ++i) {
    transparent += want[i] < 0;
    if (want[i] < 0)
      EXPECT_EQ(got[i], 0) << what << " pixel " << i;
    else
      EXPECT_TRUE(got[i] >= 1 && std::abs(int(got[i]) - std::max(want[i], 1)) <= 1)
          << what << " pixel " << i << ": " << int(got[i]) << ", want " << want[i];
  }
  return transparent;
}

// Rows of width bytes in the other order.
std::vector<uint8_t> RowsReversed(const std::vector<uint8_t> &bytes, uint32_t width) {
  std::vector<uint8_t> out;
  for (size_t end = bytes.size(); end >= width && width; end -= width)
    out.insert(out.end(), bytes.begin() + long(end - width), bytes.begin() + long(end));
  return out;
}

struct Case {
  uint32_t bits, colors, w, h;
};
const Case kCases[] = {{1, 2, 13, 3}, {2, 3, 9, 4},    {4, 16, 33, 2},
                       {4, 11, 7, 5}, {8, 200, 37, 6}, {24, 0, 19, 7}};

// The key of the pixel at row 1, column 2, or none.
KeyColourFields KeyOf(ImageBuffer &image, bool keyed) {
  KeyColourFields key = kNoKeyColour;
  if (keyed && image.bitsPerPixel == 24) {
    const uint8_t *first = image.RowFromTop(1) + 3 * 2;
    key.red = first[2], key.green = first[1], key.blue = first[0];
  } else if (keyed) {
    image.IndexAt(1, 2, &key.index);
  }
  return key;
}

// The built template as the host loads it: its one entry and (when asked) its extension record.
struct LoadedTemplate {
  const PluginPlatform &platform = NativePluginPlatform();
  void *module = platform.load(VX_TEMPLATE_MODULE);
  const PluginInfo *entry = nullptr;
  const PluginExtension *extension = nullptr;
  LoadedTemplate() {
    PluginQueryModuleFn query = module ? platform.query(module) : nullptr;
    entry = query ? query() : nullptr;
    PluginQueryExtensionFn queryExtension = module ? platform.queryExtension(module) : nullptr;
    if (entry && queryExtension)
      extension = queryExtension(VX_PLUGIN_INTERFACE_VERSION, entry);
  }
  ~LoadedTemplate() {
    if (module)
      platform.unload(module);
  }
};

TEST(ModuleTemplate, WritesGreyBytesTopRowFirstWithKeyZero) {
  LoadedTemplate t;
  ASSERT_NE(t.entry, nullptr);
  EXPECT_STREQ(t.entry->saveSpec->defaultExtension, "grey");
  for (const Case &c : kCases)
    for (int keyed = 0; keyed < 2; ++keyed) {
      ImageBuffer image;
      FillPicture(image, c.colors, c.bits, c.w, c.h);
      GiveOwnTransparency(image); // ordinal 1 knows nothing of it
      const KeyColourFields key = KeyOf(image, keyed);
      const ConvertRequest request = BuildConvertRequest(image, key);
      const std::string path = "template_" + std::to_string(c.bits) + ".grey";
      std::remove(path.c_str());
      EXPECT_STREQ(t.entry->convert(&request, path.c_str()), " greyscale bytes written ");
      const std::string what = std::to_string(c.bits) + "-bit, ordinal 1";
      const size_t keys = ExpectGrey(ReadAll(path), ExpectedGrey(image, key, false), what);
      EXPECT_EQ(keys > 0, keyed == 1) << what;
    }
  // A host speaking interface 1 alone would get no extension.
  PluginQueryExtensionFn query = t.platform.queryExtension(t.module);
  ASSERT_NE(query, nullptr);
  EXPECT_EQ(query(1, t.entry), nullptr);
}

// Through the host's interface-2 calls: the record passes the host's check with its one option;
// both row orders write the same grey with the picture's own transparency as 0, and the preview
// (rows bottom-up, whatever the order) shows that grey opaque and transparent pixels as 0.
TEST(ModuleTemplate, RowOrderOptionAndPreviewThroughTheHost) {
  LoadedTemplate t;
  ASSERT_NE(t.extension, nullptr);
  std::string why;
  ASSERT_TRUE(CheckPluginExtension(*t.extension, &why)) << why;
  const PluginExtension extension = CopyPluginExtension(*t.extension);
  ASSERT_EQ(extension.optionCount, 1u);
  EXPECT_EQ(OptionAllowed(*extension.options[0]), "one of top-down, bottom-up");
  for (const Case &c : kCases)
    for (int keyed = 0; keyed < 2; ++keyed) {
      ImageBuffer image;
      FillPicture(image, c.colors, c.bits, c.w, c.h);
      GiveOwnTransparency(image);
      const KeyColourFields key = KeyOf(image, keyed);
      const std::vector<int> want = ExpectedGrey(image, key, true);
      const std::string what = std::to_string(c.bits) + "-bit" + (keyed ? ", keyed" : "");
      for (const char *order : {"top-down", "bottom-up"}) {
        OptionValues values;
        ASSERT_TRUE(SetOptionValue(extension, &values, "order", order, &why)) << why;
        const std::string path = "template2_" + std::to_string(c.bits) + ".grey";
        std::remove(path.c_str());
        EXPECT_STREQ(ConvertEntry(*t.entry, &extension, &values, image, key, path.c_str()),
                     " greyscale bytes written ");
        std::vector<uint8_t> got = ReadAll(path);
        if (std::string(order) == "bottom-up")
          got = RowsReversed(got, c.w);
        EXPECT_GT(ExpectGrey(got, want, what + ", " + order), 0u) << what;

        std::vector<uint32_t> argb(size_t(c.w) * c.h, 0x12345678u);
        EXPECT_STREQ(PreviewEntry(extension, values, image, key, argb.data()),
                     " greyscale bytes written ");
        std::vector<uint8_t> shown; // the preview's grey, top row first; 0 where transparent
        for (uint32_t y = 0; y < c.h; ++y)
          for (uint32_t x = 0; x < c.w; ++x) {
            const uint32_t p = argb[size_t(c.h - 1 - y) * c.w + x];
            const uint8_t grey = uint8_t(p);
            EXPECT_TRUE(p == 0 ||
                        (p >> 24 == 255 && grey != 0 && p == 0xFF000000u + grey * 0x10101u))
                << what << " preview pixel " << x << "," << y << ": " << std::hex << p;
            shown.push_back(p >> 24 ? grey : 0);
          }
        ExpectGrey(shown, want, what + ", preview " + order);
      }
    }
}

} // namespace
