// Windows side of check-module: the child process over an anonymous pipe (CreateProcessA, polled
// with PeekNamedPipe, TerminateProcess on a hang), guard pages (VirtualAlloc/VirtualProtect), the
// crash reporter (the unhandled-exception filter with the faulting address), memory probes
// (VirtualQuery) and a thread hook that declines the windows a module tries to open.
#include <windows.h>

#include <io.h>

#include <cstdio>

#include "check_module_internal.h"
#include "module_file.h"

// Handle to the child process and the parent's read end of its standard-output pipe; pending holds
// bytes already read that do not yet end in a full line.
struct CheckChild {
  HANDLE process, pipe;
  std::string pending;
};

namespace {

// One argument as CommandLineToArgvW and the C runtime read it back.
std::string QuoteArgument(const std::string &a) {
  if (!a.empty() && a.find_first_of(" \t\"") == std::string::npos)
    return a;
  std::string out = "\"";
  size_t slashes = 0;
  for (char c : a) {
    if (c == '\\') {
      ++slashes;
      continue;
    }
    out.append(c == '"' ? 2 * slashes + 1 : slashes, '\\');
    slashes = 0;
    out += c;
  }
  out.append(2 * slashes, '\\');
  return out + "\"";
}

HANDLE OpenNul(DWORD access) {
  // The handle is inheritable so CreateProcessA can pass it to the child as its standard input or
  // error.
  SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
  return CreateFileA("NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING, 0,
                     nullptr);
}

} // namespace

CheckChild *StartCheckChild(const std::vector<std::string> &args) {
  char self[MAX_PATH];
  SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  // The pipe is made inheritable through sa. The read end is then taken back so the child holds
  // only the write end.
  if (!ProgramPath(self, sizeof self) || !CreatePipe(&readEnd, &writeEnd, &sa, 0))
    return nullptr;
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  std::string line = QuoteArgument(self);
  for (const std::string &a : args)
    line += " " + QuoteArgument(a);
  STARTUPINFOA si = {};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = OpenNul(GENERIC_READ);
  si.hStdOutput = writeEnd;
  si.hStdError = OpenNul(GENERIC_WRITE);
  PROCESS_INFORMATION pi = {};
  // bInheritHandles is TRUE so the standard handles reach the child. The command line goes in as a
  // writable buffer, because CreateProcessA may change it in place.
  const BOOL ok = CreateProcessA(self, &line[0], nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                                 nullptr, &si, &pi);
  // The parent drops its copies. Once writeEnd is closed here, the pipe ends when the child's copy
  // closes, and ReadFile then reports the end.
  CloseHandle(si.hStdInput);
  CloseHandle(si.hStdError);
  CloseHandle(writeEnd);
  if (!ok) {
    CloseHandle(readEnd);
    return nullptr;
  }
  // Only the process handle is kept; the thread handle is not needed.
  CloseHandle(pi.hThread);
  return new CheckChild{pi.hProcess, readEnd, std::string()};
}

// The deadline is set once, so the whole wait is bounded by timeoutMs however many chunks arrive.
// Complete lines already buffered are returned before the pipe is polled again. ReadFile runs only
// after PeekNamedPipe reports bytes, so it never blocks past the deadline.
CheckRead ReadCheckLine(CheckChild *child, int timeoutMs, std::string *line) {
  const double deadline = CheckClockMs() + timeoutMs;
  for (;;) {
    if (TakeCheckLine(&child->pending, line))
      return kCheckLine;
    DWORD available = 0;
    if (!PeekNamedPipe(child->pipe, nullptr, 0, nullptr, &available, nullptr))
      return kCheckEnded;
    // Polls every 2 ms until data arrives or the deadline passes.
    if (available == 0) {
      if (CheckClockMs() >= deadline)
        return kCheckTimeout;
      Sleep(2);
      continue;
    }
    char buffer[4096];
    DWORD got = 0;
    // A failed read or a zero-byte read both mean the child's end is gone.
    if (!ReadFile(child->pipe, buffer, sizeof buffer, &got, nullptr) || got == 0)
      return kCheckEnded;
    child->pending.append(buffer, got);
  }
}

namespace {

const char *ExceptionName(DWORD code) {
  switch (code) {
  case EXCEPTION_ACCESS_VIOLATION: return "access violation";
  case EXCEPTION_STACK_OVERFLOW: return "stack overflow";
  case EXCEPTION_ILLEGAL_INSTRUCTION: return "illegal instruction";
  case EXCEPTION_INT_DIVIDE_BY_ZERO: return "integer division by zero";
  case EXCEPTION_PRIV_INSTRUCTION: return "privileged instruction";
  case EXCEPTION_IN_PAGE_ERROR: return "in-page error";
  default: return "unhandled exception";
  }
}

} // namespace

// Returns "" for exit code 0 and "killed" when the child was terminated. Any other code becomes
// text: 0xC0000005 gives "exception 0xC0000005 (access violation)", and 3 gives "exit 3". The
// child handle is freed in every case.
std::string EndCheckChild(CheckChild *child, bool kill) {
  // A child that closed its end of the pipe gets a bounded time to exit, then is ended: a module
  // may close the handle and then hang.
  if (!kill && WaitForSingleObject(child->process, kCheckExitWaitMs) != WAIT_OBJECT_0)
    kill = true;
  if (kill)
    TerminateProcess(child->process, 1);
  // Waits even after TerminateProcess so the exit code read next is final.
  WaitForSingleObject(child->process, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(child->process, &code);
  CloseHandle(child->process);
  CloseHandle(child->pipe);
  delete child;
  if (kill)
    return "killed";
  if (code == 0)
    return "";
  char text[96];
  // Codes at or above 0xC0000000 are exception status values. The child's crash reporter exits
  // with the exception code, so these land here.
  if (code >= 0xC0000000u)
    std::snprintf(text, sizeof text, "exception 0x%08lX (%s)", (unsigned long)code,
                  ExceptionName(code));
  else
    std::snprintf(text, sizeof text, "exit %lu", (unsigned long)code);
  return text;
}

std::string MakeScratchFolder() {
  char tmp[MAX_PATH];
  // GetTempPathA returns the needed size when the buffer is too small, so n >= sizeof tmp means
  // the path did not fit. The path it returns already ends in a backslash.
  const DWORD n = GetTempPathA(sizeof tmp, tmp);
  if (n == 0 || n >= sizeof tmp)
    return std::string();
  // CreateDirectoryA fails on an existing folder, so a taken name moves on to the next attempt
  // number. The call gives up after 100 names.
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    char name[64];
    std::snprintf(name, sizeof name, "velbrix-check-%lu-%u", GetCurrentProcessId(), attempt);
    const std::string path = std::string(tmp) + name;
    if (CreateDirectoryA(path.c_str(), nullptr))
      return path;
  }
  return std::string();
}

bool RemoveEmptyFolder(const std::string &path) {
  return RemoveDirectoryA(path.c_str()) != 0;
}

std::string AbsolutePath(const std::string &path) {
  char full[MAX_PATH];
  const DWORD n = GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
  // On failure or a too-long result, path comes back unchanged.
  return n == 0 || n >= sizeof full ? path : std::string(full, n);
}

bool EnterFolder(const std::string &path) {
  return SetCurrentDirectoryA(path.c_str()) != 0;
}

double CheckClockMs() {
  LARGE_INTEGER now, frequency;
  QueryPerformanceCounter(&now);
  QueryPerformanceFrequency(&frequency);
  // Milliseconds since an arbitrary start; only differences between two calls mean anything.
  return double(now.QuadPart) * 1000.0 / double(frequency.QuadPart);
}

FolderListing ListFolder(const std::string &path) {
  FolderListing files;
  WIN32_FIND_DATAA data;
  HANDLE h = FindFirstFileA(JoinPath(path, "*").c_str(), &data);
  if (h == INVALID_HANDLE_VALUE)
    return files;
  do {
    // Folders, including . and .., are left out; only files are listed.
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
      continue;
    // Size and last-write time are each joined from two 32-bit halves. The time stays in raw
    // FILETIME units.
    files[data.cFileName] = {(uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow,
                             (uint64_t(data.ftLastWriteTime.dwHighDateTime) << 32) |
                                 data.ftLastWriteTime.dwLowDateTime};
  } while (FindNextFileA(h, &data));
  FindClose(h);
  return files;
}

std::string JoinPath(const std::string &folder, const std::string &name) {
  return folder + "\\" + name;
}

bool RemoveFile(const std::string &path) {
  return DeleteFileA(path.c_str()) != 0;
}

// ---- the child.

namespace {

// protocol is the duplicated original standard output that protocol lines go to. crashStep is -1
// while no step runs. It is volatile because the exception filter reads it.
HANDLE protocol = INVALID_HANDLE_VALUE;
volatile LONG crashStep = -1;

// Writes "crash\t<step>\t<what>\n" only while a step is set. For an access violation,
// ExceptionInformation[1] is the faulting address and [0] == 1 marks a write. The process then
// ends with the exception code as its exit code.
LONG WINAPI OnUnhandled(EXCEPTION_POINTERS *e) {
  const EXCEPTION_RECORD *r = e->ExceptionRecord;
  if (crashStep >= 0) {
    FaultLine l;
    l.Add("crash\t");
    l.AddNumber(uintptr_t(crashStep), 10);
    l.Add("\t");
    if (r->ExceptionCode == EXCEPTION_ACCESS_VIOLATION && r->NumberParameters >= 2)
      DescribeFault(&l, uintptr_t(r->ExceptionInformation[1]), r->ExceptionInformation[0] == 1);
    else
      l.Add(ExceptionName(r->ExceptionCode));
    l.Add("\n");
    DWORD written = 0;
    WriteFile(protocol, l.text, DWORD(l.n), &written, nullptr);
  }
  TerminateProcess(GetCurrentProcess(), r->ExceptionCode);
  return EXCEPTION_EXECUTE_HANDLER;
}

LRESULT CALLBACK DeclineWindow(int code, WPARAM wParam, LPARAM lParam) {
  // A nonzero return from a CBT hook on HCBT_CREATEWND stops the window from being created.
  if (code == HCBT_CREATEWND)
    return 1; // the window is not created; a message box returns at once
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

} // namespace

// The duplicate must be taken before standard output is redirected, or the pipe handle would be
// lost.
void TakeProtocolChannel() {
  // A handle of its own: giving the C runtime's descriptor 1 a new file closes the old handle.
  DuplicateHandle(GetCurrentProcess(), GetStdHandle(STD_OUTPUT_HANDLE), GetCurrentProcess(),
                  &protocol, 0, FALSE, DUPLICATE_SAME_ACCESS);
  // Modules loaded from now on find the null device where standard output was.
  SetStdHandle(STD_OUTPUT_HANDLE, GetStdHandle(STD_ERROR_HANDLE));
  // Points C runtime descriptor 1 at what descriptor 2 uses, so printf output from modules also
  // goes to the null device.
  _dup2(2, 1);
}

void WriteProtocol(const std::string &line) {
  const std::string l = line + "\n";
  DWORD written = 0;
  WriteFile(protocol, l.data(), DWORD(l.size()), &written, nullptr);
}

void InstallCrashReporter() {
  // Suppresses the system's error dialogs, which would otherwise leave the child waiting for a
  // click until the parent kills it.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  SetUnhandledExceptionFilter(OnUnhandled);
}

void SetCrashStep(uint32_t step) {
  // kNoCheckStep maps to -1, so a crash outside a step reports nothing.
  crashStep = step == kNoCheckStep ? -1 : LONG(step);
}

void DeclineModuleWindows() {
  // The hook is installed for the calling thread only, so windows made on other threads are not
  // declined.
  SetWindowsHookExA(WH_CBT, DeclineWindow, nullptr, GetCurrentThreadId());
}

namespace {

size_t PageSize() {
  SYSTEM_INFO si;
  GetSystemInfo(&si);
  return si.dwPageSize;
}

} // namespace

// With a 4096-byte page and size 5000: dataPages is 2 and mapped is 12288. With the guard behind,
// it sits at b+8192 and data at b+3192, so byte 5000 hits the guard. With the guard in front, the
// guard is b and data starts at b+4096. A failed allocation exits with code 4.
GuardedBlock AllocGuarded(size_t size, bool guardInFront, const char *name) {
  const size_t page = PageSize();
  const size_t dataPages = (size + page - 1) / page;
  const size_t mapped = (dataPages + 1) * page;
  uint8_t *b = static_cast<uint8_t *>(
      VirtualAlloc(nullptr, mapped, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
  if (!b)
    ExitProcess(4);
  uint8_t *guard = guardInFront ? b : b + dataPages * page;
  DWORD old = 0;
  VirtualProtect(guard, page, PAGE_NOACCESS, &old);
  uint8_t *data = guardInFront ? b + page : guard - size;
  RegisterGuard(data, size, guard, page, name, guardInFront);
  return {data, b, mapped};
}

void MakeReadOnly(const GuardedBlock &block, size_t size) {
  // Protection works on whole pages, so the range starts at the page holding block.data and runs
  // to data+size.
  const uintptr_t page = PageSize(), start = uintptr_t(block.data) & ~(page - 1);
  DWORD old = 0;
  VirtualProtect(reinterpret_cast<void *>(start), uintptr_t(block.data) + size - start,
                 PAGE_READONLY, &old);
}

void FreeGuarded(const GuardedBlock &block) {
  UnregisterGuard(block.data);
  // MEM_RELEASE with size 0 frees the whole reservation, guard page included, from its base.
  VirtualFree(block.base, 0, MEM_RELEASE);
}

// Walks region by region from p and stops at the first one that is not committed, not readable or
// a guard page. The count is capped at max. For example, 100 readable bytes before a no-access
// page gives 100.
size_t ReadableBytes(const void *p, size_t max) {
  const DWORD readable = PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READ |
                         PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
  const uintptr_t start = uintptr_t(p);
  uintptr_t at = start;
  while (at - start < max) {
    MEMORY_BASIC_INFORMATION m;
    if (VirtualQuery(reinterpret_cast<void *>(at), &m, sizeof m) == 0 || m.State != MEM_COMMIT ||
        !(m.Protect & readable) || (m.Protect & PAGE_GUARD))
      break;
    at = uintptr_t(m.BaseAddress) + m.RegionSize;
  }
  return at - start < max ? at - start : max;
}

// The stack is one reservation: p lies in it when it shares the reservation of a local here.
bool InThreadStack(const void *p) {
  volatile int local = 0;
  MEMORY_BASIC_INFORMATION mine, theirs;
  // Both queries must succeed. The two addresses count as one stack when their reservations start
  // at the same base.
  return VirtualQuery(const_cast<int *>(&local), &mine, sizeof mine) &&
         VirtualQuery(p, &theirs, sizeof theirs) && theirs.AllocationBase == mine.AllocationBase;
}
