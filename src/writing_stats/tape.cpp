/*
 * Writes, reads, patches and compacts the files of a tape: a body of text bytes, span entries
 * tying ranges of that body to source ranges, block records, and one removal mark per span.
 * TapeWriter sends bytes through write_body() and their ranges through record(), which holds one
 * span open in pending_ so that adjoining verbatim pieces can join. A writer from
 * create_compacting() keeps each block in memory until end_block() drops its removed spans and
 * merges the rest; one from create() leaves that to compact_tape(). Output passes through
 * BufferedWriter, and finish() comes last because it closes, trims and renames the files.
 */
#include "writing_stats/tape.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <type_traits>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "text_document/chunk_reader.h"

namespace kova::tape {

using text_document::Result;
using text_document::SessionError;

namespace {

constexpr size_t kBuffer = 65536;
// Larger buffers written behind: each hand-over wakes the thread.
constexpr size_t kBehindBuffer = size_t{1} << 20;

// Files hold integers with the lowest byte first on every machine: 0x0102 is stored as 02 01
// followed by six zero bytes. memcpy also lets out point at an unaligned place inside a record.
void put_u64(unsigned char* out, uint64_t v) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(out, &v, 8);
  } else {
    for (int b = 0; b < 8; ++b) out[b] = static_cast<unsigned char>(v >> (8 * b));
  }
}

uint64_t get_u64(const unsigned char* in) {
  uint64_t v = 0;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&v, in, 8);
  } else {
    // Starts at the highest byte, so that in[0] is shifted in last and ends up lowest, the reverse
    // of put_u64().
    for (int b = 7; b >= 0; --b) v = (v << 8) | in[b];
  }
  return v;
}

// On a little-endian machine a record's 120 bytes are the struct's own layout.
constexpr bool kRecordIsLayout = std::endian::native == std::endian::little && sizeof(BlockRecord) == kBlockRecordSize &&
                                 std::is_trivially_copyable_v<BlockRecord> && std::is_standard_layout_v<BlockRecord> &&
                                 offsetof(BlockRecord, status) == 80 && offsetof(BlockRecord, key) == 88;

BlockRecord decode_record(const unsigned char* raw) {
  BlockRecord r;
  if constexpr (kRecordIsLayout) {
    std::memcpy(static_cast<void*>(&r), raw, kBlockRecordSize);
    return r;
  }
  // The order of these pointers is the order in the file and has to match the list in
  // encode_record(). Eleven fields of 8 bytes fill 0 to 87, which puts the key at 88 and the end
  // at 120.
  uint64_t* fields[] = {&r.block_start, &r.block_end, &r.content_start, &r.content_end, &r.kind,  &r.flags,
                        &r.body_start,  &r.body_end,  &r.words,         &r.visible_chars, &r.status};
  for (size_t f = 0; f < 11; ++f) *fields[f] = get_u64(raw + f * 8);
  std::memcpy(r.key.data(), raw + 88, 32);
  return r;
}

using text_document::write_all;

}  // namespace

// One buffer at a time in flight, written at the descriptor's position: whatever else moves
// the position waits for it first.
struct BufferedWriter::Behind {
  // Guards busy, stop and error. While busy is set, buf and n belong to the thread, which uses
  // them without the lock; otherwise they belong to the writer.
  std::mutex m;
  std::condition_variable cv;
  std::vector<char> buf = std::vector<char>(kBehindBuffer);
  size_t n = 0;
  int fd = -1;  // the writer's, for as long as the thread runs
  // Set by spill() when it hands a buffer over and cleared by the thread once the write has ended,
  // well or badly.
  bool busy = false;
  bool stop = false;
  // The first failure stays here, so each later drain() or spill() reports it again; errors after
  // it are not kept.
  std::optional<SessionError> error;
  std::thread thread;

  void run() {
    std::unique_lock lock(m);
    for (;;) {
      cv.wait(lock, [&] { return busy || stop; });
      // busy is looked at before stop, so a buffer handed over just before end_behind() is still
      // written before the thread leaves.
      if (!busy) return;
      // The write runs unlocked so that the writer can go on filling its own buffer meanwhile.
      lock.unlock();
      auto r = write_all(fd, buf.data(), n);
      lock.lock();
      if (!r && !error) error = std::move(r).error();
      busy = false;
      cv.notify_all();
    }
  }
};

// Moves the writing to a thread. Where no thread can be started the writer simply stays
// synchronous, since spill() falls back to flush() while behind_ is null. A second call does
// nothing.
void BufferedWriter::write_behind() {
  if (behind_ || fd_ < 0) return;
  auto b = std::make_unique<Behind>();
  b->fd = fd_;
  try {
    // The thread holds the address of the heap object, not of the writer, so a BufferedWriter can
    // be moved while its thread runs. fd is set before the start because run() reads it without
    // the lock.
    b->thread = std::thread([p = b.get()] { p->run(); });
  } catch (const std::system_error&) {
    return;
  }
  behind_ = std::move(b);
  // spill() swaps the two buffers, so both need the same size. Growing keeps the bytes already
  // gathered, and used_ stays right.
  buf_.resize(kBehindBuffer);
}

// Waits for the buffer in flight and passes on the thread's error. Bytes still in buf_ are not
// written here; that is the work of flush().
Result<void> BufferedWriter::drain() {
  if (!behind_) return {};
  std::unique_lock lock(behind_->m);
  behind_->cv.wait(lock, [&] { return !behind_->busy; });
  if (behind_->error) return *behind_->error;
  return {};
}

Result<void> BufferedWriter::spill() {
  // Without a thread, spilling and flushing are the same thing.
  if (!behind_) return flush();
  if (used_ == 0) return {};
  // known_ serves copy_from() only while everything so far has been skipped as already present.
  // The writer's own bytes end that.
  known_ = {};
  {
    std::unique_lock lock(behind_->m);
    behind_->cv.wait(lock, [&] { return !behind_->busy; });
    if (behind_->error) return *behind_->error;
    // The full buffer goes to the thread and its finished one comes back, so nothing is copied.
    // Waiting for busy to clear first keeps the buffers in file order and never has more than one
    // in flight.
    buf_.swap(behind_->buf);
    behind_->n = used_;
    behind_->busy = true;
  }
  behind_->cv.notify_one();
  used_ = 0;
  return {};
}

// Stops and joins the thread, which finishes a buffer it was given. It has to run before the
// descriptor is closed, because the thread writes to it. An error still held in Behind goes away
// with it, which is why close() flushes first.
void BufferedWriter::end_behind() {
  if (!behind_) return;
  {
    std::lock_guard lock(behind_->m);
    behind_->stop = true;
  }
  behind_->cv.notify_all();
  behind_->thread.join();
  behind_.reset();
}

Result<BufferedWriter> BufferedWriter::create(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return SessionError::from_errno(errno);
  return BufferedWriter(fd);
}

Result<BufferedWriter> BufferedWriter::overwrite(const std::filesystem::path& path, KnownCopy known) {
  // No O_TRUNC here: the old bytes must survive for copy_from() to skip over them. close() cuts
  // off whatever remains of them past the new end.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return SessionError::from_errno(errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    // Saved first, because the close that follows can change errno.
    const int e = errno;
    ::close(fd);
    return SessionError::from_errno(e);
  }
  BufferedWriter w(fd);
  // A file that was empty or new has no old tail, so close() can leave out the truncation.
  w.cut_ = st.st_size > 0;
  // Bytes the file does not hold cannot be skipped: with 5000 claimed as known and a file of 3000,
  // known_ keeps 3000.
  known.bytes = std::min(known.bytes, static_cast<uint64_t>(st.st_size));
  w.known_ = known;
  return w;
}

BufferedWriter::BufferedWriter(int fd) : fd_(fd), buf_(kBuffer) {}

// The source is left with descriptor -1 and nothing buffered, so its destructor closes nothing and
// its write_through() reports a closed file. The thread moves along through behind_.
BufferedWriter::BufferedWriter(BufferedWriter&& o) noexcept
    : behind_(std::move(o.behind_)),
      fd_(std::exchange(o.fd_, -1)),
      buf_(std::move(o.buf_)),
      used_(std::exchange(o.used_, 0)),
      cut_(std::exchange(o.cut_, false)),
      known_(std::exchange(o.known_, {})),
      kept_(std::exchange(o.kept_, 0)) {}

BufferedWriter& BufferedWriter::operator=(BufferedWriter&& o) noexcept {
  if (this != &o) {
    // The thread may still be writing to fd_, so it is joined before the descriptor is closed.
    // Bytes still in this writer's buf_ are dropped, not written.
    end_behind();
    if (fd_ >= 0) ::close(fd_);
    behind_ = std::move(o.behind_);
    fd_ = std::exchange(o.fd_, -1);
    buf_ = std::move(o.buf_);
    used_ = std::exchange(o.used_, 0);
    cut_ = std::exchange(o.cut_, false);
    known_ = std::exchange(o.known_, {});
    kept_ = std::exchange(o.kept_, 0);
  }
  return *this;
}

// Does not flush: bytes left in buf_ are lost unless close() ran, and close() is also the call
// that can report a failed write.
BufferedWriter::~BufferedWriter() {
  end_behind();
  if (fd_ >= 0) ::close(fd_);
}

Result<void> BufferedWriter::write_through(const char* data, size_t n) {
  if (fd_ < 0) return SessionError::make("io-error", "文件已关闭");
  // A piece that fits exactly is still buffered. With 65536 bytes of room and 65000 used, 536 more
  // fit, while 1000 more spill first and then start the empty buffer.
  if (used_ + n > buf_.size()) {
    if (auto r = spill(); !r) return r;
  }
  // used_ is 0 here, since any buffered byte together with such a piece would have spilled above.
  // The piece goes straight to the file, after drain(), so that it cannot overtake the thread's
  // buffer.
  if (n >= buf_.size()) {
    known_ = {};
    if (auto r = drain(); !r) return r;
    return write_all(fd_, data, n);
  }
  std::memcpy(buf_.data() + used_, data, n);
  used_ += n;
  return {};
}

Result<void> BufferedWriter::write_u64(uint64_t v) {
  unsigned char raw[8];
  put_u64(raw, v);
  return write(reinterpret_cast<const char*>(raw), 8);
}

// Appends n bytes of fd from offset, trying three ways in turn: skip what the file already holds,
// let the kernel copy, or read and write through buf_. The position of fd itself does not matter,
// as it is read by offset.
Result<void> BufferedWriter::copy_from(int fd, uint64_t offset, uint64_t n) {
  if (fd_ < 0) return SessionError::make("io-error", "文件已关闭");
  // Buffered bytes come before the copied ones, and the position tested and moved below has to be
  // the real end of the output.
  if (auto r = flush(); !r) return r;
  if (known_.bytes > 0 && n > 0) {
    // The bytes the file holds at its position are the ones to be copied there: only move on.
    struct stat st {};
    const off_t here = ::lseek(fd_, 0, SEEK_CUR);
    // Skipping is right only where output and source stand at the same offset and fd is the very
    // file known_ describes, compared by device and inode.
    if (here >= 0 && static_cast<uint64_t>(here) == offset && offset < known_.bytes && ::fstat(fd, &st) == 0 &&
        static_cast<uint64_t>(st.st_dev) == known_.device && static_cast<uint64_t>(st.st_ino) == known_.inode) {
      // With 4096 known bytes, offset 1024 and n 5000, 3072 bytes are skipped and the other 1928
      // are copied from offset 4096.
      const uint64_t skip = std::min(n, known_.bytes - offset);
      if (::lseek(fd_, static_cast<off_t>(skip), SEEK_CUR) < 0) return SessionError::from_errno(errno);
      kept_ += skip;
      offset += skip;
      n -= skip;
    }
    // The copy runs past the known bytes or did not match them, so real writing begins and later
    // calls may not skip.
    if (n > 0) known_ = {};
  }
  off_t at = static_cast<off_t>(offset);
  while (n > 0) {
    // The kernel advances both at and the position of fd_ by what it copied, so a short copy just
    // goes round again, and the fallback below takes over at the right place.
    const ssize_t got = ::copy_file_range(fd, &at, fd_, nullptr, n, 0);
    if (got > 0) {
      n -= static_cast<uint64_t>(got);
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    // The source ended before n bytes were found.
    if (got == 0) return SessionError::make("io-error", "failed to fill whole buffer");
    if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return SessionError::from_errno(errno);
    // Where the kernel cannot copy between these files, through the buffer.
    while (n > 0) {
      const size_t k = static_cast<size_t>(std::min<uint64_t>(n, kBuffer));
      // buf_ is free, because flush() above emptied it, and it holds at least kBuffer bytes with
      // or without write-behind. Setting used_ then lets flush() write the piece.
      if (auto r = pread_exact(fd, reinterpret_cast<unsigned char*>(buf_.data()), k, static_cast<uint64_t>(at)); !r)
        return r;
      used_ = k;
      if (auto r = flush(); !r) return r;
      at += static_cast<off_t>(k);
      n -= k;
    }
  }
  return {};
}

Result<void> BufferedWriter::flush() {
  // The thread's buffer precedes buf_ in the file and both are written at the shared position, so
  // it has to land first.
  if (auto r = drain(); !r) return r;
  if (used_ > 0) known_ = {};
  if (auto r = write_all(fd_, buf_.data(), used_); !r) return r;
  used_ = 0;
  return {};
}

Result<void> BufferedWriter::close() {
  // A second close() is harmless and reports success.
  if (fd_ < 0) return {};
  auto r = flush();
  end_behind();
  // The position is the end of the new contents. Where the old file had 9000 bytes and 7000 were
  // written or skipped, the last 2000 go. After a failed flush the file is left at its length.
  if (r && cut_) {
    const off_t end = ::lseek(fd_, 0, SEEK_CUR);
    if (end < 0 || ::ftruncate(fd_, end) != 0) r = SessionError::from_errno(errno);
  }
  // Cleared before the close, so that the destructor does not close the same number again, even
  // when the close fails.
  const int fd = std::exchange(fd_, -1);
  // An earlier error is the one returned; a failing close is reported only when all went well
  // before it.
  if (::close(fd) != 0 && r) return SessionError::from_errno(errno);
  return r;
}

Result<SpanEntry> read_span_entry(BufferedReader& reader) {
  auto rec = reader.read_record();
  if (!rec) return std::move(rec).error();
  return SpanEntry{(*rec)[0], (*rec)[1], (*rec)[2], (*rec)[3], (*rec)[4]};
}

Result<void> write_span_entry(const SpanEntry& e, BufferedWriter& writer) {
  unsigned char raw[kSpanEntrySize];
  // Five integers at offsets 0, 8, 16, 24 and 32, in the order read_span_entry() and entry_of()
  // take them back.
  put_u64(raw, e.body_start);
  put_u64(raw + 8, e.body_end);
  put_u64(raw + 16, e.source_start);
  put_u64(raw + 24, e.source_end);
  put_u64(raw + 32, e.flags);
  return writer.write(reinterpret_cast<const char*>(raw), sizeof raw);
}

Result<BlockRecord> read_record(BufferedReader& reader) {
  unsigned char raw[kBlockRecordSize];
  if (auto r = reader.read_exact(reinterpret_cast<char*>(raw), sizeof raw); !r) return std::move(r).error();
  return decode_record(raw);
}

// Reads one record at the descriptor's own position, without read-ahead, so that afterwards the
// position stands exactly behind the record. A file ending inside the record is an error, not a
// short result.
Result<BlockRecord> read_record_from(int fd) {
  unsigned char raw[kBlockRecordSize];
  size_t done = 0;
  while (done < sizeof raw) {
    const ssize_t got = ::read(fd, raw + done, sizeof raw - done);
    if (got < 0) {
      if (errno == EINTR) continue;
      return SessionError::from_errno(errno);
    }
    if (got == 0) return SessionError::make("io-error", "failed to fill whole buffer");
    done += static_cast<size_t>(got);
  }
  return decode_record(raw);
}

namespace {

void encode_record(const BlockRecord& r, unsigned char* raw) {
  if constexpr (kRecordIsLayout) {
    std::memcpy(raw, static_cast<const void*>(&r), kBlockRecordSize);
    return;
  }
  // Keep this list in the same order as the pointers in decode_record(); the two together are the
  // file format on machines where the struct's layout cannot be copied.
  const uint64_t fields[] = {r.block_start, r.block_end, r.content_start, r.content_end, r.kind,  r.flags,
                             r.body_start,  r.body_end,  r.words,         r.visible_chars, r.status};
  for (size_t f = 0; f < 11; ++f) put_u64(raw + f * 8, fields[f]);
  std::memcpy(raw + 88, r.key.data(), 32);
}

// Whole records only: 65536 / 120 gives 546, or 65520 bytes.
constexpr uint64_t kRecordBatch = kBuffer / kBlockRecordSize;

}  // namespace

BlockRecord decode_block_record(const unsigned char* raw) { return decode_record(raw); }
void encode_block_record(const BlockRecord& r, unsigned char* raw) { encode_record(r, raw); }

// Reads exactly n bytes at offset at without moving the descriptor's position. Short reads and
// interrupts are continued, and the end of the file before n bytes is an error.
Result<void> pread_exact(int fd, unsigned char* out, size_t n, uint64_t at) {
  size_t done = 0;
  while (done < n) {
    const ssize_t got = ::pread(fd, out + done, n - done, static_cast<off_t>(at + done));
    if (got < 0) {
      if (errno == EINTR) continue;
      return SessionError::from_errno(errno);
    }
    if (got == 0) return SessionError::make("io-error", "failed to fill whole buffer");
    done += static_cast<size_t>(got);
  }
  return {};
}

// The counterpart of pread_exact(). With n of 0 it makes no system call, which lets
// RecordPatcher::flush() run on an empty buffer.
Result<void> pwrite_exact(int fd, const unsigned char* in, size_t n, uint64_t at) {
  size_t done = 0;
  while (done < n) {
    const ssize_t w = ::pwrite(fd, in + done, n - done, static_cast<off_t>(at + done));
    if (w < 0) {
      if (errno == EINTR) continue;
      return SessionError::from_errno(errno);
    }
    done += static_cast<size_t>(w);
  }
  return {};
}

Result<void> write_block_record(const BlockRecord& r, BufferedWriter& writer) {
  unsigned char raw[kBlockRecordSize];
  encode_record(r, raw);
  return writer.write(reinterpret_cast<const char*>(raw), sizeof raw);
}

Result<BlockRecord> RecordReader::at(uint64_t index) {
  // buf_ holds the records [first_, first_ + held_). A miss loads a batch beginning at index, so
  // reading upwards touches the file once in 546 records, while stepping down one at a time misses
  // each time the window's start is passed.
  if (index < first_ || index >= first_ + held_) {
    if (index >= count_) return SessionError::make("io-error", "failed to fill whole buffer");
    // Near the end the batch is shorter: with 1000 records and index 600, 400 are read.
    const uint64_t n = std::min(kRecordBatch, count_ - index);
    buf_.resize(n * kBlockRecordSize);
    // Emptied before the read, so that after a failure the half-filled buffer is not taken for
    // valid records.
    held_ = 0;
    if (auto r = pread_exact(fd_, buf_.data(), buf_.size(), index * kBlockRecordSize); !r) return std::move(r).error();
    first_ = index;
    held_ = n;
  }
  return decode_record(buf_.data() + (index - first_) * kBlockRecordSize);
}

// Gathers records with consecutive indexes and writes each such run with one call. A gap, a step
// back or a full batch sends out the run held so far. The records wait in memory until a flush().
Result<void> RecordPatcher::write(uint64_t index, const BlockRecord& r) {
  const uint64_t held = buf_.size() / kBlockRecordSize;
  if (held > 0 && (index != first_ + held || held >= kRecordBatch))
    if (auto f = flush(); !f) return f;
  // Only the index of the run's first record is kept; the others follow from their place in buf_.
  if (buf_.empty()) first_ = index;
  unsigned char raw[kBlockRecordSize];
  encode_record(r, raw);
  buf_.insert(buf_.end(), raw, raw + kBlockRecordSize);
  return {};
}

Result<void> RecordPatcher::flush() {
  if (auto r = pwrite_exact(fd_, buf_.data(), buf_.size(), first_ * kBlockRecordSize); !r) return r;
  buf_.clear();
  return {};
}

// Both descriptors leave the source as -1, since the destructor closes any that are not negative.
PreviousBlocks::PreviousBlocks(PreviousBlocks&& o) noexcept
    : body(std::exchange(o.body, -1)),
      spans(std::exchange(o.spans, -1)),
      span_count(o.span_count),
      next_span(o.next_span),
      merged(o.merged) {}

PreviousBlocks& PreviousBlocks::operator=(PreviousBlocks&& o) noexcept {
  // Swapped rather than overwritten: the descriptors held here go to o, whose destructor closes
  // them.
  std::swap(body, o.body);
  std::swap(spans, o.spans);
  span_count = o.span_count;
  next_span = o.next_span;
  merged = o.merged;
  return *this;
}

PreviousBlocks::~PreviousBlocks() {
  if (body >= 0) ::close(body);
  if (spans >= 0) ::close(spans);
}

// Each early return closes what was opened so far, through the destructor of p.
Result<PreviousBlocks> open_previous_blocks(const std::filesystem::path& dir) {
  PreviousBlocks p;
  p.body = ::open((dir / "body").c_str(), O_RDONLY | O_CLOEXEC);
  if (p.body < 0) return SessionError::from_errno(errno);
  p.spans = ::open((dir / "spans").c_str(), O_RDONLY | O_CLOEXEC);
  if (p.spans < 0) return SessionError::from_errno(errno);
  struct stat st {};
  if (::fstat(p.spans, &st) != 0) return SessionError::from_errno(errno);
  // The count comes from the file's length; division drops an incomplete entry at the end.
  p.span_count = static_cast<uint64_t>(st.st_size) / kSpanEntrySize;
  return p;
}

Result<BodyCursor> open_body_cursor(const std::filesystem::path& dir, writing_stats::CancelFlag cancel) {
  auto body = writing_stats::StatsSource::over_file(dir / "body", std::move(cancel));
  if (!body) return std::move(body).error();
  auto spans = open_spans_at(dir / "spans", 0);
  if (!spans) return std::move(spans).error();
  return BodyCursor{std::move(*body), std::move(*spans)};
}

}  // namespace kova::tape

namespace kova::writing_stats {

namespace {

using tape::SpanEntry;

// Three bytes without the terminator; copy_source() writes and records exactly 3 for each NUL it
// replaces.
constexpr char kReplacement[] = "\xEF\xBF\xBD";

Result<int> open_file(const std::filesystem::path& path, int flags) {
  int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0600);
  if (fd < 0) return SessionError::from_errno(errno);
  return fd;
}

SpanEntry entry_of(const tape::Record& r) { return SpanEntry{r[0], r[1], r[2], r[3], r[4]}; }

Result<void> remove_file(const std::filesystem::path& path) {
  if (::unlink(path.c_str()) != 0) return SessionError::from_errno(errno);
  return {};
}

Result<void> remove_if_present(const std::filesystem::path& path) {
  // A file that is already gone counts as removed, unlike in remove_file().
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return SessionError::from_errno(errno);
  return {};
}

// A verbatim span continuing the open one's source with the same flags joins it: the one rule
// of every tape writer, so a tape compacted block by block merges exactly as one compacted whole.
bool joins(const std::optional<SpanEntry>& open, bool verbatim, uint64_t flags, uint64_t source_start) {
  // With an open span ending at source 20, a verbatim span starting at 20 joins and one starting
  // at 21 does not. Equal flags mean the open span is verbatim too, so body and source grow by the
  // same amount. Converted spans stay apart, as their two lengths can differ.
  return verbatim && open && open->flags == flags && open->source_end == source_start;
}

Result<void> rename_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return SessionError::from_errno(errno);
  return {};
}

// "block-ends", "html-stack" and "delimiters-0" to "delimiters-19" where present: one listing
// of the folder instead of a removal tried for every name.
Result<void> remove_working_files(const std::filesystem::path& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return SessionError::from_errno(errno);
  std::vector<std::string> names;
  // readdir() returns null both at the end and on failure, and only errno tells them apart, so it
  // has to start at 0.
  errno = 0;
  while (const dirent* e = ::readdir(d)) {
    const std::string_view name = e->d_name;
    bool working = name == "block-ends" || name == "html-stack";
    if (name.starts_with("delimiters-")) {
      const std::string_view n = name.substr(11);
      // Compared as text with "0" to "19", so names such as "delimiters-07" or "delimiters-20" are
      // left alone.
      for (int k = 0; k < 20 && !working; ++k) working = n == std::to_string(k);
    }
    if (working) names.emplace_back(name);
  }
  const int read_errno = errno;
  ::closedir(d);
  if (read_errno != 0) return SessionError::from_errno(read_errno);
  // Removal waits until the listing is closed, so the folder does not change while it is being
  // read.
  for (const auto& name : names)
    if (auto r = remove_if_present(dir / name); !r) return r;
  return {};
}

Result<uint64_t> file_length(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return SessionError::from_errno(errno);
  return static_cast<uint64_t>(st.st_size);
}

// Body bytes [start, end) of a file source, straight from its window into the writer.
Result<void> copy_range(StatsSource& from, uint64_t start, uint64_t end, tape::BufferedWriter& to) {
  // Past the length a window can come back empty, as copy_source() allows for, and start would
  // then stop moving.
  end = std::min(end, from.length());
  while (start < end) {
    auto v = from.bytes_at(start, end - start);
    if (!v) return std::move(v).error();
    if (auto w = to.write(*v); !w) return w;
    start += v->size();
  }
  return {};
}

// Moves the cursor to the span holding body offset s: a short walk ahead, else a binary search.
Result<void> reposition(tape::SpanCursor& c, uint64_t s) {
  SpanEntry cur = entry_of(c.record);
  // An offset equal to body_end is accepted as well; copy_previous_body() then steps to the next
  // span. A record of all zeros is taken as not loaded yet, otherwise offset 0 would seem to lie
  // in it.
  if (s >= cur.body_start && s <= cur.body_end && c.record != tape::Record{}) return {};
  // At most 32 entries are read in sequence, which covers small steps forward. An offset behind
  // the current span goes straight to the search.
  for (int i = 0; i < 32 && s > cur.body_end; ++i) {
    if (c.reader->position() / tape::kSpanEntrySize >= c.count) break;
    auto rec = c.reader->read_record();
    if (!rec) return std::move(rec).error();
    c.record = *rec;
    cur = entry_of(c.record);
  }
  if (s >= cur.body_start && s <= cur.body_end) return {};
  // Probes read single records, not the reader's buffer.
  uint64_t lo = 0, hi = c.count;
  while (lo < hi) {
    const uint64_t mid = lo + (hi - lo) / 2;
    auto rec = c.reader->read_record_at(mid * tape::kSpanEntrySize);
    if (!rec) return std::move(rec).error();
    // Looks for the first span whose body end lies beyond s. With ends 10, 25 and 40 and s 25 that
    // is the third one.
    if ((*rec)[1] > s) hi = mid;
    else lo = mid + 1;
  }
  // Seeking and then reading leaves the reader just behind the chosen span, ready for sequential
  // reads. When s lies past every span, lo equals the count and the read reports the error.
  if (auto r = c.reader->seek(lo * tape::kSpanEntrySize); !r) return r;
  auto rec = c.reader->read_record();
  if (!rec) return std::move(rec).error();
  c.record = *rec;
  return {};
}

}  // namespace

// A block of a compacting writer: its body and spans (body offsets as an uncompacted tape would
// have them) wait here, with the marks of its removed spans, until the block ends; then the
// spans left are merged exactly as compact_tape() merges them. Blocks larger than the limits go
// to the files as they are, and the tape is compacted afterwards.
struct BlockCompaction {
  // give_up_block() runs as soon as a block exceeds either this limit or kMaxSpans; reaching one
  // exactly is still allowed.
  static constexpr size_t kMaxBody = size_t{4} << 20;
  static constexpr size_t kMaxSpans = size_t{1} << 16;
  std::string body;
  std::vector<SpanEntry> spans;
  // One byte for each entry of spans, 1 meaning removed. flush_span() extends both vectors
  // together, and their indexes have to keep matching.
  std::vector<uint8_t> removed;
  uint64_t first_span = 0;  // the index of spans[0]
  // The last compacted span, open to what merges into it; the compacted lengths so far.
  std::optional<SpanEntry> out;
  uint64_t out_length = 0;
  uint64_t out_spans = 0;  // written to "spans"
  // Until a span is removed the tape must keep its spans unmerged (a tape without a removed
  // span is never compacted), so they also go, as they come, to "spans-first".
  std::optional<tape::BufferedWriter> first;
  // Entries written to "spans-first"; finish() returns it as the span count when that file becomes
  // "spans".
  uint64_t first_count = 0;
  // Once set it stays set: compacted() is false from then on and the rest of the tape goes
  // straight to the files.
  bool given_up = false;
};

TapeWriter::TapeWriter(std::filesystem::path dir, tape::BufferedWriter body, tape::BufferedWriter spans, int removed)
    : dir_(std::move(dir)), body_(std::move(body)), spans_(std::move(spans)), removed_(removed) {}

// The descriptors closed by the destructor are taken out as -1, and body_copy_ as null. Plain
// counters and flags are just copied, so the source must not be written to afterwards.
TapeWriter::TapeWriter(TapeWriter&& o) noexcept
    : dir_(std::move(o.dir_)),
      body_(std::move(o.body_)),
      spans_(std::move(o.spans_)),
      removed_(std::exchange(o.removed_, -1)),
      removed_bytes_(std::move(o.removed_bytes_)),
      removed_page_(o.removed_page_),
      removed_lo_(o.removed_lo_),
      removed_hi_(o.removed_hi_),
      removed_extent_(o.removed_extent_),
      pending_(o.pending_),
      body_length_(o.body_length_),
      span_count_(o.span_count_),
      removed_count_(o.removed_count_),
      spans_copied_(o.spans_copied_),
      spans_moved_(o.spans_moved_),
      code_flag_(o.code_flag_),
      depth_(o.depth_),
      open_code_(o.open_code_),
      head_(o.head_),
      mirror_(o.mirror_),
      spill_(std::exchange(o.spill_, -1)),
      spill_bytes_(std::move(o.spill_bytes_)),
      spill_page_(o.spill_page_),
      spill_dirty_(o.spill_dirty_),
      spill_extent_(o.spill_extent_),
      blocks_(std::move(o.blocks_)),
      body_copy_(std::exchange(o.body_copy_, nullptr)) {}

TapeWriter::~TapeWriter() {
  if (removed_ >= 0) ::close(removed_);
  if (spill_ >= 0) ::close(spill_);
}

Result<TapeWriter> TapeWriter::create(const std::filesystem::path& dir) {
  // Opened for reading too, because mark_in_file() may load a page again. Until the TapeWriter
  // exists nothing owns this descriptor, hence the closes by hand on the failure paths.
  auto removed = open_file(dir / "removed", O_RDWR | O_CREAT | O_TRUNC);
  if (!removed) return std::move(removed).error();
  auto body = tape::BufferedWriter::create(dir / "body");
  if (!body) {
    ::close(*removed);
    return std::move(body).error();
  }
  auto spans = tape::BufferedWriter::create(dir / "spans");
  if (!spans) {
    ::close(*removed);
    return std::move(spans).error();
  }
  return TapeWriter(dir, std::move(*body), std::move(*spans), *removed);
}

Result<TapeWriter> TapeWriter::create_compacting(const std::filesystem::path& dir, tape::KnownCopy known_body,
                                                 tape::KnownCopy known_spans) {
  auto body = tape::BufferedWriter::overwrite(dir / "body", known_body);
  if (!body) return std::move(body).error();
  auto spans = tape::BufferedWriter::overwrite(dir / "spans", known_spans);
  if (!spans) return std::move(spans).error();
  auto first = tape::BufferedWriter::overwrite(dir / "spans-first");
  if (!first) return std::move(first).error();
  // No "removed" file yet: marks stay in memory with their block, and give_up_block() creates the
  // file if it is ever needed.
  TapeWriter w(dir, std::move(*body), std::move(*spans), -1);
  w.blocks_ = std::make_unique<BlockCompaction>();
  w.blocks_->first = std::move(*first);
  return w;
}

// Selects between memory and files in the methods below. It can turn false in the middle of a
// call, since write_body() and flush_span() may give the block up, so end_block() asks again after
// flushing.
bool TapeWriter::compacted() const { return blocks_ && !blocks_->given_up; }

// Adds bytes without counting them: body_length_ moves only in record(), so each call needs a
// record() of the same length beside it, or the spans drift from the body.
Result<void> TapeWriter::write_body(const char* data, size_t n) {
  if (!compacted()) return body_.write(data, n);
  blocks_->body.append(data, n);
  // Tested after appending, so the block handed to give_up_block() already contains these bytes.
  if (blocks_->body.size() > BlockCompaction::kMaxBody) return give_up_block();
  return {};
}

Result<void> TapeWriter::write_first_span(const SpanEntry& e) {
  if (blocks_ && blocks_->first) {
    if (auto r = tape::write_span_entry(e, *blocks_->first); !r) return r;
    ++blocks_->first_count;
  }
  return {};
}

// The block waiting in memory goes to the files uncompacted, and so does the rest of the tape.
Result<void> TapeWriter::give_up_block() {
  BlockCompaction& b = *blocks_;
  b.given_up = true;
  // This span belongs to earlier blocks and has to come before the entries of the block being
  // given up. span_count_ already includes it.
  if (b.out) {
    if (auto r = tape::write_span_entry(*b.out, spans_); !r) return r;
    b.out.reset();
  }
  auto removed = open_file(dir_ / "removed", O_RDWR | O_CREAT | O_TRUNC);
  if (!removed) return std::move(removed).error();
  removed_ = *removed;
  if (auto w = body_.write(b.body.data(), b.body.size()); !w) return w;
  for (size_t i = 0; i < b.spans.size(); ++i) {
    if (auto r = tape::write_span_entry(b.spans[i], spans_); !r) return r;
    if (auto r = write_first_span(b.spans[i]); !r) return r;
    // Marks move to the span's place in the whole tape: with first_span 12, the entry at i 3 marks
    // byte 15. mark_removed() has counted them already, so mark_in_file() is called directly.
    if (b.removed[i])
      if (auto r = mark_in_file(b.first_span + i); !r) return r;
  }
  b.body = std::string();
  b.spans = std::vector<SpanEntry>();
  b.removed = std::vector<uint8_t>();
  return {};
}

Result<void> TapeWriter::end_block() {
  if (!compacted()) return {};
  // Closes the open span, so no span reaches across a block's end. This may itself exceed the span
  // limit and give the block up, in which case everything is in the files already.
  if (auto r = flush_span(); !r) return r;
  if (!compacted()) return {};
  BlockCompaction& b = *blocks_;
  // Span offsets count from the start of the tape, while b.body holds just this block, so this is
  // subtracted to index into it.
  const uint64_t body_start = b.out_length;
  for (size_t i = 0; i < b.spans.size(); ++i) {
    const SpanEntry& e = b.spans[i];
    if (auto r = write_first_span(e); !r) return r;
    const uint64_t n = e.body_end - e.body_start;
    // A removed span loses its bytes as well as its entry. With out_length 100 and spans 100-110,
    // 110-111 (removed) and 111-120, the block becomes 100-110 and 110-119.
    if (b.removed[i] || n == 0) continue;
    if (auto w = body_.write(b.body.data() + (e.body_start - body_start), n); !w) return w;
    // An optional second receiver gets exactly the bytes that go to the body file.
    if (body_copy_) body_copy_->append(b.body.data() + (e.body_start - body_start), n);
    // As compact_tape() pushes a span: its own verbatim and code flags, merged when verbatim
    // and continuing the last one's source.
    const bool verbatim = e.verbatim();
    const uint64_t flags = e.flags & (tape::kSpanVerbatim | tape::kSpanCode);
    const uint64_t src_end = verbatim ? e.source_start + n : e.source_end;
    if (joins(b.out, verbatim, flags, e.source_start)) {
      b.out->body_end += n;
      b.out->source_end = src_end;
    } else {
      // The span that can no longer grow is written now. The new one stays open in b.out, even
      // beyond this block, so the next block's first span may still join it.
      if (b.out) {
        if (auto r = tape::write_span_entry(*b.out, spans_); !r) return r;
        ++b.out_spans;
      }
      b.out = SpanEntry{b.out_length, b.out_length + n, e.source_start, src_end, flags};
    }
    b.out_length += n;
  }
  b.body.clear();
  b.spans.clear();
  b.removed.clear();
  // Falls back to the compacted totals, so the next block's offsets and span indexes start from
  // them. The open span is counted though it is not written yet. Indexes handed out during this
  // block are no longer valid.
  body_length_ = b.out_length;
  span_count_ = b.out_spans + (b.out ? 1 : 0);
  b.first_span = span_count_;
  return {};
}

Result<void> TapeWriter::record(uint64_t start, uint64_t end, uint64_t length, bool verbatim) {
  // Spans are never empty here; a piece without body bytes leaves no trace.
  if (length == 0) return {};
  // The code flag comes from set_code_flag() or from code elements still open on the inline HTML
  // stack.
  const uint64_t flags = (verbatim ? tape::kSpanVerbatim : 0) | (code_flag_ || open_code_ > 0 ? tape::kSpanCode : 0);
  // A pending span for source 0-5 followed by a verbatim piece 5-9 becomes one span 0-9, and no
  // new index is used.
  if (joins(pending_, verbatim, flags, start)) {
    pending_->body_end += length;
    pending_->source_end = end;
    body_length_ += length;
    return {};
  }
  if (auto r = flush_span(); !r) return r;
  pending_ = SpanEntry{body_length_, body_length_ + length, start, end, flags};
  body_length_ += length;
  return {};
}

Result<void> TapeWriter::flush_span() {
  if (!pending_) return {};
  // In memory the span waits with a zero mark, and end_block() writes it to "spans-first". Its
  // index is span_count_ before the increment, which is what mark_removed() expects.
  if (compacted()) {
    blocks_->spans.push_back(*pending_);
    blocks_->removed.push_back(0);
    ++span_count_;
    pending_.reset();
    if (blocks_->spans.size() > BlockCompaction::kMaxSpans) return give_up_block();
    return {};
  }
  if (auto r = tape::write_span_entry(*pending_, spans_); !r) return r;
  if (auto r = write_first_span(*pending_); !r) return r;
  ++span_count_;
  pending_.reset();
  return {};
}

Result<void> TapeWriter::copy_source(StatsSource& doc, uint64_t start, uint64_t end) {
  // Verbatim pieces merge into one span, so a run may go out a window at a time.
  for (uint64_t i = start; i < end;) {
    auto v = doc.bytes_at(i, end - i);
    if (!v) return std::move(v).error();
    // Past the length the source reads NUL bytes.
    const void* hit = v->empty() ? nullptr : std::memchr(v->data(), 0, v->size());
    // The bytes before the NUL go out verbatim and the NUL by itself. Source "ab", NUL, "c" at
    // offset 0 gives spans 0-2, 2-3 and 3-4, with 2, 3 and 1 body bytes.
    const size_t k = hit ? static_cast<size_t>(static_cast<const char*>(hit) - v->data()) : v->size();
    const bool nul = hit != nullptr || v->empty();
    if (k > 0) {
      if (auto w = write_body(v->data(), k); !w) return w;
      if (auto r = record(i, i + k, k, true); !r) return r;
      i += k;
    }
    if (nul) {
      if (auto w = write_body(kReplacement, 3); !w) return w;
      // One source byte stands for three body bytes, so the span is not verbatim, and two NULs in
      // a row stay two spans.
      if (auto r = record(i, i + 1, 3, false); !r) return r;
      ++i;
    }
  }
  return {};
}

// Writes text that differs from its source range [start, end), where the lengths need not agree,
// for example 5 source bytes giving 1 body byte. Such a span does not join its neighbours.
Result<void> TapeWriter::push_text(std::string_view text, uint64_t start, uint64_t end) {
  if (text.empty()) return {};
  if (auto w = write_body(text.data(), text.size()); !w) return w;
  if (auto r = flush_span(); !r) return r;
  return record(start, end, text.size(), false);
}

Result<void> TapeWriter::push_separator(uint64_t pos) {
  // The length is given because the literal starts with NUL and would count as empty text. The
  // span has an empty source range at pos but one byte of body.
  if (auto w = write_body("\0", 1); !w) return w;
  return record(pos, pos, 1, false);
}

// Records a range only. The caller has to put the same number of bytes into the body itself, as
// compact_tape() does through body().
Result<void> TapeWriter::push_span(uint64_t start, uint64_t end, uint64_t length, bool verbatim) {
  return record(start, end, length, verbatim);
}

// Writes only the changed stretch [removed_lo_, removed_hi_) of the current page. An empty stretch
// is kept as SIZE_MAX and 0, so the next mark sets both ends through min and max.
Result<void> TapeWriter::flush_removed() {
  if (removed_lo_ >= removed_hi_) return {};
  const auto* at = reinterpret_cast<const unsigned char*>(removed_bytes_.data()) + removed_lo_;
  if (auto r = tape::pwrite_exact(removed_, at, removed_hi_ - removed_lo_, removed_page_ + removed_lo_); !r) return r;
  // How far the file has been written; mark_in_file() uses it to tell a page that holds earlier
  // marks from a fresh one.
  removed_extent_ = std::max<uint64_t>(removed_extent_, removed_page_ + removed_hi_);
  removed_lo_ = SIZE_MAX;
  removed_hi_ = 0;
  return {};
}

// Runs on each removal but has an effect only on the first. With "spans-first" gone, finish()
// leaves the merged "spans" in place.
Result<void> TapeWriter::keep_merged() {
  if (blocks_ && blocks_->first) {
    // A removed span: the tape will be compacted, its unmerged spans are not needed.
    if (auto r = blocks_->first->close(); !r) return r;
    blocks_->first.reset();
    if (auto r = remove_file(dir_ / "spans-first"); !r) return r;
  }
  return {};
}

Result<void> TapeWriter::mark_removed(uint64_t span_index) {
  if (auto r = keep_merged(); !r) return r;
  if (compacted()) {
    BlockCompaction& b = *blocks_;
    // Only spans of the current block that flush_span() has closed can be marked; earlier ones are
    // merged and have lost their index.
    if (span_index < b.first_span || span_index - b.first_span >= b.spans.size())
      return SessionError::make("io-error", "removed span outside the current block");
    b.removed[span_index - b.first_span] = 1;
    ++removed_count_;
    return {};
  }
  if (auto r = mark_in_file(span_index); !r) return r;
  ++removed_count_;
  return {};
}

Result<void> TapeWriter::mark_in_file(uint64_t span_index) {
  constexpr uint64_t kPage = 65536;
  // One byte per span, handled in pages of 65536: index 70000 lies in page 65536 at place 4464.
  const uint64_t page = span_index & ~(kPage - 1);
  if (page != removed_page_) {
    if (auto r = flush_removed(); !r) return r;
    // Zeros mean not removed. A read that ends early leaves the rest of the page at zero, which is
    // right for places not written so far.
    removed_bytes_.assign(kPage, 0);
    // Marks only move back into a page already written when delimiters of a long block close.
    if (page < removed_extent_) {
      const ssize_t got = ::pread(removed_, removed_bytes_.data(), kPage, static_cast<off_t>(page));
      if (got < 0) return SessionError::from_errno(errno);
    }
    removed_page_ = page;
  }
  const size_t at = static_cast<size_t>(span_index - page);
  removed_bytes_[at] = 1;
  removed_lo_ = std::min(removed_lo_, at);
  removed_hi_ = std::max(removed_hi_, at + 1);
  return {};
}

// The stack keeps its lowest kStackHead kinds in head_ and deeper ones in a paged file that is
// created on first need, so depth does not cost memory.
Result<void> TapeWriter::push_inline_html(uint8_t kind) {
  if (depth_ < kStackHead) {
    head_[depth_] = kind;
  } else {
    if (spill_ < 0) {
      auto fd = open_file(dir_ / "inline-html-stack", O_RDWR | O_CREAT | O_TRUNC);
      if (!fd) return std::move(fd).error();
      spill_ = *fd;
    }
    auto at = spill_at(depth_ - kStackHead);
    if (!at) return std::move(at).error();
    **at = kind;
    spill_dirty_ = true;
    // Entries just above the head are kept here too, so stack_state() can copy them without
    // reading the file.
    if (depth_ - kStackHead < mirror_.size()) mirror_[depth_ - kStackHead] = kind;
  }
  ++depth_;
  // Counts the code elements anywhere on the stack; while it is above 0, record() flags spans as
  // code.
  if (kind == kCodeElement) ++open_code_;
  return {};
}

// Returns the place of a byte in the one page held in memory. The pointer holds until a call for
// another page, and whoever writes through it must set spill_dirty_, or the change is lost when
// the page is replaced.
Result<uint8_t*> TapeWriter::spill_at(uint64_t offset) {
  constexpr uint64_t kPage = 65536;
  const uint64_t page = offset & ~(kPage - 1);
  if (page != spill_page_) {
    if (spill_dirty_) {
      if (auto r = tape::pwrite_exact(spill_, spill_bytes_.data(), spill_bytes_.size(), spill_page_); !r)
        return std::move(r).error();
      spill_extent_ = std::max<uint64_t>(spill_extent_, spill_page_ + spill_bytes_.size());
      spill_dirty_ = false;
    }
    spill_bytes_.assign(kPage, 0);
    if (page < spill_extent_) {
      // Reads back only what has been written; beyond that the page stays zero.
      const uint64_t n = std::min(kPage, spill_extent_ - page);
      if (auto r = tape::pread_exact(spill_, spill_bytes_.data(), n, page); !r) return std::move(r).error();
    }
    spill_page_ = page;
  }
  return spill_bytes_.data() + (offset - page);
}

Result<uint8_t> TapeWriter::entry(uint64_t index) {
  if (index < kStackHead) return head_[index];
  auto at = spill_at(index - kStackHead);
  if (!at) return std::move(at).error();
  return **at;
}

Result<bool> TapeWriter::pop_inline_html(uint8_t kind, const CancelFlag& cancel) {
  uint64_t code_seen = 0;
  // Searches from the top down; the form of the loop also ends properly for an empty stack, as i
  // is unsigned.
  for (uint64_t i = depth_; i-- > 0;) {
    if (i % 4096 == 0)
      if (auto c = check_cancelled(cancel); !c) return std::move(c).error();
    auto k = entry(i);
    if (!k) return std::move(k).error();
    if (*k == kCodeElement) ++code_seen;
    if (*k == kind) {
      // Drops the match and everything above it. Popping the lowest of three entries whose middle
      // one is a code element leaves depth 0 and lowers open_code_ by 1. When no entry matches,
      // nothing changes.
      depth_ = i;
      open_code_ -= code_seen;
      return true;
    }
  }
  return false;
}

// Copies body bytes [start, end) of an earlier tape span by span and records them again with their
// source moved by shift. Ranges may begin or end inside a span.
Result<void> TapeWriter::copy_previous_body(tape::BodyCursor& cursor, uint64_t start, uint64_t end, int64_t shift) {
  if (start < end)
    if (auto r = reposition(cursor.spans, start); !r) return r;
  while (start < end) {
    SpanEntry e = entry_of(cursor.spans.record);
    // reposition() may stop at a span that ends exactly at start; such a span has nothing to give.
    while (start >= e.body_end) {
      auto rec = cursor.spans.reader->read_record();
      if (!rec) return std::move(rec).error();
      cursor.spans.record = *rec;
      e = entry_of(*rec);
    }
    const uint64_t t = std::min(e.body_end, end);
    for (uint64_t at = start; at < std::min(t, cursor.body.length());) {
      auto v = cursor.body.bytes_at(at, t - at);
      if (!v) return std::move(v).error();
      if (auto w = write_body(v->data(), v->size()); !w) return w;
      at += v->size();
    }
    // Takes the code flag from the old span, since the elements that caused it are not on this
    // writer's stack. It is reset at the end so that it does not reach later text.
    code_flag_ = (e.flags & tape::kSpanCode) != 0;
    const auto moved = [&](uint64_t v) { return static_cast<uint64_t>(static_cast<int64_t>(v) + shift); };
    // A verbatim span can be cut anywhere: body 50-80 from source 200-230, taken from 60 to 70,
    // gives source 210-220 plus shift. A converted span has no such mapping, so each part keeps
    // the whole source range.
    Result<void> r = e.verbatim() ? record(moved(e.source_start + (start - e.body_start)),
                                           moved(e.source_start + (t - e.body_start)), t - start, true)
                                  : record(moved(e.source_start), moved(e.source_end), t - start, false);
    if (!r) return r;
    start = t;
  }
  code_flag_ = false;
  return {};
}

Result<TapeSummary> TapeWriter::finish() && {
  if (auto r = flush_span(); !r) return std::move(r).error();
  if (compacted()) {
    // The last block may not have been ended by the caller; the span left open by compaction is
    // written after it, as no more can join.
    if (auto r = end_block(); !r) return std::move(r).error();
    if (blocks_->out) {
      if (auto r = tape::write_span_entry(*blocks_->out, spans_); !r) return std::move(r).error();
      blocks_->out.reset();
    }
  }
  if (removed_ >= 0) {
    if (auto r = flush_removed(); !r) return std::move(r).error();
    // One byte per span, as compact_tape() reads it. Only changed stretches were written, so gaps
    // and the tail added here read as zero, meaning kept.
    if (::ftruncate(removed_, static_cast<off_t>(span_count_)) != 0) return SessionError::from_errno(errno);
  }
  if (auto r = body_.close(); !r) return std::move(r).error();
  if (auto r = spans_.close(); !r) return std::move(r).error();
  if (removed_ >= 0) ::close(std::exchange(removed_, -1));
  if (blocks_ && blocks_->first) {
    // No span was removed: the spans stay as they came.
    if (auto r = blocks_->first->close(); !r) return std::move(r).error();
    blocks_->first.reset();
    // The unmerged spans replace the merged ones by name, which is why both writers are closed
    // before this. The body needs no change, since without removals it is the same for both.
    if (auto r = rename_file(dir_ / "spans-first", dir_ / "spans"); !r) return std::move(r).error();
    span_count_ = blocks_->first_count;
  }
  if (spill_ >= 0) {
    ::close(std::exchange(spill_, -1));
    if (auto r = remove_file(dir_ / "inline-html-stack"); !r) return std::move(r).error();
  }
  return TapeSummary{body_length_, span_count_};
}

std::optional<StackState> TapeWriter::stack_state() const {
  // No state is given for a stack too deep for StackState, or while the code flag is set from
  // outside, which the copied kinds would not show.
  if (depth_ > kMemoStackHead || code_flag_) return std::nullopt;
  // Made where it is returned, and at once for an empty stack: asked twice for every block.
  std::optional<StackState> s(std::in_place);
  if (depth_ == 0) return s;
  s->depth = static_cast<uint8_t>(depth_);
  const auto in_head = static_cast<std::ptrdiff_t>(std::min<uint64_t>(depth_, kStackHead));
  std::copy(head_.begin(), head_.begin() + in_head, s->kinds.begin());
  if (depth_ > kStackHead)
    std::copy(mirror_.begin(), mirror_.begin() + static_cast<std::ptrdiff_t>(depth_ - kStackHead),
              s->kinds.begin() + kStackHead);
  return s;
}

Result<void> TapeWriter::set_stack_state(const StackState& s) {
  depth_ = 0;
  open_code_ = 0;
  head_ = {};
  // Pushing the kinds again, lowest first, rebuilds open_code_, mirror_ and any spilled entries
  // along with the depth.
  for (uint64_t i = 0; i < s.depth; ++i)
    if (auto r = push_inline_html(s.kinds[i]); !r) return r;
  return {};
}

// Takes over a run of whole blocks from an earlier tape: the body in one copy, then the spans with
// body offsets rebased and source offsets moved by shift. It leaves the writer as end_block()
// would, so both can alternate.
Result<void> TapeWriter::append_blocks(tape::PreviousBlocks& from, uint64_t start,
                                       const std::vector<RunBlock>& blocks, int64_t shift, const CancelFlag& cancel) {
  // The totals are only settled between blocks; a pending or waiting span would end up behind the
  // copied ones.
  if (!compacted() || pending_ || !blocks_->spans.empty() || blocks.empty())
    return SessionError::make("io-error", "blocks appended inside a block");
  BlockCompaction& b = *blocks_;
  const uint64_t end = blocks.back().body_end;
  const uint64_t base = b.out_length;
  if (auto r = body_.copy_from(from.body, start, end - start); !r) return r;
  // The run's first span: where the last run ended, else found by its body start.
  auto span_at = [&](uint64_t i) -> Result<SpanEntry> {
    unsigned char raw[tape::kSpanEntrySize];
    if (auto r = tape::pread_exact(from.spans, raw, sizeof raw, i * tape::kSpanEntrySize); !r) return std::move(r).error();
    return SpanEntry{tape::get_u64(raw), tape::get_u64(raw + 8), tape::get_u64(raw + 16), tape::get_u64(raw + 24),
                     tape::get_u64(raw + 32)};
  };
  uint64_t first = from.next_span;
  {
    Result<SpanEntry> e = first < from.span_count ? span_at(first) : Result<SpanEntry>(SpanEntry{});
    if (!e) return std::move(e).error();
    // Runs taken in order usually start at next_span. Otherwise the search finds the first span
    // whose body end lies beyond start.
    if (first >= from.span_count || e->body_start != start) {
      uint64_t lo = 0, hi = from.span_count;
      while (lo < hi) {
        const uint64_t mid = lo + (hi - lo) / 2;
        auto m = span_at(mid);
        if (!m) return std::move(m).error();
        if (m->body_end > start) hi = mid;
        else lo = mid + 1;
      }
      first = lo;
    }
  }
  if (auto kept = append_spans_in_place(from, first, start, blocks, shift); !kept) return std::move(kept).error();
  else if (*kept) return {};
  const auto moved = [shift](uint64_t v) { return static_cast<uint64_t>(static_cast<int64_t>(v) + shift); };
  std::optional<SpanEntry> raw_open;  // the unmerged stream's span still open to a join
  // Each stream's spans leave a batch at a time.
  struct Batch {
    tape::BufferedWriter* to;
    std::vector<unsigned char> bytes;
    size_t used = 0;
    [[gnu::always_inline]] Result<void> put(const SpanEntry& e) {
      // A full batch is written before the next entry is added. The byte vector is a whole number
      // of entries long, so none is split.
      if (used + tape::kSpanEntrySize > bytes.size()) [[unlikely]] {
        if (auto r = drain(); !r) return r;
      }
      unsigned char* at = bytes.data() + used;
      tape::put_u64(at, e.body_start);
      tape::put_u64(at + 8, e.body_end);
      tape::put_u64(at + 16, e.source_start);
      tape::put_u64(at + 24, e.source_end);
      tape::put_u64(at + 32, e.flags);
      used += tape::kSpanEntrySize;
      return {};
    }
    Result<void> drain() {
      auto r = to->write(reinterpret_cast<const char*>(bytes.data()), used);
      used = 0;
      return r;
    }
  };
  Batch merged_out{&spans_, std::vector<unsigned char>(65536 / tape::kSpanEntrySize * tape::kSpanEntrySize)};
  std::optional<Batch> raw_out;
  if (b.first) raw_out.emplace(Batch{&*b.first, std::vector<unsigned char>(merged_out.bytes.size())});
  std::vector<unsigned char> chunk(65536 / tape::kSpanEntrySize * tape::kSpanEntrySize);
  size_t block = 0;
  uint64_t i = first, unmerged = 0;
  for (bool done = false; !done;) {
    if (auto c = check_cancelled(cancel); !c) return c;
    // The spans ended before the last block's end was met.
    if (i >= from.span_count) return SessionError::make("io-error", "failed to fill whole buffer");
    const uint64_t n = std::min<uint64_t>(chunk.size() / tape::kSpanEntrySize, from.span_count - i);
    if (auto r = tape::pread_exact(from.spans, chunk.data(), n * tape::kSpanEntrySize, i * tape::kSpanEntrySize); !r)
      return r;
    for (uint64_t k = 0; k < n && !done; ++k, ++i) {
      const unsigned char* raw = chunk.data() + k * tape::kSpanEntrySize;
      const uint64_t bs = tape::get_u64(raw), be = tape::get_u64(raw + 8);
      // With start 500 and base 450, a span at 520-530 moves to 470-480. Flags other than verbatim
      // and code are dropped, as in end_block().
      SpanEntry e{bs - start + base, be - start + base, moved(tape::get_u64(raw + 16)), moved(tape::get_u64(raw + 24)),
                  tape::get_u64(raw + 32) & (tape::kSpanVerbatim | tape::kSpanCode)};
      const bool verbatim = e.verbatim();
      // The stream compaction leaves joins every span it can, as end_block() does.
      if (joins(b.out, verbatim, e.flags, e.source_start)) {
        b.out->body_end = e.body_end;
        b.out->source_end = e.source_end;
      } else {
        if (b.out) {
          if (auto r = merged_out.put(*b.out); !r) return r;
          ++b.out_spans;
        }
        b.out = e;
      }
      // The stream kept when no span is removed: a copy joins as it records, a scanned block
      // stands as it was.
      if (b.first) {
        if (blocks[block].copy && joins(raw_open, verbatim, e.flags, e.source_start)) {
          raw_open->body_end = e.body_end;
          raw_open->source_end = e.source_end;
        } else {
          if (raw_open) {
            if (auto r = raw_out->put(*raw_open); !r) return r;
            ++unmerged;
          }
          raw_open = e;
        }
      }
      // Steps over each block ending at this span, including several that share one end. A span
      // reaching past a block's end cannot be divided between the two and is refused.
      while (block < blocks.size() && be >= blocks[block].body_end) {
        if (be != blocks[block].body_end) return SessionError::make("io-error", "a span crosses a block end");
        ++block;
      }
      done = block == blocks.size();
    }
  }
  // The unmerged stream closes its last span here, while b.out stays open to whatever follows the
  // run.
  if (raw_open) {
    if (auto r = raw_out->put(*raw_open); !r) return r;
    ++unmerged;
  }
  if (auto r = merged_out.drain(); !r) return r;
  if (raw_out)
    if (auto r = raw_out->drain(); !r) return r;
  // Already one past the run's last span, which is where a directly following run begins.
  from.next_span = i;
  b.first_count += unmerged;
  b.out_length = base + (end - start);
  body_length_ = b.out_length;
  span_count_ = b.out_spans + (b.out ? 1 : 0);
  b.first_span = span_count_;
  return {};
}

// Tries to take the run's spans over one for one. False means nothing was written and
// append_blocks() goes through them singly, so every test that can say no comes before the first
// write.
Result<bool> TapeWriter::append_spans_in_place(tape::PreviousBlocks& from, uint64_t first, uint64_t start,
                                              const std::vector<RunBlock>& blocks, int64_t shift) {
  BlockCompaction& b = *blocks_;
  const uint64_t end = blocks.back().body_end;
  // In a merged tape no two neighbours join, and moving a run moves both ends of every span
  // alike, so its spans come out one for one. Where the run keeps its place they are the previous
  // tape's bytes, copied by the kernel: in the merged stream all but the last, which stays open to
  // what follows; in the stream kept as the spans came (which starts each run afresh) all of them,
  // when every block is a copy and so joins as the merged stream does. Where it moved, each span
  // is moved as it is read, without the joins.
  if (!from.merged || first >= from.span_count) return false;
  const bool in_place = shift == 0 && b.out_length == start;
  if (b.first && !std::all_of(blocks.begin(), blocks.end(), [](const RunBlock& k) { return k.copy; })) return false;
  auto span_at = [&](uint64_t i) -> Result<SpanEntry> {
    unsigned char raw[tape::kSpanEntrySize];
    if (auto r = tape::pread_exact(from.spans, raw, sizeof raw, i * tape::kSpanEntrySize); !r) return std::move(r).error();
    return SpanEntry{tape::get_u64(raw), tape::get_u64(raw + 8), tape::get_u64(raw + 16), tape::get_u64(raw + 24),
                     tape::get_u64(raw + 32) & (tape::kSpanVerbatim | tape::kSpanCode)};
  };
  auto head = span_at(first);
  if (!head) return std::move(head).error();
  const uint64_t head_source = static_cast<uint64_t>(static_cast<int64_t>(head->source_start) + shift);
  // If the first span joined the open one, the merged stream would have one entry fewer than the
  // old tape, and a plain copy would be wrong.
  if (head->body_start != start || joins(b.out, head->verbatim(), head->flags, head_source)) return false;
  // The span ending the run.
  uint64_t lo = first, hi = from.span_count;
  while (lo < hi) {
    const uint64_t mid = lo + (hi - lo) / 2;
    auto m = span_at(mid);
    if (!m) return std::move(m).error();
    // Finds the first span ending at or after the run's end: with ends 10, 25 and 40 and a run to
    // 25, the second. An end that does not match exactly falls back to the slower way.
    if (m->body_end >= end) hi = mid;
    else lo = mid + 1;
  }
  if (lo >= from.span_count) return false;
  auto last = span_at(lo);
  if (!last) return std::move(last).error();
  if (last->body_end != end) return false;
  if (b.out) {
    if (auto r = tape::write_span_entry(*b.out, spans_); !r) return std::move(r).error();
    ++b.out_spans;
  }
  const uint64_t base = b.out_length;
  if (in_place) {
    // For first 4 and lo 9, the merged stream gets entries 4 to 8 and holds 9 open, while
    // "spans-first" gets all six.
    if (lo > first)
      if (auto r = spans_.copy_from(from.spans, first * tape::kSpanEntrySize, (lo - first) * tape::kSpanEntrySize); !r)
        return std::move(r).error();
    if (b.first) {
      if (auto r = b.first->copy_from(from.spans, first * tape::kSpanEntrySize, (lo + 1 - first) * tape::kSpanEntrySize);
          !r)
        return std::move(r).error();
    }
    spans_copied_ += lo + 1 - first;
    // Usable unchanged, because shift is 0 and the run keeps its body offset.
    b.out = *last;
  } else if (auto r = move_spans(from, first, lo, base - start, shift); !r) {
    return std::move(r).error();
  } else {
    spans_moved_ += lo + 1 - first;
    b.out = *r;
  }
  // Counts only written spans; the open one is added to span_count_ below.
  b.out_spans += lo - first;
  if (b.first) b.first_count += lo + 1 - first;
  from.next_span = lo + 1;
  b.out_length = base + (end - start);
  body_length_ = b.out_length;
  span_count_ = b.out_spans + 1;
  b.first_span = span_count_;
  return true;
}

// Rewrites entries first to last in place in a chunk and sends them to both streams. It returns
// the moved last entry, which the merged stream leaves unwritten so that the caller can keep it
// open.
Result<SpanEntry> TapeWriter::move_spans(tape::PreviousBlocks& from, uint64_t first, uint64_t last, uint64_t body_shift,
                                         int64_t shift) {
  BlockCompaction& b = *blocks_;
  constexpr uint64_t kChunk = 65536 / tape::kSpanEntrySize;
  std::vector<unsigned char> chunk(kChunk * tape::kSpanEntrySize);
  const uint64_t source_shift = static_cast<uint64_t>(shift);  // wraps as the signed sum would
  const uint64_t kinds = tape::kSpanVerbatim | tape::kSpanCode;
  SpanEntry open;
  for (uint64_t i = first; i <= last;) {
    const uint64_t n = std::min(kChunk, last + 1 - i);
    if (auto r = tape::pread_exact(from.spans, chunk.data(), n * tape::kSpanEntrySize, i * tape::kSpanEntrySize); !r)
      return std::move(r).error();
    for (uint64_t k = 0; k < n; ++k) {
      unsigned char* raw = chunk.data() + k * tape::kSpanEntrySize;
      tape::put_u64(raw, tape::get_u64(raw) + body_shift);
      tape::put_u64(raw + 8, tape::get_u64(raw + 8) + body_shift);
      tape::put_u64(raw + 16, tape::get_u64(raw + 16) + source_shift);
      tape::put_u64(raw + 24, tape::get_u64(raw + 24) + source_shift);
      tape::put_u64(raw + 32, tape::get_u64(raw + 32) & kinds);
    }
    // The run's last span stays open in the merged stream.
    const uint64_t merged_n = i + n > last ? n - 1 : n;
    // One entry fewer in the chunk that contains the last span; earlier chunks go out whole.
    if (auto r = spans_.write(reinterpret_cast<const char*>(chunk.data()), merged_n * tape::kSpanEntrySize); !r)
      return std::move(r).error();
    if (b.first)
      if (auto r = b.first->write(reinterpret_cast<const char*>(chunk.data()), n * tape::kSpanEntrySize); !r)
        return std::move(r).error();
    if (i + n > last) {
      const unsigned char* raw = chunk.data() + (n - 1) * tape::kSpanEntrySize;
      open = SpanEntry{tape::get_u64(raw), tape::get_u64(raw + 8), tape::get_u64(raw + 16), tape::get_u64(raw + 24),
                       tape::get_u64(raw + 32)};
    }
    i += n;
  }
  return open;
}

// Builds a second tape in the "compact" folder from the spans not marked as removed, then puts its
// files in place of the old ones. It returns the new body length. A "compact" folder that already
// exists makes it fail at once.
Result<uint64_t> compact_tape(const std::filesystem::path& dir, const CancelFlag& cancel, bool ranges_only) {
  const auto compact = dir / "compact";
  if (::mkdir(compact.c_str(), 0700) != 0) return SessionError::from_errno(errno);
  auto writer = TapeWriter::create(compact);
  if (!writer) return std::move(writer).error();
  auto removed_fd = open_file(dir / "removed", O_RDONLY);
  if (!removed_fd) return std::move(removed_fd).error();
  tape::BufferedReader removed(*removed_fd);
  auto spans_fd = open_file(dir / "spans", O_RDONLY);
  if (!spans_fd) return std::move(spans_fd).error();
  tape::BufferedReader spans(*spans_fd);
  auto span_bytes = file_length(*spans_fd);
  if (!span_bytes) return std::move(span_bytes).error();
  const uint64_t span_count = *span_bytes / tape::kSpanEntrySize;
  auto body = StatsSource::over_file(dir / "body", cancel);
  if (!body) return std::move(body).error();
  // For the new ranges alone each block's old body end is enough: "block-ends", when the block
  // pass left it, holds just those (one u64 per block) instead of the whole records.
  const bool ends_only = ranges_only && ::access((dir / "block-ends").c_str(), F_OK) == 0;
  auto blocks_fd = open_file(dir / (ends_only ? "block-ends" : "blocks"), O_RDONLY);
  if (!blocks_fd) return std::move(blocks_fd).error();
  tape::BufferedReader blocks(*blocks_fd);
  auto block_bytes = file_length(*blocks_fd);
  if (!block_bytes) return std::move(block_bytes).error();
  const uint64_t block_count = *block_bytes / (ends_only ? 8 : tape::kBlockRecordSize);
  std::optional<tape::BlockRecord> block;
  uint64_t blocks_read = 0;
  // Loads the next block, or leaves block empty after the last one, so that no further span can
  // end a block.
  auto next_block = [&]() -> Result<void> {
    block.reset();
    if (blocks_read >= block_count) return {};
    if (ends_only) {
      unsigned char raw[8];
      if (auto r = blocks.read_exact(reinterpret_cast<char*>(raw), sizeof raw); !r) return r;
      tape::BlockRecord b;
      // Builds the integer from its lowest-first bytes, as get_u64() does. Only body_end is set,
      // the one field the ranges need.
      for (int k = 7; k >= 0; --k) b.body_end = (b.body_end << 8) | raw[k];
      ++blocks_read;
      block = b;
      return {};
    }
    auto b = tape::read_record(blocks);
    if (!b) return std::move(b).error();
    ++blocks_read;
    block = *b;
    return {};
  };
  if (auto r = next_block(); !r) return std::move(r).error();
  auto new_blocks = tape::BufferedWriter::create(ranges_only ? compact / "block-bodies" : compact / "blocks");
  if (!new_blocks) return std::move(new_blocks).error();

  uint64_t block_start = 0;
  for (uint64_t i = 0; i < span_count; ++i) {
    if (auto c = check_cancelled(cancel); !c) return std::move(c).error();
    auto span = tape::read_span_entry(spans);
    if (!span) return std::move(span).error();
    char mark = 0;
    // Read for every span, kept or not, to stay in step with the entries.
    if (auto r = removed.read_exact(&mark, 1); !r) return std::move(r).error();
    if (mark == 0 && span->body_end > span->body_start) {
      const uint64_t n = span->body_end - span->body_start;
      // The bytes go directly into the body writer, and push_span() then counts them; both have to
      // cover the same n.
      if (auto r = copy_range(*body, span->body_start, span->body_end, writer->body()); !r) return std::move(r).error();
      writer->set_code_flag((span->flags & tape::kSpanCode) != 0);
      const uint64_t src_end = span->verbatim() ? span->source_start + n : span->source_end;
      if (auto r = writer->push_span(span->source_start, src_end, n, span->verbatim()); !r) return std::move(r).error();
    }
    // Compared with the old offsets, and also for removed spans: a block at 0-30 whose last span
    // 25-30 is removed still ends here, with the new range 0-25.
    if (block && span->body_end == block->body_end) {
      if (ranges_only) {
        if (auto w = new_blocks->write_u64(block_start); !w) return std::move(w).error();
        if (auto w = new_blocks->write_u64(writer->body_length()); !w) return std::move(w).error();
      } else {
        tape::BlockRecord out = *block;
        out.body_start = block_start;
        out.body_end = writer->body_length();
        if (auto w = tape::write_block_record(out, *new_blocks); !w) return std::move(w).error();
      }
      // The next block starts where this one ended, so the ranges adjoin without gaps.
      block_start = writer->body_length();
      if (auto r = next_block(); !r) return std::move(r).error();
    }
  }
  if (auto r = new_blocks->close(); !r) return std::move(r).error();
  writer->set_code_flag(false);
  // Writes the last open span and closes the new files; they must be complete before any old file
  // is replaced.
  auto summary = std::move(*writer).finish();
  if (!summary) return std::move(summary).error();
  // The readers close their files when they go; the old files are replaced by name.
  for (const char* name : {"body", "spans", "blocks"}) {
    if (ranges_only && std::string_view(name) == "blocks") {
      if (auto r = rename_file(compact / "block-bodies", dir / "block-bodies"); !r) return std::move(r).error();
      continue;
    }
    if (auto r = remove_file(dir / name); !r) return std::move(r).error();
    if (auto r = rename_file(compact / name, dir / name); !r) return std::move(r).error();
  }
  // The new tape has marks of its own, all zero and no longer needed. The old marks go further
  // down, as they refer to span indexes that no longer exist.
  if (auto r = remove_file(compact / "removed"); !r) return std::move(r).error();
  std::error_code ec;
  std::filesystem::remove_all(compact, ec);
  if (ec) return SessionError::make("io-error", ec.message());
  if (auto r = remove_file(dir / "removed"); !r) return std::move(r).error();
  if (auto r = remove_working_files(dir); !r) return std::move(r).error();
  return summary->body_length;
}

}  // namespace kova::writing_stats
