// Jpeg reader (not written yet: refuses every file).
#include "readers.h"

void ReadJpeg(InStream &, ImageBuffer &) {
  throw EGraphicsException("jpeg reader not available");
}
