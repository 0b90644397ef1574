// Windows side of the convert command's file questions: volume serial, file index, size and write
// time of an open handle, and names folded the way the file system compares them (upper case,
// unit by unit).
#include <windows.h>

#include <vector>

#include "cli_files.h"

namespace {

bool FileInformation(const char *path, BY_HANDLE_FILE_INFORMATION *info) {
  // No access asked for: enough to read the attributes, and it works on folders too (backup
  // semantics) and on files another program holds open.
  const HANDLE h = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE)
    return false;
  const bool ok = GetFileInformationByHandle(h, info) != 0;
  CloseHandle(h);
  return ok;
}

FileIdentity IdentityOf(const BY_HANDLE_FILE_INFORMATION &info) {
  FileIdentity id;
  id.volume = info.dwVolumeSerialNumber;
  id.file = uint64_t(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
  return id;
}

// Paths arrive in the code page the program's file calls use (CreateFileA, fopen).
std::vector<wchar_t> Wide(const std::string &s) {
  const int n = MultiByteToWideChar(CP_ACP, 0, s.c_str(), -1, nullptr, 0);
  std::vector<wchar_t> w(n > 0 ? size_t(n) : 1, L'\0');
  if (n > 0)
    MultiByteToWideChar(CP_ACP, 0, s.c_str(), -1, w.data(), n);
  return w;
}

} // namespace

bool IdentifyFile(const char *path, FileIdentity *id) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!FileInformation(path, &info))
    return false;
  *id = IdentityOf(info);
  return true;
}

FileStamp StampFile(const char *path) {
  FileStamp stamp;
  BY_HANDLE_FILE_INFORMATION info;
  if (!FileInformation(path, &info))
    return stamp;
  stamp.exists = true;
  stamp.id = IdentityOf(info);
  stamp.size = uint64_t(info.nFileSizeHigh) << 32 | info.nFileSizeLow;
  stamp.modified = int64_t(uint64_t(info.ftLastWriteTime.dwHighDateTime) << 32 |
                           info.ftLastWriteTime.dwLowDateTime);
  return stamp;
}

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

bool IsFolder(const char *path) {
  const DWORD attributes = GetFileAttributesA(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool MakeFolder(const char *path, bool *made) {
  // Fails harmlessly when the folder exists; the check below decides.
  *made = CreateDirectoryA(path, nullptr) != 0;
  return IsFolder(path);
}

bool RemoveEmptyFolder(const char *path) {
  return RemoveDirectoryA(path) != 0; // refuses a folder that holds anything
}
