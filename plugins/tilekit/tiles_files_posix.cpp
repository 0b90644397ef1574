// File names on systems where rename replaces an existing name in one step.
#include <stdio.h>
#include <sys/stat.h>

#include "tilekit.h"

bool ReplaceFileWith(const char *from, const char *to) {
  return rename(from, to) == 0;
}

bool FileExists(const char *path) {
  struct stat s;
  return stat(path, &s) == 0 && S_ISREG(s.st_mode);
}
