// Bmp reader (not written yet: refuses every file).
#include "readers.h"

void ReadBmp(InStream &, ImageBuffer &) {
  throw EGraphicsException("bmp reader not available");
}
