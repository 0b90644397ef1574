// The JPEG reader on committed fixtures (checksums from the oracle's decode) with every instruction
// set forced, one corrupted file per refusal rule, and each set's sample stages against plain C.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <typeinfo>
#include <vector>

#include "image_loader.h"
#include "jpeg_internal.h"
#include "readers.h"

namespace {

using Bytes = std::vector<uint8_t>;

// VX_TEST_DATA_DIR has to be defined when the test is compiled.
std::string DataDir() {
  return std::string(VX_TEST_DATA_DIR) + "/jpeg/";
}

// If the file cannot be opened, a non-fatal failure is recorded and an empty byte vector is
// returned, which the decoder then refuses.
Bytes Load(const std::string &name) {
  std::ifstream in(DataDir() + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void Decode(const Bytes &file, ImageBuffer &image) {
  MemInStream in(file.data(), file.size());
  ReadJpeg(in, image);
}

// 64-bit FNV-1a over the visible bytes of each row, top row first. Stride padding is left out, so
// the sum equals one taken over tightly packed rows.
uint64_t PixelChecksum(const ImageBuffer &image) {
  uint64_t h = 1469598103934665603ull;
  // width × bpp / 8 is exact for the 8- and 24-bit images the reader produces.
  size_t rowBytes = size_t(image.width) * image.bitsPerPixel / 8;
  for (uint32_t y = 0; y < image.height; y++) {
    const uint8_t *row = image.RowFromTop(y);
    for (size_t i = 0; i < rowBytes; i++)
      h = (h ^ row[i]) * 1099511628211ull;
  }
  return h;
}

struct PathName {
  jpeg::Path path;
  const char *name;
};
// Fastest set first, plain C last.
const PathName kPaths[] = {
    {jpeg::Path::Avx2, "AVX2"}, {jpeg::Path::Sse2, "SSE2"}, {jpeg::Path::Scalar, "plain C"}};

// Runs body with each instruction set this processor and build have forced, then the best again.
void ForEachPath(const std::function<void(const char *)> &body) {
  // UsePath returns false when the set is not available; that set is skipped with a note instead
  // of failing.
  for (const PathName &p : kPaths) {
    if (!jpeg::UsePath(p.path)) {
      std::printf("%s: not on this processor or build\n", p.name);
      continue;
    }
    body(p.name);
  }
  // Later tests must not run on a forced set, so the best one is selected again.
  EXPECT_TRUE(jpeg::UsePath(jpeg::Path::Best));
}

void CheckFixtures(const char *path) {
  SCOPED_TRACE(path);
  std::ifstream manifest(DataDir() + "expected.txt");
  ASSERT_TRUE(manifest);
  std::string name;
  uint32_t width, height, bpp;
  std::string sum;
  int count = 0;
  // Each manifest line is name, width, height, bits per pixel and lowercase hex checksum.
  while (manifest >> name >> width >> height >> bpp >> sum) {
    ImageBuffer image;
    Decode(Load(name), image);
    EXPECT_EQ(image.width, width) << name;
    EXPECT_EQ(image.height, height) << name;
    EXPECT_EQ(image.bitsPerPixel, bpp) << name;
    char hex[32];
    // Lowercase hex without leading zeros, the format std::hex writes when the oracle test builds
    // the manifest.
    std::snprintf(hex, sizeof hex, "%llx", static_cast<unsigned long long>(PixelChecksum(image)));
    EXPECT_EQ(hex, sum) << name;
    if (bpp == 24) {
      EXPECT_EQ(image.colorCount, 0u) << name;
      EXPECT_EQ(image.colorMap, nullptr) << name;
    }
    count++;
  }
  // Eight lines, so a truncated or shortened manifest fails.
  EXPECT_EQ(count, 8);
}

TEST(JpegReader, FixturesMatchOracleChecksumsOnEveryPath) {
  ForEachPath(CheckFixtures);
}

// A one-component JPEG decodes to 8 bits with an identity grey ramp as its map.
TEST(JpegReader, GreyHasGreyRampColourMap) {
  ImageBuffer image;
  Decode(Load("grey_baseline.jpg"), image);
  ASSERT_EQ(image.bitsPerPixel, 8u);
  ASSERT_EQ(image.colorCount, 256u);
  for (uint32_t i = 0; i < 256; i++) {
    const uint8_t *e = image.ColorMapEntry(i);
    ASSERT_TRUE(e[0] == i && e[1] == i && e[2] == i) << i;
  }
  EXPECT_EQ(image.transparentIndex, -1);
}

// Detects the kind from the file, then goes through DecodeImageFile, which also fills
// bitmap-header fields; 13 × 11 is the size of the grey fixture.
TEST(JpegReader, LoadsThroughDetectionAndDecodeImageFile) {
  std::string grey = DataDir() + "grey_baseline.jpg", col = DataDir() + "color_420.jpg";
  ASSERT_EQ(DetectImageKind(grey.c_str()), ImageKind::Jpeg);
  ImageBuffer image;
  DisplayHeader header = {};
  ASSERT_TRUE(DecodeImageFile(grey.c_str(), int(ImageKind::Jpeg), &image, &header));
  EXPECT_EQ(header.bmiHeader.biBitCount, 8);
  EXPECT_EQ(header.bmiHeader.biWidth, 13);
  EXPECT_EQ(header.bmiHeader.biHeight, 11);
  // The grey ramp copied into the header gives entry 200 a red of 200.
  EXPECT_EQ(header.bmiColors[200].rgbRed, 200);
  EXPECT_EQ(header.bmiColors[255].rgbBlue, 255);
  ImageBuffer colour;
  ASSERT_TRUE(DecodeImageFile(col.c_str(), int(ImageKind::Jpeg), &colour, &header));
  EXPECT_EQ(header.bmiHeader.biBitCount, 24);
  EXPECT_EQ(colour.colorCount, 0u);
}

// The image holds a picture beforehand; the refused non-JPEG input must still leave it empty.
TEST(JpegReader, ResetsTheImageFirst) {
  ImageBuffer image;
  image.SetSize(2, 1, 5, 5);
  Bytes notJpeg = {'G', 'I', 'F', '8', '9', 'a'};
  EXPECT_THROW(Decode(notJpeg, image), EJpegBadData);
  EXPECT_EQ(image.pixels, nullptr);
  EXPECT_EQ(image.width, 0u);
  EXPECT_EQ(image.colorCount, 0u);
}

// ---- corruptions ----------------------------------------------------------------------------

struct Segment {
  // Marker code, the byte after 0xFF.
  int marker;
  size_t at;  // offset of the 0xFF
  size_t len; // length field (payload + 2); 0 for markers without one
};

// Marker segments up to and including the first scan header, then every marker after it.
std::vector<Segment> Segments(const Bytes &f) {
  std::vector<Segment> out;
  // Starts after the two start-of-image bytes.
  size_t p = 2;
  bool inScan = false;
  while (p + 1 < f.size()) {
    // Before the first scan, a byte that is not a marker ends the walk. Inside scan data, stuffed
    // FF 00, FF FF fill and restart markers are stepped over one byte at a time until a real
    // marker appears.
    if (f[p] != 0xFF || f[p + 1] == 0 || f[p + 1] == 0xFF ||
        (inScan && f[p + 1] >= 0xD0 && f[p + 1] <= 0xD7)) {
      if (inScan) {
        p++;
        continue;
      }
      break;
    }
    int m = f[p + 1];
    // End of image has no length field, so it is recorded with len 0 and ends the walk.
    if (m == 0xD9) {
      out.push_back({m, p, 0});
      break;
    }
    // The big-endian length counts its own two bytes: FF C4 00 1F makes len 31, and the next
    // segment starts 33 bytes later.
    size_t len = size_t(f[p + 2]) << 8 | f[p + 3];
    out.push_back({m, p, len});
    p += 2 + len;
    // After a scan header the entropy-coded data follows, which is searched byte by byte.
    inScan = m == 0xDA;
  }
  return out;
}

// Returns the first segment with that marker. When none exists, it records a failure and returns
// marker -1 at offset 0.
Segment Find(const Bytes &f, int marker) {
  for (const Segment &s : Segments(f))
    if (s.marker == marker)
      return s;
  ADD_FAILURE() << "no marker " << std::hex << marker;
  return {-1, 0, 0};
}

// Patches byte `offset` of segment `marker`'s payload (offset 0 is the byte after the length).
std::function<void(Bytes &)> SetByte(int marker, size_t offset, uint8_t value) {
  // at + 4 skips the 0xFF, the marker code and the two length bytes.
  return [=](Bytes &f) { f[Find(f, marker).at + 4 + offset] = value; };
}

std::function<void(Bytes &)> Insert(int marker, Bytes payload, int beforeMarker) {
  return [=](Bytes &f) {
    // The length's high byte is always 0, so payloads are limited to 253 bytes. A length field is
    // written even for markers that normally have none.
    Bytes seg = {0xFF, uint8_t(marker), 0, uint8_t(payload.size() + 2)};
    seg.insert(seg.end(), payload.begin(), payload.end());
    // The new segment goes right before the first occurrence of beforeMarker.
    size_t at = Find(f, beforeMarker).at;
    f.insert(f.begin() + long(at), seg.begin(), seg.end());
  };
}

std::function<void(Bytes &)> RemoveSegment(int marker) {
  return [=](Bytes &f) {
    Segment s = Find(f, marker);
    // Removes the marker, its length field and the payload: 2 + len bytes.
    f.erase(f.begin() + long(s.at), f.begin() + long(s.at + 2 + s.len));
  };
}

size_t ScanDataStart(const Bytes &f) {
  Segment sos = Find(f, 0xDA);
  // First byte of entropy-coded data after the first scan header.
  return sos.at + 2 + sos.len;
}

enum Kind { kBadData, kRange, kError };

struct Corruption {
  const char *rule;
  const char *fixture;
  std::function<void(Bytes &)> patch;
  Kind kind;
};

// Decoding must throw an EGraphicsException whose exact dynamic type matches the kind. A subclass
// of the wanted type fails the typeid test, and a successful decode counts as a failure.
void ExpectRefusal(const Corruption &c) {
  Bytes f = Load(c.fixture);
  c.patch(f);
  ImageBuffer image;
  try {
    Decode(f, image);
    ADD_FAILURE() << c.rule << ": accepted";
  } catch (const EGraphicsException &e) {
    const std::type_info &want = c.kind == kBadData ? typeid(EJpegBadData)
                                 : c.kind == kRange ? typeid(EJpegValueOutOfRange)
                                                    : typeid(EJpegError);
    EXPECT_TRUE(typeid(e) == want) << c.rule << ": " << typeid(e).name() << " " << e.what();
  }
}

// Frame-header payload offsets: 0 precision, 1-2 height, 3-4 width, 5 component count, then id,
// sampling byte (H high nibble, V low) and quantization selector from 6. Scan-header payload: 0
// count, then id and table byte per component, which for three components puts Ss, Se and Ah/Al at
// 7, 8 and 9.
TEST(JpegReader, RefusesEachRule) {
  const char *grey = "grey_baseline.jpg", *col = "color_420.jpg";
  const char *restart = "color_444_restart.jpg", *prog = "color_422_progressive.jpg";
  const Corruption cases[] = {
      {"APP1 instead of APP0", col, [](Bytes &f) { f[3] = 0xE1; }, kBadData},
      {"identifier other than JFIF", col, [](Bytes &f) { f[8] = 'X'; }, kBadData},
      {"no start of image", col, [](Bytes &f) { f[1] = 0xD9; }, kBadData},
      {"precision 12", col, SetByte(0xC0, 0, 12), kRange},
      {"4 components", col, SetByte(0xC0, 5, 4), kRange},
      {"2 components", grey, SetByte(0xC0, 5, 2), kRange},
      {"frame header length", col, [](Bytes &f) { f[Find(f, 0xC0).at + 3] += 3; }, kBadData},
      {"16-bit quantization table", col, SetByte(0xDB, 0, 0x10), kRange},
      {"quantization precision 2", col, SetByte(0xDB, 0, 0x20), kRange},
      {"zero quantization entry", col, SetByte(0xDB, 10, 0), kRange},
      {"quantization destination 4", col, SetByte(0xDB, 0, 0x04), kRange},
      {"quantization selector 4", col, SetByte(0xC0, 8, 4), kRange},
      {"undefined quantization table", col, SetByte(0xC0, 8, 3), kError},
      {"sampling factor 0", col, SetByte(0xC0, 7, 0x01), kRange},
      {"sampling factor 5", col, SetByte(0xC0, 7, 0x51), kRange},
      {"zero width", col,
       [](Bytes &f) {
         size_t at = Find(f, 0xC0).at + 4;
         f[at + 3] = f[at + 4] = 0;
       },
       kBadData},
      {"zero height", col,
       [](Bytes &f) {
         size_t at = Find(f, 0xC0).at + 4;
         f[at + 1] = f[at + 2] = 0;
       },
       kBadData},
      {"more than 10 blocks per MCU", col, SetByte(0xC0, 7, 0x44), kBadData},
      {"second frame header", col,
       [](Bytes &f) {
         Segment s = Find(f, 0xC0);
         Bytes copy(f.begin() + long(s.at), f.begin() + long(s.at + 2 + s.len));
         f.insert(f.begin() + long(s.at), copy.begin(), copy.end());
       },
       kBadData},
      {"scan before frame", col, RemoveSegment(0xC0), kBadData},
      {"overfull Huffman table", col,
       Insert(0xC4, {0x03, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2}, 0xC0),
       kBadData},
      {"Huffman table class 2", col, SetByte(0xC4, 0, 0x20), kRange},
      {"undefined Huffman table", col, SetByte(0xDA, 2, 0x22), kError},
      {"scan component unknown", col, SetByte(0xDA, 1, 9), kBadData},
      {"scan component twice", col,
       [](Bytes &f) {
         size_t at = Find(f, 0xDA).at + 4;
         f[at + 3] = f[at + 1];
       },
       kBadData},
      {"scan with no components", col, SetByte(0xDA, 0, 0), kBadData},
      {"sequential scan Ss 1", col, SetByte(0xDA, 7, 1), kBadData},
      {"sequential scan Se 62", col, SetByte(0xDA, 8, 62), kBadData},
      {"sequential scan Al 1", col, SetByte(0xDA, 9, 1), kBadData},
      {"progressive DC scan with AC band", prog, SetByte(0xDA, 8, 5), kBadData},
      {"progressive refinement by two bits", prog, SetByte(0xDA, 9, 0x20), kBadData},
      {"restart marker out of order", restart,
       [](Bytes &f) {
         for (size_t p = ScanDataStart(f); p + 1 < f.size(); p++)
           if (f[p] == 0xFF && f[p + 1] == 0xD0) {
             f[p + 1] = 0xD1;
             return;
           }
         ADD_FAILURE() << "no RST0";
       },
       kBadData},
      {"restart marker missing", restart,
       [](Bytes &f) {
         for (size_t p = ScanDataStart(f); p + 1 < f.size(); p++)
           if (f[p] == 0xFF && f[p + 1] == 0xD0) {
             f.erase(f.begin() + long(p), f.begin() + long(p + 2));
             return;
           }
       },
       kBadData},
      {"restart marker outside scan", col, Insert(0xD0, {}, 0xC0), kBadData},
      {"end of image inside scan data", col,
       [](Bytes &f) {
         size_t p = ScanDataStart(f) + 4;
         f[p] = 0xFF;
         f[p + 1] = 0xD9;
       },
       kBadData},
      {"Huffman table inside scan data", grey,
       [](Bytes &f) {
         size_t p = ScanDataStart(f) + 3;
         f[p] = 0xFF;
         f[p + 1] = 0xC4;
       },
       kBadData},
      {"invalid Huffman code", col,
       [](Bytes &f) {
         for (size_t p = ScanDataStart(f); p + 3 < f.size(); p += 2) {
           f[p] = 0xFF;
           f[p + 1] = 0x00;
         }
       },
       kBadData},
      {"file ends in scan data", col, [](Bytes &f) { f.resize(ScanDataStart(f) + 20); }, kBadData},
      {"file ends in a header", col, [](Bytes &f) { f.resize(Find(f, 0xC4).at + 9); }, kBadData},
      {"missing end of image", col, [](Bytes &f) { f.resize(f.size() - 2); }, kBadData},
      {"byte after end of image", col, [](Bytes &f) { f.push_back(' '); }, kBadData},
      {"byte between segments", col,
       [](Bytes &f) { f.insert(f.begin() + long(Find(f, 0xC4).at), 0x00); }, kBadData},
      {"DHP marker", col, Insert(0xDE, {8, 0, 1, 0, 1, 1, 1, 0x11, 0}, 0xC0), kError},
      {"JPG marker", col, Insert(0xC8, {0}, 0xC0), kBadData},
      {"DAC marker", col, Insert(0xCC, {0, 0}, 0xC0), kBadData},
      {"DNL marker", col, Insert(0xDC, {0, 8}, 0xDA), kBadData},
      {"JPG0 marker", col, Insert(0xF0, {0}, 0xC0), kBadData},
      {"reserved marker 0x02", col, Insert(0x02, {0}, 0xC0), kBadData},
      {"second start of image", col, Insert(0xD8, {}, 0xC0), kBadData},
      {"more than 1000 scans", prog,
       [](Bytes &f) {
         // Repeat the first scan (DC, first pass: decoding it again changes nothing) 1000 times.
         std::vector<Segment> segs = Segments(f);
         size_t i = 0;
         while (segs[i].marker != 0xDA)
           i++;
         Bytes scan(f.begin() + long(segs[i].at), f.begin() + long(segs[i + 1].at));
         for (int n = 0; n < 1000; n++)
           f.insert(f.begin() + long(segs[i + 1].at), scan.begin(), scan.end());
       },
       kBadData},
  };
  for (const Corruption &c : cases)
    ExpectRefusal(c);
  // Claimed sizes far beyond the data: the colour one exceeds the pixel-block cap before any
  // allocation; the grey one (400 MB) is allocated, and its scan runs out of data at once.
  auto huge = [](Bytes &f) {
    size_t at = Find(f, 0xC0).at + 4;
    // 20000 split into its high and low bytes, written as both height and width.
    f[at + 1] = f[at + 3] = 20000 >> 8;
    f[at + 2] = f[at + 4] = 20000 & 255;
  };
  Bytes big = Load(col);
  huge(big);
  ImageBuffer image;
  EXPECT_THROW(Decode(big, image), EJpegFatal);
  big = Load(grey);
  huge(big);
  EXPECT_THROW(Decode(big, image), EJpegBadData);
  // The coding processes a JFIF reader does not support: every other SOFn.
  for (int m : {0xC3, 0xC5, 0xC6, 0xC7, 0xC9, 0xCA, 0xCB, 0xCD, 0xCE, 0xCF}) {
    std::string rule = "SOF marker " + std::to_string(m);
    // Only the marker byte of the existing frame header changes, so the rest of the file stays a
    // valid baseline stream. rule's string outlives the synchronous call.
    ExpectRefusal(
        {rule.c_str(), col, [m](Bytes &f) { f[Find(f, 0xC0).at + 1] = uint8_t(m); }, kError});
  }
}

// A comment, an APP5 segment, a zero restart interval, a 0xFF fill byte before the scan and CR LF
// after end of image must all decode to the same pixels as the untouched file.
TEST(JpegReader, AcceptsSkippedSegmentsAndLineEndsAfterEnd) {
  Bytes plain = Load("color_420.jpg");
  ImageBuffer reference;
  Decode(plain, reference);
  Bytes f = plain;
  Insert(0xFE, {'h', 'i'}, 0xC4)(f);                  // comment
  Insert(0xE5, {1, 2, 3}, 0xDA)(f);                   // APP5 after the tables
  Insert(0xDD, {0, 0}, 0xDA)(f);                      // restart interval 0: none
  f.insert(f.begin() + long(Find(f, 0xDA).at), 0xFF); // fill byte before a marker
  f.push_back('\r');
  f.push_back('\n');
  ImageBuffer image;
  Decode(f, image);
  EXPECT_EQ(PixelChecksum(image), PixelChecksum(reference));
}

TEST(JpegReader, TruncationsAndBitFlipsNeverEscapeAsOtherErrors) {
  // Every prefix and a set of single-byte flips of a progressive file: refused cleanly or
  // decoded, never anything but an EGraphicsException.
  Bytes f = Load("color_422_progressive.jpg");
  // Every proper prefix, including the empty one, lacks the final end-of-image marker and must be
  // refused.
  for (size_t n = 0; n < f.size(); n++) {
    Bytes cut(f.begin(), f.begin() + long(n));
    ImageBuffer image;
    EXPECT_THROW(Decode(cut, image), EGraphicsException) << n;
  }
  // A fixed seed keeps the flips reproducible. XOR with 1 to 255 always changes the byte, and any
  // exception other than EGraphicsException escapes and fails the test.
  std::mt19937 rng(5);
  for (int i = 0; i < 2000; i++) {
    Bytes g = f;
    g[rng() % g.size()] ^= uint8_t(1 + rng() % 255);
    ImageBuffer image;
    try {
      Decode(g, image);
    } catch (const EGraphicsException &) {
    }
  }
}

// ---- sample stages --------------------------------------------------------------------------

// A random block; kind picks the shapes the transforms treat specially.
void RandomBlock(std::mt19937 &rng, int trial, int kind, int16_t *coef, uint16_t *quant) {
  // Coefficient ranges cycle through 2048, 64, the full int16 span (32768) and 8. Quantizers run
  // from 1 to 255 on every third trial and from 1 to 16 otherwise.
  int range = trial % 4 == 0 ? 2048 : trial % 4 == 1 ? 64 : trial % 4 == 2 ? 32768 : 8;
  // Only the first 1 to 64 coefficients in storage order are non-zero.
  int nonzero = 1 + int(rng() % 64);
  for (int i = 0; i < 64; i++) {
    coef[i] = i < nonzero ? int16_t(int(rng() % uint32_t(2 * range)) - range) : 0;
    quant[i] = uint16_t(1 + rng() % (trial % 3 == 0 ? 255 : 16));
  }
  if (kind == 1)
    std::memset(coef + 1, 0, 63 * sizeof coef[0]); // DC only
  if (kind == 2)                                   // only the low-frequency quarter
    for (int i = 0; i < 64; i++)
      if (i / 8 >= 4 || i % 8 >= 4)
        coef[i] = 0;
  if (kind == 3) // dequantizes to zero beyond DC (16-bit wrap)
    for (int i = 1; i < 64; i++)
      coef[i] = quant[i] % 2 == 0 ? int16_t(uint16_t(65536 / (quant[i] & -quant[i]))) : 0;
}

TEST(JpegStages, IdctMatchesScalarOnEveryPath) {
  ForEachPath([](const char *name) {
    std::mt19937 rng(1);
    alignas(32) int16_t coef[2][64];
    uint16_t quant[2][64];
    uint8_t fast[2][8 * 24], ref[2][8 * 24];
    const jpeg::Kernels &k = jpeg::CurrentKernels();
    for (int trial = 0; trial < 20000; trial++) {
      // Block kinds paired every way: full, DC only, low quarter, wrapping to DC only.
      int kindA = trial % 4, kindB = (trial / 4) % 4;
      RandomBlock(rng, trial, kindA, coef[0], quant[0]);
      RandomBlock(rng, trial + 1, kindB, coef[1], quant[1]);
      // Strides of 8, 16 and 24 bytes; at 24 the eighth row ends at byte 176 of the 192-byte
      // buffer.
      size_t stride = 8 + size_t(trial % 3) * 8; // rows of the output not contiguous
      jpeg::BlockJob a = {coef[0], quant[0], fast[0], stride},
                     b = {coef[1], quant[1], fast[1], stride};
      std::memset(fast, 0, sizeof fast);
      std::memset(ref, 0, sizeof ref);
      k.idct2(a, b);
      jpeg::IdctScalar({coef[0], quant[0], ref[0], stride});
      jpeg::IdctScalar({coef[1], quant[1], ref[1], stride});
      // Both buffers start zeroed and are compared whole, so bytes outside the 8 × 8 outputs must
      // also stay untouched.
      ASSERT_EQ(std::memcmp(fast, ref, sizeof fast), 0) << name << " pair, trial " << trial;
      std::memset(fast, 0, sizeof fast);
      // The one-block transform is checked only against the scalar result for block b.
      k.idct(b);
      ASSERT_EQ(std::memcmp(fast[1], ref[1], sizeof fast[1]), 0) << name << " one, trial " << trial;
    }
  });
}

TEST(JpegStages, ColourRowsMatchScalarOnEveryPath) {
  ForEachPath([](const char *name) {
    std::mt19937 rng(2);
    // Width falls from 141 to 78 as trials proceed.
    const int kWidth = 141; // past several 32-pixel steps, with every remainder below
    uint8_t y[2][kWidth], cb[kWidth], cr[kWidth];
    // The extra byte beyond 3 × width, filled with 0x5A like the rest, catches a write past the
    // row's end.
    uint8_t fast[2][3 * kWidth + 1], ref[2][3 * kWidth + 1];
    std::vector<uint16_t> third(kWidth);
    for (int x = 0; x < kWidth; x++)
      third[size_t(x)] = uint16_t(x / 3);
    const jpeg::Kernels &k = jpeg::CurrentKernels();
    for (int trial = 0; trial < 600; trial++) {
      for (int x = 0; x < kWidth; x++) {
        y[0][x] = uint8_t(rng());
        y[1][x] = uint8_t(rng());
        cb[x] = uint8_t(rng());
        cr[x] = uint8_t(rng());
      }
      jpeg::ColorRowPlan plan;
      plan.width = kWidth - trial % 64;
      int mode = trial % 3; // 4:4:4, half-width chroma, third-width chroma
      plan.hmax = mode == 0 ? 1 : mode == 1 ? 2 : 3;
      plan.h[1] = plan.h[2] = 1;
      // Luma carries the largest horizontal factor and both chroma components carry 1.
      plan.h[0] = plan.hmax;
      if (mode == 2)
        plan.xmap[1] = plan.xmap[2] = third.data();
      const uint8_t *rows[2] = {y[0], y[1]};
      uint8_t *fastOut[2] = {fast[0], fast[1]}, *refOut[2] = {ref[0], ref[1]};
      for (int n = 1; n <= 2; n++) { // one row, and two rows sharing chroma
        std::memset(fast, 0x5A, sizeof fast);
        std::memset(ref, 0x5A, sizeof ref);
        k.colorRows(plan, n, rows, cb, cr, fastOut);
        jpeg::ColorRowsScalar(plan, n, rows, cb, cr, refOut);
        // The whole buffers: right pixels, and nothing written past the row's end.
        ASSERT_EQ(std::memcmp(fast, ref, sizeof fast), 0)
            << name << " trial " << trial << " rows " << n;
      }
    }
  });
}

} // namespace
