// velbrix-cli convert as build scripts use it, one table of cases run as a program (natively and
// under Wine): it never writes over an input, one --key for a mixed batch and its range, --out-dir
// (and taking back what it made), -q, the lines for failed files, the exit status read from the
// converters' texts, and a converter's options checked before anything runs (convert and preview).
// Each case runs in a fresh folder of its own and must leave exactly the files it names there, byte
// for byte, beside the untouched inputs.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "cli_runner.h"
#include "test_files.h"
#include "velbrix_plugin.h"

namespace fs = std::filesystem;

namespace {

// --- Pictures and what the sample module makes of them ------------------------------------------

const Rgb kMagenta = {255, 0, 255};
const std::vector<Rgb> kSample24 = {{255, 0, 0}, {255, 0, 255},   {0, 0, 0},
                                    {8, 16, 24}, {255, 255, 255}, {255, 0, 255}};
// Magenta twice: the key is the first of them, the second stays an opaque colour.
const std::vector<Rgb> kMapMagenta = {{10, 20, 30}, {255, 0, 255}, {0, 0, 255}, {255, 0, 255}};
const std::vector<uint8_t> kIndices = {3, 1, 2, 0};
// No magenta; red and yellow are what an empty green field must not turn into a match.
const std::vector<Rgb> kMapPlain = {{10, 20, 30}, {255, 0, 0}, {255, 255, 0}, {255, 255, 255}};

// The sample module's word for a colour: bit 15 opaque, then blue, green, red in five bits each.
void PutWord(Bytes &out, const Rgb &c) {
  const uint16_t w = uint16_t(0x8000 | (c.b >> 3) << 10 | (c.g >> 3) << 5 | c.r >> 3);
  out.push_back(uint8_t(w));
  out.push_back(uint8_t(w >> 8));
}

Bytes Words24(const std::vector<Rgb> &pixels, const Rgb *key) {
  Bytes out;
  for (const Rgb &c : pixels)
    if (key && c.r == key->r && c.g == key->g && c.b == key->b)
      out.insert(out.end(), {0, 0});
    else
      PutWord(out, c);
  return out;
}

Bytes Words8(const std::vector<Rgb> &map, int keyIndex) {
  Bytes out;
  for (uint8_t i : kIndices)
    if (i == keyIndex)
      out.insert(out.end(), {0, 0});
    else
      PutWord(out, map[i]);
  return out;
}

Bytes Text(const std::string &s) {
  return Bytes(s.begin(), s.end());
}

void Rgb24(const std::string &path) {
  WriteBmp24(path, 3, 2, kSample24);
}
void PalMagenta(const std::string &path) {
  WriteBmp8(path, 4, 1, kMapMagenta, kIndices);
}
void PalPlain(const std::string &path) {
  WriteBmp8(path, 4, 1, kMapPlain, kIndices);
}

void WriteText(const std::string &path, const std::string &text) {
  FILE *f = fopen(path.c_str(), "wb");
  ASSERT_TRUE(f) << path;
  fwrite(text.data(), 1, text.size(), f);
  fclose(f);
}

// --- The table ---------------------------------------------------------------------------------

enum Platforms { kBoth, kPosixOnly, kWindowsOnly };
// Beside the sample module, the text module, or the module of interface 2 (test ext_module.c).
enum Cli { kSampleCli, kTextCli, kExtCli };

struct CliCase {
  const char *name;
  void (*setup)();               // makes the case's files in its (current) folder
  std::vector<std::string> args; // after "convert"
  int exitCode;
  std::string out, err; // both streams, exactly
  // Every file the run adds or changes, with its bytes, and every folder it makes ("dir/").
  std::map<std::string, Bytes> written;
  Cli cli = kSampleCli;
  Platforms platforms = kBoth;
  const char *command = "convert";
};

const char kNothing[] = "velbrix-cli: nothing converted, nothing written\n";
const char kNothingUseOwnOutputs[] =
    "velbrix-cli: nothing converted, nothing written; use -o or --out-dir to give each image an "
    "output of its own\n";

// A refusal's line, and the line that closes every refusal: with the hint to use -o or --out-dir
// where the outputs were the names proposed beside the images, without it where they were given.
std::string Refused(const std::string &line) {
  return "velbrix-cli: " + line + "\n" + kNothing;
}
std::string RefusedProposed(const std::string &line) {
  return "velbrix-cli: " + line + "\n" + kNothingUseOwnOutputs;
}

std::string NoMagenta(const std::string &image, const std::string &key = "255,0,255") {
  return "velbrix-cli: " + image + ": note: no colour-map entry is " + key +
         "; converted without a key\n";
}

std::string NoEntry(const std::string &image, int index, int entries) {
  return "velbrix-cli: " + image + ": note: no colour-map entry " + std::to_string(index) +
         " (the map has " + std::to_string(entries) + "); converted without a key\n";
}

const char kConvertUsage[] = "usage: velbrix-cli convert IMAGE... [-o OUT | --out-dir DIR] "
                             "[--plugin N] [--key R,G,B | --key-index I] [--option NAME=VALUE]... "
                             "[-q]\n"
                             "Try 'velbrix-cli --help'.\n";
const char kPreviewUsage[] = "usage: velbrix-cli preview IMAGE [--plugin N] [--key R,G,B | "
                             "--key-index I] [--option NAME=VALUE]... -o OUT.png\n"
                             "Try 'velbrix-cli --help'.\n";

// Setups: each makes the case's files in its (current) folder.
void Self() {
  Rgb24("self.bmp");
}
void SelfAndOldOutput() {
  Self();
  WriteText("self.bin", "an old output");
}
void SelfAndSub() {
  Self();
  fs::create_directory("sub");
}
void SelfAndHardLink() {
  Self();
  fs::create_hard_link("self.bmp", "hard.bmp");
}
void SelfAndHardLinkInSub() {
  SelfAndSub();
  fs::create_hard_link("self.bmp", "sub/self.bmp");
}
void SelfAndLink() {
  Self();
  fs::create_symlink("self.bmp", "link.bmp");
}
void SelfAndLinkedFolder() {
  Self();
  fs::create_directory_symlink(".", "alias");
}
void TwoA() {
  Rgb24("a.bmp");
  Rgb24("a.dib");
}
void TwoAAndOutput() {
  TwoA();
  WriteText("a.bin", "keep me");
}
void TwoPic() {
  Rgb24("pic.bmp");
  PalPlain("PIC.dib");
}
void PictureNamedLikeAnOutput() {
  Rgb24("x.bmp");
  PalPlain("x.bin");
}
void OldBin() {
  Rgb24("old.bin");
}
void Art() {
  fs::create_directories("art/x.y");
  fs::create_directory("more");
  Rgb24("art/hero.bmp");
  PalMagenta("art/x.y/tile");
  Rgb24("art/dot.");
  PalPlain("more/hero.gif");
}
void ArtAndGfx() {
  Art();
  fs::create_directory("gfx");
}
void ArtAndOldBin() {
  Art();
  Rgb24("art/old.bin");
}
void ArtAndGfxFile() {
  Art();
  WriteText("gfx", "a file");
}
void Mixed() {
  PalMagenta("pal.bmp");
  Rgb24("rgb.bmp");
  PalPlain("plain.bmp");
}
void WideAndThin() {
  Rgb24("wide.bmp");
  WriteBmp24("thin.bmp", 1, 1, {kMagenta});
}
void WideAndThinAndGfx() {
  WideAndThin();
  fs::create_directory("gfx");
}
// The old output has the size of the new one: only its identity or time can tell it changed.
void ThinAndItsOldOutput() {
  WideAndThin();
  WriteText("thin.txt", "an old output");
}
void RgbAndFolder() {
  Rgb24("rgb.bmp");
  fs::create_directory("folder.bin");
}
// A 16-entry map beside the 256-entry one of an 8-bit picture.
void FourAndEightBits() {
  WriteBmp4("four.bmp", 4, 1, kMapMagenta, kIndices);
  PalMagenta("pal.bmp");
}

std::string Lame(const std::string &from, const std::string &to) {
  return from + " -> " + to + ": was a lame thinggy\n";
}

// clang-format off
std::vector<CliCase> SafetyCases() {
  const std::string itself = ": refused: the output is the image itself";
  return {
    {"OutputByTheSameName", Self, {"self.bmp", "-o", "self.bmp"}, 1, "",
     Refused("self.bmp -> self.bmp" + itself), {}},
    {"OutputByDotSpelling", Self, {"self.bmp", "-o", "./self.bmp"}, 1, "",
     Refused("self.bmp -> ./self.bmp" + itself), {}},
    {"OutputThroughAFolderAndBack", SelfAndSub, {"self.bmp", "-o", "sub/../self.bmp"}, 1, "",
     Refused("self.bmp -> sub/../self.bmp" + itself), {}},
    // Refused everywhere, although only Windows would open it (dropping "none\.." first).
    {"OutputThroughAMissingFolderAndBack", Self, {"self.bmp", "-o", "none/../self.bmp"}, 1, "",
     Refused("self.bmp -> none/../self.bmp" + itself), {}},
    {"OutputThroughAHardLink", SelfAndHardLink, {"self.bmp", "-o", "hard.bmp"}, 1, "",
     Refused("self.bmp -> hard.bmp" + itself), {}},
    {"OutputThroughASymbolicLink", SelfAndLink, {"self.bmp", "-o", "link.bmp"}, 1, "",
     Refused("self.bmp -> link.bmp" + itself), {}, kSampleCli, kPosixOnly},
    {"InputThroughASymbolicLink", SelfAndLink, {"link.bmp", "-o", "self.bmp"}, 1, "",
     Refused("link.bmp -> self.bmp" + itself), {}, kSampleCli, kPosixOnly},
    {"OutputThroughALinkedFolder", SelfAndLinkedFolder, {"self.bmp", "-o", "alias/self.bmp"}, 1, "",
     Refused("self.bmp -> alias/self.bmp" + itself), {}, kSampleCli, kPosixOnly},
    {"OutputInOtherCase", Self, {"self.bmp", "-o", "SELF.BMP"}, 1, "",
     Refused("self.bmp -> SELF.BMP" + itself), {}, kSampleCli, kWindowsOnly},
    {"OutputWithBackslashes", SelfAndSub, {"self.bmp", "-o", ".\\sub\\..\\Self.bmp"}, 1, "",
     Refused("self.bmp -> .\\sub\\..\\Self.bmp" + itself), {}, kSampleCli, kWindowsOnly},
    // Natively names differ by case: SELF.BMP is a new file beside the picture.
    {"OutputInOtherCaseIsAnotherFile", Self, {"self.bmp", "-o", "SELF.BMP"}, 0,
     Lame("self.bmp", "SELF.BMP"), "",
     {{"SELF.BMP", Words24(kSample24, nullptr)}}, kSampleCli, kPosixOnly},
    // A rebuild: an old output that is no input is simply written again.
    {"OldOutputIsReplaced", SelfAndOldOutput, {"self.bmp", "--key", "255,0,255"}, 0,
     Lame("self.bmp", "self.bin"), "", {{"self.bin", Words24(kSample24, &kMagenta)}}},
    {"TwoImagesProposeOneNewOutput", TwoA, {"a.bmp", "a.dib"}, 1, "",
     RefusedProposed("refused: a.bmp and a.dib would both write a.bin"), {}},
    {"TwoImagesProposeOneExistingOutput", TwoAAndOutput, {"a.bmp", "a.dib"}, 1, "",
     RefusedProposed("refused: a.bmp and a.dib would both write a.bin"), {}},
    {"TwoImagesProposeOneOutputInOtherCase", TwoPic, {"pic.bmp", "PIC.dib"}, 1, "",
     RefusedProposed("refused: pic.bmp and PIC.dib would both write PIC.bin"), {}, kSampleCli,
     kWindowsOnly},
    {"TwoImagesInOtherCaseAreTwoFiles", TwoPic, {"pic.bmp", "PIC.dib"}, 0,
     Lame("pic.bmp", "pic.bin") + Lame("PIC.dib", "PIC.bin"), "",
     {{"pic.bin", Words24(kSample24, nullptr)}, {"PIC.bin", Words8(kMapPlain, -1)}},
     kSampleCli, kPosixOnly},
    // Said as it is, without the hint: outputs of their own would not help.
    {"OneImageGivenTwice", Self, {"self.bmp", "./self.bmp"}, 1, "",
     Refused("refused: self.bmp and ./self.bmp are one image named twice"), {}},
    // One file by two names in two folders, both headed for gfx/self.bin.
    {"OneImageGivenTwiceThroughAHardLink", SelfAndHardLinkInSub,
     {"sub/self.bmp", "self.bmp", "-q", "--out-dir", "gfx"}, 1, "",
     Refused("refused: sub/self.bmp and self.bmp are one image named twice"), {}},
    {"OneImageGivenTwiceWithAnOutDir", Self, {"self.bmp", "./self.bmp", "--out-dir", "gfx"}, 1, "",
     Refused("refused: self.bmp and ./self.bmp are one image named twice"), {}},
    // x.bmp would write x.bin, which is the other picture, which would write itself.
    {"ProposedOutputIsAnotherInput", PictureNamedLikeAnOutput, {"x.bmp", "x.bin"}, 1, "",
     "velbrix-cli: x.bmp -> x.bin: refused: the output is the input x.bin\n"
     "velbrix-cli: x.bin -> x.bin" + itself + "\n"
     "velbrix-cli: refused: x.bmp and x.bin would both write x.bin\n" + kNothingUseOwnOutputs, {}},
  };
}

std::vector<CliCase> OutDirCases() {
  const Bytes hero = Words24(kSample24, &kMagenta), tile = Words8(kMapMagenta, 1);
  return {
    {"OutDirIsMadeWithTheProposedNames", Art,
     {"art/hero.bmp", "art/x.y/tile", "art/dot.", "--out-dir", "gfx/sub", "--key", "255,0,255"}, 0,
     Lame("art/hero.bmp", "gfx/sub/hero.bin") + Lame("art/x.y/tile", "gfx/sub/tile.bin") +
         Lame("art/dot.", "gfx/sub/dot.bin"), "",
     {{"gfx/", {}}, {"gfx/sub/", {}}, {"gfx/sub/hero.bin", hero}, {"gfx/sub/tile.bin", tile},
      {"gfx/sub/dot.bin", hero}}},
    {"OutDirThatExistsWithASeparator", ArtAndGfx,
     {"art/hero.bmp", "--out-dir", "gfx/", "--key", "255,0,255"}, 0,
     Lame("art/hero.bmp", "gfx/hero.bin"), "", {{"gfx/hero.bin", hero}}},
    {"OutDirClashOfTwoFolders", Art, {"art/hero.bmp", "more/hero.gif", "--out-dir", "gfx"}, 1, "",
     Refused("refused: art/hero.bmp and more/hero.gif would both write gfx/hero.bin"), {}},
    {"OutDirOntoTheInput", ArtAndOldBin, {"art/hero.bmp", "art/old.bin", "--out-dir", "art"}, 1, "",
     Refused("art/old.bin -> art/old.bin: refused: the output is the image itself"), {}},
    {"OutDirThroughAMissingFolderAndBack", OldBin, {"old.bin", "--out-dir", "none/.."}, 1, "",
     Refused("old.bin -> none/../old.bin: refused: the output is the image itself"), {}},
    {"OutDirThatIsAFile", ArtAndGfxFile, {"art/hero.bmp", "--out-dir", "gfx/sub"}, 1, "",
     "velbrix-cli: cannot make the output folder gfx/sub\n", {}},
    // Folders made for a batch that wrote nothing are taken back, the outer one made too.
    {"OutDirMadeForNothingIsRemoved", WideAndThin, {"thin.bmp", "--out-dir", "gfx/sub"}, 1, "",
     "thin.bmp: error: one pixel wide, nothing written\n", {}, kTextCli},
    {"OutDirMadeForMissingImagesIsRemoved", WideAndThin, {"none.bmp", "--out-dir", "gfx"}, 1, "",
     "velbrix-cli: none.bmp: cannot open: No such file or directory\n", {}},
    // A folder that was there stays, empty or not; only what this run made goes.
    {"OutDirThatExistedStays", WideAndThinAndGfx, {"thin.bmp", "--out-dir", "gfx/sub"}, 1, "",
     "thin.bmp: error: one pixel wide, nothing written\n", {}, kTextCli},
    {"OutDirKeptForWhatWasWritten", WideAndThin, {"thin.bmp", "wide.bmp", "--out-dir", "gfx/sub"},
     1, "wide.bmp -> gfx/sub/wide.txt: converted\n",
     "thin.bmp: error: one pixel wide, nothing written\n",
     {{"gfx/", {}}, {"gfx/sub/", {}}, {"gfx/sub/wide.txt", Text("24 0 -1 -1 -1")}}, kTextCli},
    // One separator in a printed path: the one the folder is written with.
    {"OutDirWithBackslashes", Art,
     {"art\\hero.bmp", "art\\x.y\\tile", "--out-dir", "gfx\\sub", "--key", "255,0,255"}, 0,
     Lame("art\\hero.bmp", "gfx\\sub\\hero.bin") + Lame("art\\x.y\\tile", "gfx\\sub\\tile.bin"), "",
     {{"gfx/", {}}, {"gfx/sub/", {}}, {"gfx/sub/hero.bin", hero}, {"gfx/sub/tile.bin", tile}},
     kSampleCli, kWindowsOnly},
    {"OutDirWithBackslashesClash", Art,
     {"art\\hero.bmp", "more\\hero.gif", "--out-dir", ".\\gfx"}, 1, "",
     Refused("refused: art\\hero.bmp and more\\hero.gif would both write .\\gfx\\hero.bin"), {},
     kSampleCli, kWindowsOnly},
  };
}

std::vector<CliCase> KeyCases() {
  return {
    {"OneKeyForAMixedBatch", Mixed, {"pal.bmp", "rgb.bmp", "plain.bmp", "--key", "255,0,255"}, 0,
     Lame("pal.bmp", "pal.bin") + Lame("rgb.bmp", "rgb.bin") + Lame("plain.bmp", "plain.bin"),
     NoMagenta("plain.bmp"),
     {{"pal.bin", Words8(kMapMagenta, 1)}, {"rgb.bin", Words24(kSample24, &kMagenta)},
      {"plain.bin", Words8(kMapPlain, -1)}}},
    // What the converter is handed: the index in all three key fields, or -1 in all three.
    {"OneKeyForAMixedBatchRequests", Mixed,
     {"pal.bmp", "rgb.bmp", "plain.bmp", "--key", "255,0,255"}, 0,
     "pal.bmp -> pal.txt: converted\nrgb.bmp -> rgb.txt: converted\n"
     "plain.bmp -> plain.txt: converted\n",
     NoMagenta("plain.bmp"),
     {{"pal.txt", Text("8 256 1 1 1")}, {"rgb.txt", Text("24 0 255 0 255")},
      {"plain.txt", Text("8 256 -1 -1 -1")}}, kTextCli},
    {"EmptyKeyFieldMatchesNoMapEntry", Mixed, {"plain.bmp", "rgb.bmp", "--key", "255,,0"}, 0,
     "plain.bmp -> plain.txt: converted\nrgb.bmp -> rgb.txt: converted\n",
     NoMagenta("plain.bmp", "255,,0"),
     {{"plain.txt", Text("8 256 -1 -1 -1")}, {"rgb.txt", Text("24 0 255 -1 0")}}, kTextCli},
    {"KeyIndexAsBefore", Mixed, {"pal.bmp", "rgb.bmp", "--key-index", "3"}, 0,
     Lame("pal.bmp", "pal.bin") + Lame("rgb.bmp", "rgb.bin"),
     "velbrix-cli: rgb.bmp: 24-bit image takes --key; --key-index ignored\n",
     {{"pal.bin", Words8(kMapMagenta, 3)}, {"rgb.bin", Words24(kSample24, nullptr)}}},
    // An index within 0-255 but past a picture's colour map: a note for that file, which converts
    // without a key; the 256-entry map of the other picture takes it.
    {"KeyIndexPastOneMap", FourAndEightBits, {"four.bmp", "pal.bmp", "--key-index", "20"}, 0,
     "four.bmp -> four.txt: converted\npal.bmp -> pal.txt: converted\n", NoEntry("four.bmp", 20, 16),
     {{"four.txt", Text("4 16 -1 -1 -1")}, {"pal.txt", Text("8 256 20 20 20")}}, kTextCli},
    {"KeyIndexLastOfTheMap", FourAndEightBits, {"four.bmp", "pal.bmp", "--key-index", "15"}, 0,
     "four.bmp -> four.txt: converted\npal.bmp -> pal.txt: converted\n", "",
     {{"four.txt", Text("4 16 15 15 15")}, {"pal.txt", Text("8 256 15 15 15")}}, kTextCli},
    {"KeyIndexPastTheMapKeysNothing", FourAndEightBits, {"four.bmp", "--key-index", "16"}, 0,
     Lame("four.bmp", "four.bin"), NoEntry("four.bmp", 16, 16),
     {{"four.bin", Words8(kMapMagenta, -1)}}},
    {"KeyAtTheTopOfTheRange", Mixed, {"rgb.bmp", "pal.bmp", "--key", "255,255,255"}, 0,
     "rgb.bmp -> rgb.txt: converted\npal.bmp -> pal.txt: converted\n",
     NoMagenta("pal.bmp", "255,255,255"),
     {{"rgb.txt", Text("24 0 255 255 255")}, {"pal.txt", Text("8 256 -1 -1 -1")}}, kTextCli},
    {"KeyIndexAtTheTopOfTheRange", Mixed, {"pal.bmp", "--key-index", "255"}, 0,
     "pal.bmp -> pal.txt: converted\n", "", {{"pal.txt", Text("8 256 255 255 255")}}, kTextCli},
  };
}

// A key component past 0-255 names no colour and no entry: a usage error in every form, nothing
// converted, like a negative one.
std::vector<CliCase> KeyRangeCases() {
  const std::string badColour = "velbrix-cli: bad key colour '";
  return {
    {"KeyRedPastTheRange", Mixed, {"rgb.bmp", "--key", "300,0,0"}, 2, "",
     badColour + "300,0,0': 300 is outside 0-255\n" + kConvertUsage, {}},
    {"KeyEveryFieldPastTheRange", Mixed, {"rgb.bmp", "pal.bmp", "--key", "256,256,256"}, 2, "",
     badColour + "256,256,256': 256 is outside 0-255\n" + kConvertUsage, {}},
    {"KeyBluePastTheRange", Mixed, {"pal.bmp", "--key", "0,,256"}, 2, "",
     badColour + "0,,256': 256 is outside 0-255\n" + kConvertUsage, {}},
    {"KeyFieldOfManyDigits", Mixed, {"rgb.bmp", "--key", "0,99999999999999999999,0"}, 2, "",
     badColour + "0,99999999999999999999,0': 99999999999999999999 is outside 0-255\n" +
         kConvertUsage, {}},
    {"KeyNegative", Mixed, {"rgb.bmp", "--key", "-1,0,0"}, 2, "",
     badColour + "-1,0,0' (want R,G,B; an empty field means none)\n" + kConvertUsage, {}},
    {"KeyIndexPastTheRange", Mixed, {"pal.bmp", "--key-index", "300"}, 2, "",
     "velbrix-cli: bad key index '300': outside 0-255\n" + std::string(kConvertUsage), {}},
    {"KeyIndexOneTooMany", Mixed, {"pal.bmp", "--key-index", "256"}, 2, "",
     "velbrix-cli: bad key index '256': outside 0-255\n" + std::string(kConvertUsage), {}},
    {"KeyIndexNegative", Mixed, {"pal.bmp", "--key-index", "-1"}, 2, "",
     "velbrix-cli: bad key index '-1'\n" + std::string(kConvertUsage), {}},
  };
}

std::vector<CliCase> QuietAndStatusCases() {
  // The sample module cannot create a file where a folder is.
  const std::string cannotCreate = "rgb.bmp: could not create output file, nothing written\n";
  std::vector<CliCase> cases = {
    {"QuietSuccess", Mixed, {"-q", "pal.bmp", "rgb.bmp", "--key", "255,0,255"}, 0, "", "",
     {{"pal.bin", Words8(kMapMagenta, 1)}, {"rgb.bin", Words24(kSample24, &kMagenta)}}},
    {"QuietKeepsNotes", Mixed, {"--quiet", "plain.bmp", "--key", "255,0,255"}, 0, "",
     NoMagenta("plain.bmp"), {{"plain.bin", Words8(kMapPlain, -1)}}},
    {"QuietFailure", RgbAndFolder, {"-q", "rgb.bmp", "-o", "folder.bin"}, 1, "", cannotCreate, {}},
    {"SampleFailureTextFailsTheBatch", RgbAndFolder, {"rgb.bmp", "-o", "folder.bin"}, 1, "",
     cannotCreate, {}},
    // Said by velbrix-cli itself, before the converter could only say it cannot create the file.
    {"OutputIntoAMissingFolder", Mixed, {"rgb.bmp", "-o", "missing/rgb.bin"}, 1, "",
     "velbrix-cli: rgb.bmp: folder missing does not exist, nothing written\n", {}},
    {"OutputIntoAMissingFolderInAMissingFolder", Mixed, {"-q", "rgb.bmp", "-o", "a/b//rgb.bin"}, 1,
     "", "velbrix-cli: rgb.bmp: folder a/b does not exist, nothing written\n", {}},
    {"OutputIntoAFileTakenForAFolder", Mixed, {"rgb.bmp", "-o", "pal.bmp/rgb.bin"}, 1, "",
     "velbrix-cli: rgb.bmp: folder pal.bmp does not exist, nothing written\n", {}},
    {"OutputIntoAMissingFolderWithBackslashes", Mixed, {"rgb.bmp", "-o", "missing\\rgb.bin"}, 1,
     "", "velbrix-cli: rgb.bmp: folder missing does not exist, nothing written\n", {}, kSampleCli,
     kWindowsOnly},
    {"OutputPathLongerThanTheConvertersBuffer", Mixed, {"rgb.bmp", "-o", std::string(1040, 'x')},
     1, "", "velbrix-cli: rgb.bmp: the output path is longer than 1039 bytes\n", {}},
    // A failed file's line names no output, and what the converter left of a new one is removed.
    {"ErrorTextFailsOnlyItsFile", WideAndThin, {"wide.bmp", "thin.bmp"}, 1,
     "wide.bmp -> wide.txt: converted\n", "thin.bmp: error: one pixel wide, nothing written\n",
     {{"wide.txt", Text("24 0 -1 -1 -1")}}, kTextCli},
    // A file that was there is not velbrix-cli's to remove: the line says the converter changed it.
    {"ErrorTextAfterChangingAnOldOutput", ThinAndItsOldOutput, {"thin.bmp"}, 1, "",
     "thin.bmp: error: one pixel wide; the converter changed thin.txt\n",
     {{"thin.txt", Text("24 0 -1 -1 -1")}}, kTextCli},
  };
  // Converter N of the text module: its text, and whether that reports a failure.
  const struct {
    const char *plugin, *text;
    bool failed;
  } texts[] = {
    {"2", " error: tile 3 has 17 colours ", true}, {"3", "ERROR", true},
    {"4", "\t  Error- out of tiles", true},        {"5", " errors: none ", false},
    {"6", " no error ", false},                    {"7", " error_free ", false},
    {"8", " (no result text)", false},
  };
  for (const auto &t : texts) {
    std::string shown = t.text; // the text without its surrounding blanks
    shown.erase(0, shown.find_first_not_of(" \t"));
    shown.erase(shown.find_last_not_of(" \t") + 1);
    if (t.failed)
      cases.push_back({nullptr /* named by its number */, Mixed, {"rgb.bmp", "--plugin", t.plugin},
                       1, "", "rgb.bmp: " + shown + ", nothing written\n", {}, kTextCli});
    else
      cases.push_back({nullptr, Mixed, {"rgb.bmp", "--plugin", t.plugin}, 0,
                       "rgb.bmp -> rgb.txt: " + shown + "\n", "",
                       {{"rgb.txt", Text("24 0 -1 -1 -1")}}, kTextCli});
  }
  return cases;
}
// What the module of interface 2 writes for rgb.bmp: how it was called, the options, the request.
Bytes Report(const std::string &options) {
  return Text("via=2\n" + options + "picture=3x2@24 key=-1,-1,-1\nsize=" +
              std::to_string(sizeof(ConvertRequest2)) + " transparentIndex=-1 alpha=no sum=0\n");
}

// A bad option stops convert and preview before anything runs, saying what is allowed.
std::string BadOption(const std::string &why, const char *usage = kConvertUsage) {
  return "velbrix-cli: plugin 1: " + why + " (see 'velbrix-cli plugins --options')\n" + usage;
}

std::vector<CliCase> OptionCases() {
  const std::string levels = "' is not a whole number from -3 to 12";
  const std::string modes = "' is not one of fast, exact, invert, refuse";
  std::vector<CliCase> cases = {
    {"OptionsReachTheConverter", Mixed,
     {"rgb.bmp", "--option", "mode=fast", "--option", "level=007", "--option", "palette=a b=c.pal"},
     0, "rgb.bmp -> rgb.txt: reported\n", "",
     {{"rgb.txt", Report("mode=fast\nlevel=7\npalette=a b=c.pal\n")}}, kExtCli},
    {"OptionsLeftOutKeepTheirDefaults", Mixed, {"rgb.bmp", "--option", "level=-3"}, 0,
     "rgb.bmp -> rgb.txt: reported\n", "",
     {{"rgb.txt", Report("mode=exact\nlevel=-3\npalette=\n")}}, kExtCli},
    {"OptionNoneGiven", Mixed, {"rgb.bmp"}, 0, "rgb.bmp -> rgb.txt: reported\n", "",
     {{"rgb.txt", Report("mode=exact\nlevel=5\npalette=\n")}}, kExtCli},
    {"OptionWithoutEquals", Mixed, {"rgb.bmp", "--option", "mode"}, 2, "",
     "velbrix-cli: bad --option 'mode' (want NAME=VALUE)\n" + std::string(kConvertUsage), {},
     kExtCli},
    {"OptionGivenTwice", Mixed, {"rgb.bmp", "--option", "level=5", "--option", "level=6"}, 2, "",
     "velbrix-cli: plugin 1: --option level given twice\n" + std::string(kConvertUsage), {},
     kExtCli},
    {"OptionOfAConverterWithout", Mixed, {"rgb.bmp", "--plugin", "2", "--option", "mode=fast"}, 2,
     "", "velbrix-cli: plugin 2: this converter has no options; --option does not apply\n" +
     std::string(kConvertUsage), {}, kExtCli},
    {"OptionOfTheSampleModule", Mixed, {"rgb.bmp", "--option", "mode=fast"}, 2, "",
     "velbrix-cli: plugin 1: this converter has no options; --option does not apply\n" +
     std::string(kConvertUsage), {}},
    {"PreviewOptionChecked", Mixed, {"rgb.bmp", "--option", "level=13", "-o", "rgb.png"}, 2, "",
     BadOption("level: '13" + levels, kPreviewUsage), {}, kExtCli, kBoth, "preview"},
    {"PreviewWithoutAnOutput", Mixed, {"rgb.bmp"}, 2, "",
     "velbrix-cli: no -o OUT.png given\n" + std::string(kPreviewUsage), {}, kExtCli, kBoth,
     "preview"},
    {"PreviewOfAConverterWithout", Mixed, {"rgb.bmp", "--plugin", "2", "-o", "rgb.png"}, 1, "",
     "velbrix-cli: plugin 2 (ext 1) has no preview; nothing written\n", {}, kExtCli, kBoth,
     "preview"},
    {"PreviewOfTheDemonstration", Mixed, {"rgb.bmp", "--plugin", "2", "-o", "rgb.png"}, 1, "",
     "velbrix-cli: plugin 2 (this plugin only displays a dialog box :)) has no preview; nothing "
     "written\n", {}, kSampleCli, kBoth, "preview"},
    {"PreviewRefused", Mixed, {"rgb.bmp", "--option", "mode=refuse", "-o", "rgb.png"}, 1, "",
     "rgb.bmp: error: refused on request, nothing written\n", {}, kExtCli, kBoth, "preview"},
    {"PreviewOverItsImage", Mixed, {"rgb.bmp", "-o", "rgb.bmp"}, 1, "",
     Refused("rgb.bmp -> rgb.bmp: refused: the output is the image itself"), {}, kExtCli, kBoth,
     "preview"},
  };
  // Names and values the module does not take: the reason names what it takes.
  const struct {
    const char *name, *option;
    std::string why;
  } bad[] = {
    {"OptionUnknownName", "mood=fast", "no option 'mood'; options: mode, level, palette"},
    {"OptionEmptyName", "=fast", "no option ''; options: mode, level, palette"},
    {"OptionNameInOtherCase", "Mode=fast", "no option 'Mode'; options: mode, level, palette"},
    {"OptionNotAChoice", "mode=slow", "mode: 'slow" + modes},
    {"OptionChoiceInOtherCase", "mode=Fast", "mode: 'Fast" + modes},
    {"OptionEmptyChoice", "mode=", "mode: '" + modes},
    {"OptionAboveTheRange", "level=13", "level: '13" + levels},
    {"OptionBelowTheRange", "level=-4", "level: '-4" + levels},
    {"OptionPlusSign", "level=+5", "level: '+5" + levels},
    {"OptionLeadingBlank", "level= 5", "level: ' 5" + levels},
    {"OptionTrailingLetter", "level=5x", "level: '5x" + levels},
    {"OptionFraction", "level=5.0", "level: '5.0" + levels},
    {"OptionEmptyNumber", "level=", "level: '" + levels},
    {"OptionPastInt32", "level=2147483648", "level: '2147483648" + levels},
  };
  for (const auto &b : bad)
    cases.push_back({b.name, Mixed, {"rgb.bmp", "--option", b.option, "--plugin", "1"}, 2, "",
                     BadOption(b.why), {}, kExtCli});
  return cases;
}
// clang-format on

std::vector<CliCase> AllCases() {
  std::vector<CliCase> all;
  for (auto part :
       {SafetyCases, OutDirCases, KeyCases, KeyRangeCases, QuietAndStatusCases, OptionCases}) {
    std::vector<CliCase> cases = part();
    all.insert(all.end(), cases.begin(), cases.end());
  }
  return all;
}

// --- Running a case ----------------------------------------------------------------------------

// Every file below the current folder with its bytes, and every folder (ending in '/', no bytes).
std::map<std::string, Bytes> Snapshot() {
  std::map<std::string, Bytes> files;
  for (const fs::directory_entry &e : fs::recursive_directory_iterator(".")) {
    const std::string name = e.path().lexically_relative(".").generic_string();
    if (e.is_directory())
      files[name + "/"] = {};
    else
      files[name] = ReadBytes(e.path().string());
  }
  return files;
}

std::string WithoutCr(const std::string &text) {
  std::string s;
  for (char c : text)
    if (c != '\r')
      s += c;
  return s;
}

// Whether a line of text ends in a blank (the converters' texts carry them for the window).
bool HasTrailingBlank(const std::string &text) {
  return text.find(" \n") != std::string::npos || text.find("\t\n") != std::string::npos;
}

// Failures name the case rather than dump its bytes.
void PrintTo(const CliCase &c, std::ostream *os) {
  *os << (c.name ? c.name : "TextOfConverter") << " (" << c.args.size() << " arguments)";
}

class CliCaseTest : public ::testing::TestWithParam<CliCase> {
protected:
  void SetUp() override { home_ = fs::current_path(); }
  void TearDown() override { fs::current_path(home_); }
  fs::path home_;
};

std::string CaseName(const ::testing::TestParamInfo<CliCase> &info) {
  return info.param.name ? info.param.name : "TextOfConverter" + info.param.args[2];
}

TEST_P(CliCaseTest, LeavesExactlyItsFiles) {
  const CliCase &c = GetParam();
#ifdef _WIN32
  if (c.platforms == kPosixOnly)
    GTEST_SKIP() << "POSIX behaviour";
#else
  if (c.platforms == kWindowsOnly)
    GTEST_SKIP() << "Windows behaviour";
#endif
  const std::string name = CaseName({c, 0});
  const fs::path folder = fs::path("cases") / name;
  fs::remove_all(folder);
  fs::create_directories(folder);
  fs::current_path(folder);
  c.setup();
  std::map<std::string, Bytes> expected = Snapshot();
  for (const auto &w : c.written)
    expected[w.first] = w.second;

  std::vector<std::string> args = {c.command};
  args.insert(args.end(), c.args.begin(), c.args.end());
  const char *const programs[] = {VX_CLI_PATH, VX_TEXT_CLI_PATH, VX_EXT_CLI_PATH};
  const CliRun r = RunCliProgramAt(programs[c.cli], args, (fs::path("..") / name).string());
  EXPECT_EQ(r.exitCode, c.exitCode);
  EXPECT_EQ(WithoutCr(r.out), c.out);
  EXPECT_EQ(WithoutCr(r.err), c.err);
  EXPECT_FALSE(HasTrailingBlank(WithoutCr(r.out) + WithoutCr(r.err)));
  const std::map<std::string, Bytes> after = Snapshot();
  EXPECT_EQ(after, expected) << "the folder holds other files or other bytes than expected";
  for (const auto &w : c.written)
    EXPECT_EQ(after.count(w.first) ? after.at(w.first) : Bytes(), w.second) << w.first;
}

INSTANTIATE_TEST_SUITE_P(CliBatch, CliCaseTest, ::testing::ValuesIn(AllCases()),
                         [](const ::testing::TestParamInfo<CliCase> &info) {
                           return CaseName(info);
                         });

#ifndef _WIN32
// The Makefile and the shell loop that 'convert --help' shows, run as printed (POSIX make and sh,
// velbrix-cli on the PATH): every picture converted once, and again only when it changes.
std::string Between(const std::string &text, const std::string &from, const std::string &to) {
  const size_t a = text.find(from), b = text.find(to, a);
  std::string block;
  if (a == std::string::npos || b == std::string::npos)
    return block;
  std::string lines = text.substr(a, text.find('\n', b) - a);
  for (size_t p = 0; p < lines.size();) { // the examples are indented by two blanks
    const size_t end = lines.find('\n', p);
    block += lines.substr(p + 2, end == std::string::npos ? std::string::npos : end - p - 2) + "\n";
    p = end == std::string::npos ? lines.size() : end + 1;
  }
  return block;
}

TEST(CliBatchExamples, HelpMakefileAndShellLoopWork) {
  const fs::path home = fs::current_path(), folder = "cases/HelpExamples";
  fs::remove_all(folder);
  fs::create_directories(folder / "art");
  fs::current_path(folder);
  Rgb24("art/hero.bmp");
  PalMagenta("art/tile.bmp");
  const std::string help = RunCliProgram({"convert", "--help"}, "help").out;
  WriteText("Makefile", Between(help, "  ART  :=", "art/%.bmp ;"));
  WriteText("loop.sh", Between(help, "  status=0", "  exit $status"));
  const std::string path = "PATH=\"" + fs::path(VX_CLI_PATH).parent_path().string() + ":$PATH\" ";
  const std::map<std::string, Bytes> expected = {{"gfx/hero.bin", Words24(kSample24, &kMagenta)},
                                                 {"gfx/tile.bin", Words8(kMapMagenta, 1)}};
  for (const char *run : {"make -s >run.txt 2>&1", "sh loop.sh >run.txt 2>&1"}) {
    fs::remove_all("gfx");
    EXPECT_EQ(std::system((path + run).c_str()), 0) << run << ReadCapturedText("run.txt");
    for (const auto &f : expected)
      EXPECT_EQ(ReadBytes(f.first), f.second) << run << " " << f.first;
  }
  fs::remove("gfx/hero.bin");
  EXPECT_EQ(std::system((path + "make >make.txt 2>&1").c_str()), 0);
  EXPECT_EQ(ReadCapturedText("make.txt"),
            "velbrix-cli convert -q --key 255,0,255 --out-dir gfx art/hero.bmp\n");
  EXPECT_EQ(ReadBytes("gfx/hero.bin"), expected.at("gfx/hero.bin"));
  fs::current_path(home);
}
#endif

} // namespace
