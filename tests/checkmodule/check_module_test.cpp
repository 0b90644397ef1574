// velbrix-cli check-module run as a program: each purpose-built bad module gives its finding's
// line and exit 1; the sample module, the template and a well-behaved module pass with exit 0;
// a file the loader refuses is reported in the system's words; --json is JSON with typed keys.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>
#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include "cli_runner.h"
#include "json_reader.h"

namespace {

const std::string kBad = VX_BAD_MODULES;

std::string Module(const std::string &name) {
  return kBad + "/" + name + ".vxm";
}

CliRun Check(const std::vector<std::string> &args, const std::string &stem) {
  std::vector<std::string> all = {"check-module"};
  all.insert(all.end(), args.begin(), args.end());
  return RunCliProgram(all, stem);
}

// The report's lines without Windows line ends.
std::vector<std::string> Lines(const std::string &text) {
  std::vector<std::string> lines(1);
  for (char c : text)
    if (c == '\n')
      lines.emplace_back();
    else if (c != '\r')
      lines.back() += c;
  return lines;
}

// How many lines start with prefix and contain part (empty: any).
int CountLines(const std::string &text, const std::string &prefix, const std::string &part) {
  int n = 0;
  for (const std::string &l : Lines(text))
    if (l.compare(0, prefix.size(), prefix) == 0 &&
        l.find(part, prefix.size()) != std::string::npos)
      ++n;
  return n;
}

// ---- --json: every key with the one type a script may rely on.
enum JsonTypes { kNumber = 1, kString = 2, kBool = 4, kNull = 8, kArray = 16, kObject = 32 };
typedef std::map<std::string, int> JsonKeys;
const JsonKeys kReportKeys = {{"module", kString},
                              {"ok", kBool},
                              {"entries", kArray},
                              {"findings", kArray},
                              {"calls", kArray}};
const JsonKeys kEntryKeys = {
    {"index", kNumber},        {"description", kString}, {"extension", kString},
    {"init", kNumber | kNull}, {"initOutcome", kString}, {"options", kObject | kNull},
    {"calls", kNumber},        {"outputs", kNumber},     {"msPerMegapixel", kNumber | kNull}};
// An entry's extension: what it declares is null unless the host accepts the record.
const JsonKeys kOptionsKeys = {{"state", kString},
                               {"count", kNumber | kNull},
                               {"preview", kBool | kNull},
                               {"valueSets", kNumber | kNull}};
const JsonKeys kFindingKeys = {{"where", kString}, {"what", kString}};
const JsonKeys kCallKeys = {{"where", kString}, {"status", kString},
                            {"ms", kNumber},    {"megapixels", kNumber},
                            {"output", kBool},  {"result", kString | kNull}};

int TypeOf(const JsonValue &v) {
  switch (v.kind) {
  case JsonValue::kNumber: return kNumber;
  case JsonValue::kString: return kString;
  case JsonValue::kBool: return kBool;
  case JsonValue::kNull: return kNull;
  case JsonValue::kArray: return kArray;
  case JsonValue::kObject: return kObject;
  default: return 0;
  }
}

// object holds exactly the keys of keys, each once and of its type.
void ExpectKeys(const JsonValue &object, const JsonKeys &keys, const std::string &where) {
  ASSERT_EQ(object.kind, JsonValue::kObject) << where;
  std::set<std::string> seen;
  for (const auto &m : object.members) {
    auto k = keys.find(m.first);
    if (k == keys.end()) {
      ADD_FAILURE() << where << ": unexpected key \"" << m.first << "\"";
      continue;
    }
    EXPECT_TRUE(seen.insert(m.first).second) << where << ": \"" << m.first << "\" twice";
    EXPECT_NE(TypeOf(m.second) & k->second, 0)
        << where << ": \"" << m.first << "\" has type " << TypeOf(m.second);
  }
  EXPECT_EQ(seen.size(), keys.size()) << where << ": keys missing";
}

const JsonValue &Member(const JsonValue &object, const std::string &key) {
  static const JsonValue none;
  for (const auto &m : object.members)
    if (m.first == key)
      return m.second;
  return none;
}

// A --json report read strictly and held to the keys above, all the way down.
JsonValue ReadReport(const std::string &out, const std::string &module) {
  JsonValue report;
  JsonReader reader(out);
  EXPECT_TRUE(reader.Read(&report)) << module << ": " << reader.error() << "\n" << out;
  ExpectKeys(report, kReportKeys, module);
  const std::pair<const char *, const JsonKeys *> arrays[] = {
      {"entries", &kEntryKeys}, {"findings", &kFindingKeys}, {"calls", &kCallKeys}};
  for (const auto &a : arrays)
    for (const JsonValue &item : Member(report, a.first).items)
      ExpectKeys(item, *a.second, module + " " + a.first);
  for (const JsonValue &entry : Member(report, "entries").items)
    if (Member(entry, "options").kind == JsonValue::kObject)
      ExpectKeys(Member(entry, "options"), kOptionsKeys, module + " options");
  return report;
}

// The words of the table's header line (the second line).
std::set<std::string> HeaderWords(const std::string &out) {
  const std::vector<std::string> lines = Lines(out);
  std::set<std::string> words;
  if (lines.size() > 1)
    for (size_t at = 0; at < lines[1].size();) {
      const size_t from = lines[1].find_first_not_of(' ', at);
      if (from == std::string::npos)
        break;
      at = lines[1].find(' ', from);
      words.insert(lines[1].substr(from, at == std::string::npos ? at : at - from));
    }
  return words;
}

// The first words of the legend's lines, under "columns:".
std::set<std::string> LegendWords(const std::string &out) {
  std::set<std::string> words;
  bool in = false;
  for (const std::string &l : Lines(out)) {
    if (in && l.compare(0, 2, "  ") != 0)
      break;
    if (in)
      words.insert(l.substr(2, l.find(' ', 2) - 2));
    in = in || l == "columns:";
  }
  return words;
}

// What the system says when it refuses path as a module: natively dlerror()'s text; on Windows
// the longest piece of FormatMessageA's text for a bad program that holds no insert ("%1").
std::string SystemWords(const std::string &path) {
#ifdef _WIN32
  (void)path;
  char text[512] = {0};
  FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                 ERROR_BAD_EXE_FORMAT, 0, text, sizeof text, nullptr);
  std::string words;
  for (std::string rest = text; !rest.empty();) {
    const size_t insert = rest.find("%1");
    std::string piece = rest.substr(0, insert);
    while (!piece.empty() && std::string(" .\r\n").find(piece.back()) != std::string::npos)
      piece.pop_back();
    while (!piece.empty() && piece[0] == ' ')
      piece.erase(0, 1);
    if (piece.size() > words.size())
      words = piece;
    rest = insert == std::string::npos ? "" : rest.substr(insert + 2);
  }
  return words;
#else
  void *module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module) {
    dlclose(module);
    return "(loaded)";
  }
  return dlerror();
#endif
}

struct BadCase {
  const char *module;
  const char *linePrefix; // the finding line's start (where, and the finding's first words)
  const char *linePart;   // a later part of the same line
  int count;              // how many such lines
};

// Crash texts differ by platform ("signal 11 SIGSEGV" / "exception 0xC0000005 (access
// violation)"); the part after the crash names what was hit.
const BadCase kBadCases[] = {
    {"crash_convert", "  entry 1 convert 4-bit 7x1, 11 colours, key -1, guard behind: crashed (",
     ": null pointer access at 0x0 [and 3 more calls]", 1},
    {"hang",
     "  entry 1 convert 1-bit 1x1, 2 colours, key -1, guard behind: no return within 1.00 s",
     "(killed)", 1},
    {"hang", "  entry 1: its remaining convert calls were skipped after a hang", "", 1},
    {"read_past", "  entry 1 convert 1-bit 1x1, 2 colours, key -1, guard behind: crashed (",
     "): read past the pixel block (1 byte past its end) [and 4 more calls]", 1},
    {"read_past", "  entry 1: its remaining convert calls were skipped after 5 crashes", "", 1},
    {"read_map", "  entry 1 convert 1-bit 1x1, 2 colours, key -1, guard behind: crashed (",
     "): read past the colour map (1 byte past its end) [and 4 more calls]", 1},
    {"read_before", "  entry 1 convert 1-bit 1x1, 2 colours, key -1, guard in front: crashed (",
     "): read before the pixel block (1 byte before its start) [and 4 more calls]", 1},
    {"bad_filter", "  entry 1: saveSpec filter pair 2 (\"all files\") has no patterns", "", 1},
    {"null_description", "  entry 1: description is null", "", 1},
    {"loop", "  chain: entry 2 leads back to entry 1 (a loop)", "", 1},
    {"long_chain", "  chain: more than 256 entries (the host keeps no more)", "", 1},
    {"stray_file",
     "  entry 1 convert 1-bit 1x1, 2 colours, key -1, guard behind: created stray.txt",
     "in the output's folder (not the output)", 1},
    {"stray_file", "  entry 1 convert 1-bit 1x1, 2 colours, key 1, guard behind: changed stray.txt",
     "[and 163 more calls]", 1},
    {"stray_file", "", ".pal.", 0}, // companions named from the output are allowed
    {"stray_file", "", ".attr.", 0},
    {"stray_file",
     "  entry 1 convert 1-bit 1x1, 2 colours, key -1, guard behind: created "
     "e1c1.notacompanion.tst",
     "in the output's folder (not the output)", 1},
    // The child's current folder is watched too; the UTF-8 name is printed as it is.
    {"stray_here",
     "  entry 1 convert 1-bit 1x1, 2 colours, key -1, guard behind: created stray "
     "\xC3\xBC\xE6\x97\xA5.txt "
     "in the current folder",
     "", 1},
    {"stray_here",
     "  entry 1 convert 1-bit 1x1, 2 colours, key 1, guard behind: changed stray "
     "\xC3\xBC\xE6\x97\xA5.txt "
     "in the current folder [and 163 more calls]",
     "", 1},
    {"stray_here", "", "output's folder", 0},
#ifdef _WIN32
    {"no_ordinal", "  module: exports QueryModule by name but not at ordinal 1", "QueryModule @1",
     1},
#else
    {"no_ordinal", "  module: exports no function named QueryModule", "", 1},
#endif
    {"null_query", "  module: QueryModule returned null: the module offers no converters", "", 1},
    {"crash_init", "  entry 1 init: crashed (", ": null pointer access at 0x0", 1},
    {"stack_text",
     "  entry 1 convert 1-bit 1x1, 2 colours, key -1, guard behind: result text lies "
     "in the calling thread's stack",
     "it is gone once convert returns [and 164 more calls]", 1},
    {"stack_text",
     "  entry 1 convert 1-bit 1x1, 2 colours, key -1, guard behind: result text "
     "changed after the call (was \" converted in the stack \")",
     "[and 164 more calls]", 1},
    // Interface 2. The module's value sets: defaults, order=bottom-up, levels=2 and a missing
    // palette file (refused by both calls), each over the 165 cases; the modules with a fault of
    // the preview alone declare no options (the defaults only).
    {"default_range",
     "  entry 1 extension: refused: option 2: levels: bad default: levels: '17' is not a whole "
     "number from 2 to 16",
     "(hosts then use the entry through ordinal 1 alone)", 1},
    {"default_range", "  1   options default_range", " refused     165 ", 1},
    {"preview_writes_file",
     "  entry 1 preview [defaults] 1-bit 1x1, 2 colours, key -1, guard behind: created "
     "preview-cache.tmp in the current folder (a preview writes no file)",
     "", 1},
    {"preview_writes_file", "", "preview-cache.tmp in the current folder", 2}, // then changed
    {"preview_differs",
     "  entry 1 preview again [defaults] 1-bit 1x1, 2 colours, key -1, guard behind: differs "
     "from the identical call before it in 1 pixel (the first at x 0, y 0 from the top: ",
     "[and 164 more calls]", 1},
    {"preview_disagrees",
     "  entry 1 preview [levels=2] 1-bit 1x1, 2 colours, key -1, guard behind: succeeds (\" grey "
     "levels written \") where convert-with-options fails (\" error: 2 levels are too few \")",
     "[and 164 more calls]", 1},
    {"preview_writes_past",
     "  entry 1 preview [order=bottom-up] 1-bit 1x1, 2 colours, key -1, guard behind: crashed (",
     "): wrote past the preview block (1 byte past its end) [and 4 more calls]", 1},
    {"preview_writes_past",
     "  entry 1: its remaining calls with options were skipped after 5 crashes", "", 1},
    {"preview_unwritten",
     "  entry 1 preview [defaults] 1-bit 1x1, 2 colours, key -1, guard behind: wrote nothing "
     "into 1 pixel of 1 (the first at x 0, y 0 from the top)",
     "[and 164 more calls]", 1},
    {"preview_alpha",
     "  entry 1 preview [defaults] 1-bit 1x1, 2 colours, key 1, guard behind, alpha plane: gives "
     "an alpha other than 0 (transparent) and 255 (shown) in 1 pixel",
     "more calls]", 1},
    {"preview_hang",
     "  entry 1 preview [order=bottom-up] 1-bit 1x1, 2 colours, key -1, guard behind: no return "
     "within 1.00 s",
     "(killed)", 1},
    {"preview_hang", "  entry 1: its remaining calls with options were skipped after a hang", "",
     1},
    {"preview_hang", "  1   options preview_hang", "hang", 0}, // the record itself was fine
    {"options_read_past",
     "  entry 1 convert-with-options [defaults] 1-bit 1x1, 2 colours, key -1, guard behind: "
     "crashed (",
     "): read past the options text (1 byte past its end) [and 4 more calls]", 1},
#ifdef _WIN32
    {"extension_ordinal",
     "  module: exports QueryExtension by name but not at ordinal 2 (add 'QueryExtension @2' to "
     "its .def): hosts see no extension",
     "", 1},
#endif
};

TEST(CheckModule, EachBadModuleGivesItsFindingAndExitOne) {
  for (const BadCase &c : kBadCases) {
    CliRun r = Check({Module(c.module), "--timeout", "1"}, std::string("bad_") + c.module);
    EXPECT_EQ(r.exitCode, 1) << c.module << "\n" << r.out << r.err;
    EXPECT_EQ(CountLines(r.out, c.linePrefix, c.linePart), c.count)
        << c.module << ": want " << c.count << " line(s) '" << c.linePrefix << "..." << c.linePart
        << "'\n"
        << r.out;
  }
}

// After a crash the child is restarted for the calls that remain: the 4-bit 7x1 pictures crash,
// every other call still runs and is counted.
TEST(CheckModule, CrashingCallsDoNotStopTheOthers) {
  CliRun r = Check({Module("crash_convert"), "--json"}, "crash_json");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.out.find("\"calls\":165,"), std::string::npos) << r.out.substr(0, 600);
  size_t crashes = 0, oks = 0;
  for (size_t at = 0; (at = r.out.find("\"status\":\"", at)) != std::string::npos; ++at) {
    const std::string crash = "\"status\":\"crash\"", ok = "\"status\":\"ok\"";
    crashes += r.out.compare(at, crash.size(), crash) == 0;
    oks += r.out.compare(at, ok.size(), ok) == 0;
  }
  EXPECT_EQ(crashes, 4u);
  EXPECT_EQ(oks, 161u);
  const JsonValue report = ReadReport(r.out, "crash_convert");
  EXPECT_EQ(Member(report, "calls").items.size(), 165u);
}

// Numbers are JSON numbers (init among them, null where init gave nothing), texts are UTF-8.
TEST(CheckModule, JsonReportsHoldTypedKeys) {
  CliRun good = Check({Module("good"), "--json"}, "good_json");
  const JsonValue g = ReadReport(good.out, "good");
  EXPECT_TRUE(Member(g, "ok").boolean);
  const std::vector<JsonValue> &entries = Member(g, "entries").items;
  ASSERT_EQ(entries.size(), 2u) << good.out;
  EXPECT_EQ(Member(entries[0], "init").kind, JsonValue::kNumber);
  EXPECT_EQ(Member(entries[0], "init").number, 1);
  EXPECT_EQ(Member(entries[0], "initOutcome").text, "kept");
  EXPECT_EQ(Member(entries[0], "calls").number, 165);
  EXPECT_EQ(Member(entries[1], "init").number, 0);
  EXPECT_EQ(Member(entries[1], "initOutcome").text, "dropped");
  EXPECT_EQ(Member(entries[1], "msPerMegapixel").kind, JsonValue::kNull);

  CliRun crash = Check({Module("crash_init"), "--json"}, "crash_init_json");
  const JsonValue c = ReadReport(crash.out, "crash_init");
  ASSERT_EQ(Member(c, "entries").items.size(), 1u) << crash.out;
  EXPECT_EQ(Member(Member(c, "entries").items[0], "init").kind, JsonValue::kNull);
  EXPECT_EQ(Member(Member(c, "entries").items[0], "initOutcome").text, "crash");

  CliRun stray = Check({Module("stray_here"), "--json"}, "stray_here_json");
  const JsonValue h = ReadReport(stray.out, "stray_here");
  ASSERT_FALSE(Member(h, "findings").items.empty()) << stray.out;
  EXPECT_EQ(Member(Member(h, "findings").items[0], "what").text,
            "created stray \xC3\xBC\xE6\x97\xA5.txt in the current folder");
}

// Outputs are counted; with the stray file the companion passes and the output is seen.
TEST(CheckModule, OutputsAreCounted) {
  CliRun r = Check({Module("stray_file")}, "stray_table");
  EXPECT_EQ(CountLines(r.out, "  1   stray_file 0", " 165     165 "), 1) << r.out;
}

TEST(CheckModule, WellBehavedModulesPass) {
  const std::string modules[] = {VX_SAMPLE_MODULE,      VX_TILES_MODULE,    VX_GAMEBOY_MODULE,
                                 VX_SNES_MODULE,        VX_TEMPLATE_MODULE, Module("good"),
                                 Module("options_good")};
  for (const std::string &m : modules) {
    // The tile modules reduce colours of pictures of a quarter megapixel, which under the
    // sanitisers on a busy machine can take longer than the 5 s that count as a hang.
    const bool reduces = m == VX_TILES_MODULE || m == VX_GAMEBOY_MODULE || m == VX_SNES_MODULE;
    CliRun r = reduces ? Check({m, "--timeout", "60"}, "good") : Check({m}, "good");
    EXPECT_EQ(r.exitCode, 0) << m << "\n" << r.out << r.err;
    EXPECT_EQ(CountLines(r.out, "no findings", ""), 1) << r.out;
  }
  // The raw converter previews with no options: the matrix, then once more with three calls.
  CliRun r = Check({VX_SAMPLE_MODULE}, "sample_table");
  EXPECT_EQ(CountLines(r.out, "  1   convert to 16 bpp raw binary data (by Orlo)", " 0 +p  "), 1)
      << r.out;
  EXPECT_EQ(CountLines(r.out, "  1   convert to 16 bpp raw binary data (by Orlo)", " 660 "), 1)
      << r.out;
  EXPECT_EQ(HeaderWords(r.out), LegendWords(r.out)) << r.out;
}

// A file the loader refuses is reported in the system's words, its path as it is.
TEST(CheckModule, RefusedFilesAreReportedInTheSystemsWords) {
  // The test program reads paths in its own code page under Wine, velbrix-cli in UTF-8: there
  // the UTF-8 path is the stray file's (above).
#ifdef _WIN32
  const std::string text = kBad + "/not a module.vxm";
#else
  const std::string text = kBad + "/not a module \xC3\xBC\xE6\x97\xA5.vxm";
#endif
  FILE *f = std::fopen(text.c_str(), "wb");
  ASSERT_TRUE(f);
  std::fputs("a text, not a module\n", f);
  std::fclose(f);
  std::vector<std::pair<std::string, std::string>> cases = {{text, "not a Windows module"}};
#ifdef VX_OTHER_WORD_SIZE_MODULE
  cases.push_back({Module("other_word_size"), "a 32-bit module?"});
#endif
  for (const auto &c : cases) {
    CliRun r = Check({c.first}, "refused");
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_EQ(CountLines(r.out, c.first + ": 0 converters", ""), 1) << r.out;
    const std::string line = "  module: cannot be loaded: ";
#ifdef _WIN32
    EXPECT_EQ(CountLines(r.out, line, SystemWords(c.first)), 1) << SystemWords(c.first) << r.out;
    EXPECT_EQ(CountLines(r.out, line, "(error 193; " + c.second + ")"), 1) << r.out;
#else
    EXPECT_EQ(CountLines(r.out, line + SystemWords(c.first), ""), 1)
        << SystemWords(c.first) << r.out;
#endif
  }
}

// A converter with an extension gets the matrix once through ordinal 1, then for each value set
// a convert with options and two previews a case: 165 + 4 * 165 * 3 calls, and an output for
// every convert that succeeded (not with the missing palette file).
TEST(CheckModule, CallsWithOptionsAreCounted) {
  CliRun r = Check({Module("options_good"), "--json"}, "options_json");
  EXPECT_EQ(r.exitCode, 0) << r.out.substr(0, 2000);
  const JsonValue report = ReadReport(r.out, "options_good");
  ASSERT_EQ(Member(report, "entries").items.size(), 1u) << r.out.substr(0, 600);
  const JsonValue &entry = Member(report, "entries").items[0];
  const JsonValue &options = Member(entry, "options");
  EXPECT_EQ(Member(options, "state").text, "accepted");
  EXPECT_EQ(Member(options, "count").number, 3);
  EXPECT_TRUE(Member(options, "preview").boolean);
  EXPECT_EQ(Member(options, "valueSets").number, 4);
  EXPECT_EQ(Member(entry, "calls").number, 165 + 4 * 165 * 3);
  EXPECT_EQ(Member(entry, "outputs").number, 165 + 3 * 165);
  std::set<std::string> wheres;
  for (const JsonValue &call : Member(report, "calls").items)
    wheres.insert(Member(call, "where").text);
  const std::string sets[] = {"[defaults]", "[order=bottom-up]", "[levels=2]",
                              "[palette=(a missing file)]"};
  for (const std::string &set : sets)
    for (const char *call : {"preview ", "preview again ", "convert-with-options "})
      EXPECT_EQ(wheres.count(std::string("entry 1 ") + call + set +
                             " 24-bit 1237x211, key -1,-1,-1, guard behind, alpha plane"),
                1u)
          << call << set;

  // A refused record: the state alone, and the matrix through ordinal 1.
  CliRun refused = Check({Module("default_range"), "--json"}, "refused_json");
  const JsonValue bad = ReadReport(refused.out, "default_range");
  ASSERT_EQ(Member(bad, "entries").items.size(), 1u) << refused.out.substr(0, 600);
  const JsonValue &badEntry = Member(bad, "entries").items[0];
  EXPECT_EQ(Member(Member(badEntry, "options"), "state").text, "refused");
  EXPECT_EQ(Member(Member(badEntry, "options"), "count").kind, JsonValue::kNull);
  EXPECT_EQ(Member(badEntry, "calls").number, 165);
}

TEST(CheckModule, UsageErrorsGiveTwo) {
  const std::vector<std::vector<std::string>> bad = {{},
                                                     {"--bogus", VX_SAMPLE_MODULE},
                                                     {VX_SAMPLE_MODULE, VX_SAMPLE_MODULE},
                                                     {VX_SAMPLE_MODULE, "--timeout", "0"}};
  for (const auto &args : bad)
    EXPECT_EQ(Check(args, "usage").exitCode, 2);
  CliRun missing = Check({Module("no such module")}, "missing");
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_EQ(CountLines(missing.out, "  module: cannot be loaded", ""), 1) << missing.out;
}

} // namespace
