// check-module's parent half: runs a module's calls in a child process (restarted after a crash
// or a hang) and reports every finding as one line, or as JSON; exit 0 clean, 1 findings.
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <thread>

#include "check_module_internal.h"
#include "cli.h"

namespace {

const int kStartupMs = 60000; // a fresh Wine process may take long to start
const uint32_t kCrashLimit = 5;

struct Call {
  std::string where, status = "ok", text; // status: ok, crash, hang
  double ms = 0, megapixels = 0;
  bool output = false;
};

struct EntryRow {
  std::string description, extension;
  std::string initOutcome = "not called"; // kept, dropped, crash, hang
  long long initResult = 0;               // what init returned, when it did
  uint32_t calls = 0, outputs = 0;
  double ms = 0, megapixels = 0; // of the ordinal-1 pictures large enough to time
  // Interface 2: "none", "refused" or "accepted"; the options declared, whether it previews, and
  // the sets of option values tried.
  std::string options = "none";
  uint32_t optionCount = 0, valueSets = 0;
  bool preview = false;
};

struct Report {
  std::vector<std::pair<std::string, std::string>> findings; // where, what
  std::vector<Call> calls;
  std::vector<EntryRow> entries;
  uint32_t entryCount = 0;
  std::set<uint32_t> noInit, noCalls, noOptions;
  std::vector<uint32_t> crashes, optionCrashes; // by entry
};

// One child run from step first: false when the check cannot go on.
struct Run {
  uint32_t step = kNoCheckStep;
  std::string where, crash;
  bool done = false;
};

// The end of a step: what init returned, or a call's time, output and text.
void HandleEnd(Report *r, Run *run, const std::vector<std::string> &f) {
  const StepPlace place = PlaceOfStep(run->step, r->entryCount);
  run->step = kNoCheckStep;
  if (place.entry >= r->entries.size())
    return;
  EntryRow &e = r->entries[place.entry];
  if (place.kind == kInitStep && f.size() == 3) {
    e.initResult = std::strtoll(f[2].c_str(), nullptr, 10);
    e.initOutcome = e.initResult ? "kept" : "dropped";
  }
  if ((place.kind == kConvertStep || place.kind == kOptionStep) && f.size() == 6) {
    Call c;
    c.where = run->where, c.ms = std::atof(f[2].c_str()), c.megapixels = std::atof(f[3].c_str());
    c.output = f[4] == "1", c.text = f[5];
    r->calls.push_back(c);
    ++e.calls, e.outputs += c.output;
    if (place.kind == kConvertStep && c.megapixels >= 0.1)
      e.ms += c.ms, e.megapixels += c.megapixels;
  }
}

void HandleLine(Report *r, Run *run, const std::vector<std::string> &f) {
  const std::string &kind = f[0];
  if (kind == "finding" && f.size() == 3) {
    r->findings.push_back({f[1], f[2]});
  } else if (kind == "entries" && f.size() == 2) {
    r->entryCount = uint32_t(std::strtoul(f[1].c_str(), nullptr, 10));
    r->entries.resize(r->entryCount);
    r->crashes.resize(r->entryCount);
    r->optionCrashes.resize(r->entryCount);
  } else if (kind == "entry" && f.size() == 4) {
    const size_t i = std::strtoul(f[1].c_str(), nullptr, 10) - 1;
    if (i < r->entries.size())
      r->entries[i].description = f[2], r->entries[i].extension = f[3];
  } else if (kind == "options" && f.size() == 6) {
    const size_t i = std::strtoul(f[1].c_str(), nullptr, 10) - 1;
    if (i < r->entries.size()) {
      EntryRow &e = r->entries[i];
      e.options = f[2], e.preview = f[4] == "1";
      e.optionCount = uint32_t(std::strtoul(f[3].c_str(), nullptr, 10));
      e.valueSets = uint32_t(std::strtoul(f[5].c_str(), nullptr, 10));
    }
  } else if (kind == "begin" && f.size() == 3) {
    run->step = uint32_t(std::strtoul(f[1].c_str(), nullptr, 10));
    run->where = f[2];
    run->crash.clear();
  } else if (kind == "crash" && f.size() == 3) {
    run->crash = f[2];
  } else if (kind == "end") {
    HandleEnd(r, run, f);
  } else if (kind == "done") {
    run->done = true;
  }
}

// A crash or hang in step: reported, and the entry's later calls skipped when they would only
// repeat it. Gives false when nothing after it can run.
bool HandleFailure(Report *r, const Run &run, const std::string &status, const std::string &what) {
  r->findings.push_back({run.where, what});
  if (run.step == 0 || run.step == kNoCheckStep)
    return false;
  const StepPlace place = PlaceOfStep(run.step, r->entryCount);
  if (place.entry >= r->entries.size())
    return false;
  EntryRow &e = r->entries[place.entry];
  if (place.kind == kInitStep) {
    r->noInit.insert(place.entry);
    e.initOutcome = status;
    return true;
  }
  if (place.kind == kQueryStep) {
    r->noOptions.insert(place.entry);
    e.options = status;
    return true;
  }
  Call c;
  c.where = run.where, c.status = status;
  r->calls.push_back(c);
  ++e.calls;
  const bool options = place.kind == kOptionStep;
  uint32_t &crashes = (options ? r->optionCrashes : r->crashes)[place.entry];
  if (status == "hang" || ++crashes == kCrashLimit) {
    (options ? r->noOptions : r->noCalls).insert(place.entry);
    r->findings.push_back({"entry " + std::to_string(place.entry + 1),
                           std::string("its remaining ") +
                               (options ? "calls with options" : "convert calls") +
                               " were skipped after " +
                               (status == "hang" ? std::string("a hang")
                                                 : std::to_string(kCrashLimit) + " crashes")});
  }
  return true;
}

// The child's two scratch folders: one for the outputs, one as its current folder.
struct Scratch {
  std::string outputs, current;
};

// Runs one child from step first; gives the step to restart from, or kNoCheckStep when done.
uint32_t RunChild(const CheckModuleOptions &o, const Scratch &scratch, uint32_t first, Report *r) {
  // A loaded machine now and then refuses a new process for a moment (seen under Wine), so a
  // failed start is tried again before it becomes a finding.
  CheckChild *child = nullptr;
  for (int attempt = 0; attempt < 3 && !child; ++attempt) {
    if (attempt)
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
    // The child works in a folder of its own: the module's path must not depend on it.
    child = StartCheckChild({VX_CHECK_CHILD_COMMAND, AbsolutePath(o.module), scratch.outputs,
                             scratch.current, std::to_string(first), FormatStepSet(r->noInit),
                             FormatStepSet(r->noCalls), FormatStepSet(r->noOptions)});
  }
  if (!child) {
    r->findings.push_back({"check", "cannot start the child process"});
    return kNoCheckStep;
  }
  Run run;
  bool started = false;
  for (;;) {
    std::string line;
    // The limit holds a module's call; the checker's own work between calls and a crashed
    // child's end may take longer on a loaded machine (seen under Wine) without being a hang.
    const bool inCall = run.step != kNoCheckStep && run.crash.empty();
    const int limit = !started ? kStartupMs : inCall ? o.timeoutMs : kCheckExitWaitMs;
    const CheckRead got = ReadCheckLine(child, limit, &line);
    if (got == kCheckLine) {
      started = true;
      HandleLine(r, &run, SplitFields(line));
      continue;
    }
    const bool hang = got == kCheckTimeout;
    const std::string how = EndCheckChild(child, hang);
    if (run.done && !hang && how.empty())
      return kNoCheckStep;
    std::string what;
    if (hang)
      what = "no return within " + std::to_string(limit / 1000.0).substr(0, 4) + " s (killed)";
    else
      what = "crashed (" + (how.empty() ? std::string("exited during the call") : how) + ")" +
             (run.crash.empty() ? "" : ": " + run.crash);
    if (run.step == kNoCheckStep)
      run.where = "check";
    if (!HandleFailure(r, run, hang ? "hang" : "crash", what))
      return kNoCheckStep;
    return run.step + 1;
  }
}

std::string Fixed(double v, int decimals) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, v);
  return buffer;
}

std::string MsPerMegapixel(const EntryRow &e) {
  return e.megapixels > 0 ? Fixed(e.ms / e.megapixels, 1) : "-";
}

// Findings of one entry's calls of one kind that say the same, but for numbers and what they
// say in brackets, group together: the key is the place up to its third word ("entry 1 convert",
// "entry 1 preview") and the finding with its numbers and bracketed parts left out.
std::string GroupKey(const std::string &where, const std::string &what) {
  size_t end = 0;
  for (int words = 0; words < 3 && end != std::string::npos; ++words)
    end = where.find(' ', end + (words ? 1 : 0));
  std::string key = where.substr(0, end) + "\t";
  int depth = 0;
  for (char c : what) {
    depth += c == '(';
    if (depth == 0 && !(c >= '0' && c <= '9' && !key.empty() && key.back() == '#'))
      key += c >= '0' && c <= '9' ? '#' : c;
    depth -= c == ')' && depth > 0;
  }
  return key;
}

// What init did, as the table shows it.
std::string InitCell(const EntryRow &e) {
  if (e.initOutcome == "kept")
    return std::to_string(e.initResult);
  if (e.initOutcome == "dropped")
    return "0 (dropped)";
  return e.initOutcome == "not called" ? "-" : e.initOutcome;
}

// The table's columns, explained under it in this order.
const char *const kColumnLegend[][2] = {
    {"#", "the entry's place in the module's chain"},
    {"description", "its description, as the program's list shows it"},
    {"ext", "its save dialog's extension (- for none: convert gets the picture's own path)"},
    {"init", "what init returned (0 drops the entry), or crash, hang, - (not called)"},
    {"options", "interface 2: options declared, +p with a preview (- none; refused: the host "
                "refuses its record and uses ordinal 1 alone; crash, hang: in QueryExtension)"},
    {"calls", "calls made: convert, then for each set of option values tried convert-with-options "
              "and preview twice"},
    {"outputs", "calls after which the output file existed"},
    {"ms/MP", "milliseconds per megapixel of convert, over the pictures of 0.1 megapixels or more"},
};

// What the entry's extension offers, as the table shows it.
std::string OptionsCell(const EntryRow &e) {
  if (e.options == "accepted")
    return std::to_string(e.optionCount) + (e.preview ? " +p" : "");
  return e.options == "none" ? "-" : e.options;
}

void PrintEntries(const Report &r) {
  std::printf("  %-3s %-44s %-6s %-12s %-8s %6s %7s %9s\n", "#", "description", "ext", "init",
              "options", "calls", "outputs", "ms/MP");
  for (size_t i = 0; i < r.entries.size(); ++i) {
    const EntryRow &e = r.entries[i];
    std::printf("  %-3zu %-44s %-6s %-12s %-8s %6u %7u %9s\n", i + 1, e.description.c_str(),
                e.extension.c_str(), InitCell(e).c_str(), OptionsCell(e).c_str(), e.calls,
                e.outputs, MsPerMegapixel(e).c_str());
  }
  std::printf("columns:\n");
  for (const auto &column : kColumnLegend)
    std::printf("  %-11s %s\n", column[0], column[1]);
}

void PrintTable(const CheckModuleOptions &o, const Report &r) {
  std::printf("%s: %u converter%s\n", o.module, r.entryCount, r.entryCount == 1 ? "" : "s");
  if (!r.entries.empty())
    PrintEntries(r);
  if (r.findings.empty()) {
    std::printf("no findings\n");
    return;
  }
  // A finding that repeats over an entry's convert calls is shown once, with the count.
  std::map<std::string, size_t> repeats;
  for (const auto &f : r.findings)
    ++repeats[GroupKey(f.first, f.second)];
  std::printf("%zu finding%s:\n", r.findings.size(), r.findings.size() == 1 ? "" : "s");
  for (const auto &f : r.findings) {
    auto at = repeats.find(GroupKey(f.first, f.second));
    if (at->second == 0)
      continue;
    std::printf("  %s: %s", f.first.c_str(), f.second.c_str());
    if (at->second > 1)
      std::printf(" [and %zu more call%s]", at->second - 1, at->second == 2 ? "" : "s");
    std::printf("\n");
    at->second = 0;
  }
}

// The extension: null for none, else its state ("accepted", "refused", "crash", "hang") and,
// when accepted, what it declares (else nulls).
std::string OptionsJson(const EntryRow &e) {
  if (e.options == "none")
    return "null";
  const bool accepted = e.options == "accepted";
  auto known = [accepted](const std::string &v) { return accepted ? v : std::string("null"); };
  return "{\"state\":" + JsonString(e.options) +
         ",\"count\":" + known(std::to_string(e.optionCount)) +
         ",\"preview\":" + known(e.preview ? "true" : "false") +
         ",\"valueSets\":" + known(std::to_string(e.valueSets)) + "}";
}

void PrintJsonEntries(const Report &r) {
  for (size_t i = 0; i < r.entries.size(); ++i) {
    const EntryRow &e = r.entries[i];
    const bool returned = e.initOutcome == "kept" || e.initOutcome == "dropped";
    std::printf("%s{\"index\":%zu,\"description\":%s,\"extension\":%s,\"init\":%s,"
                "\"initOutcome\":\"%s\",\"options\":%s,\"calls\":%u,\"outputs\":%u,"
                "\"msPerMegapixel\":%s}",
                i ? "," : "", i + 1, JsonString(e.description).c_str(),
                JsonString(e.extension).c_str(),
                returned ? std::to_string(e.initResult).c_str() : "null", e.initOutcome.c_str(),
                OptionsJson(e).c_str(), e.calls, e.outputs,
                e.megapixels > 0 ? MsPerMegapixel(e).c_str() : "null");
  }
}

void PrintJson(const CheckModuleOptions &o, const Report &r) {
  std::printf("{\"module\":%s,\"ok\":%s,\"entries\":[", JsonString(o.module).c_str(),
              r.findings.empty() ? "true" : "false");
  PrintJsonEntries(r);
  std::printf("],\"findings\":[");
  for (size_t i = 0; i < r.findings.size(); ++i)
    std::printf("%s{\"where\":%s,\"what\":%s}", i ? "," : "",
                JsonString(r.findings[i].first).c_str(), JsonString(r.findings[i].second).c_str());
  std::printf("],\"calls\":[");
  for (size_t i = 0; i < r.calls.size(); ++i) {
    const Call &c = r.calls[i];
    std::printf("%s{\"where\":%s,\"status\":\"%s\",\"ms\":%s,\"megapixels\":%s,\"output\":%s,"
                "\"result\":%s}",
                i ? "," : "", JsonString(c.where).c_str(), c.status.c_str(), Fixed(c.ms, 3).c_str(),
                Fixed(c.megapixels, 6).c_str(), c.output ? "true" : "false",
                c.text.empty() || c.text == "-" ? "null" : JsonString(c.text.substr(1)).c_str());
  }
  std::printf("]}\n");
}

} // namespace

void RemoveScratchFolder(const std::string &path) {
  for (const auto &f : ListFolder(path))
    RemoveFile(JoinPath(path, f.first));
  RemoveEmptyFolder(path);
}

int CheckModule(const CheckModuleOptions &o) {
  const Scratch scratch = {MakeScratchFolder(), MakeScratchFolder()};
  if (scratch.outputs.empty() || scratch.current.empty()) {
    std::fprintf(stderr, "velbrix-cli: cannot create a scratch folder\n");
    for (const std::string &folder : {scratch.outputs, scratch.current})
      if (!folder.empty())
        RemoveEmptyFolder(folder);
    return 1;
  }
  Report r;
  for (uint32_t first = 0; first != kNoCheckStep;)
    first = RunChild(o, scratch, first, &r);
  RemoveScratchFolder(scratch.outputs);
  RemoveScratchFolder(scratch.current);
  (o.json ? PrintJson : PrintTable)(o, r);
  return r.findings.empty() ? 0 : 1;
}
