// Zeroed memory for pixel blocks. The first write to a fresh 4 KiB page is expensive on the
// machines we run on, so large blocks may come from the system in bigger pages.
#pragma once
#include <cstddef>
#include <cstdint>

// A zero-filled block of `bytes` bytes, or null when it cannot be had.
uint8_t *AllocZeroedBlock(size_t bytes);
// Releases a block from AllocZeroedBlock; `bytes` is the size it was allocated with.
void FreeZeroedBlock(uint8_t *block, size_t bytes);
