// Pixel blocks on Windows: calloc, whose large blocks come zeroed from the system.
#include <cstdlib>

#include "pixel_memory.h"

uint8_t *AllocZeroedBlock(size_t bytes) {
  return static_cast<uint8_t *>(std::calloc(bytes, 1));
}

void FreeZeroedBlock(uint8_t *block, size_t) {
  std::free(block);
}
