// velbrix-cli as a user runs it: info lines, exported PPM bytes against the file's own pixels,
// exit codes, refusals and each command's help; plus its JSON quoting, exception naming and
// colour counting helpers.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "cli.h"
#include "cli_runner.h"
#include "colour_count.h"

namespace {

// Every fixture path is built on the data folder the build passes in, and the expected outputs
// below embed these paths exactly as given, so the CLI must echo each file name unchanged.
const std::string kData = VX_TEST_DATA_DIR;
const std::string kSample24 = kData + "/samples/sample24.bmp";
const std::string kSample8 = kData + "/samples/sample8.bmp";
// A bitmap the decoder refuses; every test below expects EBmpCorruptFile with the message "Corrupt
// Windows Bitmap stream" for it.
const std::string kRefused = kData + "/bmp/refused_rle8_past_edge.bmp";

// Opens the file for reading rather than asking the file system, and closes it at once; only
// whether the open succeeded is returned.
bool Exists(const std::string &path) {
  FILE *f = std::fopen(path.c_str(), "rb");
  if (f)
    std::fclose(f);
  return f != nullptr;
}

// The stem "cli" names the capture files cli_<n>_out.txt and cli_<n>_err.txt in the working
// folder.
CliRun RunCli(const std::vector<std::string> &args) {
  return RunCliProgram(args, "cli");
}

std::string Lf(std::string s) { // output written in text mode on Windows ends lines with CR LF
  std::string out;
  for (char c : s)
    if (c != '\r')
      out += c;
  return out;
}

// Distinct colours the slow way: every pixel through ColorAt into a sorted list.
uint32_t BruteForceColours(const ImageBuffer &image) {
  std::vector<uint32_t> colours;
  for (uint32_t row = 0; row < image.height; ++row)
    for (uint32_t col = 0; col < image.width; ++col) {
      uint8_t r, g, b;
      image.ColorAt(row, col, &r, &g, &b);
      // Packs one pixel as red in bits 16-23, green in 8-15 and blue in 0-7, so that (1, 2, 3)
      // becomes 0x010203 and equal colours compare equal.
      colours.push_back(uint32_t(r) << 16 | g << 8 | b);
    }
  std::sort(colours.begin(), colours.end());
  // After sorting, std::unique moves repeats behind the returned end, and the distance to it is
  // the count; an image of no pixels gives 0.
  return uint32_t(std::unique(colours.begin(), colours.end()) - colours.begin());
}

std::string ColoursOfFile(const std::string &path) {
  ImageBuffer image;
  // Decodes through the library and counts pixel by pixel, independent of CountDistinctColours, so
  // colours= in the CLI's output is checked against a second method; a decoding failure throws and
  // fails the test.
  DecodeImageFileOrThrow(path.c_str(), int(DetectImageKind(path.c_str())), image);
  return std::to_string(BruteForceColours(image));
}

TEST(CliInfo, PlainLinePerFile) {
  CliRun r = RunCli({"info", kSample24, kSample8});
  // Exit code 0 only when every file was read; r.err is shown on failure.
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // One line per file in argument order; rowStride is 64 * 3 = 192 for 24 bits and 64 for 8 bits,
  // and colorCount is 0 where there is no colour map.
  EXPECT_EQ(Lf(r.out), kSample24 +
                           ": kind=bmp width=64 height=48 bitsPerPixel=24 colorCount=0 "
                           "rowStride=192 transparentIndex=-1 colours=" +
                           ColoursOfFile(kSample24) + "\n" + kSample8 +
                           ": kind=bmp width=64 height=48 bitsPerPixel=8 colorCount=256 "
                           "rowStride=64 transparentIndex=-1 colours=" +
                           ColoursOfFile(kSample8) + "\n");
  EXPECT_EQ(r.err, "");
}

// colours tells what colorCount cannot: the GIF fixtures' maps against the colours they show.
TEST(CliInfo, ColoursOfTheFixturesBesideTheirMaps) {
  for (const char *name : {"colors16", "gif87a_2colors", "interlaced", "transparent5"}) {
    const std::string path = kData + "/gif/" + name + ".gif";
    SCOPED_TRACE(path);
    const CliRun r = RunCli({"info", "--json", path});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // colours closes each JSON object, so the search includes the leading comma and the closing
    // brace to match the whole field.
    EXPECT_NE(r.out.find(",\"colours\":" + ColoursOfFile(path) + "}"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"colorCount\":"), std::string::npos) << r.out;
  }
}

TEST(CliInfo, JsonLinesWithRefusedAndMissingFiles) {
  std::string missing = kData + "/samples/no such file.bmp";
  CliRun r = RunCli({"info", "--json", kSample8, kRefused, missing, kSample24});
  // One refused and one missing file give exit code 1, yet the good files before and after them
  // are still reported, each on its own line.
  EXPECT_EQ(r.exitCode, 1);
  // A missing file has kind "unknown" and an error of "cannot open" followed by the C library's
  // text for the failure.
  std::string want = "{\"file\":\"" + kSample8 +
                     "\",\"kind\":\"bmp\",\"width\":64,\"height\":48,\"bitsPerPixel\":8,"
                     "\"colorCount\":256,\"rowStride\":64,\"transparentIndex\":-1,\"colours\":" +
                     ColoursOfFile(kSample8) +
                     "}\n"
                     "{\"file\":\"" +
                     kRefused +
                     "\",\"kind\":\"bmp\",\"error\":\"EBmpCorruptFile\","
                     "\"message\":\"Corrupt Windows Bitmap stream\"}\n"
                     "{\"file\":\"" +
                     missing +
                     "\",\"kind\":\"unknown\",\"error\":\"cannot open\","
                     "\"message\":\"cannot open: No such file or directory\"}\n"
                     "{\"file\":\"" +
                     kSample24 +
                     "\",\"kind\":\"bmp\",\"width\":64,\"height\":48,\"bitsPerPixel\":24,"
                     "\"colorCount\":0,\"rowStride\":192,\"transparentIndex\":-1,\"colours\":" +
                     ColoursOfFile(kSample24) + "}\n";
  EXPECT_EQ(Lf(r.out), want);
}

TEST(CliInfo, RefusedAndUnrecognisedPlain) {
  CliRun r = RunCli({"info", kRefused, kData + "/samples/make_samples.py"});
  // A file that is not an image also counts as a failure and sets exit code 1.
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(Lf(r.out), kRefused +
                           ": kind=bmp refused EBmpCorruptFile: Corrupt Windows Bitmap "
                           "stream\n" +
                           kData +
                           "/samples/make_samples.py: not a recognised image (BMP, GIF, PNG or "
                           "JPEG/JFIF)\n");
}

TEST(CliInfo, BitmapsCommonToolsWrite) {
  // A colour table of the 12 colours used, top-down rows, 16 bits with masks, 32 bits with alpha.
  // The distinct colours are what ImageMagick's identify -format %k counts in the same files.
  const std::string dir = kData + "/bmp/generated/";
  CliRun r = RunCli({"info", dir + "pal8_12colours.bmp", dir + "pal4_6colours_topdown.bmp",
                     dir + "rgb565_topdown.bmp", dir + "argb32_v5.bmp"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // bitsPerPixel and rowStride describe the decoded picture, not the file: the 16-bit and 32-bit
  // files come out at 24 bits, so 9 pixels take 27 bytes padded to 28 and 7 take 21 padded to 24.
  // For 8 bits, 13 bytes pad to 16; for 4 bits, 11 pixels fill 6 bytes, padded to 8. pal8 shows 10
  // colours against 12 map entries, so not every entry is used.
  EXPECT_EQ(Lf(r.out), dir +
                           "pal8_12colours.bmp: kind=bmp width=13 height=7 bitsPerPixel=8 "
                           "colorCount=12 rowStride=16 transparentIndex=-1 colours=10\n" +
                           dir +
                           "pal4_6colours_topdown.bmp: kind=bmp width=11 height=5 bitsPerPixel=4 "
                           "colorCount=6 rowStride=8 transparentIndex=-1 colours=6\n" +
                           dir +
                           "rgb565_topdown.bmp: kind=bmp width=9 height=4 bitsPerPixel=24 "
                           "colorCount=0 rowStride=28 transparentIndex=-1 colours=36\n" +
                           dir +
                           "argb32_v5.bmp: kind=bmp width=7 height=5 bitsPerPixel=24 "
                           "colorCount=0 rowStride=24 transparentIndex=-1 colours=35\n");
}

// The PPM a file should export to, computed from the file's own bytes: bottom-up rows after a
// 54-byte header and, for 8 bits, a 256-entry table of blue-green-red-unused entries.
std::string ExpectedPpm(const std::string &bmp, int depth) {
  // Fixed to the two 64x48 samples; the header below is 13 bytes, which the size check in the test
  // relies on.
  const int w = 64, h = 48;
  std::string ppm = "P6\n64 48\n255\n";
  // Pixel data starts after the 54 header bytes, plus 256 * 4 = 1024 table bytes for 8 bits; 192
  // and 64 are already multiples of 4, so rows carry no padding.
  size_t pixels = depth == 24 ? 54 : 54 + 1024, stride = depth == 24 ? 192 : 64;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Files store rows bottom-up, so PPM row y reads stored row h - 1 - y; y = 0 reads the row
      // at pixels + 47 * stride.
      const unsigned char *p = reinterpret_cast<const unsigned char *>(bmp.data()) + pixels +
                               size_t(h - 1 - y) * stride + size_t(x) * (depth / 8);
      // At 8 bits the byte is an index; its table entry sits at 54 + 4 * index.
      if (depth == 8)
        p = reinterpret_cast<const unsigned char *>(bmp.data()) + 54 + 4 * size_t(*p);
      // The table and the 24-bit pixels hold blue, green, red, and PPM wants red, green, blue, so
      // the bytes are taken in reverse.
      ppm += char(p[2]);
      ppm += char(p[1]);
      ppm += char(p[0]);
    }
  return ppm;
}

TEST(CliExport, PpmHoldsTheFilesPixelsTopRowFirst) {
  for (auto c : {std::make_pair(kSample24, 24), std::make_pair(kSample8, 8)}) {
    SCOPED_TRACE(c.first);
    std::string want = ExpectedPpm(ReadCapturedText(c.first), c.second);
    ASSERT_EQ(want.size(), 13u + 64 * 48 * 3);
    // Removing the output first keeps a file left by an earlier run from passing the comparison.
    std::remove("export.ppm");
    CliRun r = RunCli({"export", c.first, "export.ppm"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "");
    // EXPECT_TRUE on == keeps a mismatch from printing about 9 KB of binary bytes.
    EXPECT_TRUE(ReadCapturedText("export.ppm") == want);
    // "-" writes the same bytes to standard output (binary, also on Windows).
    r = RunCli({"export", c.first, "-"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(r.out == want);
  }
}

TEST(CliExport, RefusedInputWritesNothing) {
  std::remove("refused.ppm");
  CliRun r = RunCli({"export", kRefused, "refused.ppm"});
  EXPECT_EQ(r.exitCode, 1);
  // The output must not exist after a refusal, so the file is only created once decoding has
  // succeeded.
  EXPECT_FALSE(Exists("refused.ppm"));
  EXPECT_NE(r.err.find("EBmpCorruptFile"), std::string::npos) << r.err;
  r = RunCli({"export", kData + "/missing.bmp", "refused.ppm"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_FALSE(Exists("refused.ppm"));
  EXPECT_NE(r.err.find("cannot open"), std::string::npos) << r.err;
  r = RunCli({"export", kSample8, "no-such-folder/out.ppm"});
  EXPECT_EQ(r.exitCode, 1);
  // A folder that does not exist gives "cannot create" with the path as given, and exit code 1.
  EXPECT_NE(r.err.find("cannot create no-such-folder/out.ppm"), std::string::npos) << r.err;
}

TEST(CliUsage, HelpAndWrongArguments) {
  CliRun help = RunCli({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("info [--json] FILE..."), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("export FILE OUT"), std::string::npos) << help.out;
  EXPECT_EQ(RunCli({"info", "-h"}).exitCode, 0);
  // No arguments, an unknown command, info without files, an unknown option, export without OUT,
  // and export with one argument too many: each is a usage error.
  const std::vector<std::string> wrong[] = {{},
                                            {"frobnicate"},
                                            {"info"},
                                            {"info", "--bogus", kSample8},
                                            {"export", kSample8},
                                            {"export", kSample8, "a.ppm", "b.ppm"}};
  for (const auto &args : wrong) {
    CliRun r = RunCli(args);
    // Exit code 2 marks a usage error, apart from 1 for a file that failed; args[0] names the
    // failing case, or nothing for the empty list.
    EXPECT_EQ(r.exitCode, 2) << (args.empty() ? "" : args[0]);
    EXPECT_NE(r.err.find("velbrix-cli: "), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
}

bool HasTrailingBlank(const std::string &text) {
  // Only a space before a line feed counts; a tab before it is not caught.
  return text.find(" \n") != std::string::npos;
}

// Each command's help describes that command, and sends nobody to the help they are reading.
TEST(CliUsage, EachCommandsHelpDescribesIt) {
  for (const std::string command : {"info", "export", "convert", "plugins", "check-module"}) {
    SCOPED_TRACE(command);
    const CliRun r = RunCli({command, "--help"});
    const std::string out = Lf(r.out);
    EXPECT_EQ(r.exitCode, 0);
    // rfind with position 0 can match only at the start, so 0 means the help begins with the usage
    // line of this command.
    EXPECT_EQ(out.rfind("usage: velbrix-cli " + command, 0), 0u) << out;
    EXPECT_EQ(out.find(command + " --help"), std::string::npos) << out;
    EXPECT_FALSE(HasTrailingBlank(out)) << out;
  }
  const std::string help = Lf(RunCli({"--help"}).out);
  EXPECT_FALSE(HasTrailingBlank(help)) << help;
  EXPECT_NE(help.find("colour-map entries (colorCount)"), std::string::npos) << help;
  EXPECT_NE(help.find("-o NAME.c writes NAME.c and NAME.h"), std::string::npos) << help;
  const std::string info = Lf(RunCli({"info", "--help"}).out);
  EXPECT_NE(info.find("colorCount counts the entries of the colour map"), std::string::npos)
      << info;
  EXPECT_NE(info.find("colours counts the distinct colours"), std::string::npos) << info;
  // The usage line of an error names the command without a blank after it either.
  EXPECT_FALSE(HasTrailingBlank(Lf(RunCli({"plugins", "extra"}).err)));
}

// A picture of the given depth: a colour map of colorCount entries drawn from a few colours (so
// that entries repeat) and every pixel byte random, row padding included, so that indices past
// the map and junk past the last pixel both occur.
void RandomPicture(ImageBuffer &image, uint32_t bits, uint32_t width, uint32_t height,
                   uint32_t colorCount, uint32_t pool, std::mt19937 &random) {
  // For 24 bits no map is asked for; the loop below reads image.colorCount, the number the buffer
  // settled on, not the argument.
  image.SetSize(bits == 24 ? 0 : colorCount, bits, width, height);
  std::vector<uint32_t> colours(pool);
  for (uint32_t &c : colours)
    c = random() & 0xFFFFFF;
  for (uint32_t i = 0; i < image.colorCount; ++i) {
    // Entries are drawn from the pool with repetition, so with a pool of 1 every entry holds the
    // same colour.
    const uint32_t c = colours[random() % pool];
    uint8_t *entry = image.ColorMapEntry(i);
    entry[0] = uint8_t(c), entry[1] = uint8_t(c >> 8), entry[2] = uint8_t(c >> 16);
  }
  for (uint32_t row = 0; row < height; ++row) {
    uint8_t *p = image.RowFromTop(row);
    // Every byte of the stride is random, padding included, so indexed pixels can point past
    // colorCount and padding holds junk the count must skip.
    for (uint32_t i = 0; i < image.rowStride; ++i)
      p[i] = uint8_t(random());
    // At 24 bits the pixel bytes are overwritten with pool colours, so the count depends on the
    // pool while the padding stays random.
    for (uint32_t x = 0; bits == 24 && x < width; ++x) { // 24 bits: colours from the pool
      const uint32_t c = colours[random() % pool];
      p[3 * x] = uint8_t(c), p[3 * x + 1] = uint8_t(c >> 8), p[3 * x + 2] = uint8_t(c >> 16);
    }
  }
}

TEST(CliColours, CountIsWhatEveryPixelShows) {
  // A fixed seed makes every run draw the same pictures.
  std::mt19937 random(17);
  for (uint32_t bits : {1u, 2u, 4u, 8u, 24u})
    for (uint32_t width : {1u, 3u, 7u, 33u})
      for (uint32_t pool : {1u, 3u, 40u, 5000u}) {
        // full is 2^bits for indexed depths; for 4 bits the map sizes tried are 2, 9 and 16, and
        // for 1 bit all three are 2.
        const uint32_t full = bits == 24 ? 0 : 1u << bits;
        for (uint32_t colorCount : {2u, full / 2 + 1, full}) {
          SCOPED_TRACE(testing::Message() << bits << " bits, " << width << " wide, " << colorCount
                                          << " entries from " << pool << " colours");
          ImageBuffer image;
          RandomPicture(image, bits, width, 9, colorCount, pool, random);
          EXPECT_EQ(CountDistinctColours(image), BruteForceColours(image));
        }
      }
  ImageBuffer empty;
  // A default-constructed buffer has no pixels and counts 0.
  EXPECT_EQ(CountDistinctColours(empty), 0u);
}

TEST(CliColours, ManyTrueColours) {
  std::mt19937 random(5);
  ImageBuffer image;
  // 420,000 pixels from 300,000 pool colours: about 300,000 * (1 - e^-1.4), roughly 226,000, are
  // expected to appear, well above the bound of 200,000.
  RandomPicture(image, 24, 700, 600, 0, 300000, random);
  const uint32_t count = CountDistinctColours(image);
  EXPECT_EQ(count, BruteForceColours(image));
  EXPECT_GT(count, 200000u);
}

// Every 24-bit colour once in 4096x4096 pixels, then the top row repainted with a colour of the
// next one: 2^24 and 2^24 - 4096 colours by construction, counted without delay.
TEST(CliColours, EveryColourOfA4096Square) {
  ImageBuffer image;
  image.SetSize(0, 24, 4096, 4096);
  for (uint32_t row = 0; row < 4096; ++row) {
    uint8_t *p = image.RowFromTop(row);
    for (uint32_t x = 0; x < 4096; ++x, p += 3) {
      // The row gives the top 12 bits and x the low 12, so row 1, x 2 is 0x001002, and the 4096 x
      // 4096 pixels hold 0 to 2^24 - 1 once each.
      const uint32_t c = row << 12 | x;
      p[0] = uint8_t(c), p[1] = uint8_t(c >> 8), p[2] = uint8_t(c >> 16);
    }
  }
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(CountDistinctColours(image), 1u << 24);
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  // The time is only printed; no limit is asserted.
  std::printf("4096x4096, every colour: counted in %.0f ms\n", ms);
  uint8_t *top = image.RowFromTop(0);
  for (uint32_t x = 0; x < 4096; ++x)
    std::memcpy(top + 3 * size_t(x), image.RowFromTop(1), 3);
  EXPECT_EQ(CountDistinctColours(image), (1u << 24) - 4096);
}

TEST(CliHelpers, JsonStringEscapesQuotesBackslashesAndControls) {
  EXPECT_EQ(JsonString("plain"), "\"plain\"");
  EXPECT_EQ(JsonString("a\"b\\c"), "\"a\\\"b\\\\c\"");
  EXPECT_EQ(JsonString("t\tn\nr\r\x01"), "\"t\\tn\\nr\\r\\u0001\"");
  // Backslashes are doubled and spaces stay as they are.
  EXPECT_EQ(JsonString("C:\\pics\\a b.bmp"), "\"C:\\\\pics\\\\a b.bmp\"");
}

TEST(CliHelpers, ErrorNamesAreTheMostDerivedType) {
  // Each call passes a temporary of the named type and expects exactly that type's name back.
  EXPECT_STREQ(GraphicsErrorName(EBmpFileReadError()), "EBmpFileReadError");
  EXPECT_STREQ(GraphicsErrorName(EBmpNotABmpFile()), "EBmpNotABmpFile");
  EXPECT_STREQ(GraphicsErrorName(EBmpCorruptFile()), "EBmpCorruptFile");
  EXPECT_STREQ(GraphicsErrorName(EBmpNotSupported()), "EBmpNotSupported");
  EXPECT_STREQ(GraphicsErrorName(EGifCorruptFile()), "EGifCorruptFile");
  EXPECT_STREQ(GraphicsErrorName(EGifError()), "EGifError");
  EXPECT_STREQ(GraphicsErrorName(EJpegBadData("x")), "EJpegBadData");
  EXPECT_STREQ(GraphicsErrorName(EJpegValueOutOfRange("x")), "EJpegValueOutOfRange");
  EXPECT_STREQ(GraphicsErrorName(EJpegError("x")), "EJpegError");
  EXPECT_STREQ(GraphicsErrorName(EJpegFatal("x")), "EJpegFatal");
  EXPECT_STREQ(GraphicsErrorName(EPngError("x")), "EPngError");
  EXPECT_STREQ(GraphicsErrorName(EInvalidBitCount()), "EInvalidBitCount");
  EXPECT_STREQ(GraphicsErrorName(EImageTooLarge()), "EImageTooLarge");
  EXPECT_STREQ(GraphicsErrorName(EGraphicsException("x")), "EGraphicsException");
}

} // namespace
