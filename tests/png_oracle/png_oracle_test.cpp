// Differential test of the PNG reader: libpng writes images of every colour type, depth and
// interlace with every filter choice, with and without tRNS, libpng reads them back raw, and our
// reader's result must match libpng's samples after our depth, packing, palette and compositing
// rules. The alpha plane must match libpng's own expansion to 8-bit RGBA (tRNS to alpha, 16-bit
// samples stripped to their high byte).
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "readers.h"

namespace {

// tRNS in a picture without an alpha channel: none, one written by libpng, or the same with
// bits above the picture's depth set in its samples (which readers must mask off).
enum Trns { kNoTrns, kTrns, kTrnsHighBits };

struct ImageCase {
  int colourType, depth;
  bool interlaced, background;
  Trns trns;
  uint32_t width, height;
  int filters;    // png_set_filter mask
  int content;    // 0 random, 1 gradient, 2 constant, 3 gradient plus noise
  int windowBits; // 8 to 15
  size_t idatSize;
  unsigned seed;
  int paletteEntries; // set from the seed for palette images
};

[[noreturn]] void PngAbort(png_structp, png_const_charp message) {
  std::fprintf(stderr, "libpng: %s\n", message);
  std::abort();
}

void PngWarn(png_structp, png_const_charp) {}

void WriteToVector(png_structp png, png_bytep data, png_size_t n) {
  auto *out = static_cast<std::vector<uint8_t> *>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + n);
}

int Channels(int colourType) {
  switch (colourType) {
  case PNG_COLOR_TYPE_RGB: return 3;
  case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
  case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
  default: return 1;
  }
}

size_t RowBytes(const ImageCase &s) {
  return (size_t(s.width) * s.depth * Channels(s.colourType) + 7) / 8;
}

// Raw rows in file layout (packed samples, 16-bit big-endian).
std::vector<std::vector<uint8_t>> MakeRows(const ImageCase &s) {
  std::mt19937 rng(s.seed);
  size_t bytes = RowBytes(s);
  std::vector<std::vector<uint8_t>> rows(s.height, std::vector<uint8_t>(bytes));
  uint8_t constant = uint8_t(rng());
  for (uint32_t y = 0; y < s.height; ++y)
    for (size_t i = 0; i < bytes; ++i) {
      uint8_t v;
      switch (s.content) {
      case 0: v = uint8_t(rng()); break;
      case 1: v = uint8_t(i * 7 + y * 3); break;
      case 2: v = constant; break;
      default: v = uint8_t(i / 3 + y + rng() % 9); break;
      }
      rows[y][i] = v;
    }
  if (s.colourType == PNG_COLOR_TYPE_PALETTE) // indices past the palette are not writable
    for (auto &row : rows)
      for (uint32_t x = 0; x < s.width; ++x) {
        size_t bit = size_t(x) * s.depth;
        unsigned shift = 8 - s.depth - bit % 8, mask = (1u << s.depth) - 1;
        unsigned index = (row[bit / 8] >> shift) & mask;
        row[bit / 8] = uint8_t((row[bit / 8] & ~(mask << shift)) |
                               (index % unsigned(s.paletteEntries)) << shift);
      }
  return rows;
}

// Sample c of pixel x at full depth (packed samples below 8 bits, big-endian at 16).
unsigned FullSample(const ImageCase &s, const std::vector<uint8_t> &row, uint32_t x, int c) {
  if (s.depth < 8) {
    size_t bit = size_t(x) * s.depth;
    return (row[bit / 8] >> (8 - s.depth - bit % 8)) & ((1u << s.depth) - 1);
  }
  size_t index = size_t(x) * Channels(s.colourType) + c;
  return s.depth == 16 ? unsigned(row[2 * index]) << 8 | row[2 * index + 1] : row[index];
}

// Palette alphas in three kinds by seed: a mix with any number of fully transparent entries; one
// fully transparent entry among partly transparent ones; one among opaque ones. Grey and
// truecolour: the colour of one of the pixels, so that some pixels match it.
void SetTransparency(png_structp png, png_infop info, const ImageCase &s,
                     const std::vector<std::vector<uint8_t>> &rows) {
  std::mt19937 rng(s.seed ^ 0x7125);
  if (s.colourType == PNG_COLOR_TYPE_PALETTE) {
    std::vector<png_byte> alphas(1 + rng() % unsigned(s.paletteEntries));
    for (png_byte &a : alphas) {
      unsigned r = rng();
      a = s.seed % 3 == 0 ? png_byte(r % 4 == 0   ? 0
                                     : r % 4 == 1 ? 255
                                                  : r >> 8)
                          : png_byte(s.seed % 3 == 1 ? 1 + r % 255 : 255);
    }
    if (s.seed % 3 != 0)
      alphas[rng() % alphas.size()] = 0;
    png_set_tRNS(png, info, alphas.data(), int(alphas.size()), nullptr);
    return;
  }
  const std::vector<uint8_t> &row = rows[s.seed % s.height];
  uint32_t x = s.seed / 7 % s.width;
  png_color_16 key{};
  key.gray = png_uint_16(FullSample(s, row, x, 0));
  if (s.colourType == PNG_COLOR_TYPE_RGB) {
    key.red = png_uint_16(FullSample(s, row, x, 0));
    key.green = png_uint_16(FullSample(s, row, x, 1));
    key.blue = png_uint_16(FullSample(s, row, x, 2));
  }
  png_set_tRNS(png, info, nullptr, 0, &key);
}

// Sets every bit above the depth in the samples of a grey or truecolour tRNS chunk (libpng will
// not write them) and mends its CRC.
void SetHighBitsOfTrns(const ImageCase &s, std::vector<uint8_t> &file) {
  for (size_t at = 8; at + 12 <= file.size();) {
    uint32_t n = uint32_t(file[at]) << 24 | file[at + 1] << 16 | file[at + 2] << 8 | file[at + 3];
    if (std::memcmp(&file[at + 4], "tRNS", 4) == 0) {
      for (uint32_t i = 0; i < n; i += 2) {
        file[at + 8 + i] |= uint8_t(s.depth == 8 ? 0xFF : 0x80);
        file[at + 9 + i] |= uint8_t(0xFF << s.depth);
      }
      uint32_t crc = uint32_t(crc32(0, &file[at + 4], uInt(n + 4)));
      for (int k = 0; k < 4; ++k)
        file[at + 8 + n + k] = uint8_t(crc >> (24 - 8 * k));
      return;
    }
    at += 12 + n;
  }
  ADD_FAILURE() << "no tRNS chunk";
}

std::vector<uint8_t> WritePng(const ImageCase &s, const std::vector<std::vector<uint8_t>> &rows) {
  std::vector<uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngAbort, PngWarn);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, &out, WriteToVector, nullptr);
  png_set_IHDR(png, info, s.width, s.height, s.depth, s.colourType,
               s.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  std::mt19937 rng(s.seed ^ 0x5eed);
  if (s.colourType == PNG_COLOR_TYPE_PALETTE) {
    int entries = s.paletteEntries;
    auto palette = std::vector<png_color>(size_t(entries));
    for (auto &c : palette)
      c.red = png_byte(rng()), c.green = png_byte(rng()), c.blue = png_byte(rng());
    png_set_PLTE(png, info, palette.data(), entries);
  }
  if (s.trns != kNoTrns)
    SetTransparency(png, info, s, rows);
  if (s.background) {
    png_color_16 bg{};
    unsigned limit = s.depth == 16 ? 65536 : 1u << s.depth;
    if (s.colourType == PNG_COLOR_TYPE_PALETTE)
      bg.index = 0;
    bg.gray = png_uint_16(rng() % limit);
    bg.red = png_uint_16(rng() % limit);
    bg.green = png_uint_16(rng() % limit);
    bg.blue = png_uint_16(rng() % limit);
    png_set_bKGD(png, info, &bg);
  }
  png_set_filter(png, 0, s.filters);
  png_set_compression_window_bits(png, s.windowBits);
  png_set_compression_buffer_size(png, s.idatSize);
  png_write_info(png, info);
  std::vector<png_bytep> pointers;
  for (auto &r : rows)
    pointers.push_back(const_cast<png_bytep>(r.data()));
  png_write_image(png, pointers.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

struct MemSource {
  const std::vector<uint8_t> *data;
  size_t pos;
};

void ReadFromVector(png_structp png, png_bytep dst, png_size_t n) {
  auto *src = static_cast<MemSource *>(png_get_io_ptr(png));
  if (src->pos + n > src->data->size())
    png_error(png, "read past end");
  std::memcpy(dst, src->data->data() + src->pos, n);
  src->pos += n;
}

struct LibpngImage {
  std::vector<std::vector<uint8_t>> rows;
  std::vector<png_color> palette;
  bool hasBackground = false;
  png_color_16 background{};
};

// libpng's reading of the file, de-interlaced: `setUp` takes what it needs from the chunks before
// the image data and asks for its transforms.
template <class SetUp>
std::vector<std::vector<uint8_t>> ReadRowsWithLibpng(const std::vector<uint8_t> &file,
                                                     SetUp setUp) {
  MemSource src{&file, 0};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngAbort, PngWarn);
  png_infop info = png_create_info_struct(png);
  png_set_read_fn(png, &src, ReadFromVector);
  png_read_info(png, info);
  setUp(png, info);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  uint32_t height = png_get_image_height(png, info);
  std::vector<std::vector<uint8_t>> rows(height, std::vector<uint8_t>(png_get_rowbytes(png, info)));
  std::vector<png_bytep> pointers;
  for (auto &r : rows)
    pointers.push_back(r.data());
  png_read_image(png, pointers.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return rows;
}

// libpng's own reading of the file, without transforms except de-interlacing.
LibpngImage ReadWithLibpng(const std::vector<uint8_t> &file) {
  LibpngImage result;
  result.rows = ReadRowsWithLibpng(file, [&](png_structp png, png_infop info) {
    png_colorp palette;
    int entries;
    if (png_get_PLTE(png, info, &palette, &entries) & PNG_INFO_PLTE)
      result.palette.assign(palette, palette + entries);
    png_color_16p bg;
    if (png_get_bKGD(png, info, &bg) & PNG_INFO_bKGD)
      result.hasBackground = true, result.background = *bg;
  });
  return result;
}

struct LibpngAlpha {
  std::vector<std::vector<uint8_t>> rows; // one byte a pixel
  bool trns = false;
  int soleTransparentEntry = -1; // the one palette entry whose tRNS alpha is 0
};

// libpng's alpha for every picture: expanded to 8-bit RGBA (palette and tRNS to alpha, 16-bit
// samples stripped to their high byte, grey to RGB, an opaque filler for pictures without
// transparency), keeping the fourth byte of each pixel.
LibpngAlpha ReadAlphaWithLibpng(const std::vector<uint8_t> &file) {
  LibpngAlpha result;
  auto rgba = ReadRowsWithLibpng(file, [&](png_structp png, png_infop info) {
    png_bytep alphas = nullptr;
    int count = 0;
    result.trns = png_get_tRNS(png, info, &alphas, &count, nullptr) & PNG_INFO_tRNS;
    for (int i = 0; alphas && i < count; ++i)
      if (alphas[i] == 0)
        result.soleTransparentEntry = result.soleTransparentEntry == -1 ? i : -2;
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  });
  for (const auto &r : rgba) {
    result.rows.emplace_back(r.size() / 4);
    for (size_t x = 0; x < r.size() / 4; ++x)
      result.rows.back()[x] = r[4 * x + 3];
  }
  return result;
}

unsigned Reduce(const ImageCase &s, unsigned value) {
  return s.depth == 16 ? value >> 8 : value;
}

// Sample c of pixel x reduced to 8 bits (most significant byte at depth 16).
unsigned Sample(const ImageCase &s, const std::vector<uint8_t> &row, uint32_t x, int c) {
  return Reduce(s, FullSample(s, row, x, c));
}

unsigned Composite(unsigned v, unsigned a, unsigned bg) {
  return (v * a + bg * (255 - a)) / 255;
}

std::string Describe(const ImageCase &s) {
  char text[200];
  std::snprintf(text, sizeof text,
                "type %d depth %d interlace %d bKGD %d tRNS %d %ux%u filters %#x content %d "
                "window %d idat %zu seed %u",
                s.colourType, s.depth, s.interlaced, s.background, int(s.trns), s.width, s.height,
                s.filters, s.content, s.windowBits, s.idatSize, s.seed);
  return text;
}

void CheckColourMap(const ImageCase &s, const LibpngImage &ref, ImageBuffer &image) {
  if (s.colourType == PNG_COLOR_TYPE_PALETTE) {
    ASSERT_EQ(image.colorCount, 1u << s.depth);
    for (uint32_t i = 0; i < image.colorCount; ++i) {
      const uint8_t *e = image.ColorMapEntry(i);
      png_color want = i < ref.palette.size() ? ref.palette[i] : png_color{0, 0, 0};
      ASSERT_EQ(e[0], want.blue) << i;
      ASSERT_EQ(e[1], want.green) << i;
      ASSERT_EQ(e[2], want.red) << i;
    }
  } else if (s.colourType == PNG_COLOR_TYPE_GRAY || s.colourType == PNG_COLOR_TYPE_GRAY_ALPHA) {
    unsigned bits = s.colourType == PNG_COLOR_TYPE_GRAY && s.depth < 8 ? s.depth : 8;
    ASSERT_EQ(image.colorCount, 1u << bits);
    for (uint32_t i = 0; i < image.colorCount; ++i) {
      unsigned grey = i * 255 / (image.colorCount - 1);
      const uint8_t *e = image.ColorMapEntry(i);
      ASSERT_TRUE(e[0] == grey && e[1] == grey && e[2] == grey) << i;
    }
  } else {
    ASSERT_EQ(image.colorCount, 0u);
    ASSERT_EQ(image.colorMap, nullptr);
  }
}

unsigned ExpectedDepth(const ImageCase &s) {
  if (s.colourType == PNG_COLOR_TYPE_RGB || s.colourType == PNG_COLOR_TYPE_RGB_ALPHA)
    return 24;
  bool indexed = s.colourType == PNG_COLOR_TYPE_GRAY || s.colourType == PNG_COLOR_TYPE_PALETTE;
  if (indexed && !s.interlaced && (s.depth == 1 || s.depth == 4))
    return unsigned(s.depth); // kept packed; every other layout has one byte per pixel
  return 8;
}

void CheckPixels(const ImageCase &s, const LibpngImage &ref, ImageBuffer &image) {
  unsigned bg[3] = {0, 0, 0}; // red, green, blue
  if (ref.hasBackground) {
    const png_color_16 &b = ref.background;
    if (s.colourType == PNG_COLOR_TYPE_GRAY_ALPHA)
      bg[0] = Reduce(s, b.gray);
    else
      bg[0] = Reduce(s, b.red), bg[1] = Reduce(s, b.green), bg[2] = Reduce(s, b.blue);
  }
  for (uint32_t y = 0; y < s.height; ++y) {
    const std::vector<uint8_t> &row = ref.rows[y];
    for (uint32_t x = 0; x < s.width; ++x) {
      int32_t index = -2;
      uint8_t r = 0, g = 0, b = 0;
      if (image.bitsPerPixel == 24)
        image.ColorAt(y, x, &r, &g, &b);
      else
        image.IndexAt(y, x, &index);
      switch (s.colourType) {
      case PNG_COLOR_TYPE_GRAY:
      case PNG_COLOR_TYPE_PALETTE:
        ASSERT_EQ(unsigned(index), Sample(s, row, x, 0)) << x << "," << y;
        break;
      case PNG_COLOR_TYPE_GRAY_ALPHA:
        ASSERT_EQ(unsigned(index), Composite(Sample(s, row, x, 0), Sample(s, row, x, 1), bg[0]))
            << x << "," << y;
        break;
      case PNG_COLOR_TYPE_RGB:
        ASSERT_TRUE(r == Sample(s, row, x, 0) && g == Sample(s, row, x, 1) &&
                    b == Sample(s, row, x, 2))
            << x << "," << y;
        break;
      default: {
        unsigned a = Sample(s, row, x, 3);
        ASSERT_TRUE(r == Composite(Sample(s, row, x, 0), a, bg[0]) &&
                    g == Composite(Sample(s, row, x, 1), a, bg[1]) &&
                    b == Composite(Sample(s, row, x, 2), a, bg[2]))
            << x << "," << y;
      }
      }
    }
  }
}

// The plane is there exactly for the alpha types and tRNS pictures and matches libpng's alpha;
// without it libpng must see the picture as opaque. The palette entry that alone is fully
// transparent is the transparent index.
void CheckAlpha(const ImageCase &s, const LibpngAlpha &ref, const ImageBuffer &image) {
  bool alphaType =
      s.colourType == PNG_COLOR_TYPE_GRAY_ALPHA || s.colourType == PNG_COLOR_TYPE_RGB_ALPHA;
  ASSERT_EQ(ref.trns, s.trns != kNoTrns);
  ASSERT_EQ(image.alpha != nullptr, alphaType || ref.trns);
  ASSERT_EQ(ref.rows.size(), s.height);
  for (uint32_t y = 0; y < s.height; ++y) {
    ASSERT_EQ(ref.rows[y].size(), s.width);
    const uint8_t *row = image.alpha ? image.AlphaRowFromTop(y) : nullptr;
    for (uint32_t x = 0; x < s.width; ++x)
      ASSERT_EQ(row ? row[x] : 255, ref.rows[y][x]) << x << "," << y;
  }
  int sole = s.colourType == PNG_COLOR_TYPE_PALETTE ? ref.soleTransparentEntry : -1;
  ASSERT_EQ(image.transparentIndex, sole < 0 ? -1 : sole);
}

void CheckOne(ImageCase s) {
  s.paletteEntries = 1 + int(s.seed * 2654435761u % (1u << s.depth));
  bool alphaType =
      s.colourType == PNG_COLOR_TYPE_GRAY_ALPHA || s.colourType == PNG_COLOR_TYPE_RGB_ALPHA;
  if (alphaType || (s.colourType == PNG_COLOR_TYPE_PALETTE && s.trns == kTrnsHighBits))
    s.trns = kNoTrns; // tRNS is refused there, and a palette's has no bits above its depth
  SCOPED_TRACE(Describe(s));
  std::vector<uint8_t> file = WritePng(s, MakeRows(s));
  if (s.trns == kTrnsHighBits)
    SetHighBitsOfTrns(s, file);
  LibpngImage ref = ReadWithLibpng(file);
  MemInStream in(file.data(), file.size());
  ImageBuffer image;
  ASSERT_NO_THROW(ReadPng(in, image));
  ASSERT_EQ(image.width, s.width);
  ASSERT_EQ(image.height, s.height);
  ASSERT_EQ(image.bitsPerPixel, ExpectedDepth(s));
  CheckColourMap(s, ref, image);
  CheckPixels(s, ref, image);
  CheckAlpha(s, ReadAlphaWithLibpng(file), image);
}

struct Format {
  int colourType, depth;
};

const Format kFormats[] = {
    {PNG_COLOR_TYPE_GRAY, 1},        {PNG_COLOR_TYPE_GRAY, 2},      {PNG_COLOR_TYPE_GRAY, 4},
    {PNG_COLOR_TYPE_GRAY, 8},        {PNG_COLOR_TYPE_GRAY, 16},     {PNG_COLOR_TYPE_PALETTE, 1},
    {PNG_COLOR_TYPE_PALETTE, 2},     {PNG_COLOR_TYPE_PALETTE, 4},   {PNG_COLOR_TYPE_PALETTE, 8},
    {PNG_COLOR_TYPE_RGB, 8},         {PNG_COLOR_TYPE_RGB, 16},      {PNG_COLOR_TYPE_GRAY_ALPHA, 8},
    {PNG_COLOR_TYPE_GRAY_ALPHA, 16}, {PNG_COLOR_TYPE_RGB_ALPHA, 8}, {PNG_COLOR_TYPE_RGB_ALPHA, 16},
};

const int kFilterChoices[] = {PNG_FILTER_NONE, PNG_FILTER_SUB,   PNG_FILTER_UP,
                              PNG_FILTER_AVG,  PNG_FILTER_PAETH, PNG_ALL_FILTERS};

struct Size {
  uint32_t width, height;
};

std::vector<Size> Sizes() {
  std::vector<Size> sizes = {{1, 1}, {1, 9}, {64, 64}, {100, 37}, {257, 9}, {9, 1}, {3, 17}};
  for (uint32_t w = 1; w <= 33; ++w)
    sizes.push_back({w, 1 + (w * 7) % 13});
  return sizes;
}

class PngOracle : public ::testing::TestWithParam<Format> {};

// Every size with both interlace methods, with and without bKGD, cycling the kind of tRNS, the
// filter choice, the content, the zlib window and the IDAT chunk size.
TEST_P(PngOracle, MatchesLibpngOnEverySizeFilterAndInterlace) {
  Format f = GetParam();
  unsigned seed = unsigned(f.colourType * 100 + f.depth);
  int count = 0;
  for (const Size &size : Sizes())
    for (int interlaced = 0; interlaced < 2; ++interlaced)
      for (int background = 0; background < 2; ++background) {
        ++seed;
        ImageCase s{f.colourType,
                    f.depth,
                    interlaced != 0,
                    background != 0,
                    Trns(seed / 2 % 3),
                    size.width,
                    size.height,
                    kFilterChoices[seed % 6],
                    int(seed / 6 % 4),
                    8 + int(seed % 8),
                    size_t(seed % 3 == 0 ? 37 : 8192),
                    seed,
                    0};
        CheckOne(s);
        if (HasFatalFailure())
          return;
        ++count;
      }
  EXPECT_EQ(count, int(Sizes().size()) * 4);
}

// Each filter forced on its own over a larger image, where the per-pixel-size loops run long.
TEST_P(PngOracle, EachFilterOnItsOwn) {
  Format f = GetParam();
  for (int filter : kFilterChoices)
    for (int interlaced = 0; interlaced < 2; ++interlaced) {
      ImageCase s{f.colourType,
                  f.depth,
                  interlaced != 0,
                  true,
                  Trns((filter + interlaced) % 3),
                  97,
                  41,
                  filter,
                  3,
                  15,
                  8192,
                  unsigned(filter * 31 + interlaced),
                  0};
      CheckOne(s);
      if (HasFatalFailure())
        return;
    }
}

// Images much larger than the reader's row stage and input buffers, so that rows wrap around the
// stage and IDAT payloads arrive both in small gathered chunks and in chunks large enough to be
// inflated where they lie.
TEST_P(PngOracle, LargeImagesCrossEveryBuffer) {
  Format f = GetParam();
  const size_t idatSizes[] = {37, 8192, 300000};
  unsigned seed = 7;
  for (int interlaced = 0; interlaced < 2; ++interlaced)
    for (size_t idat : idatSizes) {
      ++seed;
      ImageCase s{f.colourType,
                  f.depth,
                  interlaced != 0,
                  true,
                  Trns(seed % 3),
                  701,
                  97,
                  PNG_ALL_FILTERS,
                  int(seed % 4),
                  15,
                  idat,
                  seed,
                  0};
      CheckOne(s);
      if (HasFatalFailure())
        return;
    }
}

INSTANTIATE_TEST_SUITE_P(AllFormats, PngOracle, ::testing::ValuesIn(kFormats),
                         [](const ::testing::TestParamInfo<Format> &info) {
                           return "type" + std::to_string(info.param.colourType) + "_depth" +
                                  std::to_string(info.param.depth);
                         });

} // namespace
