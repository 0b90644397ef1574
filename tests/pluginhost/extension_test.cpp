// Interface 2 on the host side: the checks of extension records and option values, the options
// text, and real modules found, copied and called through their extension or their ordinal-1
// chain alone.
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "plugin_extension.h"
#include "scenarios.h"

namespace {

// ---- Records in memory -------------------------------------------------------------------------

const char *VX_PLUGIN_CALL NoConvert(const ConvertRequest2 *, const char *, const char *) {
  // Returns no text; the record checks only need convert to be non-null.
  return nullptr;
}

// A valid entry: one option of each kind, as the test module declares them.
struct Declared {
  // Fields in order: size, kind, name, help, default, choices, minimum, maximum. A choice list is
  // NUL-ended words, closed by the literal's own final NUL.
  PluginOption mode = {
      sizeof(PluginOption), VX_OPTION_CHOICE, "mode", "how", "exact", "fast\0exact\0", 0, 0};
  // An integer from -3 to 12 with default 5 and no choice list.
  PluginOption level = {
      sizeof(PluginOption), VX_OPTION_INTEGER, "level", "hard", "5", nullptr, -3, 12};
  PluginOption palette = {
      sizeof(PluginOption), VX_OPTION_FILE, "palette", "file", "", nullptr, 0, 0};
  // Sized for the largest option count plus one, so the 64-option test can fill it; unused slots
  // stay null.
  const PluginOption *list[VX_OPTION_COUNT_MAX + 1] = {&mode, &level, &palette};
  // size, optionCount 3, the option list, convert, and a null preview.
  PluginExtension record = {sizeof(PluginExtension), 3, list, NoConvert, nullptr};
};

struct RefusedCase {
  const char *name;
  // spoil breaks exactly one field of an otherwise valid Declared.
  void (*spoil)(Declared &d);
  const char *reason; // a part of the reason given
};

void PrintTo(const RefusedCase &c, std::ostream *os) {
  *os << c.name;
}

class RefusedRecordTest : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedRecordTest, NamesTheFault) {
  Declared d;
  std::string why;
  // The untouched record must pass first, so the later refusal can only come from the spoiled
  // field.
  ASSERT_TRUE(CheckPluginExtension(d.record, &why)) << why;
  GetParam().spoil(d);
  EXPECT_FALSE(CheckPluginExtension(d.record, &why));
  // reason only has to appear somewhere within the returned text.
  EXPECT_NE(why.find(GetParam().reason), std::string::npos) << why;
}

// A help text of 255 characters is accepted (see the 64-option test); 256 is refused.
const std::string kHelp255(255, 'h'), kHelp256(256, 'h');

// Names of 32 characters are refused, so 31 is the most; "+5" is refused as a default, so only
// plain decimal counts; a line end is refused even in a file default; 28 bytes is too small for an
// option record.
INSTANTIATE_TEST_SUITE_P(
    Extension, RefusedRecordTest,
    ::testing::Values(
        RefusedCase{"size_zero", [](Declared &d) { d.record.size = 0; }, "want at least"},
        RefusedCase{"size_before_convert",
                    [](Declared &d) { d.record.size = offsetof(PluginExtension, convert); },
                    "want at least"},
        RefusedCase{"null_convert", [](Declared &d) { d.record.convert = nullptr; }, "null"},
        RefusedCase{"too_many_options", [](Declared &d) { d.record.optionCount = 65; },
                    "at most 64"},
        RefusedCase{"null_option_list", [](Declared &d) { d.record.options = nullptr; }, "missing"},
        RefusedCase{"null_option", [](Declared &d) { d.list[1] = nullptr; }, "option 2"},
        RefusedCase{"small_option_record", [](Declared &d) { d.level.size = 28; }, "at least"},
        RefusedCase{"unknown_kind", [](Declared &d) { d.palette.kind = 4; }, "unknown kind"},
        RefusedCase{"blank_in_name", [](Declared &d) { d.mode.name = "a mode"; }, "not a word"},
        RefusedCase{"empty_name", [](Declared &d) { d.mode.name = ""; }, "not a word"},
        RefusedCase{"name_of_32",
                    [](Declared &d) { d.mode.name = "abcdefghijabcdefghijabcdefghijab"; },
                    "not a word"},
        RefusedCase{"null_name", [](Declared &d) { d.level.name = nullptr; }, "not a word"},
        RefusedCase{"name_twice", [](Declared &d) { d.palette.name = "mode"; }, "declared twice"},
        RefusedCase{"null_help", [](Declared &d) { d.mode.help = nullptr; }, "help"},
        RefusedCase{"help_two_lines", [](Declared &d) { d.mode.help = "one\ntwo"; }, "help"},
        RefusedCase{"help_too_long", [](Declared &d) { d.mode.help = kHelp256.c_str(); }, "help"},
        RefusedCase{"null_default", [](Declared &d) { d.palette.defaultValue = nullptr; },
                    "default"},
        RefusedCase{"default_above_range", [](Declared &d) { d.level.defaultValue = "13"; },
                    "bad default"},
        RefusedCase{"default_not_decimal", [](Declared &d) { d.level.defaultValue = "+5"; },
                    "bad default"},
        RefusedCase{"default_not_a_choice", [](Declared &d) { d.mode.defaultValue = "slow"; },
                    "bad default"},
        RefusedCase{"path_default_with_line_end",
                    [](Declared &d) { d.palette.defaultValue = "a\nb"; }, "bad default"},
        RefusedCase{"minimum_above_maximum",
                    [](Declared &d) {
                      // A range whose minimum is above its maximum is refused on its own.
                      d.level.minimum = 6;
                      d.level.maximum = 4;
                    },
                    "above maximum"},
        RefusedCase{"range_on_a_choice", [](Declared &d) { d.mode.maximum = 3; },
                    "only an integer"},
        RefusedCase{"choices_on_an_integer", [](Declared &d) { d.level.choices = "a\0"; },
                    "only a choice"},
        RefusedCase{"no_choice_list", [](Declared &d) { d.mode.choices = nullptr; }, "no list"},
        RefusedCase{"empty_choice_list", [](Declared &d) { d.mode.choices = "\0"; }, "no choices"},
        RefusedCase{"choice_twice", [](Declared &d) { d.mode.choices = "exact\0fast\0exact\0"; },
                    "listed twice"},
        RefusedCase{"choice_not_a_word", [](Declared &d) { d.mode.choices = "exact\0a b\0"; },
                    "choice 2 is not a word"}),
    [](const ::testing::TestParamInfo<RefusedCase> &info) { return std::string(info.param.name); });

// Words w0..w64 plus "exact" make 66 choices; "exact" stays in the list so the default remains a
// valid choice.
TEST(Extension, RefusesAChoiceListOfSixtyFiveWords) {
  Declared d;
  std::string words;
  for (int i = 0; i < 65; ++i)
    words += "w" + std::to_string(i) + '\0';
  words += "exact";
  words += '\0';
  d.mode.choices = words.c_str();
  std::string why;
  EXPECT_FALSE(CheckPluginExtension(d.record, &why));
  EXPECT_NE(why.find("more than 64"), std::string::npos) << why;
  // Dropping "w0\0w1\0" (6 bytes) leaves w2..w64 and exact, exactly 64 choices, which is accepted.
  words = words.substr(strlen("w0") + 1 + strlen("w1") + 1); // 63 words and exact: 64
  d.mode.choices = words.c_str();
  EXPECT_TRUE(CheckPluginExtension(d.record, &why)) << why;
}

TEST(Extension, SixtyFourOptionsWithNoneAndNoListAreAccepted) {
  Declared d;
  std::vector<std::string> names(VX_OPTION_COUNT_MAX);
  // Each slot copies the level option; names keeps the strings alive for as long as the name
  // pointers are used.
  std::vector<PluginOption> options(VX_OPTION_COUNT_MAX, d.level);
  for (uint32_t i = 0; i < VX_OPTION_COUNT_MAX; ++i) {
    names[i] = "o" + std::to_string(i);
    options[i].name = names[i].c_str();
    d.list[i] = &options[i];
  }
  d.record.optionCount = VX_OPTION_COUNT_MAX;
  // One help text of 255 characters within a full list of 64 options still passes.
  options[7].help = kHelp255.c_str();
  std::string why;
  EXPECT_TRUE(CheckPluginExtension(d.record, &why)) << why;
  d.record.optionCount = 0;
  // Zero options with a null list is a valid record.
  d.record.options = nullptr;
  EXPECT_TRUE(CheckPluginExtension(d.record, &why)) << why;
}

// A record that ends before preview, and one longer than the host's: the copy holds what both
// know and nothing the module left out.
TEST(Extension, CopiesOnlyWhatBothSidesKnow) {
  // A record followed by fields the host has no definition for.
  struct Longer {
    PluginExtension known;
    uint64_t later[4];
  } longer;
  Declared d;
  longer.known = d.record;
  // The cast pointer is only compared, never called.
  longer.known.preview = reinterpret_cast<PluginPreviewFn>(&NoConvert);
  // The size claims the larger struct, so the check has to accept a module record longer than the
  // host's.
  longer.known.size = sizeof longer;
  memset(longer.later, 0xAB, sizeof longer.later);
  std::string why;
  ASSERT_TRUE(CheckPluginExtension(longer.known, &why)) << why;
  const PluginExtension copy = CopyPluginExtension(longer.known);
  // The copy's size is cut to the host's own sizeof, and the fields both sides know are kept.
  EXPECT_EQ(copy.size, sizeof(PluginExtension));
  EXPECT_EQ(copy.preview, longer.known.preview);

  // Now the module's size ends where preview begins, although the memory still holds a pointer
  // there.
  longer.known.size = offsetof(PluginExtension, preview);
  ASSERT_TRUE(CheckPluginExtension(longer.known, &why)) << why;
  const PluginExtension shorter = CopyPluginExtension(longer.known);
  EXPECT_EQ(shorter.size, offsetof(PluginExtension, preview));
  EXPECT_EQ(shorter.convert, NoConvert);
  EXPECT_EQ(shorter.preview, nullptr) << "a field past the module's size reads as null";
}

// ---- Option values ---------------------------------------------------------------------------

struct ValueCase {
  int option; // 0 mode, 1 level, 2 palette, 3 level over the whole int32 range
  const char *value;
  const char *stored; // null: refused
};

void PrintTo(const ValueCase &c, std::ostream *os) {
  *os << c.option << " '" << c.value << "'";
}

class OptionValueTest : public ::testing::TestWithParam<ValueCase> {};

TEST_P(OptionValueTest, IsCheckedAndStoredPlainly) {
  Declared d;
  // Option 3 widens level to the whole int32 range, to test the numeric limits instead of the
  // small range.
  d.level.minimum = GetParam().option == 3 ? INT32_MIN : -3;
  d.level.maximum = GetParam().option == 3 ? INT32_MAX : 12;
  const PluginOption *option = d.list[GetParam().option == 3 ? 1 : GetParam().option];
  OptionValues values;
  DefaultOptionValues(d.record, &values);
  // The copy of the defaults lets the failure branch check that nothing changed.
  const OptionValues before = values;
  std::string why;
  const bool ok = SetOptionValue(d.record, &values, option->name, GetParam().value, &why);
  EXPECT_EQ(ok, GetParam().stored != nullptr) << why;
  // CheckOptionValue has to give the same answer as SetOptionValue for every case.
  EXPECT_EQ(CheckOptionValue(*option, GetParam().value, &why), ok);
  if (ok) {
    EXPECT_EQ(values.values[GetParam().option == 3 ? 1 : GetParam().option], GetParam().stored);
  } else {
    EXPECT_EQ(values.values, before.values) << "unchanged on failure";
    // Every refusal text starts with the option's name and ": ".
    EXPECT_EQ(why.find(std::string(option->name) + ": "), 0u) << why;
  }
}

// A path of 1023 characters is accepted; 1024 is refused.
const std::string kPath1023(1023, 'p'), kPath1024(1024, 'p');

// Stored integers are normalised ("007" to "7", "-0" to "0"); a 32-character number is refused
// even when its value is 1, while 31 characters pass; choices match case and length exactly.
INSTANTIATE_TEST_SUITE_P(
    Extension, OptionValueTest,
    ::testing::Values(
        ValueCase{0, "fast", "fast"}, ValueCase{0, "exact", "exact"}, ValueCase{0, "Fast", nullptr},
        ValueCase{0, "fas", nullptr}, ValueCase{0, "", nullptr}, ValueCase{0, "fast ", nullptr},
        ValueCase{1, "5", "5"}, ValueCase{1, "-3", "-3"}, ValueCase{1, "12", "12"},
        ValueCase{1, "0", "0"}, ValueCase{1, "007", "7"}, ValueCase{1, "-0", "0"},
        ValueCase{1, "13", nullptr}, ValueCase{1, "-4", nullptr}, ValueCase{1, "+5", nullptr},
        ValueCase{1, " 5", nullptr}, ValueCase{1, "5 ", nullptr}, ValueCase{1, "", nullptr},
        ValueCase{1, "-", nullptr}, ValueCase{1, "--1", nullptr}, ValueCase{1, "1e1", nullptr},
        ValueCase{1, "0x5", nullptr}, ValueCase{1, "5.0", nullptr},
        ValueCase{3, "2147483647", "2147483647"}, ValueCase{3, "-2147483648", "-2147483648"},
        ValueCase{3, "2147483648", nullptr}, ValueCase{3, "-2147483649", nullptr},
        ValueCase{3, "99999999999999999999", nullptr},
        ValueCase{3, "00000000000000000000000000000001", nullptr}, // 32 characters
        ValueCase{3, "0000000000000000000000000000001", "1"},      // 31
        ValueCase{2, "", ""}, ValueCase{2, "a b/ü.pal", "a b/ü.pal"},
        ValueCase{2, kPath1023.c_str(), kPath1023.c_str()},
        ValueCase{2, kPath1024.c_str(), nullptr}, ValueCase{2, "a\nb", nullptr},
        ValueCase{2, "a\rb", nullptr}));

TEST(Extension, RefusalsSayWhatIsAllowed) {
  Declared d;
  OptionValues values;
  std::string why;
  EXPECT_FALSE(SetOptionValue(d.record, &values, "mood", "fast", &why));
  // The refusal lists the declared names in declaration order.
  EXPECT_EQ(why, "no option 'mood'; options: mode, level, palette");
  EXPECT_FALSE(SetOptionValue(d.record, &values, "mode", "slow", &why));
  EXPECT_EQ(why, "mode: 'slow' is not one of fast, exact");
  EXPECT_FALSE(SetOptionValue(d.record, &values, "level", "13", &why));
  EXPECT_EQ(why, "level: '13' is not a whole number from -3 to 12");
  d.record.optionCount = 0;
  EXPECT_FALSE(SetOptionValue(d.record, &values, "mode", "fast", &why));
  // With no options, the message says so instead of listing any.
  EXPECT_EQ(why, "no option 'mode'; this converter has none");
}

TEST(Extension, OptionsTextHoldsEveryOptionInOrder) {
  Declared d;
  OptionValues values;
  // A default-constructed OptionValues prints every option at its default, one "name=value" line
  // each, in declaration order.
  EXPECT_EQ(OptionsText(d.record, values), "mode=exact\nlevel=5\npalette=\n") << "defaults";
  std::string why;
  // Only the first '=' of a line separates name from value, so "x=y.pal" is kept whole.
  ASSERT_TRUE(SetOptionValue(d.record, &values, "palette", "x=y.pal", &why)) << why;
  // "-03" is stored normalised, so the text shows -3.
  ASSERT_TRUE(SetOptionValue(d.record, &values, "level", "-03", &why)) << why;
  EXPECT_EQ(OptionsText(d.record, values), "mode=exact\nlevel=-3\npalette=x=y.pal\n");
  d.record.optionCount = 0;
  // A record without options gives empty text.
  EXPECT_EQ(OptionsText(d.record, values), "");
}

// ---- Real modules ----------------------------------------------------------------------------

PluginRegistry Discover(const char *scenario, const PluginPlatform &platform) {
  PluginRegistry r = {};
  // Only the scenario folder and the platform are given; the other arguments are null.
  DiscoverPluginModules(&r, ScenarioDir(scenario).c_str(), nullptr, platform, nullptr, nullptr);
  return r;
}

PluginRegistry Discover(const char *scenario) {
  return Discover(scenario, NativePluginPlatform());
}

// How the host called the extension module that holds the registry's last entry.
struct ExtProbe {
  // -1 and 0 show that the module's probe was never reached.
  int32_t queries = -1, foreign = -1, traps = -1;
  uint32_t version = 0;
};

ExtProbe AskExtModule(const PluginRegistry &r) {
  typedef void (*ProbeFn)(int32_t *, uint32_t *, int32_t *, int32_t *);
  ExtProbe p;
  // The last entry's next field is passed to ModuleSymbol as the module handle.
  void *module = const_cast<PluginInfo *>(r.entries[r.count - 1].next);
  ProbeFn fn = reinterpret_cast<ProbeFn>(ModuleSymbol(module, "ExtProbe"));
  EXPECT_NE(fn, nullptr);
  // When the symbol is missing, the expectation above fails and p keeps its initial values.
  if (fn)
    fn(&p.queries, &p.version, &p.foreign, &p.traps);
  return p;
}

// A missing file reads as empty text.
std::string ReadFile(const char *path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A 3x2 picture of 8 bits: indices 0..5 top-left first, map entry i = (10i red, 20i green, 30i
// blue), index 4 the file's own transparent one, and an alpha plane when asked for.
void MakePicture(ImageBuffer &image, bool withAlpha) {
  // Six map colours, 8 bits per pixel, 3 wide and 2 high.
  image.SetSize(6, 8, 3, 2);
  for (uint32_t i = 0; i < 6; ++i) {
    // Entry bytes are stored blue, green, red: byte 0 gets 30i and byte 2 gets 10i.
    uint8_t *c = image.ColorMapEntry(i);
    c[0] = uint8_t(30 * i);
    c[1] = uint8_t(20 * i);
    c[2] = uint8_t(10 * i);
    // Pixel i goes to row i / 3 and column i % 3, so index 4 is the middle of the lower row.
    image.RowFromTop(i / 3)[i % 3] = uint8_t(i);
  }
  image.SetTransparentIndex(4);
  if (!withAlpha)
    return;
  image.AllocateAlpha();
  for (uint32_t i = 0; i < 6; ++i)
    image.AlphaRowFromTop(i / 3)[i % 3] = uint8_t(40 * i + 1);
}

const char kOut[] = "ext_report.txt";

std::string ConvertReport(const PluginRegistry &r, uint32_t index, const OptionValues *values,
                          bool withAlpha, const char **text) {
  ImageBuffer image;
  MakePicture(image, withAlpha);
  // Removing old output means ReadFile sees only what this call wrote.
  remove(kOut);
  // An 8-bit picture takes only the index, 2, which appears in the report as key=2,2,2.
  const KeyColourFields key = {-1, -1, -1, 2};
  *text = ConvertEntry(r.entries[index], EntryExtension(r, index), values, image, key, kOut);
  return ReadFile(kOut);
}

TEST(ExtensionModule, IsFoundCheckedAndCalledWithTheOptions) {
  PluginRegistry r = Discover("ext");
  // The ext scenario keeps two entries, and only entry 0 carries an extension.
  ASSERT_EQ(r.count, 2u);
  const PluginExtension *e = EntryExtension(r, 0);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(EntryExtension(r, 1), nullptr) << "entry 1 has none";
  EXPECT_EQ(e->size, sizeof(PluginExtension));
  EXPECT_NE(e->preview, nullptr);
  ASSERT_EQ(e->optionCount, 3u);
  const ExtProbe p = AskExtModule(r);
  // The module counts the extension queries it gets: one for each kept entry.
  EXPECT_EQ(p.queries, 2) << "once per kept entry";
  EXPECT_EQ(p.version, uint32_t(VX_PLUGIN_INTERFACE_VERSION));
  EXPECT_EQ(p.foreign, 0) << "asked about the module's own records";
  EXPECT_EQ(p.traps, 0);

  OptionValues values;
  std::string why;
  ASSERT_TRUE(SetOptionValue(*e, &values, "mode", "fast", &why)) << why;
  ASSERT_TRUE(SetOptionValue(*e, &values, "level", "-3", &why)) << why;
  ASSERT_TRUE(SetOptionValue(*e, &values, "palette", "my palette.pal", &why)) << why;
  const char *text = nullptr;
  // The sum of the alpha plane, as MakePicture fills it.
  const unsigned sum = 1 + 41 + 81 + 121 + 161 + 201;
  const std::string tail =
      "picture=3x2@8 key=2,2,2\nsize=" + std::to_string(sizeof(ConvertRequest2)) +
      " transparentIndex=4 alpha=yes sum=" + std::to_string(sum) + "\n";
  // via=2 marks the extension's convert; the three option lines carry the values set above.
  EXPECT_EQ(ConvertReport(r, 0, &values, true, &text),
            "via=2\nmode=fast\nlevel=-3\npalette=my palette.pal\n" + tail);
  // The text ConvertEntry returns is the module's own reply.
  EXPECT_STREQ(text, " reported ");
  // No values given: every option at its default; no plane: a null alpha.
  EXPECT_EQ(ConvertReport(r, 0, nullptr, false, &text),
            "via=2\nmode=exact\nlevel=5\npalette=\npicture=3x2@8 key=2,2,2\nsize=" +
                std::to_string(sizeof(ConvertRequest2)) + " transparentIndex=4 alpha=no sum=0\n");
  // Entry 1 has no extension, so its report lacks the request-size line and its options print at
  // their defaults.
  EXPECT_EQ(ConvertReport(r, 1, nullptr, false, &text),
            "via=1\nmode=exact\nlevel=5\npalette=\npicture=3x2@8 key=2,2,2\n")
      << "an entry without an extension goes through ordinal 1";
  ReleasePluginModules(&r, NativePluginPlatform());
  // Releasing the modules also clears the extension table.
  EXPECT_EQ(r.extensions, nullptr);
}

TEST(ExtensionModule, PreviewShowsTheColoursWithKeyAndPictureTransparency) {
  PluginRegistry r = Discover("ext");
  ASSERT_EQ(r.count, 2u);
  const PluginExtension *e = EntryExtension(r, 0);
  ASSERT_NE(e, nullptr);
  ImageBuffer image;
  MakePicture(image, true);
  const KeyColourFields key = {-1, -1, -1, 2};
  // The fill value shows any pixel the preview did not write.
  std::vector<uint32_t> argb(6, 0xDEADBEEF);
  OptionValues values;
  DefaultOptionValues(*e, &values);
  EXPECT_STREQ(PreviewEntry(*e, values, image, key, argb.data()), " previewed ");
  for (uint32_t i = 0; i < 6; ++i) {
    const uint32_t bufferRow = 1 - i / 3; // rows bottom-up like the pixels
    // Index 2 is clear because of the key and index 4 because of the picture's transparent index;
    // the rest keep their plane's alpha.
    const uint32_t alpha = i == 2 || i == 4 ? 0 : 40 * i + 1;
    // Each pixel is alpha in bits 24-31, red 10i, green 20i, blue 30i; index 3, for example, is
    // 0x79 << 24 | 0x1E3C5A.
    EXPECT_EQ(argb[bufferRow * 3 + i % 3], alpha << 24 | (10 * i) << 16 | (20 * i) << 8 | 30 * i)
        << i;
  }
  std::string why;
  // The module's own mode option accepts "invert" and "refuse", choices that Declared does not
  // have.
  ASSERT_TRUE(SetOptionValue(*e, &values, "mode", "invert", &why));
  PreviewEntry(*e, values, image, key, argb.data());
  // argb[3] is the first pixel of the bottom buffer row, picture index 0: black becomes white and
  // keeps alpha 1.
  EXPECT_EQ(argb[3], (1u << 24) | 0xFFFFFF) << "the options reach the preview";
  ASSERT_TRUE(SetOptionValue(*e, &values, "mode", "refuse", &why));
  // The module's refusal text comes back unchanged.
  EXPECT_STREQ(PreviewEntry(*e, values, image, key, argb.data()), " error: refused on request ");
  ReleasePluginModules(&r, NativePluginPlatform());
}

// The host with the extension lookup left out stands for one that knows ordinal 1 alone: the
// module's chain must work there, its options at their defaults.
TEST(ExtensionModule, WorksThroughOrdinalOneInAHostThatKnowsNoExtension) {
  PluginPlatform ordinalOne = NativePluginPlatform();
  // Without queryExtension the host never asks a module for its records.
  ordinalOne.queryExtension = nullptr;
  PluginRegistry r = Discover("ext", ordinalOne);
  ASSERT_EQ(r.count, 2u);
  EXPECT_EQ(r.extensions, nullptr);
  EXPECT_EQ(EntryExtension(r, 0), nullptr);
  // The module was never queried.
  EXPECT_EQ(AskExtModule(r).queries, 0);
  ImageBuffer image;
  MakePicture(image, true);
  // The request is built by hand and passed straight to the entry's ordinal-1 convert.
  const ConvertRequest request = BuildConvertRequest(image, {-1, -1, -1, 2});
  remove(kOut);
  EXPECT_STREQ(r.entries[0].convert(&request, kOut), " reported ");
  // Through ordinal 1 the module's chain uses its option defaults.
  EXPECT_EQ(ReadFile(kOut), "via=1\nmode=exact\nlevel=5\npalette=\npicture=3x2@8 key=2,2,2\n");
  ReleasePluginModules(&r, ordinalOne);
}

// The sample module's raw converter: an extension without options whose files are those of its
// ordinal-1 convert, byte for byte; the demonstration entry has none.
TEST(ExtensionModule, SampleModuleWritesTheSameFileThroughEitherConvert) {
  PluginRegistry r = Discover("sample");
  ASSERT_EQ(r.count, 2u);
  const PluginExtension *e = EntryExtension(r, 0);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->optionCount, 0u);
  EXPECT_NE(e->preview, nullptr);
  EXPECT_EQ(EntryExtension(r, 1), nullptr);
  ImageBuffer image;
  MakePicture(image, true);
  const KeyColourFields key = {-1, -1, -1, 2};
  std::string files[2];
  // The same call runs first without the extension, then with it.
  for (int extended = 0; extended < 2; ++extended) {
    remove(kOut);
    EXPECT_STREQ(ConvertEntry(r.entries[0], extended ? e : nullptr, nullptr, image, key, kOut),
                 " was a lame thinggy ");
    files[extended] = ReadFile(kOut);
  }
  // 12 bytes, the same through either path.
  EXPECT_EQ(files[0].size(), 12u);
  EXPECT_EQ(files[1], files[0]);
  ReleasePluginModules(&r, NativePluginPlatform());
}

TEST(ExtensionModule, OrdinalOneModulesHaveNoExtensionTable) {
  // The three scenario holds only ordinal-1 modules.
  PluginRegistry r = Discover("three");
  ASSERT_EQ(r.count, 2u);
  EXPECT_EQ(r.extensions, nullptr);
  EXPECT_EQ(EntryExtension(r, 0), nullptr);
  EXPECT_EQ(EntryExtension(r, 1), nullptr);
  ReleasePluginModules(&r, NativePluginPlatform());
}

struct SizeCase {
  const char *scenario;
  size_t copied; // 0: refused
  bool preview;
};

void PrintTo(const SizeCase &c, std::ostream *os) {
  *os << c.scenario;
}

class ExtensionRecordTest : public ::testing::TestWithParam<SizeCase> {};

// Whatever became of the record, both entries stay and convert; a refused record leaves its entry
// on ordinal 1, an accepted one is copied as far as both sides know it.
TEST_P(ExtensionRecordTest, KeepsTheEntryAndCopiesWhatIsKnown) {
  const SizeCase c = GetParam();
  PluginRegistry r = Discover(c.scenario);
  ASSERT_EQ(r.count, 2u);
  const PluginExtension *e = EntryExtension(r, 0);
  // An extension exists exactly when the case expects a non-zero copied size.
  ASSERT_EQ(e != nullptr, c.copied != 0);
  if (e) {
    EXPECT_EQ(e->size, c.copied);
    EXPECT_EQ(e->preview != nullptr, c.preview);
  }
  const char *text = nullptr;
  const std::string report = ConvertReport(r, 0, nullptr, false, &text);
  // The report's first line shows which convert ran.
  EXPECT_EQ(report.substr(0, 6), e ? "via=2\n" : "via=1\n");
  EXPECT_STREQ(text, " reported ");
  ReleasePluginModules(&r, NativePluginPlatform());
}

// extsmall ends before preview, so none is copied; extlarge is trimmed to the host's size; the bad
// records are refused, but their entries stay.
INSTANTIATE_TEST_SUITE_P(
    ExtensionModule, ExtensionRecordTest,
    ::testing::Values(SizeCase{"ext", sizeof(PluginExtension), true},
                      SizeCase{"extsmall", offsetof(PluginExtension, preview), false},
                      SizeCase{"extlarge", sizeof(PluginExtension), true},
                      SizeCase{"extbadsize", 0, false}, SizeCase{"extnullconvert", 0, false},
                      SizeCase{"extbaddefault", 0, false}),
    [](const ::testing::TestParamInfo<SizeCase> &info) {
      // Scenario names become the test names.
      return std::string(info.param.scenario);
    });

// On Windows ordinal 2 of this module is ExtTrap and QueryExtension sits at ordinal 3: neither
// may be called. Elsewhere the module hides the name, and the host must find nothing either.
TEST(ExtensionModule, AnotherExportAtOrdinalTwoIsNeverCalled) {
  PluginRegistry r = Discover("extother");
  ASSERT_EQ(r.count, 2u);
  EXPECT_EQ(EntryExtension(r, 0), nullptr);
  // The probe shows neither the trap export nor the query was called.
  const ExtProbe p = AskExtModule(r);
  EXPECT_EQ(p.traps, 0);
  EXPECT_EQ(p.queries, 0);
  ReleasePluginModules(&r, NativePluginPlatform());
}

TEST(ExtensionModule, ExtensionsLieBesideTheirOwnEntries) {
  PluginRegistry r = Discover("extmixed");
  // Four entries are kept; only entry 2, named "ext 0", carries an extension.
  ASSERT_EQ(r.count, 4u);
  EXPECT_STREQ(r.entries[2].description, "ext 0");
  EXPECT_EQ(EntryExtension(r, 0), nullptr);
  EXPECT_EQ(EntryExtension(r, 1), nullptr);
  ASSERT_NE(EntryExtension(r, 2), nullptr);
  EXPECT_EQ(EntryExtension(r, 3), nullptr);
  // An index at or past the count gives null.
  EXPECT_EQ(EntryExtension(r, 4), nullptr) << "past the kept entries";
  EXPECT_EQ(EntryExtension(r, 2)->optionCount, 3u);
  ReleasePluginModules(&r, NativePluginPlatform());
}

} // namespace
