// The file-system questions velbrix-cli convert asks around what it writes: which file a path
// leads to, how a folder compares names, whether a file changed, and making (and taking back) an
// output folder. One seam per platform.
#pragma once
#include <stdint.h>

#include <string>

// What makes a file itself, whatever the path that leads to it: device and inode on POSIX,
// volume serial number and file index on Windows.
struct FileIdentity {
  uint64_t volume = 0, file = 0;
};

inline bool operator==(const FileIdentity &a, const FileIdentity &b) {
  return a.volume == b.volume && a.file == b.file;
}

// The identity of the existing file or folder path leads to (links followed); false when there is
// none or it cannot be looked at.
bool IdentifyFile(const char *path, FileIdentity *id);

// What a path leads to at one moment, enough to tell whether a converter wrote it in between:
// a new file, a replaced one (another identity) or one written in place (size or time).
struct FileStamp {
  bool exists = false;
  FileIdentity id;
  uint64_t size = 0;
  int64_t modified = 0; // in the platform's finest unit
};

inline bool operator==(const FileStamp &a, const FileStamp &b) {
  return a.exists == b.exists && a.id == b.id && a.size == b.size && a.modified == b.modified;
}

FileStamp StampFile(const char *path);

// name (or a '/'-joined run of names) in the one spelling of all those that the platform's file
// system takes for the same entry: as it is on POSIX, upper case on Windows.
std::string FoldedEntryName(const std::string &name);

// Whether c separates a path's names: '/' on POSIX; '/', '\' and the drive's ':' on Windows.
bool IsPathSeparator(char c);

// Whether path leads to an existing folder.
bool IsFolder(const char *path);

// Makes the one folder path (its parent must exist); true when a folder is there afterwards, with
// *made telling whether this call made it.
bool MakeFolder(const char *path, bool *made);

// Removes the folder path if it is empty; true when it was removed.
bool RemoveEmptyFolder(const char *path);
