// Png reader (not written yet: refuses every file).
#include "readers.h"

void ReadPng(InStream &, ImageBuffer &) {
  throw EGraphicsException("png reader not available");
}
