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
  double ms = 0, megapixels = 0; // of the pictures large enough to time
};

struct Report {
  std::vector<std::pair<std::string, std::string>> findings; // where, what
  std::vector<Call> calls;
  std::vector<EntryRow> entries;
  uint32_t entryCount = 0;
  std::set<uint32_t> noInit, noCalls;
  std::vector<uint32_t> crashes;
};

// One child run from step first: false when the check cannot go on.
struct Run {
  uint32_t step = kNoCheckStep;
  std::string where, crash;
  bool done = false;
};

void HandleLine(Report *r, Run *run, const std::vector<std::string> &f) {
  const std::string &kind = f[0];
  if (kind == "finding" && f.size() == 3) {
    r->findings.push_back({f[1], f[2]});
  } else if (kind == "entries" && f.size() == 2) {
    r->entryCount = uint32_t(std::strtoul(f[1].c_str(), nullptr, 10));
    r->entries.resize(r->entryCount);
    r->crashes.resize(r->entryCount);
  } else if (kind == "entry" && f.size() == 4) {
    const size_t i = std::strtoul(f[1].c_str(), nullptr, 10) - 1;
    if (i < r->entries.size())
      r->entries[i].description = f[2], r->entries[i].extension = f[3];
  } else if (kind == "begin" && f.size() == 3) {
    run->step = uint32_t(std::strtoul(f[1].c_str(), nullptr, 10));
    run->where = f[2];
    run->crash.clear();
  } else if (kind == "crash" && f.size() == 3) {
    run->crash = f[2];
  } else if (kind == "end") {
    const uint32_t step = run->step;
    run->step = kNoCheckStep;
    if (step >= 1 && step <= r->entryCount && f.size() == 3) {
      EntryRow &e = r->entries[step - 1];
      e.initResult = std::strtoll(f[2].c_str(), nullptr, 10);
      e.initOutcome = e.initResult ? "kept" : "dropped";
    }
    if (step > r->entryCount && f.size() == 6) {
      Call c;
      c.where = run->where, c.ms = std::atof(f[2].c_str()), c.megapixels = std::atof(f[3].c_str());
      c.output = f[4] == "1", c.text = f[5];
      r->calls.push_back(c);
      EntryRow &e = r->entries[(step - 1 - r->entryCount) / kCheckCases];
      ++e.calls, e.outputs += c.output;
      if (c.megapixels >= 0.1)
        e.ms += c.ms, e.megapixels += c.megapixels;
    }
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
  Call c;
  c.where = run.where, c.status = status;
  if (run.step <= r->entryCount) {
    r->noInit.insert(run.step - 1);
    r->entries[run.step - 1].initOutcome = status;
    return true;
  }
  r->calls.push_back(c);
  const uint32_t entry = (run.step - 1 - r->entryCount) / kCheckCases;
  ++r->entries[entry].calls;
  if (status == "hang" || ++r->crashes[entry] == kCrashLimit) {
    r->noCalls.insert(entry);
    r->findings.push_back({"entry " + std::to_string(entry + 1),
                           "its remaining convert calls were skipped after " +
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
                             FormatStepSet(r->noCalls)});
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

// Findings of one entry's convert calls with the same text group together.
std::string GroupKey(const std::string &where, const std::string &what) {
  const size_t convert = where.find(" convert ");
  return (convert == std::string::npos ? where : where.substr(0, convert)) + "\t" + what;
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
    {"calls", "convert calls made"},
    {"outputs", "calls after which the output file existed"},
    {"ms/MP", "milliseconds per megapixel, over the pictures of 0.1 megapixels or more"},
};

void PrintEntries(const Report &r) {
  std::printf("  %-3s %-44s %-6s %-12s %6s %7s %9s\n", "#", "description", "ext", "init", "calls",
              "outputs", "ms/MP");
  for (size_t i = 0; i < r.entries.size(); ++i) {
    const EntryRow &e = r.entries[i];
    std::printf("  %-3zu %-44s %-6s %-12s %6u %7u %9s\n", i + 1, e.description.c_str(),
                e.extension.c_str(), InitCell(e).c_str(), e.calls, e.outputs,
                MsPerMegapixel(e).c_str());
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

void PrintJsonEntries(const Report &r) {
  for (size_t i = 0; i < r.entries.size(); ++i) {
    const EntryRow &e = r.entries[i];
    const bool returned = e.initOutcome == "kept" || e.initOutcome == "dropped";
    std::printf("%s{\"index\":%zu,\"description\":%s,\"extension\":%s,\"init\":%s,"
                "\"initOutcome\":\"%s\",\"calls\":%u,\"outputs\":%u,\"msPerMegapixel\":%s}",
                i ? "," : "", i + 1, JsonString(e.description).c_str(),
                JsonString(e.extension).c_str(),
                returned ? std::to_string(e.initResult).c_str() : "null", e.initOutcome.c_str(),
                e.calls, e.outputs, e.megapixels > 0 ? MsPerMegapixel(e).c_str() : "null");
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
