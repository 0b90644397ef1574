// Gif reader (not written yet: refuses every file).
#include "readers.h"

void ReadGif(InStream &, ImageBuffer &) {
  throw EGraphicsException("gif reader not available");
}
