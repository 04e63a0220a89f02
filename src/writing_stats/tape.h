// The statistics tape: a directory of plain files holding a document's visible text as the
// counting sees it ("body"), a map from body ranges back to source ranges ("spans", 40-byte
// SpanEntry records), one 120-byte BlockRecord per block ("blocks") and the scan's working
// files. All integers are little-endian u64; files stream through 64 KiB buffers, so a job's
// memory does not grow with the document.
//
//   auto w = writing_stats::TapeWriter::create(dir);
//   w->copy_source(source, 0, 5);      // verbatim text, one span
//   w->push_separator(5);              // a block ends
//   auto done = std::move(*w).finish();
//   writing_stats::compact_tape(dir, cancel);
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text_document/tape.h"
#include "writing_stats/reuse.h"
#include "writing_stats/source.h"

namespace kova::tape {

inline constexpr uint64_t kSpanEntrySize = 40;
inline constexpr uint64_t kBlockRecordSize = 120;
inline constexpr uint64_t kSpanVerbatim = 1;
inline constexpr uint64_t kSpanCode = 2;

struct SpanEntry {
  uint64_t body_start = 0;
  uint64_t body_end = 0;
  uint64_t source_start = 0;
  uint64_t source_end = 0;  // equal to source_start for a separator
  uint64_t flags = 0;       // kSpanVerbatim, kSpanCode
  bool verbatim() const { return (flags & kSpanVerbatim) != 0; }
  bool operator==(const SpanEntry&) const = default;
};

// One block of the tape, in file order.
struct BlockRecord {
  uint64_t block_start = 0;
  uint64_t block_end = 0;
  uint64_t content_start = 0;
  uint64_t content_end = 0;
  uint64_t kind = 0;  // 2: a row of a pipe table
  uint64_t flags = 0;
  uint64_t body_start = 0;
  uint64_t body_end = 0;  // just after the block's separator
  uint64_t words = 0;
  uint64_t visible_chars = 0;
  uint64_t status = 0;  // bit 0: counts filled in; bit 1: a later tape may copy the body
  std::array<uint8_t, 32> key{};
  bool operator==(const BlockRecord&) const = default;
};

// A file known to start with the first `bytes` bytes of another file (device, inode), as a copy
// of it left them.
struct KnownCopy {
  uint64_t bytes = 0;
  uint64_t device = 0;
  uint64_t inode = 0;
};

// An appending file writer with a 64 KiB buffer; owns its descriptor.
class BufferedWriter {
 public:
  static text_document::Result<BufferedWriter> create(const std::filesystem::path& path);
  // Writes from the start of a file that may already hold bytes (another tape's, handed on so
  // that its cached pages are written over rather than allocated anew); close() cuts the file
  // after the last byte written.
  //
  // With `known`, a copy_from() of that file to the same offset, before anything else is
  // written, leaves the bytes the file already holds in place instead of writing them again.
  static text_document::Result<BufferedWriter> overwrite(const std::filesystem::path& path, KnownCopy known = {});
  explicit BufferedWriter(int fd);
  BufferedWriter(BufferedWriter&&) noexcept;
  BufferedWriter& operator=(BufferedWriter&&) noexcept;
  ~BufferedWriter();

  // Bytes that fit the buffer are only copied; the rest goes through write_through().
  text_document::Result<void> write(const char* data, size_t n) {
    if (fd_ >= 0 && n <= buf_.size() - used_) {
      std::memcpy(buf_.data() + used_, data, n);
      used_ += n;
      return {};
    }
    return write_through(data, n);
  }
  text_document::Result<void> write(std::string_view s) { return write(s.data(), s.size()); }
  text_document::Result<void> write_u64(uint64_t v);
  // n bytes of another file from an offset, after what is buffered, without a trip through it.
  text_document::Result<void> copy_from(int fd, uint64_t offset, uint64_t n);
  text_document::Result<void> flush();
  // Flushes and closes; the writer is empty afterwards.
  text_document::Result<void> close();
  // Bytes copy_from() left in place (see overwrite()).
  uint64_t kept() const { return kept_; }
  // From here on a full buffer is written by a thread of the writer's own while the next one
  // fills, for a long file written beside other work; flush(), copy_from() and close() wait for
  // it, and a failed write is returned by the next call that writes. Without a thread to spare
  // the writer goes on writing itself.
  void write_behind();

 private:
  struct Behind;
  text_document::Result<void> write_through(const char* data, size_t n);
  // A full buffer on its way: handed to the thread, or written here without one.
  text_document::Result<void> spill();
  // The buffer the thread holds is written; its failure, if any.
  text_document::Result<void> drain();
  void end_behind();
  std::unique_ptr<Behind> behind_;
  int fd_ = -1;
  std::vector<char> buf_;  // 64 KiB (written behind: 1 MiB) while the writer is open; the first used_ are pending
  size_t used_ = 0;
  bool cut_ = false;  // the file held bytes when opened: close() cuts what was not written over
  KnownCopy known_;   // cleared by the first byte actually written
  uint64_t kept_ = 0;
};

text_document::Result<SpanEntry> read_span_entry(BufferedReader& reader);
text_document::Result<void> write_span_entry(const SpanEntry& e, BufferedWriter& writer);
text_document::Result<BlockRecord> read_record(BufferedReader& reader);
// The record at the descriptor's file position (unbuffered).
text_document::Result<BlockRecord> read_record_from(int fd);
text_document::Result<void> write_block_record(const BlockRecord& r, BufferedWriter& writer);
// The 120 bytes of a record.
BlockRecord decode_block_record(const unsigned char* raw);
void encode_block_record(const BlockRecord& r, unsigned char* raw);

// Exactly n bytes at a file offset; a short read is "io-error".
text_document::Result<void> pread_exact(int fd, unsigned char* out, size_t n, uint64_t at);
text_document::Result<void> pwrite_exact(int fd, const unsigned char* in, size_t n, uint64_t at);

// Block records of a file read by index, up to 64 KiB of neighbouring records at a time; the
// descriptor stays the caller's.
class RecordReader {
 public:
  RecordReader(int fd, uint64_t count) : fd_(fd), count_(count) {}
  text_document::Result<BlockRecord> at(uint64_t index);

 private:
  int fd_;
  uint64_t count_;
  std::vector<unsigned char> buf_;
  uint64_t first_ = 0, held_ = 0;
};

// Block records rewritten in place by index: consecutive ones leave in one write of up to
// 64 KiB. The descriptor stays the caller's; flush() before it closes.
class RecordPatcher {
 public:
  explicit RecordPatcher(int fd) : fd_(fd) {}
  text_document::Result<void> write(uint64_t index, const BlockRecord& r);
  text_document::Result<void> flush();

 private:
  int fd_;
  std::vector<unsigned char> buf_;
  uint64_t first_ = 0;
};

// A previous tape's body with a cursor over its spans.
struct BodyCursor {
  writing_stats::StatsSource body;
  SpanCursor spans;
};

text_document::Result<BodyCursor> open_body_cursor(const std::filesystem::path& dir, writing_stats::CancelFlag cancel);

// A previous tape's body and spans, for taking whole runs of its blocks at once.
struct PreviousBlocks {
  PreviousBlocks() = default;
  PreviousBlocks(PreviousBlocks&& o) noexcept;
  PreviousBlocks& operator=(PreviousBlocks&& o) noexcept;
  ~PreviousBlocks();
  int body = -1;
  int spans = -1;
  uint64_t span_count = 0;
  uint64_t next_span = 0;  // the span after the last run taken
  // The tape's spans are merged (it had a removed span): no two neighbours join, so a run that
  // keeps its place leaves them as they stand.
  bool merged = false;
};

text_document::Result<PreviousBlocks> open_previous_blocks(const std::filesystem::path& dir);

}  // namespace kova::tape

namespace kova::writing_stats {

struct TapeSummary {
  uint64_t body_length = 0;
  uint64_t span_count = 0;
};

struct BlockCompaction;

// Element kinds of the inline HTML stack; "code" is the one the writer watches.
inline constexpr uint8_t kCodeElement = 4;
inline constexpr size_t kStackHead = 32;

class TapeWriter {
 public:
  // Creates (or truncates) "removed", "body" and "spans" in the directory.
  static Result<TapeWriter> create(const std::filesystem::path& dir);
  // For a scan that calls end_block() after every block: a block's body and spans wait in
  // memory until then and leave as compact_tape() would write them, so the tape needs no
  // compaction afterwards unless compacted() turns false (a block too large to hold). Files
  // already in the directory are written over from their start (BufferedWriter::overwrite).
  // `body` and `spans` say what the files already in the directory are known to hold (see
  // BufferedWriter::overwrite).
  static Result<TapeWriter> create_compacting(const std::filesystem::path& dir, tape::KnownCopy body = {},
                                              tape::KnownCopy spans = {});
  TapeWriter(TapeWriter&&) noexcept;
  TapeWriter& operator=(TapeWriter&&) = delete;
  ~TapeWriter();

  // The source range verbatim; a NUL becomes U+FFFD with a span of its own.
  Result<void> copy_source(StatsSource& doc, uint64_t start, uint64_t end);
  // Text standing for a source range as a whole; never merged.
  Result<void> push_text(std::string_view text, uint64_t start, uint64_t end);
  Result<void> push_separator(uint64_t pos);
  // A span for `length` bytes the caller has just appended through body().
  Result<void> push_span(uint64_t start, uint64_t end, uint64_t length, bool verbatim);
  Result<void> flush_span();
  // Marks a written span as not visible (its byte in "removed" set to 1).
  Result<void> mark_removed(uint64_t span_index);
  // The tape holds a removed span (one taken in a run of a previous tape's blocks, say): its
  // spans leave merged.
  Result<void> keep_merged();
  Result<void> push_inline_html(uint8_t kind);
  Result<bool> pop_inline_html(uint8_t kind, const CancelFlag& cancel);
  // Body [start, end) of a previous tape with its spans, source offsets moved by shift.
  Result<void> copy_previous_body(tape::BodyCursor& cursor, uint64_t start, uint64_t end, int64_t shift);
  // The block written since the last call is complete (see create_compacting).
  Result<void> end_block();
  // Every block so far left compacted: "body", "spans" and the body ranges are final.
  bool compacted() const;
  // While compacted, the final body bytes of each block that ends are also appended to `out`
  // (none stops it); bodies of blocks taken from a previous tape are not.
  void copy_body_to(std::string* out) { body_copy_ = out; }
  // "body" and "spans" written behind the scan (BufferedWriter::write_behind).
  void write_behind() {
    body_.write_behind();
    spans_.write_behind();
  }
  // Consumes the writer: every file complete and closed.
  Result<TapeSummary> finish() &&;

  // The inline formatting stack between blocks; none when it reaches past its head or the code
  // flag is set.
  std::optional<StackState> stack_state() const;
  // Entries past the head go to the stack's file, as pushes would have put them there.
  Result<void> set_stack_state(const StackState& s);
  // One block of a run taken from a previous tape: its body end there, and whether it is a
  // copy (its spans joined as copy_previous_body() joins them) or stands as its scan wrote it.
  struct RunBlock {
    uint64_t body_end = 0;
    bool copy = false;
  };
  // Whole blocks of a previous tape, its body [start, blocks.back().body_end), appended between
  // blocks of a compacting writer as copy_previous_body() or the scan would write them, source
  // offsets moved by shift: the body in one copy, the spans in batches.
  Result<void> append_blocks(tape::PreviousBlocks& from, uint64_t start, const std::vector<RunBlock>& blocks,
                             int64_t shift, const CancelFlag& cancel);

  tape::BufferedWriter& body() { return body_; }
  uint64_t body_length() const { return body_length_; }
  uint64_t span_count() const { return span_count_; }
  uint64_t removed_count() const { return removed_count_; }
  // Spans append_blocks() handed on as the previous tape's bytes, without re-encoding them.
  uint64_t spans_copied() const { return spans_copied_; }
  // Spans append_blocks() moved one for one from a merged tape, without looking for joins.
  uint64_t spans_moved() const { return spans_moved_; }
  // Body and span bytes that were already in place in the files written over.
  uint64_t body_kept() const { return body_.kept(); }
  uint64_t spans_kept() const { return spans_.kept(); }
  uint64_t stack_depth() const { return depth_; }
  uint64_t open_code_elements() const { return open_code_; }
  bool code_flag() const { return code_flag_; }
  void set_code_flag(bool on) { code_flag_ = on; }

 private:
  TapeWriter(std::filesystem::path dir, tape::BufferedWriter body, tape::BufferedWriter spans, int removed);
  Result<void> record(uint64_t start, uint64_t end, uint64_t length, bool verbatim);
  Result<void> write_body(const char* data, size_t n);
  Result<void> write_first_span(const tape::SpanEntry& e);
  Result<void> mark_in_file(uint64_t span_index);
  Result<void> give_up_block();
  // append_blocks() for a run whose spans stand as they are in the previous tape; false when
  // this run is not one.
  Result<bool> append_spans_in_place(tape::PreviousBlocks& from, uint64_t first, uint64_t start,
                                     const std::vector<RunBlock>& blocks, int64_t shift);
  // Spans [first, last] of a merged previous tape to both streams with body offsets moved by
  // body_shift and source offsets by shift, all but the last to the merged one; returns the last.
  Result<tape::SpanEntry> move_spans(tape::PreviousBlocks& from, uint64_t first, uint64_t last, uint64_t body_shift,
                                     int64_t shift);
  Result<uint8_t> entry(uint64_t index);
  Result<void> flush_removed();

  std::filesystem::path dir_;
  tape::BufferedWriter body_;
  tape::BufferedWriter spans_;
  int removed_ = -1;
  // Marks go to "removed" a 64 KiB page at a time: the page at `removed_page_`, its changed
  // bytes [removed_lo_, removed_hi_), and how far the file has been written.
  std::vector<char> removed_bytes_;
  uint64_t removed_page_ = UINT64_MAX;
  size_t removed_lo_ = SIZE_MAX, removed_hi_ = 0;
  uint64_t removed_extent_ = 0;
  std::optional<tape::SpanEntry> pending_;
  uint64_t body_length_ = 0;
  uint64_t span_count_ = 0;
  uint64_t removed_count_ = 0;
  uint64_t spans_copied_ = 0;
  uint64_t spans_moved_ = 0;
  bool code_flag_ = false;
  uint64_t depth_ = 0;
  uint64_t open_code_ = 0;
  std::array<uint8_t, kStackHead> head_{};
  // The entries right after the head, also kept here so that the stack's state reads them
  // without the file.
  std::array<uint8_t, kMemoStackHead - kStackHead> mirror_{};
  int spill_ = -1;
  // The stack past its head goes to "inline-html-stack" a 64 KiB page at a time: the page at
  // `spill_page_` (an offset into the file) is held, written back when another is needed.
  Result<uint8_t*> spill_at(uint64_t offset);
  std::vector<uint8_t> spill_bytes_;
  uint64_t spill_page_ = UINT64_MAX;
  bool spill_dirty_ = false;
  uint64_t spill_extent_ = 0;  // bytes of the file written
  std::unique_ptr<BlockCompaction> blocks_;  // create_compacting() only
  std::string* body_copy_ = nullptr;
};

// Drops the body text of the spans marked in "removed" and rewrites every block's body range;
// returns the compacted body length. The tape keeps no "removed", "compact", "html-stack" or
// "delimiters-N" afterwards.
//
// With `ranges_only`, for a count that rewrites every record anyway: "blocks" is left as it was
// and each block's new body range goes to "block-bodies" (two u64 per block) for that count
// to take.
Result<uint64_t> compact_tape(const std::filesystem::path& dir, const CancelFlag& cancel, bool ranges_only = false);

}  // namespace kova::writing_stats
