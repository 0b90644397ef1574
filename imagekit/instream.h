// The binary input stream a reader is handed: a file opened by the loader, or memory (tests,
// fuzzing).
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

class InStream {
public:
  virtual ~InStream() = default;
  // Copies up to n bytes into dst and returns how many were copied; 0 means the end (or a
  // read error, which readers treat the same way).
  virtual size_t Read(void *dst, size_t n) = 0;
  // Size of the rest of the stream when it is cheap to know, else SIZE_MAX.
  virtual size_t RemainingHint() const { return SIZE_MAX; }
};

class FileInStream : public InStream {
public:
  explicit FileInStream(FILE *file) : file_(file) {}
  size_t Read(void *dst, size_t n) override { return std::fread(dst, 1, n, file_); }
  size_t RemainingHint() const override;

private:
  FILE *file_;
};

class MemInStream : public InStream {
public:
  MemInStream(const void *data, size_t size)
      : data_(static_cast<const uint8_t *>(data)), size_(size) {}
  size_t Read(void *dst, size_t n) override;
  size_t RemainingHint() const override { return size_ - pos_; }

private:
  const uint8_t *data_;
  size_t size_;
  size_t pos_ = 0;
};

// Reads the rest of the stream into out (replacing its contents).
void ReadWholeStream(InStream &in, std::vector<uint8_t> &out);
