/*
 * Finds the first span record past a given position by binary search over the file, then leaves a
 * buffered reader ready to continue from the following record. Probes use pread and bypass the
 * buffer, so one seek after the search sets the position for sequential reads. The reader owns its
 * descriptor and closes it when destroyed.
 */
#include "text_document/tape.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstring>

namespace kova::tape {

using text_document::Result;
using text_document::SessionError;

namespace {

Record decode(const unsigned char* raw) {
  Record rec{};
  for (size_t f = 0; f < 5; ++f) {
    uint64_t v = 0;
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(&v, raw + f * 8, 8);
    } else {
      for (int b = 7; b >= 0; --b) v = (v << 8) | raw[f * 8 + static_cast<size_t>(b)];
    }
    rec[f] = v;
  }
  return rec;
}

}  // namespace

BufferedReader::BufferedReader(int fd) : fd_(fd), buf_(65536) {}

BufferedReader::~BufferedReader() {
  if (fd_ >= 0) ::close(fd_);
}

Result<void> BufferedReader::seek(uint64_t offset) {
  if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) return SessionError::from_errno(errno);
  // Emptying the buffer keeps position() right: with nothing unread it returns pos_, the new
  // offset.
  next_ = end_ = 0;
  pos_ = offset;
  return {};
}

Result<void> BufferedReader::refill_and_read(char* dst, size_t n) {
  while (n > 0) {
    // A request may span two fills: 65536 divided by 40 leaves 16 over, so after a full read from
    // a record start, the 1639th record takes 16 bytes here and 24 after the refill.
    if (next_ == end_) {
      ssize_t got = ::read(fd_, buf_.data(), buf_.size());
      if (got < 0) {
        if (errno == EINTR) continue;
        return SessionError::from_errno(errno);
      }
      if (got == 0) return SessionError::make("io-error", "failed to fill whole buffer");
      next_ = 0;
      end_ = static_cast<size_t>(got);
      pos_ += static_cast<uint64_t>(got);
    }
    const size_t k = std::min(n, end_ - next_);
    std::memcpy(dst, buf_.data() + next_, k);
    next_ += k;
    dst += k;
    n -= k;
  }
  return {};
}

Result<Record> BufferedReader::read_record() {
  unsigned char raw[kRecordSize];
  if (auto r = read_exact(reinterpret_cast<char*>(raw), sizeof raw); !r) return std::move(r).error();
  return decode(raw);
}

Result<Record> BufferedReader::read_record_at(uint64_t offset) {
  unsigned char raw[kRecordSize];
  size_t done = 0;
  while (done < sizeof raw) {
    const ssize_t got = ::pread(fd_, raw + done, sizeof raw - done, static_cast<off_t>(offset + done));
    if (got < 0) {
      if (errno == EINTR) continue;
      return SessionError::from_errno(errno);
    }
    if (got == 0) return SessionError::make("io-error", "failed to fill whole buffer");
    done += static_cast<size_t>(got);
  }
  return decode(raw);
}

Result<SpanCursor> open_spans_at(const std::filesystem::path& path, uint64_t k) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return SessionError::from_errno(errno);
  SpanCursor cur;
  // Handing fd over at once lets the early returns below close it through the reader.
  cur.reader = std::make_unique<BufferedReader>(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return SessionError::from_errno(errno);
  // The division drops a partial record at the end.
  cur.count = static_cast<uint64_t>(st.st_size) / kRecordSize;
  // Records before lo have a second field of at most k, those from hi on a greater one. With
  // fields 10, 20, 30 and k = 20, mid 1 gives lo = 2, then mid 2 gives hi = 2, so record 2 is
  // chosen.
  uint64_t lo = 0, hi = cur.count;
  // Probes read one record each, not a buffer's worth.
  while (lo < hi) {
    const uint64_t mid = lo + (hi - lo) / 2;
    auto rec = cur.reader->read_record_at(mid * kRecordSize);
    if (!rec) return std::move(rec).error();
    if (k < (*rec)[1]) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  if (auto s = cur.reader->seek(lo * kRecordSize); !s) return std::move(s).error();
  if (lo < cur.count) {
    auto rec = cur.reader->read_record();
    if (!rec) return std::move(rec).error();
    cur.record = *rec;
  }
  return cur;
}

}  // namespace kova::tape
