// Stream helpers shared by the readers.
#include "instream.h"

#include <cstring>

// Finds the remaining size by seeking to the end and back; a failed ftell or seek to the end gives
// SIZE_MAX.
size_t FileInStream::RemainingHint() const {
  long here = std::ftell(file_);
  if (here < 0 || std::fseek(file_, 0, SEEK_END) != 0)
    return SIZE_MAX;
  long end = std::ftell(file_);
  // Goes back to the saved offset so the next Read carries on from there.
  std::fseek(file_, here, SEEK_SET);
  return end >= here ? size_t(end - here) : SIZE_MAX;
}

size_t MemInStream::Read(void *dst, size_t n) {
  size_t left = size_ - pos_;
  if (n > left)
    n = left;
  if (n)
    std::memcpy(dst, data_ + pos_, n);
  pos_ += n;
  return n;
}

void ReadWholeStream(InStream &in, std::vector<uint8_t> &out) {
  out.clear();
  size_t hint = in.RemainingHint();
  if (hint != SIZE_MAX)
    out.reserve(hint);
  uint8_t chunk[65536];
  // Stops at the first Read that returns 0, whether the stream ended or failed.
  for (size_t got; (got = in.Read(chunk, sizeof chunk)) > 0;)
    out.insert(out.end(), chunk, chunk + got);
}
