// Hosts without a window layer: the demonstration's note goes to standard error.
#include <stdio.h>

#include "raw16.h"

void ShowNopNote(void *, const char *text, const char *) {
  fprintf(stderr, "%s\n", text);
}
