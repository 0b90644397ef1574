// Replacing a file where rename replaces an existing name in one step. ext4 starts writing a
// file's data to disk at once when a rename replaces another file (its guard for programs that
// never sync): 4-7 ms a file measured here, three times a conversion. So the old file is moved
// aside first and removed after; it comes back if the new one cannot take its place.
#include <stdio.h>

#include <string>

#include "tiles.h"

bool ReplaceFileWith(const char *from, const char *to) {
  const std::string aside = std::string(to) + ".old~";
  const bool moved = rename(to, aside.c_str()) == 0;
  if (rename(from, to) != 0) {
    if (moved)
      rename(aside.c_str(), to);
    return false;
  }
  if (moved)
    remove(aside.c_str());
  return true;
}
