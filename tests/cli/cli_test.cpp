// velbrix-cli as a user runs it: info lines, exported PPM bytes against the file's own pixels,
// exit codes and refusals; plus its JSON quoting and exception naming helpers.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli.h"
#include "cli_runner.h"

namespace {

const std::string kData = VX_TEST_DATA_DIR;
const std::string kSample24 = kData + "/samples/sample24.bmp";
const std::string kSample8 = kData + "/samples/sample8.bmp";
const std::string kRefused = kData + "/bmp/refused_rle8_past_edge.bmp";

bool Exists(const std::string &path) {
  FILE *f = std::fopen(path.c_str(), "rb");
  if (f)
    std::fclose(f);
  return f != nullptr;
}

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

TEST(CliInfo, PlainLinePerFile) {
  CliRun r = RunCli({"info", kSample24, kSample8});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Lf(r.out), kSample24 +
                           ": kind=bmp width=64 height=48 bitsPerPixel=24 colorCount=0 "
                           "rowStride=192 transparentIndex=-1\n" +
                           kSample8 +
                           ": kind=bmp width=64 height=48 bitsPerPixel=8 colorCount=256 "
                           "rowStride=64 transparentIndex=-1\n");
  EXPECT_EQ(r.err, "");
}

TEST(CliInfo, JsonLinesWithRefusedAndMissingFiles) {
  std::string missing = kData + "/samples/no such file.bmp";
  CliRun r = RunCli({"info", "--json", kSample8, kRefused, missing, kSample24});
  EXPECT_EQ(r.exitCode, 1);
  std::string want = "{\"file\":\"" + kSample8 +
                     "\",\"kind\":\"bmp\",\"width\":64,\"height\":48,\"bitsPerPixel\":8,"
                     "\"colorCount\":256,\"rowStride\":64,\"transparentIndex\":-1}\n"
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
                     "\"colorCount\":0,\"rowStride\":192,\"transparentIndex\":-1}\n";
  EXPECT_EQ(Lf(r.out), want);
}

TEST(CliInfo, RefusedAndUnrecognisedPlain) {
  CliRun r = RunCli({"info", kRefused, kData + "/samples/make_samples.py"});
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
  const std::string dir = kData + "/bmp/generated/";
  CliRun r = RunCli({"info", dir + "pal8_12colours.bmp", dir + "pal4_6colours_topdown.bmp",
                     dir + "rgb565_topdown.bmp", dir + "argb32_v5.bmp"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Lf(r.out), dir +
                           "pal8_12colours.bmp: kind=bmp width=13 height=7 bitsPerPixel=8 "
                           "colorCount=12 rowStride=16 transparentIndex=-1\n" +
                           dir +
                           "pal4_6colours_topdown.bmp: kind=bmp width=11 height=5 bitsPerPixel=4 "
                           "colorCount=6 rowStride=8 transparentIndex=-1\n" +
                           dir +
                           "rgb565_topdown.bmp: kind=bmp width=9 height=4 bitsPerPixel=24 "
                           "colorCount=0 rowStride=28 transparentIndex=-1\n" +
                           dir +
                           "argb32_v5.bmp: kind=bmp width=7 height=5 bitsPerPixel=24 "
                           "colorCount=0 rowStride=24 transparentIndex=-1\n");
}

// The PPM a file should export to, computed from the file's own bytes: bottom-up rows after a
// 54-byte header and, for 8 bits, a 256-entry table of blue-green-red-unused entries.
std::string ExpectedPpm(const std::string &bmp, int depth) {
  const int w = 64, h = 48;
  std::string ppm = "P6\n64 48\n255\n";
  size_t pixels = depth == 24 ? 54 : 54 + 1024, stride = depth == 24 ? 192 : 64;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const unsigned char *p = reinterpret_cast<const unsigned char *>(bmp.data()) + pixels +
                               size_t(h - 1 - y) * stride + size_t(x) * (depth / 8);
      if (depth == 8)
        p = reinterpret_cast<const unsigned char *>(bmp.data()) + 54 + 4 * size_t(*p);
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
    std::remove("export.ppm");
    CliRun r = RunCli({"export", c.first, "export.ppm"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "");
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
  EXPECT_FALSE(Exists("refused.ppm"));
  EXPECT_NE(r.err.find("EBmpCorruptFile"), std::string::npos) << r.err;
  r = RunCli({"export", kData + "/missing.bmp", "refused.ppm"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_FALSE(Exists("refused.ppm"));
  EXPECT_NE(r.err.find("cannot open"), std::string::npos) << r.err;
  r = RunCli({"export", kSample8, "no-such-folder/out.ppm"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("cannot create no-such-folder/out.ppm"), std::string::npos) << r.err;
}

TEST(CliUsage, HelpAndWrongArguments) {
  CliRun help = RunCli({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("info [--json] FILE..."), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("export FILE OUT"), std::string::npos) << help.out;
  EXPECT_EQ(RunCli({"info", "-h"}).exitCode, 0);
  const std::vector<std::string> wrong[] = {{},
                                            {"frobnicate"},
                                            {"info"},
                                            {"info", "--bogus", kSample8},
                                            {"export", kSample8},
                                            {"export", kSample8, "a.ppm", "b.ppm"}};
  for (const auto &args : wrong) {
    CliRun r = RunCli(args);
    EXPECT_EQ(r.exitCode, 2) << (args.empty() ? "" : args[0]);
    EXPECT_NE(r.err.find("velbrix-cli: "), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
}

TEST(CliHelpers, JsonStringEscapesQuotesBackslashesAndControls) {
  EXPECT_EQ(JsonString("plain"), "\"plain\"");
  EXPECT_EQ(JsonString("a\"b\\c"), "\"a\\\"b\\\\c\"");
  EXPECT_EQ(JsonString("t\tn\nr\r\x01"), "\"t\\tn\\nr\\r\\u0001\"");
  EXPECT_EQ(JsonString("C:\\pics\\a b.bmp"), "\"C:\\\\pics\\\\a b.bmp\"");
}

TEST(CliHelpers, ErrorNamesAreTheMostDerivedType) {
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
