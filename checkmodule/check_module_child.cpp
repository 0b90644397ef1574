// The child half of check-module: loads the module as the host does, checks its chain and
// records, then makes its calls (query, init, convert on a matrix of synthetic pictures in
// guarded blocks), reporting each over the protocol channel one line at a time.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

#include "check_module_internal.h"
#include "module_file.h"

namespace {

const size_t kTextBound = 4096;       // longest result text or filter list we accept
const size_t kDescriptionBound = 255; // longest description that fits a list row sensibly

struct ChildArgs {
  const char *module;
  std::string scratch, current;       // the outputs' folder; the folder to work in
  uint32_t first;                     // the first step to report; earlier ones run silently
  std::set<uint32_t> noInit, noCalls; // entries (from 0) that crashed or hung before
};

struct Child {
  ChildArgs args;
  std::vector<const PluginInfo *> entries;
  std::vector<bool> kept;
};

bool Reporting(const Child &c, uint32_t step) {
  return step >= c.args.first;
}

// The text at p when it is readable and terminated within bound, else empty.
std::string SafeText(const char *p, size_t bound) {
  const size_t readable = p ? ReadableBytes(p, bound + 1) : 0;
  const size_t len = readable ? ModuleTextLength(p, readable) : 0;
  return len < readable ? ModuleBytes(p, len) : std::string();
}

// The extension for the entry's output names, "-" without a save dialog.
std::string ExtensionOf(const PluginInfo &e) {
  if (!e.saveSpec)
    return "-";
  if (ReadableBytes(e.saveSpec, sizeof *e.saveSpec) < sizeof *e.saveSpec)
    return "";
  return SafeText(e.saveSpec->defaultExtension, 64);
}

std::string EntryName(size_t i) {
  return "entry " + std::to_string(i + 1);
}

// A module text: false, with a finding, when it is null, unreadable or unterminated.
bool ReadModuleText(const char *p, size_t bound, const std::string &where, const char *what,
                    std::string *out) {
  if (!p) {
    ReportFinding(where, std::string(what) + " is null");
    return false;
  }
  const size_t readable = ReadableBytes(p, bound + 1);
  const size_t len = readable ? ModuleTextLength(p, readable) : 0;
  if (readable == 0)
    ReportFinding(where,
                  std::string(what) + " points to unreadable memory (" + HexAddress(p) + ")");
  else if (len == readable && readable <= bound)
    ReportFinding(where, std::string(what) + " runs into unreadable memory after " +
                             std::to_string(len) + " bytes without a NUL");
  else if (len == readable)
    ReportFinding(where, std::string(what) + " is not NUL-terminated within " +
                             std::to_string(bound) + " bytes");
  else
    *out = ModuleBytes(p, len);
  return readable && len < readable;
}

void CheckDescription(const PluginInfo &e, const std::string &where) {
  std::string d;
  if (!ReadModuleText(e.description, kTextBound, where, "description", &d))
    return;
  if (d.empty())
    ReportFinding(where, "description is empty");
  if (d.size() > kDescriptionBound)
    ReportFinding(where, "description is " + std::to_string(d.size()) + " bytes long (more than " +
                             std::to_string(kDescriptionBound) + ")");
  for (size_t i = 0; i < d.size(); ++i)
    if ((unsigned char)d[i] < 0x20 || d[i] == 0x7F) {
      ReportFinding(where, "description has a control character (" +
                               ProtocolEscape(d.substr(i, 1)) + ") at offset " + std::to_string(i));
      break;
    }
}

void CheckExtension(const char *ext, const std::string &where) {
  std::string s;
  if (!ReadModuleText(ext, 64, where, "saveSpec extension", &s))
    return;
  if (s.empty())
    ReportFinding(where, "saveSpec extension is empty");
  else if (s[0] == '.')
    ReportFinding(where, "saveSpec extension '" + s + "' starts with a dot (give it without)");
  else if (s.find_first_of("\\/:*?\"<>| ") != std::string::npos)
    ReportFinding(where,
                  "saveSpec extension '" + s + "' has a character not allowed in file names");
}

// Pairs of texts (display, patterns) ended by an empty text: the count of pairs, or -1 when the
// list is malformed (with its finding).
int CheckFilterPairs(const char *filter, const std::string &where) {
  const size_t readable = ReadableBytes(filter, kTextBound);
  size_t pos = 0;
  // The length of the next text, or false (with the finding) when it runs off the readable part.
  auto nextText = [&](size_t *length) {
    *length = pos < readable ? ModuleTextLength(filter + pos, readable - pos) : 0;
    if (pos < readable && pos + *length < readable)
      return true;
    ReportFinding(where, "saveSpec filter does not end with two NULs within " +
                             std::to_string(kTextBound) + " readable bytes");
    return false;
  };
  for (int pairs = 0;; ++pairs) {
    size_t display = 0, patterns = 0;
    if (!nextText(&display))
      return -1;
    if (display == 0) {
      if (pairs == 0)
        ReportFinding(where, "saveSpec filter has no pairs (it starts with its end)");
      return pairs ? pairs : -1;
    }
    const std::string name = ModuleBytes(filter + pos, display);
    pos += display + 1;
    if (!nextText(&patterns))
      return -1;
    if (patterns == 0) {
      ReportFinding(where, "saveSpec filter pair " + std::to_string(pairs + 1) + " (\"" +
                               ProtocolEscape(name) + "\") has no patterns");
      return -1;
    }
    pos += patterns + 1;
  }
}

void CheckFileSpec(const SaveFileSpec *fileSpec, const std::string &where) {
  if (!fileSpec)
    return;
  if (ReadableBytes(fileSpec, sizeof *fileSpec) < sizeof *fileSpec) {
    ReportFinding(where, "saveSpec points to unreadable memory (" + HexAddress(fileSpec) + ")");
    return;
  }
  CheckExtension(fileSpec->defaultExtension, where);
  if (!fileSpec->filter)
    return; // the dialog then offers no file types, which it allows
  const int pairs = CheckFilterPairs(fileSpec->filter, where);
  if (pairs > 0 && fileSpec->filterIndex > uint32_t(pairs))
    ReportFinding(where, "saveSpec filterIndex " + std::to_string(fileSpec->filterIndex) +
                             " is past the filter's " + std::to_string(pairs) + " pairs");
}

// The records' fields; true when init and convert can be called.
bool CheckEntry(const PluginInfo &e, size_t i) {
  const std::string where = EntryName(i);
  CheckDescription(e, where);
  CheckFileSpec(e.saveSpec, where);
  if (!e.init)
    ReportFinding(where, "init is null");
  if (!e.convert)
    ReportFinding(where, "convert is null");
  return e.init && e.convert;
}

// Follows the chain from first, stopping at a loop, an unreadable record or the host's limit.
void WalkChain(Child *c, const PluginInfo *first, bool report) {
  if (!first && report)
    ReportFinding("module", "QueryModule returned null: the module offers no converters");
  for (const PluginInfo *p = first; p; p = p->next) {
    const size_t n = c->entries.size();
    if (n == kCheckMaxEntries) {
      if (report)
        ReportFinding("chain", "more than " + std::to_string(kCheckMaxEntries) +
                                   " entries (the host keeps no more)");
      break;
    }
    if (ReadableBytes(p, sizeof *p) < sizeof *p) {
      if (report)
        ReportFinding("chain",
                      EntryName(n) + " points to unreadable memory (" + HexAddress(p) + ")");
      break;
    }
    for (size_t k = 0; k < n; ++k)
      if (c->entries[k] == p) {
        if (report)
          ReportFinding("chain", EntryName(n - 1) + " leads back to " + EntryName(k) + " (a loop)");
        return;
      }
    c->entries.push_back(p);
  }
}

void Begin(uint32_t step, const std::string &where) {
  WriteProtocol("begin\t" + std::to_string(step) + "\t" + ProtocolEscape(where));
  SetCrashStep(step);
}

void End(uint32_t step, const std::string &fields) {
  SetCrashStep(kNoCheckStep);
  WriteProtocol("end\t" + std::to_string(step) + (fields.empty() ? "" : "\t" + fields));
}

void RunInits(Child *c) {
  c->kept.assign(c->entries.size(), false);
  for (size_t i = 0; i < c->entries.size(); ++i) {
    const PluginInfo &e = *c->entries[i];
    const uint32_t step = InitStep(i);
    const bool report = Reporting(*c, step);
    const bool usable = report ? CheckEntry(e, i) : e.init && e.convert;
    if (report)
      WriteProtocol("entry\t" + std::to_string(i + 1) + "\t" +
                    ProtocolEscape(SafeText(e.description, kTextBound)) + "\t" +
                    ProtocolEscape(ExtensionOf(e)));
    if (!usable || c->args.noInit.count(uint32_t(i)))
      continue;
    HostInfo host = {1, nullptr};
    const FolderListing here = ListFolder(".");
    if (report)
      Begin(step, EntryName(i) + " init");
    const int32_t result = e.init(&host);
    if (report) {
      CheckFolder(here, ListFolder("."), {}, EntryName(i) + " init", "the current folder");
      End(step, std::to_string(result));
    }
    c->kept[i] = result != 0;
  }
}

bool ParseArgs(int argc, char **argv, ChildArgs *a) {
  if (argc != 7)
    return false;
  a->module = argv[1];
  a->scratch = argv[2];
  a->current = argv[3];
  a->first = uint32_t(std::strtoul(argv[4], nullptr, 10));
  return ParseStepSet(argv[5], &a->noInit) && ParseStepSet(argv[6], &a->noCalls);
}

// The module as the host loads it: its query function, or null with *why set.
PluginQueryModuleFn LoadModuleQuery(const char *path, std::string *why) {
  std::string words;
  void *module = LoadModuleFile(path, &words);
  if (!module) {
    *why = "cannot be loaded: " + words;
    return nullptr;
  }
  const ModuleExport &q = kQueryModuleExport;
  void *query = FindModuleExport(module, q);
  const std::string ordinal = std::to_string(q.ordinal);
  if (!query && kExportsBoundByOrdinal && FindModuleExportByName(module, q.name))
    *why = "exports " + std::string(q.name) + " by name but not at ordinal " + ordinal + " (add '" +
           q.name + " @" + ordinal + "' to its .def)";
  else if (!query && kExportsBoundByOrdinal)
    *why = "has no export at ordinal " + ordinal + " (" + q.name + ")";
  else if (!query)
    *why = "exports no function named " + std::string(q.name);
  return reinterpret_cast<PluginQueryModuleFn>(query);
}

// Step 0: loads the module and calls its query function; false, with the finding, when the
// module cannot be loaded or does not export the function.
bool RunLoadStep(const Child &c, const PluginInfo **first) {
  const bool report = Reporting(c, 0);
  const FolderListing here = ListFolder(".");
  if (report)
    Begin(0, "load");
  std::string why;
  const PluginQueryModuleFn query = LoadModuleQuery(c.args.module, &why);
  if (query)
    *first = query();
  if (report && query)
    CheckFolder(here, ListFolder("."), {}, "module", "the current folder");
  else if (report)
    ReportFinding("module", why);
  if (report)
    End(0, "");
  return query != nullptr;
}

} // namespace

void ReportFinding(const std::string &where, const std::string &text) {
  WriteProtocol("finding\t" + ProtocolEscape(where) + "\t" + ProtocolEscape(text));
}

void RunConvertCalls(const PluginInfo &entry, size_t index, const std::string &scratch,
                     uint32_t first, size_t entryCount,
                     const std::string &extension); // check_module_calls.cpp

int RunCheckModuleChild(int argc, char **argv) {
  Child c;
  // The current folder is a scratch folder of its own: whatever a module writes there is seen.
  if (!ParseArgs(argc, argv, &c.args) || !EnterFolder(c.args.current))
    return kCheckChildUsage;
  TakeProtocolChannel();
  InstallCrashReporter();
  DeclineModuleWindows();
  WriteProtocol("ready");
  const PluginInfo *first = nullptr;
  if (!RunLoadStep(c, &first)) {
    WriteProtocol("done");
    return 0;
  }
  const bool report = Reporting(c, 0);
  WalkChain(&c, first, report);
  WriteProtocol("entries\t" + std::to_string(c.entries.size()));
  RunInits(&c);
  for (size_t i = 0; i < c.entries.size(); ++i)
    if (c.kept[i] && !c.args.noCalls.count(uint32_t(i)))
      RunConvertCalls(*c.entries[i], i, c.args.scratch, c.args.first, c.entries.size(),
                      ExtensionOf(*c.entries[i]));
  WriteProtocol("done");
  return 0;
}
