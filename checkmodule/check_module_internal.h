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
// "done". Step 0 loads and queries, step 1 + i inits entry i, then kCheckCases convert calls
// an entry.
const uint32_t kCheckMaxEntries = 256;
const uint32_t kNoCheckStep = 0xFFFFFFFFu;
// How long a child that has closed its end of the pipe may take to exit before it is ended.
const int kCheckExitWaitMs = 10000;
const int kCheckChildUsage = 3;
extern const uint32_t kCheckCases; // check_module_calls.cpp
inline uint32_t InitStep(size_t entry) {
  return uint32_t(1 + entry);
}
inline uint32_t ConvertStep(size_t entry, size_t call, size_t entries) {
  return uint32_t(1 + entries + entry * kCheckCases + call);
}
// Printable ASCII (but '\\') and whole UTF-8 sequences stay; any other byte becomes \xNN, so a
// text is one field and prints as it is.
std::string ProtocolEscape(const std::string &text);
std::string HexAddress(const void *p);
std::vector<std::string> SplitFields(const std::string &line);
// "1,4,7" (or "-" for none) <-> a set of numbers.
bool ParseStepSet(const char *text, std::set<uint32_t> *set);
std::string FormatStepSet(const std::set<uint32_t> &set);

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
