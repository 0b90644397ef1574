// POSIX side of check-module: the child process over a pipe (posix_spawn, poll, SIGKILL), guard
// pages (mmap/mprotect), the crash reporter (SIGSEGV and friends with the faulting address) and
// safe probes of module memory (a fault during a probe jumps back instead of crashing).
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <setjmp.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "check_module_internal.h"
#include "module_file.h"

extern char **environ;

struct CheckChild {
  pid_t pid;
  int fd;
  std::string pending;
};

// Starts the program itself with args. The child's stdout is the pipe's write end, and its stdin
// and stderr are /dev/null. Gives null when the path, the pipe or the spawn fails. Otherwise the
// caller owns the returned record until EndCheckChild deletes it.
CheckChild *StartCheckChild(const std::vector<std::string> &args) {
  char self[4096];
  int fds[2];
  if (!ProgramPath(self, sizeof self) || pipe(fds) != 0)
    return nullptr;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The file actions run in this order in the child: the write end becomes descriptor 1, and then
  // both original pipe descriptors close.
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addclose(&actions, fds[1]);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // argv[0] is the program's own path, the same path that is spawned.
  std::vector<char *> argv = {self};
  for (const std::string &a : args)
    argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  // environ is passed, so the child inherits this process's environment.
  const int failed = posix_spawn(&pid, self, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent keeps only the read end, so read gives 0 once every writer in the child has closed
  // its copy.
  close(fds[1]);
  if (failed) {
    close(fds[0]);
    return nullptr;
  }
  return new CheckChild{pid, fds[0], std::string()};
}

// A line already in pending is returned without waiting. Otherwise it polls and reads until a
// newline arrives, and the deadline is fixed once on entry. Example: with a timeout of 100 ms and
// 0.4 ms left, poll waits int(0.4) + 1 = 1 ms rather than 0, so the loop does not spin.
CheckRead ReadCheckLine(CheckChild *child, int timeoutMs, std::string *line) {
  const double deadline = CheckClockMs() + timeoutMs;
  for (;;) {
    if (TakeCheckLine(&child->pending, line))
      return kCheckLine;
    const double left = deadline - CheckClockMs();
    if (left <= 0)
      return kCheckTimeout;
    pollfd p = {child->fd, POLLIN, 0};
    if (poll(&p, 1, int(left) + 1) <= 0)
      continue; // nothing yet, or interrupted: the deadline still holds
    char buffer[4096];
    const ssize_t got = read(child->fd, buffer, sizeof buffer);
    // 0 is end of file, meaning the child closed its end of the pipe; a read error also counts as
    // the end.
    if (got <= 0)
      return kCheckEnded;
    child->pending.append(buffer, size_t(got));
  }
}

// Reaps the child and deletes its record, so the pointer is dead afterwards. Gives "" for exit 0,
// "killed", "exit N" or "signal N NAME".
std::string EndCheckChild(CheckChild *child, bool kill) {
  // A child that closed its end of the pipe gets a bounded time to exit, then is ended: a module
  // may close every descriptor and then hang.
  int status = 0;
  for (int waited = 0; !kill; waited += 10) {
    const pid_t got = waitpid(child->pid, &status, WNOHANG);
    // A waitpid error other than EINTR stops the wait and leaves status 0, which then reads as a
    // clean exit.
    if (got == child->pid || (got < 0 && errno != EINTR))
      break;
    if (waited >= kCheckExitWaitMs)
      kill = true;
    else
      usleep(10 * 1000);
  }
  if (kill) {
    ::kill(child->pid, SIGKILL);
    // Retries the blocking wait only when a signal interrupted it.
    while (waitpid(child->pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  close(child->fd);
  delete child;
  // After a kill the text is "killed", unless the wait had already seen the child exit with 0.
  if (kill || !WIFSIGNALED(status))
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ""
           : kill                                        ? "killed"
                  : "exit " + std::to_string(WEXITSTATUS(status));
  const int sig = WTERMSIG(status);
  // Only these five signals get a name; any other signal is reported by number alone.
  const char *name = sig == SIGSEGV   ? "SIGSEGV"
                     : sig == SIGBUS  ? "SIGBUS"
                     : sig == SIGILL  ? "SIGILL"
                     : sig == SIGFPE  ? "SIGFPE"
                     : sig == SIGABRT ? "SIGABRT"
                                      : "";
  return "signal " + std::to_string(sig) + (*name ? std::string(" ") + name : "");
}

// mkdtemp fills in the XXXXXX in place, so it works on a writable copy. An unset or empty TMPDIR
// falls back to /tmp, and a failure gives "".
std::string MakeScratchFolder() {
  const char *tmp = getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/velbrix-check-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back(0);
  return mkdtemp(buffer.data()) ? std::string(buffer.data()) : std::string();
}

bool RemoveEmptyFolder(const std::string &path) {
  return rmdir(path.c_str()) == 0;
}

// The path is returned unchanged when it is empty or already absolute, or when the current folder
// cannot be read.
std::string AbsolutePath(const std::string &path) {
  char here[4096];
  if (path.empty() || path[0] == '/' || !getcwd(here, sizeof here))
    return path;
  return JoinPath(here, path);
}

bool EnterFolder(const std::string &path) {
  return chdir(path.c_str()) == 0;
}

// A monotonic clock, so changes to the wall clock cannot move a deadline.
double CheckClockMs() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// Maps each name to its size and its modification time in nanoseconds; 2 s and 5 ns give
// 2000000005. A name whose stat fails is skipped, and a folder that cannot be opened gives an
// empty listing.
FolderListing ListFolder(const std::string &path) {
  FolderListing files;
  DIR *d = opendir(path.c_str());
  if (!d)
    return files;
  while (const dirent *e = readdir(d)) {
    struct stat s;
    const std::string name = e->d_name;
    if (name != "." && name != ".." && stat(JoinPath(path, name).c_str(), &s) == 0)
      files[name] = {uint64_t(s.st_size),
                     uint64_t(s.st_mtim.tv_sec) * 1000000000u + uint64_t(s.st_mtim.tv_nsec)};
  }
  closedir(d);
  return files;
}

std::string JoinPath(const std::string &folder, const std::string &name) {
  return folder + "/" + name;
}

bool RemoveFile(const std::string &path) {
  return unlink(path.c_str()) == 0;
}

// ---- the child.

namespace {

int protocolFd = 1;
// -1 means no module call is running, and then the handler writes no report.
volatile sig_atomic_t crashStep = -1;
sigjmp_buf probeJump;
// Set only while ReadableBytes probes memory; only then does a fault jump back instead of ending
// the process.
volatile sig_atomic_t probing = 0;

// On x86-64, bit 1 of the fault's error code marks a write; elsewhere every fault counts as a
// read.
bool IsWrite(void *context) {
#if defined(__x86_64__) && defined(REG_ERR)
  return (static_cast<ucontext_t *>(context)->uc_mcontext.gregs[REG_ERR] & 2) != 0;
#else
  (void)context;
  return false;
#endif
}

void OnCrash(int sig, siginfo_t *info, void *context) {
  // probing is cleared before the jump, so a later fault is a real crash.
  if (probing && (sig == SIGSEGV || sig == SIGBUS)) {
    probing = 0;
    siglongjmp(probeJump, 1);
  }
  // Writes "crash", the step and a description as tab-separated fields, the three fields the
  // parent's handler expects.
  if (crashStep >= 0) {
    FaultLine l;
    l.Add("crash\t");
    l.AddNumber(uintptr_t(crashStep), 10);
    l.Add("\t");
    if (sig == SIGSEGV || sig == SIGBUS)
      DescribeFault(&l, uintptr_t(info->si_addr), IsWrite(context));
    else
      l.Add(sig == SIGFPE ? "arithmetic fault" : sig == SIGILL ? "illegal instruction" : "abort");
    l.Add("\n");
    ssize_t ignored = write(protocolFd, l.text, l.n);
    (void)ignored;
  }
  // Restoring the default action and raising again ends the process by the same signal, so the
  // parent's waitpid sees it.
  signal(sig, SIG_DFL);
  raise(sig);
}

} // namespace

// The protocol moves to a new descriptor of 3 or more. Descriptor 1 then points where stderr
// points, which the spawn set to /dev/null.
void TakeProtocolChannel() {
  // Close-on-exec: a process the module starts must not hold the pipe open past the child's end.
  protocolFd = fcntl(1, F_DUPFD_CLOEXEC, 3);
  dup2(2, 1); // the module's own printing goes where stderr goes: nowhere
}

void WriteProtocol(const std::string &line) {
  const std::string l = line + "\n";
  ssize_t ignored = write(protocolFd, l.data(), l.size());
  (void)ignored;
}

void InstallCrashReporter() {
  // SA_NODEFER keeps the signal unblocked inside the handler, so the raise after the report can
  // end the process.
  static char altStack[64 * 1024]; // a stack overflow still gets its report
  stack_t ss = {};
  ss.ss_sp = altStack;
  ss.ss_size = sizeof altStack;
  sigaltstack(&ss, nullptr);
  struct sigaction sa = {};
  sa.sa_sigaction = OnCrash;
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT})
    sigaction(sig, &sa, nullptr);
}

void SetCrashStep(uint32_t step) {
  crashStep = step == kNoCheckStep ? -1 : sig_atomic_t(step);
}

void DeclineModuleWindows() {}

// Example with 4096-byte pages and size 5000: dataPages 2, mapped 12288. With the guard behind,
// the guard is at 8192 and the data at 3192, so the byte after the last one faults. With the guard
// in front, the data starts at 4096 and the byte before it faults. A failed mmap aborts.
GuardedBlock AllocGuarded(size_t size, bool guardInFront, const char *name) {
  const size_t page = size_t(sysconf(_SC_PAGESIZE));
  const size_t dataPages = (size + page - 1) / page;
  const size_t mapped = (dataPages + 1) * page;
  void *base = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (base == MAP_FAILED)
    std::abort();
  uint8_t *b = static_cast<uint8_t *>(base);
  uint8_t *guard = guardInFront ? b : b + dataPages * page;
  mprotect(guard, page, PROT_NONE);
  uint8_t *data = guardInFront ? b + page : guard - size;
  RegisterGuard(data, size, guard, page, name, guardInFront);
  return {data, base, mapped};
}

// mprotect needs a page-aligned start, so it is rounded down. For data at offset 3192 of size
// 5000, the start is 0 and the length 8192, which leaves the guard untouched.
void MakeReadOnly(const GuardedBlock &block, size_t size) {
  const size_t page = size_t(sysconf(_SC_PAGESIZE));
  const uintptr_t start = uintptr_t(block.data) & ~(page - 1);
  mprotect(reinterpret_cast<void *>(start), uintptr_t(block.data) + size - start, PROT_READ);
}

void FreeGuarded(const GuardedBlock &block) {
  UnregisterGuard(block.data);
  munmap(block.base, block.mapped);
}

// Not instrumented: it touches memory the sanitizer counts as nobody's on purpose.
VX_CHECK_UNINSTRUMENTED size_t ReadableBytes(const void *p, size_t max) {
  // Touches one byte per page. A fault jumps back to sigsetjmp with ok still at the first
  // unreadable offset. Example: p at page offset 4000 and max 200: after b[0], ok becomes 96; if
  // the next page faults, the result is 96. ok is volatile so its value survives the jump.
  const size_t page = size_t(sysconf(_SC_PAGESIZE));
  const volatile uint8_t *b = static_cast<const volatile uint8_t *>(p);
  volatile size_t ok = 0;
  if (sigsetjmp(probeJump, 1) == 0) {
    probing = 1;
    while (ok < max) {
      (void)b[ok];
      ok = ok + page - (uintptr_t(b + ok) % page); // the rest of this page is readable too
    }
  }
  probing = 0;
  // ok may run past max to a page's end, so it is clamped.
  return ok < max ? ok : max;
}

// The range is [low, low + size) of the calling thread's stack; it gives false when the attributes
// are unavailable.
bool InThreadStack(const void *p) {
  pthread_attr_t attr;
  void *low = nullptr;
  size_t size = 0;
  if (pthread_getattr_np(pthread_self(), &attr) != 0)
    return false;
  pthread_attr_getstack(&attr, &low, &size);
  pthread_attr_destroy(&attr);
  const uintptr_t a = uintptr_t(p), l = uintptr_t(low);
  return a >= l && a < l + size;
}
