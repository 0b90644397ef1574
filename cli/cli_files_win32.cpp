// Windows side of the convert command's file questions: volume serial and file index of an open
// handle, and names folded the way the file system compares them (upper case, unit by unit).
#include <windows.h>

#include <vector>

#include "cli_files.h"

bool IdentifyFile(const char *path, FileIdentity *id) {
  // No access asked for: enough to read the attributes, and it works on folders too (backup
  // semantics) and on files another program holds open.
  const HANDLE h = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE)
    return false;
  BY_HANDLE_FILE_INFORMATION info;
  const bool ok = GetFileInformationByHandle(h, &info) != 0;
  CloseHandle(h);
  if (!ok)
    return false;
  id->volume = info.dwVolumeSerialNumber;
  id->file = uint64_t(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
  return true;
}

namespace {

// Paths arrive in the code page the program's file calls use (CreateFileA, fopen).
std::vector<wchar_t> Wide(const std::string &s) {
  const int n = MultiByteToWideChar(CP_ACP, 0, s.c_str(), -1, nullptr, 0);
  std::vector<wchar_t> w(n > 0 ? size_t(n) : 1, L'\0');
  if (n > 0)
    MultiByteToWideChar(CP_ACP, 0, s.c_str(), -1, w.data(), n);
  return w;
}

} // namespace

// The file system compares names by the upper case of each UTF-16 unit, as CharUpperBuffW maps it.
std::string FoldedEntryName(const std::string &name) {
  std::vector<wchar_t> w = Wide(name);
  CharUpperBuffW(w.data(), DWORD(w.size() - 1));
  const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), -1, nullptr, 0, nullptr, nullptr);
  std::string folded(n > 0 ? size_t(n) : 1, '\0');
  if (n > 0)
    WideCharToMultiByte(CP_UTF8, 0, w.data(), -1, &folded[0], n, nullptr, nullptr);
  folded.resize(folded.size() - 1); // the terminator
  return folded;
}

bool IsPathSeparator(char c) {
  return c == '/' || c == '\\' || c == ':';
}

bool MakeFolder(const char *path) {
  CreateDirectoryA(path, nullptr); // fails harmlessly when it exists; the check below decides
  const DWORD attributes = GetFileAttributesA(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}
