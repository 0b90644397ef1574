// Our GIF reader against giflib: hundreds of pictures written by giflib's encoder (every table
// size, local tables, interlace, transparency, extensions, several images, odd sizes, random and
// structured content) decoded by both, and hand-made LZW streams giflib's encoder never writes.
// The alpha plane must say transparent exactly where giflib's pixels hold its transparent index.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "../gif/gif_bytes.h"
#include "giflib_io.h"
#include "readers.h"

namespace {

using gif_bytes::Bytes;

// Our decode of the first image, in giflib's terms: picture order, red-green-blue palette.
GiflibPicture DecodeOurs(const Bytes &bytes, ImageBuffer &image) {
  MemInStream in(bytes.data(), bytes.size());
  ReadGif(in, image);
  GiflibPicture out;
  out.width = image.width;
  out.height = image.height;
  for (uint32_t i = 0; i < image.colorCount; ++i) {
    const uint8_t *e = image.ColorMapEntry(i);
    out.palette.insert(out.palette.end(), {e[2], e[1], e[0]});
  }
  for (uint32_t y = 0; y < image.height; ++y) {
    const uint8_t *row = image.RowFromTop(y);
    out.pixels.insert(out.pixels.end(), row, row + image.width);
    for (uint32_t x = image.width; x < image.rowStride; ++x)
      EXPECT_EQ(row[x], 0) << "padding of row " << y;
  }
  out.transparent = image.transparentIndex;
  return out;
}

void ExpectSamePicture(const GiflibPicture &a, const GiflibPicture &b, const std::string &what) {
  ASSERT_EQ(a.width, b.width) << what;
  ASSERT_EQ(a.height, b.height) << what;
  EXPECT_EQ(a.palette, b.palette) << what;
  EXPECT_EQ(a.transparent, b.transparent) << what;
  ASSERT_EQ(a.pixels.size(), b.pixels.size()) << what;
  for (size_t i = 0; i < a.pixels.size(); ++i)
    ASSERT_EQ(a.pixels[i], b.pixels[i])
        << what << " pixel " << i << " (x " << i % a.width << ", y " << i / a.width << ")";
}

// No plane without a transparent index; with one, alpha 0 exactly on giflib's pixels of it.
void ExpectAlphaOfGiflibsIndex(const ImageBuffer &image, const GiflibPicture &theirs,
                               const std::string &what) {
  ASSERT_EQ(image.alpha != nullptr, theirs.transparent >= 0) << what;
  if (!image.alpha)
    return;
  for (uint32_t y = 0; y < image.height; ++y)
    for (uint32_t x = 0; x < image.width; ++x) {
      bool transparent = theirs.pixels[size_t(y) * theirs.width + x] == theirs.transparent;
      ASSERT_EQ(image.AlphaRowFromTop(y)[x], transparent ? 0 : 255)
          << what << " x " << x << ", y " << y;
    }
}

// Decodes with both and checks each against the picture that was encoded.
void CheckFile(const GifTestFile &f, const std::string &what) {
  Bytes bytes = EncodeWithGiflib(f);
  const GifTestImage &first = f.images[0];
  GiflibPicture truth;
  truth.width = first.width;
  truth.height = first.height;
  truth.palette = first.palette.empty() ? f.palette : first.palette;
  truth.pixels = first.pixels;
  truth.transparent = first.transparent;
  // This giflib's DGifSlurp hands interlaced rasters back in picture order already; comparing it
  // with the encoded picture proves that for every case.
  GiflibPicture theirs = DecodeWithGiflib(bytes);
  ASSERT_EQ(theirs.error, 0) << what;
  ExpectSamePicture(theirs, truth, what + " (giflib)");
  ImageBuffer image;
  GiflibPicture ours = DecodeOurs(bytes, image);
  EXPECT_EQ(image.bitsPerPixel, 8u) << what;
  EXPECT_EQ(image.colorCount, truth.palette.size() / 3) << what;
  ExpectSamePicture(ours, truth, what + " (ours)");
  ExpectAlphaOfGiflibsIndex(image, theirs, what);
}

std::vector<uint8_t> RandomPalette(std::mt19937 &rng, uint32_t entries) {
  std::vector<uint8_t> p(entries * 3);
  for (auto &v : p)
    v = uint8_t(rng());
  return p;
}

// Content kinds: noise, a dithered gradient, horizontal runs, a checkerboard, one colour.
std::vector<uint8_t> Content(std::mt19937 &rng, int kind, uint32_t w, uint32_t h, uint32_t colors) {
  std::vector<uint8_t> px(size_t(w) * h);
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      uint32_t v;
      switch (kind) {
      case 0: v = rng(); break;
      case 1: v = (x * 3 + y * 2) / 4 + (rng() % 3); break;
      case 2: v = (y * 7 + x / 23) ^ (x / 61); break;
      case 3: v = ((x / 3) ^ (y / 3)) & 1 ? colors - 1 : 0; break;
      default: v = colors / 2; break;
      }
      px[size_t(y) * w + x] = uint8_t(v % colors);
    }
  }
  return px;
}

TEST(GifOracle, RandomPictures) {
  std::mt19937 rng(20261216);
  const uint32_t sizes[] = {1, 2, 3, 5, 7, 8, 9, 13, 31, 64, 97, 128, 255, 301};
  for (int n = 0; n < 480; ++n) {
    uint32_t bits = 1 + n % 8;
    uint32_t colors = 1u << bits;
    GifTestFile f;
    f.gif89 = rng() % 4 != 0;
    GifTestImage im;
    im.width = rng() % 3 ? sizes[rng() % 14] : 1 + rng() % 700;
    im.height = rng() % 3 ? sizes[rng() % 14] : 1 + rng() % 200;
    im.interlaced = rng() % 3 == 0;
    bool local = rng() % 3 == 0;
    (local ? im.palette : f.palette) = RandomPalette(rng, colors);
    if (local && rng() % 2) // a global table of another size that the local one overrides
      f.palette = RandomPalette(rng, 1u << (1 + rng() % 8));
    if (f.gif89 && rng() % 3 == 0)
      im.transparent = int(rng() % colors);
    f.comment = f.gif89 && rng() % 4 == 0;
    f.application = f.gif89 && rng() % 4 == 0;
    im.pixels = Content(rng, int(rng() % 5), im.width, im.height, colors);
    f.images.push_back(im);
    for (uint32_t more = rng() % 3; more > 0; --more) { // later images must not matter
      GifTestImage next;
      next.width = 1 + rng() % 40;
      next.height = 1 + rng() % 40;
      next.palette = RandomPalette(rng, 4);
      next.transparent = f.gif89 ? 2 : -1;
      next.pixels = Content(rng, 0, next.width, next.height, 4);
      f.images.push_back(next);
    }
    CheckFile(f, "case " + std::to_string(n) + " " + std::to_string(im.width) + "x" +
                     std::to_string(im.height) + " colours " + std::to_string(colors));
    if (HasFatalFailure())
      return;
  }
}

// Big pictures: the code table fills and is cleared many times, long strings cross rows. The
// interlaced ones have a transparent index, so the alpha follows rows placed in four passes.
TEST(GifOracle, LargePicturesFillTheCodeTable) {
  std::mt19937 rng(7);
  struct {
    uint32_t w, h, bits;
    int kind;
    bool interlaced;
  } cases[] = {{1024, 768, 8, 1, false}, {999, 601, 8, 0, true}, {2048, 300, 4, 2, false},
               {4001, 3, 1, 3, false},   {3, 4001, 2, 1, true},  {640, 480, 8, 4, false},
               {1537, 511, 6, 2, true},  {777, 333, 5, 0, false}};
  for (const auto &c : cases) {
    GifTestFile f;
    f.palette = RandomPalette(rng, 1u << c.bits);
    GifTestImage im;
    im.width = c.w;
    im.height = c.h;
    im.interlaced = c.interlaced;
    im.pixels = Content(rng, c.kind, c.w, c.h, 1u << c.bits);
    if (c.interlaced)
      im.transparent = im.pixels[im.pixels.size() / 2];
    f.images.push_back(im);
    CheckFile(f, std::to_string(c.w) + "x" + std::to_string(c.h));
  }
}

// A table left full without a clear (a deferred clear): both decoders keep using it as it is,
// with 12-bit codes, and a code that points into the full table decodes normally.
TEST(GifOracle, DeferredClearMatchesGiflib) {
  const uint32_t w = 80, h = 50;
  Bytes literals;
  std::mt19937 rng(3);
  for (uint32_t i = 0; i < w * h - 2; ++i)
    literals.push_back(uint8_t(rng()));
  auto codes = gif_bytes::LiteralCodes(literals, 8);
  ASSERT_EQ(codes[codes.size() - 2].second, 12u);
  // Before the end code: code 300, the pair of literals 42 and 43.
  codes.insert(codes.end() - 1, {300, 12});
  Bytes expected = literals;
  expected.push_back(literals[42]);
  expected.push_back(literals[43]);
  Bytes file = gif_bytes::Header(8);
  gif_bytes::Append(file, gif_bytes::Image(w, h, 8, codes));
  file.push_back(0x3B);

  GiflibPicture theirs = DecodeWithGiflib(file);
  ASSERT_EQ(theirs.error, 0);
  EXPECT_EQ(theirs.pixels, expected);
  ImageBuffer image;
  GiflibPicture ours = DecodeOurs(file, image);
  EXPECT_EQ(ours.pixels, expected);
}

// Data that ends early (an end code before the picture is full): the rows it reached are in their
// places, interlaced or not, and everything else is index 0. giflib refuses such data, so the
// expected picture is built from the file order of the rows.
TEST(GifOracle, EarlyEndLeavesTheRestAtIndexZero) {
  std::mt19937 rng(11);
  const uint32_t shapes[][2] = {{37, 100}, {64, 33}, {1, 29}, {255, 17}};
  for (const auto &shape : shapes) {
    const uint32_t w = shape[0], h = shape[1];
    for (bool interlaced : {false, true}) {
      std::vector<uint32_t> order = giflib_io::InterlacedOrder(h);
      for (size_t cut : {size_t(1), size_t(w), size_t(w) * h / 3 + 5, size_t(w) * h - 1}) {
        Bytes fileOrder(cut), expected(size_t(w) * h, 0);
        for (size_t i = 0; i < cut; ++i) {
          fileOrder[i] = uint8_t(1 + rng() % 255);
          size_t row = interlaced ? order[i / w] : i / w;
          expected[row * w + i % w] = fileOrder[i];
        }
        Bytes file = gif_bytes::Header(8);
        gif_bytes::Append(file, gif_bytes::Image(w, h, 8, gif_bytes::LiteralCodes(fileOrder, 8),
                                                 interlaced ? 0x40 : 0));
        file.push_back(0x3B);
        ImageBuffer image;
        GiflibPicture ours = DecodeOurs(file, image);
        EXPECT_EQ(ours.pixels, expected)
            << w << "x" << h << " interlaced " << interlaced << " cut " << cut;
      }
    }
  }
}

} // namespace
