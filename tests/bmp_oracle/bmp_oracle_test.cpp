// Differential test of the bitmap reader: files from the in-tree generator (shortened colour
// tables, both row orders at every uncompressed depth, odd widths, 16- and 32-bit masks, V4 and V5
// alpha) decoded by our reader and by stb_image, compared pixel by pixel. stb_image keeps alpha
// beside the colours, so for pictures with alpha its colours are composited over black here
// (colour * alpha / 255, rounded down) and its alpha is compared with our alpha plane. Where it
// cannot serve (masks wider than 8 bits, which it refuses, and the 56-byte header, whose masks it
// looks for after the header) the generator's formula is the reference instead.
#include <gtest/gtest.h>
#include <stb_image.h>

#include "bmp_check.h"
#include "readers.h"

using namespace bmptest;

namespace {

void Decode(const Bytes &file, ImageBuffer &image) {
  MemInStream in(file.data(), file.size());
  ReadBmp(in, image);
}

struct StbPicture {
  int width = 0, height = 0;
  std::vector<uint8_t> samples;
};

StbPicture DecodeWithStb(const Bytes &file, int channels) {
  StbPicture p;
  int inFile = 0;
  stbi_uc *data =
      stbi_load_from_memory(file.data(), int(file.size()), &p.width, &p.height, &inFile, channels);
  if (!data) {
    ADD_FAILURE() << "stb_image refused the file: " << stbi_failure_reason();
    return p;
  }
  p.samples.assign(data, data + size_t(p.width) * p.height * channels);
  stbi_image_free(data);
  return p;
}

// Every pixel of ours against stb_image's; with an alpha plane, against its colours composited
// over black, and the plane against its alpha.
void ExpectSameAsStb(const Bytes &file, const ImageBuffer &img) {
  const bool alpha = img.alpha != nullptr;
  const int channels = alpha ? 4 : 3;
  StbPicture ref = DecodeWithStb(file, channels);
  ASSERT_EQ(uint32_t(ref.width), img.width);
  ASSERT_EQ(uint32_t(ref.height), img.height);
  for (uint32_t y = 0; y < img.height; ++y)
    for (uint32_t x = 0; x < img.width; ++x) {
      const uint8_t *s = &ref.samples[(size_t(y) * img.width + x) * channels];
      uint8_t ours[3];
      img.ColorAt(y, x, &ours[0], &ours[1], &ours[2]);
      for (int c = 0; c < 3; ++c)
        ASSERT_EQ(ours[c], alpha ? s[c] * s[3] / 255 : s[c])
            << "row " << y << " col " << x << " channel " << c;
      if (alpha) {
        ASSERT_EQ(img.AlphaRowFromTop(y)[x], s[3]) << "alpha at row " << y << " col " << x;
      }
    }
}

TEST(BmpOracle, IndexedWithShortTablesInBothRowOrders) {
  const struct {
    uint16_t depth;
    uint32_t colorsUsed;
  } tables[] = {{1, 0}, {1, 1}, {4, 0},  {4, 2},  {4, 12},
                {8, 0}, {8, 2}, {8, 12}, {8, 16}, {8, 200}};
  uint32_t seed = 1;
  for (const auto &t : tables)
    for (uint32_t infoSize : {40u, 124u})
      for (bool topDown : {false, true})
        for (uint32_t w : {1u, 3u, 5u, 13u, 31u})
          for (uint32_t h : {1u, 4u}) {
            uint32_t entries = t.colorsUsed ? t.colorsUsed : 1u << t.depth;
            SCOPED_TRACE("depth " + std::to_string(t.depth) + " used " +
                         std::to_string(t.colorsUsed) + " info " + std::to_string(infoSize) +
                         (topDown ? " top-down " : " ") + std::to_string(w) + "x" +
                         std::to_string(h));
            std::vector<uint32_t> px = MakePicture(t.depth, w, h, seed++, entries);
            BmpSpec s;
            s.width = int32_t(w), s.height = topDown ? -int32_t(h) : int32_t(h);
            s.depth = t.depth, s.colorsUsed = t.colorsUsed, s.infoSize = infoSize;
            s.pixelData = PackRows(t.depth, w, h, px, topDown);
            Bytes file = MakeBmp(s);
            ImageBuffer img;
            Decode(file, img);
            ASSERT_EQ(img.colorCount, std::max(entries, 2u));
            ExpectSameAsStb(file, img);
          }
}

TEST(BmpOracle, TrueColourInBothRowOrders) {
  uint32_t seed = 2;
  for (bool topDown : {false, true})
    for (uint32_t w : {1u, 2u, 3u, 5u, 13u, 31u})
      for (uint32_t h : {1u, 4u}) {
        SCOPED_TRACE(std::string(topDown ? "top-down " : "") + std::to_string(w) + "x" +
                     std::to_string(h));
        BmpSpec s;
        s.width = int32_t(w), s.height = topDown ? -int32_t(h) : int32_t(h), s.depth = 24;
        s.pixelData = PackRows(24, w, h, MakePicture(24, w, h, seed++), topDown);
        Bytes file = MakeBmp(s);
        ImageBuffer img;
        Decode(file, img);
        ExpectSameAsStb(file, img);
      }
}

unsigned MaskBits(uint32_t mask) {
  unsigned n = 0;
  for (; mask; mask &= mask - 1)
    ++n;
  return n;
}

// stb_image reads the 40-byte, V4 and V5 headers' masks, each channel of at most 8 bits.
bool StbCanServe(const DirectCase &c) {
  if (c.infoSize != 40 && c.infoSize != 108 && c.infoSize != 124)
    return false;
  for (uint32_t m : c.readMasks)
    if (MaskBits(m) > 8)
      return false;
  return true;
}

TEST(BmpOracle, DirectColourMasksAndAlpha) {
  uint32_t seed = 3, againstStb = 0, againstFormula = 0;
  for (const DirectCase &c : kDirectCases)
    for (bool zeroAlpha : {false, true})
      for (bool topDown : {false, true})
        for (uint32_t w : {1u, 2u, 3u, 5u, 13u, 31u})
          for (uint32_t h : {1u, 3u}) {
            if (zeroAlpha && !c.readMasks[3])
              continue;
            SCOPED_TRACE(std::string(c.name) + (zeroAlpha ? " alpha 0" : "") +
                         (topDown ? " top-down " : " ") + std::to_string(w) + "x" +
                         std::to_string(h));
            DirectPicture p = MakeDirectPicture(c.depth, c.readMasks, w, h, seed++, zeroAlpha);
            Bytes file = MakeBmp(DirectCaseSpec(c, w, h, topDown, p.words));
            ImageBuffer img;
            Decode(file, img);
            ASSERT_EQ(img.alpha != nullptr, !p.alpha.empty());
            if (StbCanServe(c)) {
              ExpectSameAsStb(file, img);
              ++againstStb;
            } else {
              ExpectDecoded(img, DirectExpected(w, h, p));
              ++againstFormula;
            }
          }
  std::printf("direct-colour files: %u compared with stb_image, %u with the formula\n", againstStb,
              againstFormula);
  EXPECT_GT(againstStb, againstFormula); // the formula stands in only where the oracle cannot
}

TEST(BmpOracle, CommittedFixtures) {
  for (const Fixture &f : MakeFixtures()) {
    SCOPED_TRACE(f.name);
    ImageBuffer img;
    Decode(f.file, img);
    ExpectSameAsStb(f.file, img);
  }
}

} // namespace
