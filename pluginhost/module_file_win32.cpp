// Windows side of the module loader: LoadLibraryA with the system's error boxes held back for
// that call alone, GetProcAddress by export ordinal, and the system's own words for a failure.
#include <windows.h>

#include <stdio.h>
#include <string.h>

#include "module_file.h"

namespace {

// FormatMessageA's text for code, without its closing full stop and line end; the file a
// message speaks of ("%1") is "the file" here.
std::string SystemMessage(DWORD code) {
  char *text = nullptr;
  const DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                     FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, code, 0, reinterpret_cast<char *>(&text), 0, nullptr);
  std::string s = n && text ? std::string(text, n) : std::string("unknown error");
  LocalFree(text);
  while (!s.empty() && strchr(" \r\n.", s.back()))
    s.pop_back();
  for (size_t at; (at = s.find("%1")) != std::string::npos;)
    s.replace(at, 2, "the file");
  return s;
}

bool StartsLikeAProgram(const char *path) {
  char magic[2] = {0, 0};
  if (FILE *f = fopen(path, "rb")) {
    const size_t got = fread(magic, 1, 2, f);
    fclose(f);
    return got == 2 && magic[0] == 'M' && magic[1] == 'Z';
  }
  return false;
}

// The reason in words, the code, and for a Windows program the loader refuses as a whole, the
// likely cause: a module built for the other word size.
std::string LoadFailure(DWORD code, const char *path) {
  std::string why = SystemMessage(code) + " (error " + std::to_string(code);
  if (code == ERROR_BAD_EXE_FORMAT)
    why += !StartsLikeAProgram(path) ? "; not a Windows module"
           : sizeof(void *) == 8     ? "; a 32-bit module?"
                                     : "; a 64-bit module?";
  return why + ")";
}

} // namespace

void *LoadModuleFile(const char *path, std::string *why) {
  const std::string local = strpbrk(path, "\\/:") ? path : std::string(".\\") + path;
  // Files that are no modules, or modules whose own imports are missing, fail quietly: no system
  // error box for them, and the rest of the process keeps its own error mode.
  DWORD previous = 0;
  const BOOL quiet = SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &previous);
  HMODULE module = LoadLibraryA(local.c_str());
  const DWORD code = GetLastError();
  if (quiet)
    SetThreadErrorMode(previous, nullptr);
  if (!module && why)
    *why = LoadFailure(code, local.c_str());
  return module;
}

const bool kExportsBoundByOrdinal = true;

void *FindModuleExport(void *module, const ModuleExport &which) {
  return reinterpret_cast<void *>(
      GetProcAddress(static_cast<HMODULE>(module), MAKEINTRESOURCEA(which.ordinal)));
}

void *FindModuleExportByName(void *module, const char *name) {
  return reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(module), name));
}

void UnloadModuleFile(void *module) {
  FreeLibrary(static_cast<HMODULE>(module));
}

bool ProgramPath(char *buffer, size_t size) {
  const DWORD n = GetModuleFileNameA(nullptr, buffer, DWORD(size));
  return n != 0 && n < size;
}
