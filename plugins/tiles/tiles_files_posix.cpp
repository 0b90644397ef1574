// Replacing a file on systems whose rename already replaces an existing name in one step.
#include <stdio.h>

#include "tiles.h"

bool ReplaceFileWith(const char *from, const char *to) {
  return rename(from, to) == 0;
}
