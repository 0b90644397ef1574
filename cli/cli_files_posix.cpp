// POSIX side of the convert command's file questions: stat's device and inode, exact names.
#include <errno.h>
#include <sys/stat.h>

#include "cli_files.h"

bool IdentifyFile(const char *path, FileIdentity *id) {
  struct stat st;
  if (stat(path, &st) != 0)
    return false;
  id->volume = uint64_t(st.st_dev);
  id->file = uint64_t(st.st_ino);
  return true;
}

// Linux file systems tell names apart by their bytes. On a case-folding mount only the clash of two
// outputs that do not exist yet would go unseen; an existing file is still known by its identity.
std::string FoldedEntryName(const std::string &name) {
  return name;
}

bool IsPathSeparator(char c) {
  return c == '/';
}

bool MakeFolder(const char *path) {
  struct stat st;
  if (mkdir(path, 0777) != 0 && errno != EEXIST)
    return false;
  return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}
