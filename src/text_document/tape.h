// Positioned lookup in a file of 40-byte span records (five little-endian u64 fields,
// sorted by the second), which the writing statistics keep.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "text_document/session_error.h"

namespace kova::tape {

using Record = std::array<uint64_t, 5>;
inline constexpr uint64_t kRecordSize = 40;

// A read-buffered file reader positioned inside a span file.
class BufferedReader {
 public:
  explicit BufferedReader(int fd);
  ~BufferedReader();
  BufferedReader(const BufferedReader&) = delete;
  BufferedReader& operator=(const BufferedReader&) = delete;

  // Moves the file position (the buffer is discarded).
  text_document::Result<void> seek(uint64_t offset);
  // Exactly n bytes; "io-error" on a short read.
  text_document::Result<void> read_exact(char* dst, size_t n) {
    if (n <= end_ - next_) {
      std::memcpy(dst, buf_.data() + next_, n);
      next_ += n;
      return {};
    }
    return refill_and_read(dst, n);
  }
  text_document::Result<Record> read_record();
  // The record at a file offset, read past the buffer; the position does not move.
  text_document::Result<Record> read_record_at(uint64_t offset);
  uint64_t position() const { return pos_ - (end_ - next_); }

 private:
  text_document::Result<void> refill_and_read(char* dst, size_t n);
  int fd_;
  std::vector<char> buf_;
  size_t next_ = 0;
  size_t end_ = 0;
  uint64_t pos_ = 0;  // file offset just after the buffered bytes
};

struct SpanCursor {
  Record record{};  // all zeros when no record's second field exceeds the position
  std::unique_ptr<BufferedReader> reader;
  uint64_t count = 0;
};

// The first record whose second field is greater than k, the reader just after it.
text_document::Result<SpanCursor> open_spans_at(const std::filesystem::path& path, uint64_t k);

}  // namespace kova::tape
