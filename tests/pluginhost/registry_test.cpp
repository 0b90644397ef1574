// Discovery and release against real modules in scenario folders, through a seam that records
// every load, unload and failed load, and can make the table fail to grow.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "plugin_registry.h"
#include "scenarios.h"

namespace {

// One call the recording platform saw, in the order it happened; ExpectInvariants and
// ReleaseAndCheck read ordering from each event's position in rec.events.
struct Event {
  char kind; // 'L' loaded, 'F' failed to load, 'U' unloaded
  void *module;
  std::string path;
};

// Everything the seam observed during one discovery; tests reset the single global rec before
// discovering, so nothing carries over from an earlier test.
struct Recorder {
  std::vector<Event> events;
  std::vector<std::string> found; // full names in search order
  std::vector<PluginQueryModuleFn> queries;
  int resizeCalls = 0;
  int failResizeAt = 0; // 1-based call that fails; 0 for none
  // When set, Note rewrites each found name so that only the short name still names a real file.
  bool swapNames = false;
  std::vector<std::string> kept;
} rec;

// The real platform each wrapper forwards to; the wrappers only observe, except where Resize fails
// on request or Note swaps names.
const PluginPlatform &native = NativePluginPlatform();

// The full name is recorded before any swap, so rec.found keeps the real names in search order.
void Note(ModuleFileName *m) {
  rec.found.push_back(m->fullName);
  if (rec.swapNames) { // the short name must win over the full one
    strcpy(m->shortName, m->fullName);
    strcpy(m->fullName, "no-such-long-name.vxm");
  }
}
void *FindFirst(const char *pattern, ModuleFileName *m) {
  void *s = native.findFirst(pattern, m);
  if (s)
    Note(m);
  return s;
}
bool FindNext(void *s, ModuleFileName *m) {
  if (!native.findNext(s, m))
    return false;
  Note(m);
  return true;
}
// A null handle is recorded as 'F', so a failed load counts as an attempt but not as a load.
void *Load(const char *path) {
  void *m = native.load(path);
  rec.events.push_back({m ? 'L' : 'F', m, path});
  return m;
}
// Each query function is kept so a test can call it again after discovery and see whether the
// module's own chain was changed.
PluginQueryModuleFn Query(void *m) {
  PluginQueryModuleFn q = native.query(m);
  rec.queries.push_back(q);
  return q;
}
// The event is recorded before the native unload, while the handle still names a loaded module.
void Unload(void *m) {
  rec.events.push_back({'U', m, ""});
  native.unload(m);
}
// The count is incremented before the comparison, so with failResizeAt 0 it never matches and no
// call fails; with 3, only the third call returns null and every other call forwards.
void *Resize(void *b, size_t n) {
  return ++rec.resizeCalls == rec.failResizeAt ? nullptr : native.resize(b, n);
}
// Same order as the PluginPlatform fields; findClose, queryExtension and release pass straight
// through without being recorded.
const PluginPlatform kRecording = {FindFirst, FindNext, native.findClose,
                                   Load,      Query,    native.queryExtension,
                                   Unload,    Resize,   native.release};

// Kept entries arrive in table order; the context must be rec, the pointer Discover passes.
void OnKept(const PluginInfo *entry, void *context) {
  EXPECT_EQ(context, &rec);
  rec.kept.push_back(entry->description);
}

// What a test module reports about itself; must be asked while it is loaded.
struct Probe {
  // -1 marks a value the module never reported, since a real count is never negative.
  int32_t inits = -1, queries = -1;
  HostInfo host = {};
};
// The handle must still be loaded; a module without TestProbe fails the EXPECT_NE and the probe
// keeps its -1 defaults.
Probe AskModule(void *module) {
  typedef void (*ProbeFn)(int32_t *, int32_t *, HostInfo *);
  ProbeFn fn = reinterpret_cast<ProbeFn>(ModuleSymbol(module, "TestProbe"));
  Probe p;
  EXPECT_NE(fn, nullptr);
  if (fn)
    fn(&p.inits, &p.queries, &p.host);
  return p;
}

// Only its address matters: a recognisable owner window that the module's HostInfo must echo back.
int ownerWindowToken;

PluginRegistry Discover(const char *scenario) {
  // Resetting rec first drops the events of any earlier test.
  rec = Recorder();
  PluginRegistry r = {};
  DiscoverPluginModules(&r, ScenarioDir(scenario).c_str(), &ownerWindowToken, kRecording, OnKept,
                        &rec);
  return r;
}

// Handles in load order, so Loaded()[0] is the first module discovery loaded.
std::vector<void *> Loaded() {
  std::vector<void *> out;
  for (const Event &e : rec.events)
    if (e.kind == 'L')
      out.push_back(e.module);
  return out;
}

int Unloads(void *module) {
  int n = 0;
  for (const Event &e : rec.events)
    n += e.kind == 'U' && e.module == module;
  return n;
}

// The table's invariants after discovery: terminator, one handle per module with kept entries
// on its last entry, -1 before it, and every other loaded module unloaded before the next load.
void ExpectInvariants(const PluginRegistry &r) {
  ASSERT_NE(r.entries, nullptr);
  ASSERT_LE(r.count, kMaxPluginEntries);
  const PluginInfo zero = {};
  // The byte comparison with a zero record checks that the whole slot after the last entry is
  // zero, not just its next field.
  EXPECT_EQ(memcmp(&r.entries[r.count], &zero, sizeof zero), 0) << "terminator";
  std::set<const void *> handles;
  for (uint32_t i = 0; i < r.count; ++i) {
    ASSERT_NE(r.entries[i].next, nullptr) << i;
    // kModuleHandleLater marks an entry whose module's handle sits on a later entry; only real
    // handles must be unique.
    if (r.entries[i].next != kModuleHandleLater) {
      EXPECT_TRUE(handles.insert(r.entries[i].next).second) << "handle twice at " << i;
    }
  }
  if (r.count) {
    EXPECT_NE(r.entries[r.count - 1].next, kModuleHandleLater) << "last entry holds a handle";
  }
  // For each load, scan the events up to the next load: a module whose handle the table keeps must
  // never be unloaded during discovery, and any other must be unloaded exactly once before the
  // next module loads.
  for (size_t k = 0; k < rec.events.size(); ++k) {
    const Event &e = rec.events[k];
    if (e.kind != 'L')
      continue;
    int unloadedBeforeNextLoad = 0;
    for (size_t j = k + 1; j < rec.events.size() && rec.events[j].kind != 'L'; ++j)
      unloadedBeforeNextLoad += rec.events[j].kind == 'U' && rec.events[j].module == e.module;
    if (handles.count(e.module)) {
      EXPECT_EQ(Unloads(e.module), 0) << e.path;
    } else {
      EXPECT_EQ(unloadedBeforeNextLoad, 1) << e.path;
    }
  }
}

// Release unloads every module still loaded exactly once, and leaves the registry empty.
void ReleaseAndCheck(PluginRegistry &r) {
  ReleasePluginModules(&r, kRecording);
  EXPECT_EQ(r.entries, nullptr);
  EXPECT_EQ(r.count, 0u);
  // The counts include unloads made during discovery, so a module dropped then must not be
  // unloaded again by release.
  for (void *m : Loaded())
    EXPECT_EQ(Unloads(m), 1);
}

std::vector<std::string> Descriptions(const PluginRegistry &r) {
  std::vector<std::string> out;
  for (uint32_t i = 0; i < r.count; ++i)
    out.push_back(r.entries[i].description);
  return out;
}

typedef std::vector<std::string> Names;

struct ScenarioCase {
  const char *scenario;
  Names descriptions;
  size_t attempts; // paths handed to the loader
  size_t loads;    // of which loaded
};

// Lets gtest name a failing case by its scenario instead of dumping its bytes.
void PrintTo(const ScenarioCase &c, std::ostream *os) {
  *os << c.scenario;
}

class ScenarioTest : public ::testing::TestWithParam<ScenarioCase> {};

TEST_P(ScenarioTest, KeepsExactlyTheAcceptedEntries) {
  const ScenarioCase &c = GetParam();
  PluginRegistry r = Discover(c.scenario);
  ExpectInvariants(r);
  EXPECT_EQ(Descriptions(r), c.descriptions);
  EXPECT_EQ(rec.kept, c.descriptions) << "the list sees the kept entries in table order";
  size_t attempts = 0;
  // Loads and failed loads both count as attempts; unloads do not.
  for (const Event &e : rec.events)
    attempts += e.kind != 'U';
  EXPECT_EQ(attempts, c.attempts);
  EXPECT_EQ(Loaded().size(), c.loads);
  ReleaseAndCheck(r);
}

// The name generator makes each case's test name its scenario, so scenario names must be unique
// and valid as test names.
INSTANTIATE_TEST_SUITE_P(
    Registry, ScenarioTest,
    ::testing::Values(ScenarioCase{"empty", {}, 0, 0},
                      ScenarioCase{"three", {"three 0", "three 2"}, 1, 1},
                      ScenarioCase{"lastrefused", {"lastrefused 0", "lastrefused 1"}, 1, 1},
                      ScenarioCase{"allrefused", {"b_keep 0"}, 2, 2},
                      ScenarioCase{"noordinal", {}, 1, 1}, ScenarioCase{"nullquery", {}, 1, 1},
                      ScenarioCase{"notmodule", {}, 1, 0}, ScenarioCase{"directory", {}, 1, 0},
                      ScenarioCase{"loopself", {"loopself 0"}, 1, 1},
                      ScenarioCase{"looprefused", {}, 1, 1},
                      ScenarioCase{"looptwo", {"looptwo 0", "looptwo 2"}, 1, 1}),
    [](const ::testing::TestParamInfo<ScenarioCase> &info) {
      return std::string(info.param.scenario);
    });

TEST(Registry, EmptyDiscoveryHoldsTheTerminatorAlone) {
  PluginRegistry r = Discover("empty");
  ASSERT_NE(r.entries, nullptr);
  EXPECT_EQ(r.count, 0u);
  EXPECT_EQ(r.entries[0].next, nullptr);
  EXPECT_EQ(rec.resizeCalls, 2) << "the one-element table and the path buffer";
  ReleaseAndCheck(r);
}

TEST(Registry, SampleModuleAloneListsItsTwoConverters) {
  PluginRegistry r = Discover("sample");
  ExpectInvariants(r);
  ASSERT_EQ(Descriptions(r), (Names{"convert to 16 bpp raw binary data (by Orlo)",
                                    "this plugin only displays a dialog box :)"}));
  EXPECT_EQ(rec.kept.size(), 2u) << "init kept both";
  ASSERT_EQ(Loaded().size(), 1u);
  EXPECT_EQ(r.entries[0].next, kModuleHandleLater);
  EXPECT_EQ(r.entries[1].next, Loaded()[0]);
  // Copies are the module's entries byte for byte but for next, and the chain is unchanged.
  ASSERT_EQ(rec.queries.size(), 1u);
  // Calling the recorded query again must give the same head and a two-entry chain, so discovery
  // copied the entries rather than relinking the module's own.
  const PluginInfo *head = rec.queries[0]();
  EXPECT_EQ(rec.queries[0](), head);
  const PluginInfo *second = head->next;
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->next, nullptr);
  // From reserved to the record's end: every field after next, which the copies replace with
  // handle markers.
  const size_t tail = sizeof(PluginInfo) - offsetof(PluginInfo, reserved);
  EXPECT_EQ(memcmp(&r.entries[0].reserved, &head->reserved, tail), 0);
  EXPECT_EQ(memcmp(&r.entries[1].reserved, &second->reserved, tail), 0);
  const SaveFileSpec *fileSpec = r.entries[0].saveSpec;
  ASSERT_NE(fileSpec, nullptr);
  EXPECT_STREQ(fileSpec->defaultExtension, "bin");
  EXPECT_EQ(fileSpec->filterIndex, 0u);
  // sizeof filter counts the literal's final null, so the comparison also checks that the list
  // ends with two nulls.
  const char filter[] = "binary files (*.bin;*.raw;*.rgb)\0*.bin;*.raw;*.rgb\0"
                        "no filter (all files)\0*.*\0";
  EXPECT_EQ(memcmp(fileSpec->filter, filter, sizeof filter), 0);
  EXPECT_EQ(r.entries[1].saveSpec, nullptr);
  ReleaseAndCheck(r);
}

// The module's own counters show one query and one init per entry, refused ones included, with the
// owner window Discover passed.
TEST(Registry, InitRunsOncePerEntryWithTheDiscoveryHostInfo) {
  PluginRegistry r = Discover("three");
  ASSERT_EQ(Loaded().size(), 1u);
  const Probe p = AskModule(Loaded()[0]);
  EXPECT_EQ(p.inits, 3);
  EXPECT_EQ(p.queries, 1);
  EXPECT_EQ(p.host.hostValue, 1u);
  EXPECT_EQ(p.host.ownerWindow, &ownerWindowToken);
  ASSERT_EQ(r.count, 2u);
  EXPECT_EQ(r.entries[0].next, kModuleHandleLater);
  EXPECT_EQ(r.entries[1].next, Loaded()[0]);
  ReleaseAndCheck(r);
}

TEST(Registry, LastRefusedEntryLeavesTheHandleOnTheLastKeptOne) {
  PluginRegistry r = Discover("lastrefused");
  ASSERT_EQ(r.count, 2u);
  EXPECT_EQ(AskModule(Loaded()[0]).inits, 3);
  EXPECT_EQ(r.entries[1].next, Loaded()[0]);
  ReleaseAndCheck(r);
  EXPECT_EQ(Unloads(Loaded()[0]), 1);
}

TEST(Registry, LongChainFillsTheTableAndLaterModulesAreTurnedAway) {
  PluginRegistry r = Discover("long");
  ExpectInvariants(r);
  ASSERT_EQ(rec.found.size(), 3u);
  ASSERT_EQ(rec.found[0], "a_long.vxm") << "the test needs the long chain found first";
  // The first module alone fills all 256 slots; the other two are loaded, queried and unloaded
  // during discovery without adding any entry.
  ASSERT_EQ(r.count, 256u);
  for (uint32_t i = 0; i < 256; ++i)
    ASSERT_EQ(Descriptions(r)[i], "a_long " + std::to_string(i));
  ASSERT_EQ(Loaded().size(), 3u) << "modules after a full table are still loaded";
  EXPECT_EQ(Unloads(Loaded()[1]), 1);
  EXPECT_EQ(Unloads(Loaded()[2]), 1);
  EXPECT_EQ(rec.queries.size(), 3u);
  // Only the entries that were copied get initialised, so the chain walk stops at the limit.
  EXPECT_EQ(AskModule(Loaded()[0]).inits, 256) << "entries past the limit are never initialised";
  EXPECT_EQ(r.entries[255].next, Loaded()[0]);
  ReleaseAndCheck(r);
}

TEST(Registry, RefusedEntriesDoNotCutAChainThatEnds) {
  PluginRegistry r = Discover("refusedrun");
  ExpectInvariants(r);
  Names tail;
  // Only the last 50 of 1100 entries are kept, so the handle sits on entries[49] and the long
  // refused run before them must not end the walk.
  for (int i = 1050; i < 1100; ++i)
    tail.push_back("refusedrun " + std::to_string(i));
  ASSERT_EQ(Descriptions(r), tail) << "the module stays loaded only with kept entries";
  EXPECT_EQ(rec.kept, tail);
  ASSERT_EQ(Loaded().size(), 1u);
  EXPECT_EQ(AskModule(Loaded()[0]).inits, 1100) << "every entry initialised once";
  EXPECT_EQ(r.entries[49].next, Loaded()[0]);
  ReleaseAndCheck(r);
}

TEST(Registry, LongLoopEndsAtTheFirstEntrySeenAgain) {
  PluginRegistry r = Discover("longloop");
  ExpectInvariants(r);
  // The walk stops at the first entry met again; 1200 inits show that no entry was visited twice.
  ASSERT_EQ(Descriptions(r), Names{"longloop 1199"});
  ASSERT_EQ(Loaded().size(), 1u);
  EXPECT_EQ(AskModule(Loaded()[0]).inits, 1200) << "no entry initialised twice";
  ReleaseAndCheck(r);
}

TEST(Registry, ShortNameIsPreferredOverTheFullName) {
  rec = Recorder();
  rec.swapNames = true;
  PluginRegistry r = {};
  // A null owner window, callback and context must all be accepted.
  DiscoverPluginModules(&r, ScenarioDir("three").c_str(), nullptr, kRecording, nullptr, nullptr);
  ASSERT_EQ(rec.events.size(), 1u);
  EXPECT_EQ(rec.events[0].kind, 'L');
  // After the swap only the short name holds the real file name, so loading from it proves the
  // short name was used; ScenarioDir is joined straight to the file name.
  EXPECT_EQ(rec.events[0].path, ScenarioDir("three") + "three.vxm");
  EXPECT_EQ(r.count, 2u);
  ReleaseAndCheck(r);
}

TEST(Registry, SampleModuleIsLoadedByItsShortNameWhereThereIsOne) {
  PluginRegistry r = Discover("sample");
  ASSERT_EQ(rec.events.size(), 1u);
  ASSERT_EQ(rec.found.size(), 1u);
  EXPECT_EQ(rec.found[0], "velbrix plugin.vxm");
  // Where the file system keeps a short name the path differs from the full one; either way it
  // lies in the scenario folder and it loaded.
  EXPECT_EQ(rec.events[0].path.rfind(ScenarioDir("sample"), 0), 0u) << rec.events[0].path;
  EXPECT_EQ(rec.events[0].kind, 'L');
  ReleaseAndCheck(r);
}

// The table fails to grow at each point in turn: whatever was kept stays consistent.
struct GrowthCase {
  int failingCall; // 1 table, 2 path buffer, 3 before the query, 4 and 5 for chain entries
  bool entriesExist;
  uint32_t count;
  size_t loads;
};

class GrowthTest : public ::testing::TestWithParam<GrowthCase> {};

TEST_P(GrowthTest, KeepsEveryInvariant) {
  const GrowthCase c = GetParam();
  rec = Recorder();
  rec.failResizeAt = c.failingCall;
  PluginRegistry r = {};
  DiscoverPluginModules(&r, ScenarioDir("growth").c_str(), nullptr, kRecording, OnKept, &rec);
  EXPECT_EQ(r.entries != nullptr, c.entriesExist);
  EXPECT_EQ(r.count, c.count);
  EXPECT_EQ(Loaded().size(), c.loads);
  if (r.entries) {
    ExpectInvariants(r);
    for (uint32_t i = 0; i < r.count; ++i)
      EXPECT_EQ(Descriptions(r)[i], "growth " + std::to_string(i));
  }
  // Release runs even without a table, and each loaded module must still be unloaded exactly once.
  ReleaseAndCheck(r);
}

// Failing the table keeps nothing; failing the path buffer loads nothing; failing before the query
// keeps the module loaded with no entry; each later failing call keeps one more growth entry, and
// 0 keeps all three.
INSTANTIATE_TEST_SUITE_P(Registry, GrowthTest,
                         ::testing::Values(GrowthCase{1, false, 0, 0}, GrowthCase{2, true, 0, 0},
                                           GrowthCase{3, true, 0, 1}, GrowthCase{4, true, 1, 1},
                                           GrowthCase{5, true, 2, 1}, GrowthCase{0, true, 3, 1}));

// A zero registry releases without touching the platform: no unload event is recorded.
TEST(Registry, ReleaseOfAnEmptyRegistryDoesNothing) {
  rec = Recorder();
  PluginRegistry r = {};
  ReleasePluginModules(&r, kRecording);
  EXPECT_EQ(r.entries, nullptr);
  EXPECT_TRUE(rec.events.empty());
}

} // namespace
