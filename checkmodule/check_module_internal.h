// check-module's parts: what the parent (the report) and the child (the module's calls) share,
// and the platform seams both sides need (check_module_posix.cpp / check_module_win32.cpp).
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "check_module.h"
#include "velbrix_plugin.h"

// ---- parent side: one child process talking over a pipe, one line at a time.
struct CheckChild;
// Starts this program again with args; its standard output is the pipe, everything else is null.
CheckChild *StartCheckChild(const std::vector<std::string> &args);
enum CheckRead { kCheckLine, kCheckTimeout, kCheckEnded };
// The next line (without its end), waiting at most timeoutMs.
CheckRead ReadCheckLine(CheckChild *child, int timeoutMs, std::string *line);
// Moves the first whole line of pending (without its end) to line; false when none is complete.
bool TakeCheckLine(std::string *pending, std::string *line);
// Kills the child when kill is set, waits for it and frees it. Gives how it ended: empty for a
// normal exit, else a description of the crash ("signal 11 (SIGSEGV)", "exception 0xC0000005
// (access violation)").
std::string EndCheckChild(CheckChild *child, bool kill);

// A fresh private folder (empty on failure); the removal of an empty one; and the removal of a
// scratch folder with the files a module left in it (check_module_report.cpp).
std::string MakeScratchFolder();
bool RemoveEmptyFolder(const std::string &path);
void RemoveScratchFolder(const std::string &path);
// path made absolute against the current folder, as it is (links are not followed).
std::string AbsolutePath(const std::string &path);
// Makes path the process's current folder.
bool EnterFolder(const std::string &path);
double CheckClockMs();

// ---- child side.
// The protocol goes to the original standard output; the module's own output goes nowhere.
void TakeProtocolChannel();
void WriteProtocol(const std::string &line); // one line, written at once
void ReportFinding(const std::string &where, const std::string &text);
// Catches crashes and reports them with the step and which guarded block was hit.
void InstallCrashReporter();
void SetCrashStep(uint32_t step);
// Windows modules may open message boxes; nobody can click them here, so they are declined.
void DeclineModuleWindows();

// A block of exactly size bytes with an inaccessible page right behind it (or right in front of
// it), registered under name for the crash report until freed.
struct GuardedBlock {
  uint8_t *data;
  void *base;
  size_t mapped;
};
GuardedBlock AllocGuarded(size_t size, bool guardInFront, const char *name);
void MakeReadOnly(const GuardedBlock &block, size_t size);
void FreeGuarded(const GuardedBlock &block);

// How many bytes from p on (up to max) can be read without a fault.
size_t ReadableBytes(const void *p, size_t max);
// Length of the text at p (max when no NUL comes first) and a copy of n bytes at p, read where
// the sanitizers do not look (the memory must be readable: see ReadableBytes).
#if defined(__GNUC__)
#define VX_CHECK_UNINSTRUMENTED __attribute__((no_sanitize("address", "undefined")))
#else
#define VX_CHECK_UNINSTRUMENTED
#endif
size_t ModuleTextLength(const char *p, size_t max);
std::string ModuleBytes(const char *p, size_t n);
// Whether p lies in the calling thread's stack.
bool InThreadStack(const void *p);

// Files of a folder: name -> (size, modification time).
typedef std::map<std::string, std::pair<uint64_t, uint64_t>> FolderListing;
FolderListing ListFolder(const std::string &path);
std::string JoinPath(const std::string &folder, const std::string &name);
bool RemoveFile(const std::string &path);
// Findings for files other than allowed that were created, changed or removed between the two
// listings of folder, which the texts call folderWords ("the current folder").
void CheckFolder(const FolderListing &before, const FolderListing &after,
                 const std::vector<std::string> &allowed, const std::string &where,
                 const std::string &folderWords);

// ---- the line protocol between the two halves.
// Lines, fields separated by tabs (texts escaped): "ready", "begin STEP WHERE", "end STEP
// [FIELDS]", "finding WHERE TEXT", "crash STEP TEXT", "entries N", "entry I DESCRIPTION EXT",
// "options I STATE OPTIONS PREVIEW SETS", "done".
// Steps, in the order they run: 0 loads and queries; then each entry's init; then each kept
// entry's extension query; then kCheckCases convert calls an entry; then an entry's calls with
// options: for each set of option values, kCheckCases cases of kOptionCallsPerCase calls.
const uint32_t kCheckMaxEntries = 256;
const uint32_t kNoCheckStep = 0xFFFFFFFFu;
// How long a child that has closed its end of the pipe may take to exit before it is ended.
const int kCheckExitWaitMs = 10000;
const int kCheckChildUsage = 3;
extern const uint32_t kCheckCases; // check_module_calls.cpp
// The defaults, then each option changed alone to each value tried (at most 64 choice words);
// with 256 entries every step still fits 32 bits.
const uint32_t kMaxValueSets = 1 + VX_OPTION_COUNT_MAX * 64;
const uint32_t kOptionCallsPerCase = 3; // preview, the same preview again, convert with options
inline uint32_t InitStep(size_t entry) {
  return uint32_t(1 + entry);
}
inline uint32_t QueryStep(size_t entry, size_t entries) {
  return uint32_t(1 + entries + entry);
}
inline uint32_t ConvertStep(size_t entry, size_t call, size_t entries) {
  return uint32_t(1 + 2 * entries + entry * kCheckCases + call);
}
inline uint32_t OptionCallsPerEntry() {
  return kMaxValueSets * kCheckCases * kOptionCallsPerCase;
}
inline uint32_t OptionStep(size_t entry, size_t call, size_t entries) {
  return uint32_t(ConvertStep(entries, 0, entries) + entry * OptionCallsPerEntry() + call);
}
enum StepKind { kLoadStep, kInitStep, kQueryStep, kConvertStep, kOptionStep };
struct StepPlace {
  StepKind kind;
  uint32_t entry; // from 0; 0 for the load step
};
StepPlace PlaceOfStep(uint32_t step, size_t entries);
// Printable ASCII (but '\\') and whole UTF-8 sequences stay; any other byte becomes \xNN, so a
// text is one field and prints as it is.
std::string ProtocolEscape(const std::string &text);
std::string HexAddress(const void *p);
std::vector<std::string> SplitFields(const std::string &line);
// "1,4,7" (or "-" for none) <-> a set of numbers.
bool ParseStepSet(const char *text, std::set<uint32_t> *set);
std::string FormatStepSet(const std::set<uint32_t> &set);

// ---- the matrix of pictures every converter gets (check_module_calls.cpp).
struct MatrixCase {
  uint32_t bits, width, height, colors;
  int key; // 0 none, 1 a valid one, 2 past the colour map (300 at 24 bits)
  bool guardInFront;
};
const std::vector<MatrixCase> &CheckMatrix();
// A case's picture in read-only guarded blocks, and the ordinal-1 request for it.
struct CaseBlocks {
  GuardedBlock pixels{}, map{};
  ConvertRequest request{};
};
CaseBlocks MakeCaseBlocks(const MatrixCase &m, uint32_t seed);
void FreeCaseBlocks(const CaseBlocks &b);
// "4-bit 7x1, 11 colours, key -1, guard behind"
std::string CaseLabel(const MatrixCase &m, const ConvertRequest &request);
// Deterministic noise, so a finding can be reproduced.
uint32_t CheckNoise(uint32_t *state);
// Output, then the companions a converter may write beside it: X.pal.EXT, X.map.EXT, and X.h
// for a C source output.
std::vector<std::string> OutputNames(const std::string &stem, const std::string &ext);
// The extension for output names: the entry's own ("-" without a save dialog, empty when
// unreadable), or "bmp" (the picture's own kind) when it is none or no plain file-name part.
std::string OutputExtension(const std::string &extension);

// One call into the module, watched: reported between "begin" and "end", its result text
// checked, the output's folder and the current folder compared before and after.
typedef const char *(*ModuleCallFn)(const void *context, const char *outputPath);
struct WatchedCall {
  uint32_t step = kNoCheckStep;
  std::string where, scratch;
  // The output's name without its extension, or empty for a call that writes nothing (a preview:
  // it gets a null path).
  std::string stem, ext;
  std::vector<std::string> alsoAllowed; // further files the call may write beside the output
  double megapixels = 0;
};
struct WatchedResult {
  bool readable = false; // false for a null text and for one that could not be read
  std::string text;
};
WatchedResult RunWatchedCall(const WatchedCall &call, ModuleCallFn fn, const void *context);
// The entry's convert calls over the matrix, from step first on.
void RunConvertCalls(const PluginInfo &entry, size_t index, const std::string &scratch,
                     uint32_t first, size_t entryCount, const std::string &extension);

// ---- interface 2: the extension records (check_module_extension.cpp) and the calls with
// options (check_module_options.cpp).
struct OptionValueSet {
  std::string label;       // "defaults", "order=bottom-up", "palette=(a missing file)"
  std::string text;        // the options text the module gets
  std::string alsoAllowed; // a file a file option names, which convert may write; or empty
};
struct CheckedExtension {
  bool accepted = false;    // the host's check passed: the record below is used
  PluginExtension record{}; // the host's copy
  std::vector<OptionValueSet> sets;
};
// The extension query as hosts bind it, or null. With report, a finding for an export hosts
// would not use.
PluginQueryExtensionFn FindExtensionQuery(void *module, bool report);
// Asks query (which may be null) about each kept entry not in skip, in its QueryStep, as the
// host does after the chain's inits; checks what it gives. By entry.
std::vector<CheckedExtension> QueryExtensions(PluginQueryExtensionFn query,
                                              const std::vector<const PluginInfo *> &entries,
                                              const std::vector<bool> &kept,
                                              const std::set<uint32_t> &skip, uint32_t first,
                                              const std::string &scratch);
struct OptionRun {
  size_t entry, entries;
  uint32_t first;
  std::string scratch, extension; // as for RunConvertCalls
};
// The entry's calls with options: every value set over the matrix, from step run.first on.
void RunOptionCalls(const CheckedExtension &extension, const OptionRun &run);

// ---- the crash report (check_module_guard.cpp), built without allocating.
struct FaultLine {
  char text[256];
  size_t n = 0;
  void Add(const char *s);
  void AddNumber(uintptr_t v, unsigned base);
};
// Guarded blocks by their data and their inaccessible page (AllocGuarded registers them).
void RegisterGuard(const uint8_t *data, size_t size, const uint8_t *guard, size_t guardSize,
                   const char *name, bool inFront);
void UnregisterGuard(const uint8_t *data);
// "read past the pixel block (3 bytes past its end)", "null pointer access at 0x0", ...
void DescribeFault(FaultLine *line, uintptr_t address, bool write);
