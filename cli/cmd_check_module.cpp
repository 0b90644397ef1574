// velbrix-cli check-module: runs a module's calls in a child process (restarted after a crash or
// a hang) and reports every finding as one line, or as JSON; exit 0 clean, 1 findings, 2 usage.
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <thread>

#include "check_module.h"
#include "cli.h"

namespace {

const int kStartupMs = 60000; // a fresh Wine process may take long to start
const uint32_t kCrashLimit = 5;

struct Options {
  const char *module = nullptr;
  bool json = false;
  int timeoutMs = 5000;
};

struct Call {
  std::string where, status = "ok", text; // status: ok, crash, hang
  double ms = 0, megapixels = 0;
  bool output = false;
};

struct EntryRow {
  std::string description, extension, init = "-";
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
    if (step >= 1 && step <= r->entryCount && f.size() == 3)
      r->entries[step - 1].init = f[2] == "0" ? "0 (dropped)" : f[2];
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
    r->entries[run.step - 1].init = status;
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

// Runs one child from step first; gives the step to restart from, or kNoCheckStep when done.
uint32_t RunChild(const Options &o, const std::string &scratch, uint32_t first, Report *r) {
  // A loaded machine now and then refuses a new process for a moment (seen under Wine), so a
  // failed start is tried again before it becomes a finding.
  CheckChild *child = nullptr;
  for (int attempt = 0; attempt < 3 && !child; ++attempt) {
    if (attempt)
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
    child = StartCheckChild({VX_CHECK_CHILD_COMMAND, o.module, scratch, std::to_string(first),
                             FormatStepSet(r->noInit), FormatStepSet(r->noCalls)});
  }
  if (!child) {
    r->findings.push_back({"check", "cannot start the child process"});
    return kNoCheckStep;
  }
  Run run;
  bool started = false;
  for (;;) {
    std::string line;
    const CheckRead got = ReadCheckLine(child, started ? o.timeoutMs : kStartupMs, &line);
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
      what =
          "no return within " + std::to_string(o.timeoutMs / 1000.0).substr(0, 4) + " s (killed)";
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

void PrintTable(const Options &o, const Report &r) {
  std::printf("%s: %u converter%s\n", o.module, r.entryCount, r.entryCount == 1 ? "" : "s");
  if (!r.entries.empty())
    std::printf("  %-3s %-44s %-6s %-12s %6s %7s %9s\n", "#", "description", "ext", "init", "calls",
                "outputs", "ms/MP");
  for (size_t i = 0; i < r.entries.size(); ++i) {
    const EntryRow &e = r.entries[i];
    std::printf("  %-3zu %-44s %-6s %-12s %6u %7u %9s\n", i + 1, e.description.c_str(),
                e.extension.c_str(), e.init.c_str(), e.calls, e.outputs, MsPerMegapixel(e).c_str());
  }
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

void PrintJson(const Options &o, const Report &r) {
  std::printf("{\"module\":%s,\"ok\":%s,\"entries\":[", JsonString(o.module).c_str(),
              r.findings.empty() ? "true" : "false");
  for (size_t i = 0; i < r.entries.size(); ++i) {
    const EntryRow &e = r.entries[i];
    std::printf("%s{\"index\":%zu,\"description\":%s,\"extension\":%s,\"init\":%s,"
                "\"calls\":%u,\"outputs\":%u,\"msPerMegapixel\":%s}",
                i ? "," : "", i + 1, JsonString(e.description).c_str(),
                JsonString(e.extension).c_str(), JsonString(e.init).c_str(), e.calls, e.outputs,
                e.megapixels > 0 ? MsPerMegapixel(e).c_str() : "null");
  }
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

int ParseOptions(int argc, char **argv, Options *o, bool *help) {
  for (int i = 1; i < argc; ++i) {
    const char *a = argv[i];
    if (IsHelpFlag(a)) {
      *help = true;
      return kExitOk;
    } else if (std::strcmp(a, "--json") == 0) {
      o->json = true;
    } else if (std::strcmp(a, "--timeout") == 0 && i + 1 < argc) {
      const double s = std::atof(argv[++i]);
      if (!(s >= 0.1 && s <= 3600))
        return UsageError("check-module", std::string("bad timeout '") + argv[i] + "'");
      o->timeoutMs = int(s * 1000);
    } else if (a[0] == '-' && a[1] != '\0') {
      return UsageError("check-module", std::string("unknown option '") + a + "'");
    } else if (o->module) {
      return UsageError("check-module", "check-module takes one module");
    } else {
      o->module = a;
    }
  }
  if (!o->module)
    return UsageError("check-module", "no module given");
  return kExitOk;
}

} // namespace

int RunCheckModule(int argc, char **argv) {
  Options o;
  bool help = false;
  const int parsed = ParseOptions(argc, argv, &o, &help);
  if (help)
    PrintCommandHelp(stdout, "check-module");
  if (help || parsed != kExitOk)
    return parsed;
  const std::string scratch = MakeScratchFolder();
  if (scratch.empty()) {
    std::fprintf(stderr, "velbrix-cli: cannot create a scratch folder\n");
    return kExitFailed;
  }
  Report r;
  for (uint32_t first = 0; first != kNoCheckStep;)
    first = RunChild(o, scratch, first, &r);
  RemoveScratchFolder(scratch);
  (o.json ? PrintJson : PrintTable)(o, r);
  return r.findings.empty() ? kExitOk : kExitFailed;
}

bool TakeCheckLine(std::string *pending, std::string *line) {
  const size_t end = pending->find('\n');
  if (end == std::string::npos)
    return false;
  *line = pending->substr(0, end);
  pending->erase(0, end + 1);
  return true;
}

std::string ProtocolEscape(const std::string &text) {
  std::string out;
  for (unsigned char c : text) {
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out += char(c);
    } else {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\x%02X", c);
      out += esc;
    }
  }
  return out;
}

std::string HexAddress(const void *p) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "0x%llx", (unsigned long long)(uintptr_t)p);
  return buffer;
}

std::vector<std::string> SplitFields(const std::string &line) {
  std::vector<std::string> fields(1);
  for (char c : line)
    if (c == '\t')
      fields.emplace_back();
    else if (c != '\r')
      fields.back() += c;
  return fields;
}

bool ParseStepSet(const char *text, std::set<uint32_t> *set) {
  if (std::strcmp(text, "-") == 0)
    return true;
  for (const char *p = text; *p;) {
    char *end = nullptr;
    set->insert(uint32_t(std::strtoul(p, &end, 10)));
    if (end == p || (*end && *end != ','))
      return false;
    p = *end ? end + 1 : end;
  }
  return true;
}

std::string FormatStepSet(const std::set<uint32_t> &set) {
  std::string s;
  for (uint32_t n : set)
    s += (s.empty() ? "" : ",") + std::to_string(n);
  return s.empty() ? "-" : s;
}
