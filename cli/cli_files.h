// The file-system questions velbrix-cli convert asks before it writes anything: which file a path
// leads to, how a folder compares names, and making an output folder. One seam per platform.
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

// name (or a '/'-joined run of names) in the one spelling of all those that the platform's file
// system takes for the same entry: as it is on POSIX, upper case on Windows.
std::string FoldedEntryName(const std::string &name);

// Whether c separates a path's names: '/' on POSIX; '/', '\' and the drive's ':' on Windows.
bool IsPathSeparator(char c);

// Makes the one folder path (its parent must exist); true when a folder is there afterwards.
bool MakeFolder(const char *path);
