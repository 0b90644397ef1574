// Buffered byte source for the GIF reader: the block parser and the LZW data pull bytes from one
// chunk buffer, so no byte costs a virtual call on the stream.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "instream.h"

class GifSource {
public:
  explicit GifSource(InStream &in) : in_(in), buf_(kChunk) {}

  // False when the stream has ended.
  bool Byte(uint8_t &b) {
    if (pos_ == end_ && !Fill())
      return false;
    b = buf_[pos_++];
    return true;
  }

  // Copies n bytes; false when the stream ends first (dst then holds a part of them).
  bool Bytes(uint8_t *dst, size_t n) {
    while (n > 0) {
      if (pos_ == end_ && !Fill())
        return false;
      size_t take = end_ - pos_ < n ? end_ - pos_ : n;
      std::memcpy(dst, buf_.data() + pos_, take);
      pos_ += take;
      dst += take;
      n -= take;
    }
    return true;
  }

  // Skips n bytes; false when the stream ends first.
  bool Skip(size_t n) {
    while (n > 0) {
      if (pos_ == end_ && !Fill())
        return false;
      size_t take = end_ - pos_ < n ? end_ - pos_ : n;
      pos_ += take;
      n -= take;
    }
    return true;
  }

private:
  static const size_t kChunk = 65536;

  bool Fill() {
    pos_ = 0;
    end_ = in_.Read(buf_.data(), buf_.size());
    return end_ > 0;
  }

  InStream &in_;
  std::vector<uint8_t> buf_;
  size_t pos_ = 0, end_ = 0;
};
