// POSIX side of the convert command's file questions: stat's device, inode, size and time, exact
// names.
#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cli_files.h"

bool IdentifyFile(const char *path, FileIdentity *id) {
  struct stat st;
  if (stat(path, &st) != 0)
    return false;
  id->volume = uint64_t(st.st_dev);
  id->file = uint64_t(st.st_ino);
  return true;
}

FileStamp StampFile(const char *path) {
  FileStamp stamp;
  struct stat st;
  if (stat(path, &st) != 0)
    return stamp;
  stamp.exists = true;
  stamp.id.volume = uint64_t(st.st_dev);
  stamp.id.file = uint64_t(st.st_ino);
  stamp.size = uint64_t(st.st_size);
  stamp.modified = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return stamp;
}

// Linux file systems tell names apart by their bytes. On a case-folding mount only the clash of two
// outputs that do not exist yet would go unseen; an existing file is still known by its identity.
std::string FoldedEntryName(const std::string &name) {
  return name;
}

bool IsPathSeparator(char c) {
  return c == '/';
}

bool IsFolder(const char *path) {
  struct stat st;
  return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool MakeFolder(const char *path, bool *made) {
  *made = mkdir(path, 0777) == 0;
  if (!*made && errno != EEXIST)
    return false;
  return IsFolder(path);
}

bool RemoveEmptyFolder(const char *path) {
  return rmdir(path) == 0;
}
