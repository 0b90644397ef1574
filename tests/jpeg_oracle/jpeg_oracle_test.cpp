// The JPEG reader against libjpeg-turbo: hundreds of pictures written by libjpeg with every
// sampling, progression, restart and table option, decoded by both and compared pixel by pixel.
// Larger pictures go through every instruction set the reader has. Also writes (on request) and
// checks the committed fixtures of the portable JPEG test.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <sstream>

#include "jpeg_internal.h"
#include "libjpeg_helpers.h"
#include "readers.h"

namespace {

using oracle::EncodeOptions;

// One sampling layout: the component count and the horizontal and vertical factors, luma first.
struct Sampling {
  const char *name;
  int components;
  int h[3], v[3];
};

// Besides the usual layouts there are factors of 3, a Cr factor larger than Cb's ("mixed"),
// vertical 4 ("14"), and a grey picture with 2 × 2 factors ("greyh2"). Other tests select entries
// by index.
const Sampling kSamplings[] = {
    {"444", 3, {1, 1, 1}, {1, 1, 1}},    {"422", 3, {2, 1, 1}, {1, 1, 1}},
    {"440", 3, {1, 1, 1}, {2, 1, 1}},    {"420", 3, {2, 1, 1}, {2, 1, 1}},
    {"411", 3, {4, 1, 1}, {1, 1, 1}},    {"grey", 1, {1, 1, 1}, {1, 1, 1}},
    {"31", 3, {3, 1, 1}, {1, 1, 1}},     {"32", 3, {3, 1, 1}, {2, 1, 1}},
    {"mixed", 3, {2, 1, 2}, {2, 1, 1}},  {"14", 3, {1, 1, 1}, {4, 2, 1}},
    {"greyh2", 1, {2, 1, 1}, {2, 1, 1}},
};

// Successive approximation on DC and AC, non-interleaved bands, refinement in several steps.
const jpeg_scan_info kScriptSa[] = {
    {3, {0, 1, 2, 0}, 0, 0, 0, 1},  {1, {0, 0, 0, 0}, 1, 5, 0, 2},  {1, {2, 0, 0, 0}, 1, 63, 0, 1},
    {1, {1, 0, 0, 0}, 1, 63, 0, 1}, {1, {0, 0, 0, 0}, 6, 63, 0, 2}, {1, {0, 0, 0, 0}, 1, 63, 2, 1},
    {3, {0, 1, 2, 0}, 0, 0, 1, 0},  {1, {2, 0, 0, 0}, 1, 63, 1, 0}, {1, {1, 0, 0, 0}, 1, 63, 1, 0},
    {1, {0, 0, 0, 0}, 1, 63, 1, 0},
};
// Every DC scan non-interleaved, spectral selection only.
const jpeg_scan_info kScriptBands[] = {
    {1, {0, 0, 0, 0}, 0, 0, 0, 0},   {1, {1, 0, 0, 0}, 0, 0, 0, 0},  {1, {2, 0, 0, 0}, 0, 0, 0, 0},
    {1, {0, 0, 0, 0}, 1, 2, 0, 0},   {1, {0, 0, 0, 0}, 3, 9, 0, 0},  {1, {1, 0, 0, 0}, 1, 63, 0, 0},
    {1, {0, 0, 0, 0}, 10, 63, 0, 0}, {1, {2, 0, 0, 0}, 1, 63, 0, 0},
};
// Deep successive approximation: DC in three steps, AC from bit 3 down.
const jpeg_scan_info kScriptDeep[] = {
    {3, {0, 1, 2, 0}, 0, 0, 0, 2},  {3, {0, 1, 2, 0}, 0, 0, 2, 1},  {1, {0, 0, 0, 0}, 1, 63, 0, 3},
    {1, {1, 0, 0, 0}, 1, 63, 0, 3}, {1, {2, 0, 0, 0}, 1, 63, 0, 3}, {1, {0, 0, 0, 0}, 1, 63, 3, 2},
    {1, {0, 0, 0, 0}, 1, 63, 2, 1}, {1, {1, 0, 0, 0}, 1, 63, 3, 2}, {1, {2, 0, 0, 0}, 1, 63, 3, 2},
    {3, {0, 1, 2, 0}, 0, 0, 1, 0},  {1, {0, 0, 0, 0}, 1, 63, 1, 0}, {1, {1, 0, 0, 0}, 1, 63, 2, 1},
    {1, {2, 0, 0, 0}, 1, 63, 2, 1}, {1, {1, 0, 0, 0}, 1, 63, 1, 0}, {1, {2, 0, 0, 0}, 1, 63, 1, 0},
};
// Sequential, but one scan per component (and an interleaved chroma pair).
const jpeg_scan_info kScriptSeqSplit[] = {
    {1, {0, 0, 0, 0}, 0, 63, 0, 0}, {1, {1, 0, 0, 0}, 0, 63, 0, 0}, {1, {2, 0, 0, 0}, 0, 63, 0, 0}};
// The interleaved chroma pair comes before luma.
const jpeg_scan_info kScriptSeqPair[] = {{2, {1, 2, 0, 0}, 0, 63, 0, 0},
                                         {1, {0, 0, 0, 0}, 0, 63, 0, 0}};
// Grey progressions.
const jpeg_scan_info kGreySa[] = {{1, {0, 0, 0, 0}, 0, 0, 0, 1},  {1, {0, 0, 0, 0}, 1, 5, 0, 2},
                                  {1, {0, 0, 0, 0}, 6, 63, 0, 2}, {1, {0, 0, 0, 0}, 1, 63, 2, 1},
                                  {1, {0, 0, 0, 0}, 0, 0, 1, 0},  {1, {0, 0, 0, 0}, 1, 63, 1, 0}};

// count must equal the number of entries in scans.
struct Script {
  const jpeg_scan_info *scans;
  int count;
  bool grey;
};
const Script kScripts[] = {{kScriptSa, 10, false},     {kScriptBands, 8, false},
                           {kScriptDeep, 15, false},   {kScriptSeqSplit, 3, false},
                           {kScriptSeqPair, 2, false}, {kGreySa, 6, true}};

// Only the component count and factors are set; every other option keeps its EncodeOptions
// default.
EncodeOptions OptionsFor(const Sampling &s) {
  EncodeOptions o;
  o.components = s.components;
  for (int i = 0; i < 3; i++) {
    o.h[i] = s.h[i];
    o.v[i] = s.v[i];
  }
  return o;
}

struct Tally {
  int images = 0, differing = 0, maxDiff = 0;
};

// Decodes with both and compares; returns the largest channel difference (-1: ours refused).
int Compare(const std::vector<uint8_t> &file, std::string *why) {
  // -2 means libjpeg refused and 1000 a size or depth mismatch; Check treats every negative result
  // and anything above 1 as failure.
  oracle::Decoded ref;
  std::string err;
  if (!oracle::ReferenceDecode(file, ref, &err)) {
    *why = "libjpeg refused: " + err;
    return -2;
  }
  ImageBuffer image;
  try {
    MemInStream in(file.data(), file.size());
    ReadJpeg(in, image);
  } catch (const EGraphicsException &e) {
    *why = std::string("reader refused: ") + e.what();
    return -1;
  }
  int bpp = ref.components == 3 ? 24 : 8;
  if (int(image.width) != ref.width || int(image.height) != ref.height ||
      int(image.bitsPerPixel) != bpp) {
    *why = "geometry differs";
    return 1000;
  }
  int maxDiff = 0;
  // The oracle's rows are packed and run top to bottom, so row y starts y × width × components
  // bytes in. Ours is read through RowFromTop, which handles the bottom-up order and stride
  // padding.
  size_t rowBytes = size_t(ref.width) * size_t(ref.components);
  for (int y = 0; y < ref.height; y++) {
    const uint8_t *ours = image.RowFromTop(uint32_t(y));
    const uint8_t *theirs = ref.pixels.data() + size_t(y) * rowBytes;
    for (size_t i = 0; i < rowBytes; i++)
      maxDiff = std::max(maxDiff, std::abs(int(ours[i]) - int(theirs[i])));
  }
  return maxDiff;
}

// A difference of 1 is tolerated but counted; refusal or anything larger fails fatally.
void Check(Tally &t, const std::vector<uint8_t> &file, const std::string &label) {
  ASSERT_FALSE(file.empty()) << label;
  std::string why;
  int diff = Compare(file, &why);
  t.images++;
  ASSERT_GE(diff, 0) << label << ": " << why;
  ASSERT_LE(diff, 1) << label << ": " << why;
  if (diff > 0)
    t.differing++;
  t.maxDiff = std::max(t.maxDiff, diff);
}

void Report(const char *what, const Tally &t) {
  std::printf("%s: %d images, %d differ from libjpeg-turbo, largest difference %d\n", what,
              t.images, t.differing, t.maxDiff);
}

// Sizes on, just below and just past the 8-, 16- and 32-pixel block and MCU edges, plus
// 1-pixel-wide and 1-pixel-high extremes.
const int kSizes[][2] = {{1, 1},   {2, 3},   {7, 9},   {8, 8},   {9, 7},  {15, 17}, {16, 16},
                         {17, 15}, {23, 31}, {31, 33}, {33, 33}, {33, 1}, {1, 33},  {32, 8},
                         {5, 24},  {24, 5},  {13, 13}, {30, 2},  {3, 30}};

TEST(JpegOracle, SamplingSizesAndProgressions) {
  Tally t;
  int n = 0;
  for (const Sampling &s : kSamplings) {
    for (const auto &size : kSizes) {
      // Variant 0 is baseline, 1 progressive, 2 optimized tables with a restart every MCU row, 3
      // progressive with a restart every 1 to 3 MCUs.
      for (int variant = 0; variant < 4; variant++, n++) {
        EncodeOptions o = OptionsFor(s);
        // Quality steps by 7 modulo 91, covering 10 to 100.
        o.quality = 10 + (n * 7) % 91;
        o.progressive = variant == 1 || variant == 3;
        o.optimize = variant == 2;
        if (variant == 3)
          o.restartInterval = unsigned(1 + n % 3);
        if (variant == 2)
          o.restartRows = 1;
        auto px = oracle::MakeContent(n % 3, size[0], size[1], s.components, uint32_t(n));
        auto file = oracle::Encode(px.data(), size[0], size[1], o);
        std::ostringstream label;
        label << s.name << " " << size[0] << "x" << size[1] << " variant " << variant << " q"
              << o.quality;
        Check(t, file, label.str());
        // Stops at the first fatal failure instead of reporting hundreds.
        if (HasFatalFailure())
          return;
      }
    }
  }
  Report("sampling x sizes x progressions", t);
}

TEST(JpegOracle, QualitiesAndContents) {
  Tally t;
  for (int q = 10; q <= 100; q += 5) {
    for (int kind = 0; kind < 3; kind++) {
      // The first six samplings only: 444 through grey.
      for (int s = 0; s < 6; s++) {
        const Sampling &smp = kSamplings[s];
        EncodeOptions o = OptionsFor(smp);
        o.quality = q;
        o.progressive = (q / 5 + kind) % 2 == 0;
        // Widths 61 to 77 and heights 45, 52 or 59 keep the edges off block boundaries.
        int w = 61 + q % 17, h = 45 + kind * 7;
        auto px = oracle::MakeContent(kind, w, h, o.components, uint32_t(q * 3 + kind));
        std::ostringstream label;
        label << smp.name << " q" << q << " content " << kind;
        Check(t, oracle::Encode(px.data(), w, h, o), label.str());
        if (HasFatalFailure())
          return;
      }
    }
  }
  Report("qualities x contents", t);
}

TEST(JpegOracle, ScanScripts) {
  Tally t;
  int n = 0;
  for (const Script &sc : kScripts) {
    for (int s = 0; s < 5; s++) {
      for (const auto &size : {std::make_pair(1, 1), std::make_pair(17, 9), std::make_pair(33, 31),
                               std::make_pair(70, 50)}) {
        for (int restart = 0; restart < 2; restart++, n++) {
          // A grey script always uses the grey layout; colour scripts use the first five layouts.
          const Sampling &smp = sc.grey ? kSamplings[5] : kSamplings[s];
          if (smp.components == 1 && !sc.grey)
            continue;
          EncodeOptions o = OptionsFor(smp);
          o.quality = 20 + (n * 13) % 81;
          o.script = sc.scans;
          o.scriptScans = sc.count;
          o.optimize = n % 2 == 0;
          o.restartInterval = restart ? unsigned(1 + n % 4) : 0;
          auto px = oracle::MakeContent(n % 3, size.first, size.second, o.components, uint32_t(n));
          std::ostringstream label;
          // Subtracting the array start gives the script's index.
          label << "script " << (&sc - kScripts) << " " << smp.name << " " << size.first << "x"
                << size.second << " restart " << o.restartInterval;
          Check(t, oracle::Encode(px.data(), size.first, size.second, o), label.str());
          if (HasFatalFailure())
            return;
        }
      }
    }
  }
  Report("scan scripts", t);
}

TEST(JpegOracle, LargerPictures) {
  Tally t;
  int n = 0;
  for (const auto &size :
       {std::make_pair(640, 480), std::make_pair(257, 263), std::make_pair(1023, 77)}) {
    // 444, 420, grey and the 3:1 layout.
    for (int s : {0, 3, 5, 6}) {
      for (int prog = 0; prog < 2; prog++, n++) {
        const Sampling &smp = kSamplings[s];
        EncodeOptions o = OptionsFor(smp);
        o.quality = 50 + n * 2;
        o.progressive = prog == 1;
        o.restartRows = n % 3 == 0 ? 2 : 0;
        auto px = oracle::MakeContent(n % 3, size.first, size.second, o.components, uint32_t(n));
        auto file = oracle::Encode(px.data(), size.first, size.second, o);
        for (jpeg::Path path : {jpeg::Path::Avx2, jpeg::Path::Sse2, jpeg::Path::Scalar}) {
          if (!jpeg::UsePath(path))
            continue; // not on this processor
          std::ostringstream label;
          label << smp.name << " " << size.first << "x" << size.second << " prog " << prog
                << " path " << int(path);
          Check(t, file, label.str());
          // A fatal failure leaves the set loop only, so Best is still restored below before
          // returning.
          if (HasFatalFailure())
            break;
        }
        ASSERT_TRUE(jpeg::UsePath(jpeg::Path::Best));
        if (HasFatalFailure())
          return;
      }
    }
  }
  Report("larger pictures, every instruction set", t);
}

// Random byte changes to small files: whenever libjpeg decodes the result without a single
// warning and our reader accepts it too, the pixels must agree. Catches header handling (tables,
// sampling, restart intervals) that the clean files never exercise.
TEST(JpegOracle, MutatedFilesBothAcceptAgree) {
  uint32_t state = 99;
  // A 32-bit linear congruential generator with a fixed seed, so every run mutates the same bytes.
  auto next = [&state] { return state = state * 1664525u + 1013904223u; };
  int bothAccepted = 0, compared = 0, wild = 0;
  for (int base = 0; base < 6; base++) {
    EncodeOptions o = OptionsFor(kSamplings[base == 5 ? 5 : base]);
    o.quality = 40 + base * 10;
    o.progressive = base % 2 == 1;
    o.restartInterval = base == 2 ? 2 : 0;
    auto px = oracle::MakeContent(base % 3, 23, 19, o.components, uint32_t(base));
    std::vector<uint8_t> clean = oracle::Encode(px.data(), 23, 19, o);
    for (int trial = 0; trial < 1500; trial++) {
      std::vector<uint8_t> f = clean;
      int changes = 1 + int(next() % 3);
      for (int i = 0; i < changes; i++)
        f[(next() >> 8) % f.size()] ^= uint8_t(1 + (next() >> 24) % 255);
      oracle::Decoded ref;
      long warnings = 0;
      // Files that libjpeg refuses or decodes with any warning are skipped.
      if (!oracle::ReferenceDecode(f, ref, nullptr, &warnings) || warnings != 0)
        continue;
      // Coefficients no 8-bit encoder can produce overflow the 16-bit lanes of the oracle's
      // vector transform in its own way; such files are only required not to break the reader.
      if (oracle::LargestDequantized(f) > 4096) {
        wild++;
        continue;
      }
      compared++;
      ImageBuffer image;
      try {
        MemInStream in(f.data(), f.size());
        ReadJpeg(in, image);
      } catch (const EGraphicsException &) {
        // Our reader may refuse files that libjpeg accepts; only accepted pairs are compared.
        continue;
      }
      bothAccepted++;
      std::string why;
      // Here the pixels must match exactly, unlike Check's tolerance of 1.
      ASSERT_EQ(Compare(f, &why), 0) << "base " << base << " trial " << trial << " " << why;
    }
  }
  std::printf("mutated files: %d decoded cleanly by libjpeg (%d more with out-of-range "
              "coefficients skipped), %d also accepted by ours and identical\n",
              compared, wild, bothAccepted);
  // Guarantees enough agreeing decodes that the test is not passing on nothing.
  EXPECT_GT(bothAccepted, 100);
}

// ---- fixtures of the portable test ----------------------------------------------------------

struct Fixture {
  // File name without the extension.
  const char *name;
  // sampling indexes kSamplings and kind selects the generated content.
  int width, height, sampling, kind, quality;
  bool progressive;
  unsigned restart;
  // The script overrides progressive, as in color_411_sa, which is sequential but uses script 0.
  int script; // index into kScripts, -1 none
};

const Fixture kFixtures[] = {
    {"grey_baseline", 13, 11, 5, 0, 80, false, 0, -1},
    {"color_420", 19, 17, 3, 2, 75, false, 0, -1},
    {"color_444_restart", 24, 16, 0, 1, 90, false, 2, -1},
    {"color_422_progressive", 21, 9, 1, 0, 60, true, 0, -1},
    {"color_411_sa", 33, 7, 4, 2, 85, false, 0, 0},
    {"color_31_split", 10, 10, 6, 1, 50, false, 0, 3},
    {"grey_progressive", 9, 20, 5, 2, 95, true, 1, -1},
    {"color_1x1", 1, 1, 3, 0, 100, false, 0, -1},
};

std::vector<uint8_t> BuildFixture(const Fixture &f) {
  const Sampling &smp = kSamplings[f.sampling];
  EncodeOptions o = OptionsFor(smp);
  o.quality = f.quality;
  o.progressive = f.progressive;
  o.restartInterval = f.restart;
  if (f.script >= 0) {
    o.script = kScripts[f.script].scans;
    o.scriptScans = kScripts[f.script].count;
  }
  // Fixed seed 7, so rebuilding the fixtures depends only on this table and the encoder.
  auto px = oracle::MakeContent(f.kind, f.width, f.height, o.components, 7);
  return oracle::Encode(px.data(), f.width, f.height, o);
}

// Set VX_WRITE_JPEG_FIXTURES=1 to (re)write tests/data/jpeg/*.jpg and their expected checksums,
// which come from the oracle's decode, never from the reader under test.
TEST(JpegOracle, CommittedFixturesMatchOracle) {
  std::string dir = std::string(VX_TEST_DATA_DIR) + "/jpeg/";
  // The variable only has to be present; its value is never read.
  bool write = std::getenv("VX_WRITE_JPEG_FIXTURES") != nullptr;
  std::ostringstream manifest;
  for (const Fixture &f : kFixtures) {
    std::string path = dir + f.name + ".jpg";
    std::vector<uint8_t> file;
    if (write) {
      file = BuildFixture(f);
      std::ofstream(path, std::ios::binary)
          .write(reinterpret_cast<const char *>(file.data()), std::streamsize(file.size()));
    } else {
      std::ifstream in(path, std::ios::binary);
      ASSERT_TRUE(in) << path;
      file.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    oracle::Decoded ref;
    ASSERT_TRUE(oracle::ReferenceDecode(file, ref)) << path;
    // Same line format the reader test parses. The checksum covers the oracle's packed pixels,
    // which matches the reader test's row-by-row checksum when the decodes agree.
    manifest << f.name << ".jpg " << ref.width << " " << ref.height << " "
             << (ref.components == 3 ? 24 : 8) << " " << std::hex
             << oracle::Fnv(ref.pixels.data(), ref.pixels.size()) << std::dec << "\n";
    std::string why;
    EXPECT_EQ(Compare(file, &why), 0) << path << " " << why;
  }
  std::string manifestPath = dir + "expected.txt";
  if (write) {
    std::ofstream(manifestPath) << manifest.str();
  } else {
    std::ifstream in(manifestPath);
    std::string committed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The committed manifest must match byte for byte, so the order of kFixtures and its count of
    // eight are fixed as well.
    EXPECT_EQ(committed, manifest.str());
  }
}

} // namespace
