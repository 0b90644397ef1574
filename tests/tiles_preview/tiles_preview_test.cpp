// The tiles module's preview, called through its extension records as a host calls it: on every
// converter and option it shows the source picture as the machine would (five bits a channel,
// widened; transparent exactly where the transparency rule says), gives the conversion's own text,
// writes nothing and repeats itself; and the display model draws what the written data say (map
// bits, banks, bases, block layouts, frames) on hand-made outputs.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "tiles.h"
#include "tiles_picture.h"
#include "tiles_render.h"

VX_PLUGIN_EXTERN_C const PluginInfo *VX_PLUGIN_CALL QueryModule(void);
VX_PLUGIN_EXTERN_C const PluginExtension *VX_PLUGIN_CALL QueryExtension(uint32_t,
                                                                        const PluginInfo *);

namespace {

const char kOut[] = "preview_out.bin";

uint32_t Widened(uint32_t c) {
  return (c << 3) | (c >> 2);
}

// 0xRRGGBB reduced to five bits a channel and shown as the machine shows it, opaque.
uint32_t ShownRgb(uint32_t rgb) {
  return 0xFF000000u | Widened(rgb >> 19 & 31) << 16 | Widened(rgb >> 11 & 31) << 8 |
         Widened(rgb >> 3 & 31);
}

const PluginExtension *ExtensionOf(TileKind kind) {
  const PluginInfo *entry = QueryModule();
  for (int i = 0; i < int(kind) && entry; ++i)
    entry = entry->next;
  return entry ? QueryExtension(VX_PLUGIN_INTERFACE_VERSION, entry) : nullptr;
}

// The options text a host sends: every declared option, the case's values in place of defaults.
std::string OptionsText(TileKind kind, const std::vector<std::string> &given) {
  uint32_t count = 0;
  const PluginOption *const *options = TileOptionList(kind, &count);
  std::string text;
  for (uint32_t i = 0; i < count; ++i) {
    std::string line = std::string(options[i]->name) + "=" + options[i]->defaultValue;
    for (const std::string &g : given)
      if (g.compare(0, g.find('='), options[i]->name) == 0)
        line = g;
    text += line + "\n";
  }
  return text;
}

// A picture and what the host hands over beside it.
struct Shot {
  Picture picture;
  std::vector<uint8_t> alpha; // empty: none
  int32_t transparentIndex = -1;
  ConvertRequest base = {};
  ConvertRequest2 request = {};

  explicit Shot(Picture p) : picture(std::move(p)) {}
  const ConvertRequest2 *Request() {
    base = picture.Request();
    request = {sizeof(ConvertRequest2), transparentIndex, &base,
               alpha.empty() ? nullptr : alpha.data()};
    return &request;
  }
  // Transparent by the rule: the key; else the picture's alpha or transparent index; else, for
  // a paletted picture, index 0 (with kept banks, index 0 of every bank).
  bool Clear(uint32_t x, uint32_t y, bool keptBanks) const {
    if (picture.key[0] >= 0)
      return picture.IsKey(x, y);
    if (!alpha.empty())
      return alpha[size_t(picture.height - 1 - y) * picture.width + x] < 128;
    if (picture.bits == 24)
      return false;
    const uint32_t index = picture.Index(x, y);
    if (transparentIndex >= 0)
      return index == uint32_t(transparentIndex);
    return keptBanks ? index % 16 == 0 : index == 0;
  }
};

// The preview the picture should give: its colours, 0 where clear; rows bottom-up.
std::vector<uint32_t> ExpectedPreview(const Shot &s, bool keptBanks) {
  const Picture &p = s.picture;
  std::vector<uint32_t> out(size_t(p.width) * p.height);
  for (uint32_t y = 0; y < p.height; ++y)
    for (uint32_t x = 0; x < p.width; ++x)
      out[size_t(p.height - 1 - y) * p.width + x] =
          s.Clear(x, y, keptBanks) ? 0 : ShownRgb(p.Rgb(x, y));
  return out;
}

std::string Differences(const std::vector<uint32_t> &want, const std::vector<uint32_t> &got,
                        uint32_t width) {
  std::string text;
  size_t count = 0;
  char line[96];
  for (size_t i = 0; i < want.size(); ++i)
    if (want[i] != got[i] && ++count <= 6) {
      std::snprintf(line, sizeof line, " (%zu,%zu from the bottom) want %08X got %08X;", i % width,
                    i / width, want[i], got[i]);
      text += line;
    }
  return count ? std::to_string(count) + " pixels differ:" + text : "";
}

// ---- pictures ----

// A 24-bit picture made of a few 8x8 motifs placed with random mirrors, each motif drawing on
// one of `themes` sets of six colours and the key colour; w and h need not be multiples of 8.
Picture MotifPicture(uint32_t w, uint32_t h, uint32_t themes, uint32_t seed) {
  std::mt19937 rng(seed);
  const uint32_t motifs = 12;
  std::vector<uint32_t> motif(64 * motifs);
  for (uint32_t m = 0; m < motifs; ++m)
    for (uint32_t k = 0; k < 64; ++k) {
      const uint32_t c = rng() % 7, theme = m % themes;
      motif[64 * m + k] = c == 6 ? 0x00FF00 : (theme * 50 + 20) << 16 | (c * 40) << 8 | c * 9;
    }
  Picture p(w, h, 24);
  for (uint32_t ty = 0; 8 * ty < h; ++ty)
    for (uint32_t tx = 0; 8 * tx < w; ++tx) {
      const uint32_t m = rng() % motifs, flip = rng() % 4;
      for (uint32_t y = 0; y < 8 && 8 * ty + y < h; ++y)
        for (uint32_t x = 0; x < 8 && 8 * tx + x < w; ++x) {
          const uint32_t fx = flip & 1 ? 7 - x : x, fy = flip & 2 ? 7 - y : y;
          p.SetRgb(8 * tx + x, 8 * ty + y, motif[64 * m + 8 * fy + fx]);
        }
    }
  return p;
}

// A paletted picture whose tiles each draw on one block of 16 indices (block = tile column mod
// blocks), as an artist lays out palette banks: index 16k is each block's clear colour, or (when
// zeroClear) every clear pixel is index 0 and 16k is never drawn.
Picture BankedPicture(uint32_t w, uint32_t h, uint32_t blocks, uint32_t seed,
                      bool zeroClear = false) {
  std::mt19937 rng(seed);
  Picture p(w, h, 8, 16 * blocks);
  for (uint32_t i = 0; i < 16 * blocks; ++i)
    p.SetColour(i, uint8_t(i * 13), uint8_t(200 - i * 3), uint8_t(rng() | 8));
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const uint32_t low = rng() % 16;
      p.SetIndex(x, y, zeroClear && low == 0 ? 0 : (x / 8 % blocks) * 16 + low);
    }
  return p;
}

// Paletted pixels of the given depth over `used` of `colours` entries.
Picture IndexPicture(uint32_t w, uint32_t h, uint32_t bits, uint32_t colours, uint32_t used,
                     uint32_t seed) {
  std::mt19937 rng(seed);
  Picture p(w, h, bits, colours);
  for (uint32_t i = 0; i < colours; ++i)
    p.SetColour(i, uint8_t(255 - i), uint8_t(i * 7), uint8_t(rng()));
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      p.SetIndex(x, y, rng() % used);
  return p;
}

Shot Keyed(Picture p, uint32_t rgb) {
  p.SetKeyRgb(rgb);
  return Shot(std::move(p));
}

Shot KeyedIndex(Picture p, int32_t index) {
  p.SetKeyIndex(index);
  return Shot(std::move(p));
}

// A 24-bit picture with an alpha plane: a clear frame two pixels wide and one clear column.
Shot WithAlpha(Picture p) {
  Shot s(std::move(p));
  s.alpha.assign(size_t(s.picture.width) * s.picture.height, 255);
  for (uint32_t y = 0; y < s.picture.height; ++y)
    for (uint32_t x = 0; x < s.picture.width; ++x)
      if (x < 2 || y < 2 || x + 2 >= s.picture.width || y + 2 >= s.picture.height || x == 9)
        s.alpha[size_t(y) * s.picture.width + x] = uint8_t(x == 9 ? 127 : 0);
  return s;
}

Shot WithTransparentIndex(Picture p, int32_t index) {
  Shot s(std::move(p));
  s.transparentIndex = index;
  return s;
}

struct PreviewCase {
  const char *name;
  TileKind kind;
  Shot (*make)();
  std::vector<std::string> options;
};

void PrintTo(const PreviewCase &c, std::ostream *os) {
  *os << c.name;
}

// clang-format off
const PreviewCase kCases[] = {
    {"bg4_motifs_keyed", kBackground4, [] { return Keyed(MotifPicture(64, 40, 3, 1), 0x00FF00); }, {}},
    {"bg4_odd_size", kBackground4, [] { return Keyed(MotifPicture(37, 19, 2, 2), 0x00FF00); }, {}},
    {"bg4_no_flips", kBackground4, [] { return Keyed(MotifPicture(40, 24, 3, 3), 0x00FF00); }, {"flips=no"}},
    {"bg4_screenblock", kBackground4, [] { return Keyed(MotifPicture(300, 24, 2, 4), 0x00FF00); }, {"map=screenblock"}},
    {"bg4_bases", kBackground4, [] { return Keyed(MotifPicture(48, 32, 3, 5), 0x00FF00); }, {"tile-base=100", "bank-base=3"}},
    {"bg4_alpha", kBackground4, [] { return WithAlpha(MotifPicture(40, 24, 2, 6)); }, {}},
    {"bg4_own_16", kBackground4, [] { return Shot(IndexPicture(27, 16, 8, 16, 16, 7)); }, {}},
    {"bg4_rebuilt_index0", kBackground4, [] { return Shot(BankedPicture(64, 24, 4, 8, true)); }, {}},
    {"bg4_banks_keep", kBackground4, [] { return Shot(BankedPicture(64, 24, 4, 9)); }, {"banks=keep"}},
    {"bg4_4bit_key", kBackground4, [] { return KeyedIndex(IndexPicture(21, 10, 4, 16, 16, 11), 3); }, {}},
    {"bg4_1bit", kBackground4, [] { return Shot(IndexPicture(19, 9, 1, 2, 2, 12)); }, {}},
    {"bg8_motifs", kBackground8, [] { return Keyed(MotifPicture(64, 40, 5, 13), 0x00FF00); }, {}},
    {"bg8_200_colours", kBackground8, [] { return KeyedIndex(IndexPicture(40, 30, 8, 200, 200, 14), 7); }, {}},
    {"bg8_screenblock", kBackground8, [] { return Keyed(MotifPicture(72, 280, 4, 15), 0x00FF00); }, {"map=screenblock"}},
    {"bg8_affine", kBackground8, [] { return Keyed(MotifPicture(100, 60, 4, 16), 0x00FF00); }, {"map=affine"}},
    {"bg8_affine_base", kBackground8, [] { return Keyed(MotifPicture(64, 64, 4, 17), 0x00FF00); }, {"map=affine", "tile-base=9"}},
    {"bg8_transparent_index", kBackground8, [] { return WithTransparentIndex(IndexPicture(24, 16, 8, 64, 64, 18), 5); }, {}},
    {"bg8_2bit", kBackground8, [] { return Shot(IndexPicture(13, 11, 2, 4, 4, 19)); }, {}},
    {"sprite4_shape", kSprite4, [] { return Shot(IndexPicture(32, 16, 4, 16, 16, 20)); }, {}},
    {"sprite4_strip", kSprite4, [] { return Shot(IndexPicture(48, 16, 8, 16, 16, 21)); }, {}},
    {"sprite4_odd", kSprite4, [] { return Keyed(MotifPicture(21, 13, 1, 22), 0x00FF00); }, {}},
    {"sprite4_frames", kSprite4, [] { return Shot(IndexPicture(64, 64, 8, 16, 16, 23)); }, {"frame=32x16"}},
    {"sprite4_frames_keep", kSprite4, [] { return Shot(BankedPicture(64, 32, 2, 24)); }, {"frame=8x32", "banks=keep"}},
    {"sprite4_alpha", kSprite4, [] { return WithAlpha(MotifPicture(32, 32, 1, 25)); }, {}},
    {"sprite8_strip", kSprite8, [] { return Keyed(MotifPicture(96, 32, 4, 26), 0x00FF00); }, {}},
    {"sprite8_frames", kSprite8, [] { return Shot(IndexPicture(64, 32, 8, 90, 90, 27)); }, {"frame=16x16"}},
    {"sprite8_odd_strip", kSprite8, [] { return Shot(IndexPicture(60, 20, 8, 50, 50, 36)); }, {}},
    {"sprite8_1bit", kSprite8, [] { return KeyedIndex(IndexPicture(16, 8, 1, 2, 2, 28), 1); }, {}},
    {"bitmap_keyed", kBitmap8, [] { return Keyed(MotifPicture(50, 30, 4, 29), 0x00FF00); }, {}},
    {"bitmap_index", kBitmap8, [] { return KeyedIndex(IndexPicture(33, 17, 8, 256, 256, 30), 255); }, {}},
    {"bitmap_transparent_index", kBitmap8, [] { return WithTransparentIndex(IndexPicture(20, 20, 4, 16, 16, 31), 2); }, {}},
    // Refused by every path alike: the preview says so with the conversion's words.
    {"refused_bg4_colours", kBackground4, [] { return Shot(IndexPicture(16, 8, 8, 256, 256, 32)); }, {}},
    {"refused_sprite4_colours", kSprite4, [] { return Keyed(MotifPicture(32, 32, 4, 33), 0x00FF00); }, {}},
    {"refused_keep_span", kBackground4, [] { return Shot(IndexPicture(16, 8, 8, 64, 64, 34)); }, {"banks=keep"}},
    {"refused_affine_257_tiles", kBackground8, [] { return Shot(IndexPicture(8 * 40, 8 * 8, 8, 256, 256, 35)); }, {"map=affine"}},
};
// clang-format on

class TilesPreview : public testing::TestWithParam<PreviewCase> {};

// Names of the files in the working folder that a run could leave.
std::vector<std::string> LeftFiles() {
  std::vector<std::string> found;
  for (const char *part : {"", ".pal", ".map"}) {
    const std::string path = CompanionPath(kOut, part);
    if (Exists(path))
      found.push_back(path);
  }
  return found;
}

TEST_P(TilesPreview, ShowsThePictureAsTheConversionMakesIt) {
  const PreviewCase &c = GetParam();
  const PluginExtension *extension = ExtensionOf(c.kind);
  ASSERT_NE(extension, nullptr);
  ASSERT_NE(extension->preview, nullptr);
  Shot shot = c.make();
  const std::string options = OptionsText(c.kind, c.options);
  const Picture &p = shot.picture;
  for (const char *part : {"", ".pal", ".map"})
    remove(CompanionPath(kOut, part).c_str());

  // Two calls into blocks filled differently: a pixel left unwritten shows as a difference.
  std::vector<uint32_t> first(size_t(p.width) * p.height, 0xA5A5A5A5u);
  std::vector<uint32_t> second(first.size(), 0x5A5A5A5Au);
  const char *text = extension->preview(shot.Request(), options.c_str(), first.data());
  ASSERT_NE(text, nullptr);
  const std::string previewText = text;
  EXPECT_TRUE(LeftFiles().empty()) << "the preview wrote a file";
  text = extension->preview(shot.Request(), options.c_str(), second.data());
  EXPECT_EQ(previewText, text ? text : "(null)") << "a second preview said otherwise";

  const char *converted = extension->convert(shot.Request(), options.c_str(), kOut);
  ASSERT_NE(converted, nullptr);
  EXPECT_EQ(previewText, converted) << "preview and conversion differ";
  std::printf("  %s:%s\n", c.name, previewText.c_str());
  if (IsRefusal(converted)) {
    EXPECT_EQ(std::string(c.name).compare(0, 8, "refused_"), 0) << "refused: " << converted;
    EXPECT_TRUE(LeftFiles().empty()) << "a refusal left a file";
    return;
  }
  EXPECT_NE(std::string(c.name).compare(0, 8, "refused_"), 0) << "expected a refusal";
  EXPECT_FALSE(LeftFiles().empty()) << "the conversion wrote nothing";
  EXPECT_EQ(Differences(first, second, p.width), "") << "two previews differ";
  bool keptBanks = false;
  for (const std::string &o : c.options)
    keptBanks = keptBanks || o == "banks=keep";
  EXPECT_EQ(Differences(ExpectedPreview(shot, keptBanks), first, p.width), "");
}

INSTANTIATE_TEST_SUITE_P(Cases, TilesPreview, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<PreviewCase> &info) {
                           return std::string(info.param.name);
                         });

TEST(TilesPreviewCalls, NullRequestAndUnknownOptionValuesAreRefused) {
  const PluginExtension *extension = ExtensionOf(kBackground4);
  ASSERT_NE(extension, nullptr);
  uint32_t pixel = 0;
  EXPECT_TRUE(IsRefusal(extension->preview(nullptr, "", &pixel)));
  Shot shot(IndexPicture(8, 8, 8, 16, 16, 40));
  const char *text = extension->preview(shot.Request(), "map=diagonal\n", &pixel);
  EXPECT_TRUE(IsRefusal(text)) << text;
  EXPECT_STREQ(text, extension->convert(shot.Request(), "map=diagonal\n", kOut));
}

// ---- the display model on hand-made outputs ----

// A 4bpp tile whose pixel (x, y) is index (x + y) % 16, or all one index.
std::vector<uint8_t> DiagonalTile4() {
  std::vector<uint8_t> t(32);
  for (uint32_t y = 0; y < 8; ++y)
    for (uint32_t x = 0; x < 8; x += 2)
      t[4 * y + x / 2] = uint8_t((x + y) % 16 | ((x + 1 + y) % 16) << 4);
  return t;
}

// Palette word of entry i: distinct in every channel.
uint16_t Word(uint32_t i) {
  return uint16_t((i % 32) | (31 - i % 32) << 5 | (i / 32 % 32) << 10);
}

uint32_t ShownWord(uint32_t w) {
  return 0xFF000000u | Widened(w & 31) << 16 | Widened(w >> 5 & 31) << 8 | Widened(w >> 10 & 31);
}

std::vector<uint16_t> Palette(uint32_t n) {
  std::vector<uint16_t> p(n);
  for (uint32_t i = 0; i < n; ++i)
    p[i] = Word(i);
  return p;
}

// The pixel at (x, y from the top) of a rendered block.
uint32_t At(const std::vector<uint32_t> &argb, uint32_t width, uint32_t height, uint32_t x,
            uint32_t y) {
  return argb[size_t(height - 1 - y) * width + x];
}

std::vector<uint32_t> Render(const TileOutput &out, uint32_t w, uint32_t h) {
  std::vector<uint32_t> argb(size_t(w) * h, 0x12345678u);
  RenderTiles(out, w, h, argb.data());
  return argb;
}

TEST(TilesDisplayModel, TextMapEntriesFlipBankAndBase) {
  TileOutput out;
  out.hasMap = out.fourBpp = true;
  out.data = DiagonalTile4();
  out.palette = Palette(32); // two banks, loaded from bank 2 (bank-base)
  out.tileBase = 7, out.bankBase = 2;
  out.mapWidth = 4, out.mapHeight = 1;
  // Tile 7 plain in bank 2; mirrored left-right in bank 3; upside down; a tile never written.
  out.map = {7 | 2 << 12, 7 | 0x400 | 3 << 12, 7 | 0x800 | 2 << 12, 8 | 2 << 12};
  const std::vector<uint32_t> argb = Render(out, 30, 8); // the last tile cut at x 30
  EXPECT_EQ(At(argb, 30, 8, 0, 0), 0u) << "index 0 is clear";
  EXPECT_EQ(At(argb, 30, 8, 3, 1), ShownWord(Word(4)));
  EXPECT_EQ(At(argb, 30, 8, 8 + 0, 1), ShownWord(Word(16 + 8))) << "mirrored: index 7 + 1";
  EXPECT_EQ(At(argb, 30, 8, 16 + 2, 0), ShownWord(Word(9))) << "upside down: index 2 + 7";
  for (uint32_t x = 24; x < 30; ++x)
    EXPECT_EQ(At(argb, 30, 8, x, 3), 0u) << "a tile past the data shows nothing";
}

TEST(TilesDisplayModel, ScreenBlocksAffineMapsAndEightBitIndices) {
  TileOutput out;
  out.hasMap = true;
  out.data.assign(3 * 64, 0);
  for (uint32_t k = 0; k < 64; ++k)
    out.data[64 + k] = 200, out.data[128 + k] = uint8_t(k);
  out.palette = Palette(256);
  out.layout = kMapScreenBlock;
  out.mapWidth = 64, out.mapHeight = 32;
  out.map.assign(2048, 0);
  out.map[1024 + 5 * 32 + 1] = 1;          // block 1, row 5, column 1: map position (33, 5)
  out.map[5 * 32 + 1] = 2 | 0x400 | 0x800; // block 0, same place, mirrored both ways
  std::vector<uint32_t> argb = Render(out, 8 * 34, 8 * 6);
  EXPECT_EQ(At(argb, 272, 48, 8 * 33 + 4, 8 * 5 + 4), ShownWord(Word(200)));
  EXPECT_EQ(At(argb, 272, 48, 8 + 0, 40 + 0), ShownWord(Word(63)));
  EXPECT_EQ(At(argb, 272, 48, 8 * 32, 40), 0u);

  out.layout = kMapAffine, out.byteMap = true;
  out.mapWidth = out.mapHeight = 16, out.tileBase = 1;
  out.map.assign(256, 0);
  out.map[16 * 2 + 3] = 2; // tile 2 loaded at base 1 is the data's second tile
  argb = Render(out, 128, 128);
  EXPECT_EQ(At(argb, 128, 128, 24 + 1, 16 + 1), ShownWord(Word(200)));
  EXPECT_EQ(At(argb, 128, 128, 0, 0), 0u) << "tile 0 lies below the base: nothing there";
}

TEST(TilesDisplayModel, SpriteFramesInReadingOrderWithTheirBanks) {
  TileOutput out;
  out.fourBpp = true;
  out.frameWidth = 8, out.frameHeight = 16, out.frames = 5;
  out.frameBank = {0, 1, 0, 1, 0};
  for (uint32_t t = 0; t < 10; ++t) { // tile t all index t % 15 + 1
    const uint8_t i = uint8_t(t % 15 + 1);
    out.data.insert(out.data.end(), 32, uint8_t(i | i << 4));
  }
  out.palette = Palette(32);
  const std::vector<uint32_t> argb = Render(out, 24, 40); // three frames a row, 8 rows spare
  EXPECT_EQ(At(argb, 24, 40, 1, 1), ShownWord(Word(1)));
  EXPECT_EQ(At(argb, 24, 40, 9, 9), ShownWord(Word(16 + 4))) << "frame 1, second tile, bank 1";
  EXPECT_EQ(At(argb, 24, 40, 1, 17), ShownWord(Word(16 + 7))) << "frame 3 starts the second row";
  EXPECT_EQ(At(argb, 24, 40, 17, 17), 0u) << "no frame 5";
  EXPECT_EQ(At(argb, 24, 40, 5, 39), 0u) << "below the frames";
}

TEST(TilesDisplayModel, BitmapIndexZeroIsClear) {
  TileOutput out;
  out.bitmap = true;
  out.data = {0, 1, 255, 2, 3, 4};
  out.palette = Palette(4); // entries past the palette were never written: black
  const std::vector<uint32_t> argb = Render(out, 3, 2);
  EXPECT_EQ(At(argb, 3, 2, 0, 0), 0u);
  EXPECT_EQ(At(argb, 3, 2, 1, 0), ShownWord(Word(1)));
  EXPECT_EQ(At(argb, 3, 2, 2, 0), 0xFF000000u);
  EXPECT_EQ(At(argb, 3, 2, 1, 1), ShownWord(Word(3)));
}

} // namespace
