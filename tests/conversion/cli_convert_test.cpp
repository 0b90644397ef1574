// velbrix-cli convert and plugins, run as a program beside the sample module: the converters it
// lists, the bytes it writes, the names it proposes, batches, and its exit codes.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#else
#include <direct.h>
#endif

#include "cli_runner.h"
#include "conversion.h"
#include "image_loader.h"
#include "raw16.h"
#include "test_files.h"
#include "tiles.h"

namespace {

// Tests the velbrix-cli program's convert, plugins and preview commands by running it as a
// separate program and checking its exit code, its output streams and the files it writes. Most
// tests compare the program's output files with the bytes the same converter writes when called in
// this test process (ConvertedHere, ConvertTiles), so both paths must build the request the same
// way. The helpers above the tests strip carriage returns and surrounding blanks so the expected
// text can be written with plain newlines. Exists, declared here, reports whether a path can be
// opened for reading.
bool Exists(const std::string &path) {
  FILE *f = fopen(path.c_str(), "rb");
  if (f)
    fclose(f);
  return f != nullptr;
}

// Ignores the result, so a folder left over from an earlier run does not fail the test.
void MakeDir(const char *path) {
#ifdef _WIN32
  _mkdir(path);
#else
  mkdir(path, 0755);
#endif
}

std::string WithoutCr(const std::string &text) { // text mode on Windows
  std::string s;
  for (char c : text)
    if (c != '\r')
      s += c;
  return s;
}

// On an all-blank or empty string, find_first_not_of returns npos and the whole text is erased;
// find_last_not_of then gives npos, and npos + 1 wraps to 0, so the second erase is harmless.
std::string WithoutBlanksAround(std::string text) {
  text.erase(0, text.find_first_not_of(' '));
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// Both streams lose their carriage returns, so every expectation below compares against text with
// plain newlines.
CliRun Cli(const std::vector<std::string> &args) {
  CliRun r = RunCliProgram(args, "convert");
  return {r.exitCode, WithoutCr(r.out), WithoutCr(r.err)};
}

// What the converter makes of the file in this process, with the window's request rules.
Bytes ConvertedHere(const std::string &image, const KeyColourFields &key) {
  // The key fields are the three colour values and then the palette index, each -1 when not given,
  // as in the calls below.
  ImageBuffer buffer;
  DecodeImageFileOrThrow(image.c_str(), int(DetectImageKind(image.c_str())), buffer);
  const ConvertRequest request = BuildConvertRequest(buffer, key);
  // The converter returns its message with blanks around it; the program prints it trimmed, as the
  // expected output lines show.
  EXPECT_STREQ(ConvertToRaw16(&request, "reference.bin"), " was a lame thinggy ");
  return ReadBytes("reference.bin");
}

// Entries 0 and 1 hold the same colour, which lets the tests check that a key index marks only one
// of two identical colours.
const std::vector<Rgb> kMap = {{10, 20, 30}, {10, 20, 30}, {0, 0, 255}, {255, 255, 255}};

// Each converter of the tiles module, loaded by velbrix-cli, writes the same files as the
// module's code run in this process: the data, its palette and (backgrounds) its map.
TEST(CliConvert, TilesModuleEntriesWriteTheModulesFiles) {
  // The value i * 7 % 5 % 4 stays within 0..3, inside kMap's four entries; for example, i = 2
  // gives 14 % 5 = 4, and 4 % 4 = 0.
  std::vector<uint8_t> indices(20 * 12);
  for (size_t i = 0; i < indices.size(); ++i)
    indices[i] = uint8_t(i * 7 % 5 % 4);
  WriteBmp8("tiles8.bmp", 20, 12, kMap, indices);
  // Placed in the order of plugins 3 to 7 in the plugins listing, so kinds[n - 3] is the
  // in-process counterpart of plugin n.
  const TileKind kinds[] = {kBackground4, kBackground8, kSprite4, kSprite8, kBitmap8};
  for (int n = 3; n <= 7; ++n) {
    SCOPED_TRACE(n);
    const CliRun r = Cli({"convert", "tiles8.bmp", "--plugin", std::to_string(n), "--key-index",
                          "1", "-o", "tiles_cli.bin"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    ImageBuffer buffer;
    DecodeImageFileOrThrow("tiles8.bmp", int(DetectImageKind("tiles8.bmp")), buffer);
    // {-1, -1, -1, 1} matches the program's --key-index 1 with no key colour.
    const ConvertRequest request = BuildConvertRequest(buffer, {-1, -1, -1, 1});
    const char *text = ConvertTiles(kinds[n - 3], &request, "tiles_here.bin");
    EXPECT_EQ(r.out, "tiles8.bmp -> tiles_cli.bin: " + WithoutBlanksAround(text) + "\n");
    // Compares the data file and its .pal and .map companions; any companion that neither side
    // writes reads as empty on both.
    for (const char *part : {"", ".pal", ".map"})
      EXPECT_EQ(ReadBytes(CompanionPath("tiles_cli.bin", part)),
                ReadBytes(CompanionPath("tiles_here.bin", part)))
          << part;
    // Makes sure at least the palette was written, so the comparisons above cannot pass only
    // because both sides wrote nothing.
    EXPECT_FALSE(ReadBytes("tiles_cli.pal.bin").empty());
    for (const char *part : {"", ".pal", ".map"}) {
      remove(CompanionPath("tiles_cli.bin", part).c_str());
      remove(CompanionPath("tiles_here.bin", part).c_str());
    }
  }
}

// What 'convert --help' promises of C source, kept: -o NAME.c writes NAME.c and NAME.h, the
// tiles module's own C files (compared with the module run here into a folder of its own, so that
// the arrays carry the same names), and nothing else.
TEST(CliConvert, CSourceOutputAsTheHelpSaysIt) {
  const std::string help = Cli({"convert", "--help"}).out;
  EXPECT_NE(help.find("-o NAME.c writes\nNAME.c"), std::string::npos) << help;
  EXPECT_NE(help.find("NAME.h"), std::string::npos) << help;
  std::vector<uint8_t> indices(16 * 8);
  for (size_t i = 0; i < indices.size(); ++i)
    indices[i] = uint8_t(i * 5 % 7 % 4);
  WriteBmp8("csource.bmp", 16, 8, kMap, indices);
  // Writing the in-process copy into its own folder lets it keep the output name level-1.c, so the
  // generated arrays carry the same names as the program's.
  MakeDir("csource_here");
  const TileKind kinds[] = {kBackground4, kBackground8, kSprite4, kSprite8, kBitmap8};
  for (int n = 3; n <= 7; ++n) {
    SCOPED_TRACE(n);
    const CliRun r =
        Cli({"convert", "csource.bmp", "--plugin", std::to_string(n), "-o", "level-1.c"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    ImageBuffer buffer;
    DecodeImageFileOrThrow("csource.bmp", int(DetectImageKind("csource.bmp")), buffer);
    const ConvertRequest request = BuildConvertRequest(buffer, kNoKeyColour);
    ConvertTiles(kinds[n - 3], &request, "csource_here/level-1.c");
    for (const char *file : {"level-1.c", "level-1.h"}) {
      EXPECT_FALSE(ReadBytes(file).empty()) << file;
      EXPECT_EQ(ReadBytes(file), ReadBytes(std::string("csource_here/") + file)) << file;
      remove(file);
    }
    // With a .c output, none of the binary files that the other tests expect may appear.
    for (const char *binary : {"level-1.bin", "level-1.pal.bin", "level-1.map.bin"})
      EXPECT_FALSE(Exists(binary)) << binary;
  }
}

TEST(CliConvert, PluginsListsTheSampleModulesConverters) {
  const CliRun r = Cli({"plugins"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "1: convert to 16 bpp raw binary data (by Orlo) [.bin]\n"
                   "2: this plugin only displays a dialog box :) [writes to the image's own "
                   "path]\n"
                   "3: GBA/NDS background, 4bpp tiles + palette + map [.bin]\n"
                   "4: GBA/NDS background, 8bpp tiles + palette + map [.bin]\n"
                   "5: GBA/NDS sprite, 4bpp tiles + palette [.bin]\n"
                   "6: GBA/NDS sprite, 8bpp tiles + palette [.bin]\n"
                   "7: GBA mode 4 / NDS 256-colour bitmap + palette [.bin]\n"
                   "8: Game Boy background, 2bpp tiles + map + BGP [.bin]\n"
                   "9: Game Boy sprite, 2bpp tiles + OBP0 [.bin]\n"
                   "10: Game Boy Color background, 2bpp tiles + palettes + map + attributes "
                   "[.bin]\n"
                   "11: Game Boy Color sprite, 2bpp tiles + 8 palettes [.bin]\n"
                   "12: SNES background, 2bpp tiles + palettes + map [.bin]\n"
                   "13: SNES background, 4bpp tiles + palettes + map [.bin]\n"
                   "14: SNES background, 8bpp tiles + palette + map [.bin]\n"
                   "15: SNES sprites, 4bpp tiles + palettes [.bin]\n"
                   "16: SNES mode 7, 8bpp tiles + map + palette [.bin]\n");
}

TEST(CliConvert, TwentyFourBitImageWithKeyColour) {
  WriteSample24("key24.bmp");
  const CliRun r = Cli({"convert", "key24.bmp", "--key", "255,0,255"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "key24.bmp -> key24.bin: was a lame thinggy\n");
  EXPECT_EQ(ReadBytes("key24.bin"),
            (Bytes{0x1F, 0x80, 0x00, 0x00, 0x00, 0x80, 0x41, 0x8C, 0xFF, 0xFF, 0x00, 0x00}));
  // The same bytes must come from the in-process converter given the key colour and no key index.
  EXPECT_EQ(ReadBytes("key24.bin"), ConvertedHere("key24.bmp", {255, 0, 255, -1}));
}

TEST(CliConvert, KeyFieldsNotGivenAreMinusOne) {
  WriteSample24("nokey.bmp");
  // An empty red field: no pixel matches, as in the window.
  CliRun r = Cli({"convert", "nokey.bmp", "--key", ",0,255", "-o", "nokey_a.raw"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(ReadBytes("nokey_a.raw"), ConvertedHere("nokey.bmp", {-1, 0, 255, -1}));
  // Byte 3 is the high byte of the second little-endian word, the pixel that --key 255,0,255 keys
  // out in the other 24-bit tests.
  EXPECT_EQ(ReadBytes("nokey_a.raw")[3], 0xFC) << "magenta stays opaque";
  r = Cli({"convert", "nokey.bmp", "-o", "nokey_b.raw"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // Leaving out --key must give the same bytes as a key with an empty red field.
  EXPECT_EQ(ReadBytes("nokey_b.raw"), ReadBytes("nokey_a.raw"));
}

TEST(CliConvert, PaletteImageTakesTheKeyIndex) {
  WriteBmp8("pal8.bmp", 4, 1, kMap, {0, 1, 2, 3});
  const CliRun r = Cli({"convert", "pal8.bmp", "--key-index", "0"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // Index 0 is the key; index 1 has the same colour and stays opaque.
  EXPECT_EQ(ReadBytes("pal8.bin"), (Bytes{0x00, 0x00, 0x41, 0x8C, 0x00, 0xFC, 0xFF, 0xFF}));
  // {-1, -1, -1, 0} stands for --key-index 0 alone.
  EXPECT_EQ(ReadBytes("pal8.bin"), ConvertedHere("pal8.bmp", {-1, -1, -1, 0}));
  // A key colour names the first colour-map entry of that colour, here index 0 again.
  const CliRun byColour = Cli({"convert", "pal8.bmp", "--key", "10,20,30", "-o", "pal8_b.bin"});
  EXPECT_EQ(byColour.exitCode, 0);
  // Matching a key colour to a colour-map entry must not produce a warning on stderr.
  EXPECT_EQ(byColour.err, "");
  EXPECT_EQ(ReadBytes("pal8_b.bin"), ReadBytes("pal8.bin"));
}

TEST(CliConvert, ProposedNameReplacesOnlyTheFileNamesExtension) {
  MakeDir("my.pics");
  WriteSample24("my.pics/photo");
  WriteSample24("my.pics/dotted.");
  const CliRun r = Cli({"convert", "my.pics/photo", "my.pics/dotted."});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(ReadBytes("my.pics/photo.bin").size(), 12u);
  EXPECT_EQ(ReadBytes("my.pics/dotted.bin").size(), 12u);
  // my.bin would appear if the program replaced the extension at the folder name's dot instead of
  // in the file name.
  EXPECT_FALSE(Exists("my.bin"));
}

// A picture already named with the converter's extension would be overwritten by its own
// conversion: the CLI refuses and leaves it alone (the window's dialog asks first).
TEST(CliConvert, ProposedNameEqualToTheImageIsRefused) {
  WriteSample24("picture.bin");
  const Bytes before = ReadBytes("picture.bin");
  const CliRun r = Cli({"convert", "picture.bin"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("use -o"), std::string::npos) << r.err;
  EXPECT_EQ(ReadBytes("picture.bin"), before);
  // Naming a different output with -o gets past the refusal.
  EXPECT_EQ(Cli({"convert", "picture.bin", "-o", "picture.raw"}).exitCode, 0);
  EXPECT_EQ(ReadBytes("picture.raw").size(), 12u);
}

TEST(CliConvert, BatchGoesOnPastAFailureAndReportsIt) {
  WriteSample24("batch_a.bmp");
  WriteBmp8("batch_b.bmp", 4, 1, kMap, {3, 2, 1, 0});
  remove("batch_a.bin");
  remove("batch_b.bin");
  // The missing file sits between two good ones, so the run shows that conversion goes on after a
  // failure.
  const CliRun r = Cli({"convert", "batch_a.bmp", "missing.bmp", "batch_b.bmp"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "batch_a.bmp -> batch_a.bin: was a lame thinggy\n"
                   "batch_b.bmp -> batch_b.bin: was a lame thinggy\n");
  EXPECT_NE(r.err.find("missing.bmp"), std::string::npos) << r.err;
  EXPECT_EQ(ReadBytes("batch_a.bin").size(), 12u);
  // The palette image has four pixels of two bytes each, and the 24-bit sample gives 12 bytes.
  EXPECT_EQ(ReadBytes("batch_b.bin").size(), 8u);
}

TEST(CliConvert, ConverterFailureTextsGiveExitCodeOne) {
  WriteSample24("fail.bmp");
  MakeDir("fail-folder.bin"); // the sample module cannot create a file where a folder is
  const CliRun r = Cli({"convert", "fail.bmp", "-o", "fail-folder.bin"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  // The converter's failure text goes to stderr, prefixed with the input name, and nothing goes to
  // stdout.
  EXPECT_EQ(r.err, "fail.bmp: could not create output file, nothing written\n");
}

TEST(CliConvert, DemonstrationConverterLeavesTheImageAlone) {
  WriteSample24("nop.bmp");
  const Bytes before = ReadBytes("nop.bmp");
  CliRun r;
#ifdef _WIN32
  {
    // On Windows the demonstration converter shows a message box; the closer records its text and
    // its owner window.
    NopBoxCloser closer;
    r = Cli({"convert", "nop.bmp", "--plugin", "2"});
    EXPECT_EQ(closer.text, "this plugin actually does nothing!\nand it works!");
    EXPECT_EQ(closer.owner, nullptr) << "no window here to own it";
  }
#else
  r = Cli({"convert", "nop.bmp", "--plugin", "2"});
  EXPECT_EQ(r.err, "this plugin actually does nothing!\nand it works!\n");
#endif
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // Plugin 2 names the image itself as its output, yet the image's bytes must stay unchanged.
  EXPECT_EQ(r.out, "nop.bmp -> nop.bmp: yes, it works  ;)\n");
  EXPECT_EQ(ReadBytes("nop.bmp"), before);
}

struct UsageCase {
  std::vector<std::string> args;
};

class CliUsageTest : public ::testing::TestWithParam<UsageCase> {};

// Each bad command line must exit with code 2 and carry the program's name prefix on stderr.
TEST_P(CliUsageTest, GivesExitCodeTwo) {
  const CliRun r = Cli(GetParam().args);
  EXPECT_EQ(r.exitCode, 2) << r.out << r.err;
  EXPECT_NE(r.err.find("velbrix-cli: "), std::string::npos) << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    CliConvert, CliUsageTest,
    ::testing::Values(UsageCase{{"convert"}}, UsageCase{{"convert", "a.bmp", "b.bmp", "-o", "x"}},
                      UsageCase{{"convert", "a.bmp", "--key", "1,2"}},
                      UsageCase{{"convert", "a.bmp", "--key", "1,x,3"}},
                      UsageCase{{"convert", "a.bmp", "--key", "1,2,3", "--key-index", "4"}},
                      UsageCase{{"convert", "a.bmp", "--key-index", "99999999999"}},
                      UsageCase{{"convert", "a.bmp", "--plugin", "0"}},
                      UsageCase{{"convert", "a.bmp", "--plugin", "17"}},
                      UsageCase{{"convert", "a.bmp", "--frobnicate"}},
                      UsageCase{{"convert", "a.bmp", "-o", "x", "--out-dir", "d"}},
                      UsageCase{{"convert", "a.bmp", "--out-dir", ""}},
                      UsageCase{{"convert", "a.bmp", "--out-dir"}},
                      UsageCase{{"convert", "a.bmp", "--out-dir", "d", "--plugin", "2"}},
                      UsageCase{{"plugins", "extra"}}));

// The preview PNG decoded by our own reader: partly transparent pixels come out composited over
// black, so a transparent pixel reads as black; where the reader keeps the alpha, it is compared.
void ExpectPicture(const std::string &png, const std::vector<uint32_t> &argbTopFirst) {
  ImageBuffer image;
  ASSERT_EQ(DetectImageKind(png.c_str()), ImageKind::Png);
  DecodeImageFileOrThrow(png.c_str(), int(ImageKind::Png), image);
  // ASSERT stops the function before the loop could index past a picture of the wrong size.
  ASSERT_EQ(size_t(image.width) * image.height, argbTopFirst.size());
  for (size_t i = 0; i < argbTopFirst.size(); ++i) {
    const uint32_t row = uint32_t(i / image.width), column = uint32_t(i % image.width);
    // An expected pixel with alpha 0 is compared as black, because the reader composites over
    // black; for example, 0x00F5EBE1 must read as 0x000000.
    const uint32_t p = argbTopFirst[i], shown = p >> 24 ? p & 0xFFFFFF : 0;
    uint8_t r, g, b;
    image.ColorAt(row, column, &r, &g, &b);
    EXPECT_EQ(uint32_t(r << 16 | g << 8 | b), shown) << i;
    if (image.alpha) {
      EXPECT_EQ(image.AlphaRowFromTop(row)[column], p >> 24) << i;
    }
  }
}

// What the sample module's target shows: the file's words, channels widened by bit replication.
std::vector<uint32_t> ShownWords(const Bytes &file) {
  std::vector<uint32_t> argb;
  // The bound k + 1 < size skips an odd trailing byte.
  for (size_t k = 0; k + 1 < file.size(); k += 2) {
    // Each word is little-endian, with red in bits 0 to 4, green in bits 5 to 9 and blue in bits
    // 10 to 14.
    const uint32_t w = file[k] | file[k + 1] << 8, r = w & 31, g = w >> 5 & 31, b = w >> 10 & 31;
    // Shifting left by 3 and ORing in the top two bits spreads 0..31 over 0..255: 31 gives 248 | 7
    // = 255 and 1 gives 8. A zero word is shown as fully transparent.
    argb.push_back(
        w ? 0xFF000000u | (r << 3 | r >> 2) << 16 | (g << 3 | g >> 2) << 8 | (b << 3 | b >> 2) : 0);
  }
  return argb;
}

TEST(CliPreview, SampleModuleShowsTheWordsItWrites) {
  WriteSample24("prev24.bmp");
  // The binary is converted first so that the preview can be checked against the words the
  // converter actually writes.
  ASSERT_EQ(Cli({"convert", "prev24.bmp", "--key", "255,0,255", "-o", "prev24.bin"}).exitCode, 0);
  remove("prev24.png");
  const CliRun r = Cli({"preview", "prev24.bmp", "--key", "255,0,255", "-o", "prev24.png"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "prev24.bmp -> prev24.png: was a lame thinggy\n");
  const std::vector<uint32_t> words = ShownWords(ReadBytes("prev24.bin"));
  ASSERT_GT(words.size(), 1u);
  ExpectPicture("prev24.png", words);
  EXPECT_EQ(words[1], 0u) << "the key is transparent";
}

// The module of interface 2: its preview with an option and a key index, and standard output.
TEST(CliPreview, OptionsAndKeyReachThePreview) {
  WriteSample8("prev8.bmp"); // 4x1: (10, 20, 30) twice, blue, white
  remove("prev8.png");
  const std::vector<std::string> args = {"preview", "prev8.bmp", "--key-index",
                                         "1",       "--option",  "mode=invert"};
  std::vector<std::string> toFile = args;
  toFile.insert(toFile.end(), {"-o", "prev8.png"});
  // Runs the second program, the one built against the interface-2 module, rather than the one Cli
  // runs.
  CliRun r = RunCliProgramAt(VX_EXT_CLI_PATH, toFile, "preview");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(WithoutCr(r.out), "prev8.bmp -> prev8.png: previewed\n");
  // The colours are inverted: (10, 20, 30) becomes (245, 235, 225), which is F5EBE1; blue becomes
  // FFFF00 and white becomes 000000. Index 1, the key, gets alpha 0, while index 0, with the same
  // colour, stays opaque.
  ExpectPicture("prev8.png", {0xFFF5EBE1u, 0x00F5EBE1u, 0xFFFFFF00u, 0xFF000000u});
  std::vector<std::string> toStdout = args;
  toStdout.insert(toStdout.end(), {"-o", "-"});
  r = RunCliProgramAt(VX_EXT_CLI_PATH, toStdout, "preview");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // With -o -, the PNG bytes go to stdout and must match the file written before, so the status
  // line moves to stderr.
  EXPECT_TRUE(Bytes(r.out.begin(), r.out.end()) == ReadBytes("prev8.png")) << "the same PNG";
  EXPECT_EQ(WithoutCr(r.err), "prev8.bmp -> -: previewed\n");
}

} // namespace
