// A bounded byte reader over one revision of a document (a snapshot of its piece tree) or
// over a plain file of a statistics tape. It keeps one 64 KiB window aligned to a multiple
// of 65,536 (and the one before it, taken back without a load), polls the job's cancellation flag while it reads, and counts what it loaded.
//
//   auto src = writing_stats::StatsSource::over_snapshot(tree, cancel);
//   auto c = writing_stats::source_char_at(src, 0);   // {code point, next position}
//   if (!c) return std::move(c).error();              // "stats-cancelled", "stats-index", ...
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "text_document/piece_tree.h"
#include "text_document/session_error.h"

namespace kova::writing_stats {

using text_document::Result;
using text_document::SessionError;
using CancelFlag = std::shared_ptr<std::atomic<bool>>;

inline constexpr uint64_t kWindowSize = 65536;
inline constexpr uint64_t kNoWindow = UINT64_MAX;

SessionError cancelled_error();

class StatsSource {
 public:
  // Length = the tree's size; the tree's handles are kept, so they outlive the source's reads.
  static StatsSource over_snapshot(text_document::PieceTree tree, CancelFlag cancel);
  // Opens the file read-only; its length is taken now.
  static Result<StatsSource> over_file(const std::filesystem::path& path, CancelFlag cancel);
  // Takes ownership of an open descriptor.
  static Result<StatsSource> over_descriptor(int fd, CancelFlag cancel);
  // Reads bytes held in memory, which must outlive the source.
  static StatsSource over_bytes(std::string_view bytes, CancelFlag cancel);

  StatsSource(StatsSource&&) noexcept;
  StatsSource& operator=(StatsSource&&) noexcept;
  ~StatsSource();

  uint64_t length() const { return length_; }
  uint64_t loaded_bytes() const { return loaded_; }
  void add_loaded(uint64_t n) { loaded_ += n; }
  uint64_t window_start() const { return window_start_; }
  const CancelFlag& cancel() const { return cancel_; }
  // The snapshot behind the source, or none in file mode.
  const text_document::PieceTree* snapshot() const { return has_tree_ ? &tree_ : nullptr; }

  // The byte at the position; 0 at or past the length (see source_read_at).
  [[gnu::always_inline]] Result<uint8_t> read_at(uint64_t pos) {
    if ((++reads_ & 0xFFF) == 0 && is_cancelled()) return cancelled_error();
    if (pos >= length_) return uint8_t{0};
    if ((pos & ~(kWindowSize - 1)) != window_start_)
      if (auto r = load(pos & ~(kWindowSize - 1)); !r) return std::move(r).error();
    return static_cast<uint8_t>(window_[pos - window_start_]);
  }

  // read_at for the per-byte loops, with no Result built and destroyed per byte (its
  // destructor is a call): the byte, 0 at or past the length, or -1 with the error kept for
  // take_failure(). Polls the cancellation flag as read_at does.
  [[gnu::always_inline]] int byte(uint64_t pos) {
    if ((++reads_ & 0xFFF) == 0 && is_cancelled()) return fail(cancelled_error());
    if (pos >= length_) return 0;
    if ((pos & ~(kWindowSize - 1)) != window_start_) return load_byte(pos);
    return static_cast<uint8_t>(window_[pos - window_start_]);
  }
  // bytes_at for the loops in the same way: false with the error kept for take_failure().
  [[gnu::always_inline]] bool view_at(uint64_t pos, uint64_t want, std::string_view& out) {
    if (is_cancelled()) return fail(cancelled_error()) == 0;
    if (pos >= length_) {
      out = {};
      return true;
    }
    const uint64_t w = pos & ~(kWindowSize - 1);
    if (w != window_start_ && !load_for_view(w)) return false;
    const uint64_t at = pos - w;
    out = std::string_view(window_.data() + at, static_cast<size_t>(std::min<uint64_t>(want, window_.size() - at)));
    return true;
  }
  // The error behind the last -1 from byte() or false from view_at().
  SessionError take_failure() { return std::move(failure_); }

  bool is_cancelled() const { return cancel_ && cancel_->load(std::memory_order_relaxed); }

  // A snapshot's Original file is compared with its recorded length and last-write time after
  // every 16th window load, not after each one; a caller confirms it before it keeps or shows
  // what it counted ("io-error" when the file changed since).
  Result<void> confirm_unchanged();

  // A snapshot's UTF-16 units and line breaks, counted off each window the first time it is
  // the current one in order, so the counting needs no read of its own; false unless every
  // window was counted and the text is valid UTF-8.
  bool window_counts(uint64_t& units, uint64_t& breaks) const;

  // Bytes [start, end) into `out`, through the window.
  Result<void> read_range(uint64_t start, uint64_t end, std::string& out);
  // The bytes from the position to the end of its window, at most `want`, loading that window;
  // empty at or past the length. Valid until the next read.
  Result<std::string_view> bytes_at(uint64_t pos, uint64_t want) {
    if (is_cancelled()) return cancelled_error();
    if (pos >= length_) return std::string_view{};
    const uint64_t w = pos & ~(kWindowSize - 1);
    if (w != window_start_)
      if (auto r = load(w); !r) return std::move(r).error();
    const uint64_t at = pos - w;
    return std::string_view(window_.data() + at, static_cast<size_t>(std::min<uint64_t>(want, window_.size() - at)));
  }

 private:
  StatsSource() = default;
  Result<void> load(uint64_t w);
  [[gnu::cold]] int fail(SessionError e);
  int load_byte(uint64_t pos);
  bool load_for_view(uint64_t w);
  void count_window();

  std::vector<char> window_;
  std::vector<char> previous_;  // the window loaded before the current one
  uint64_t previous_start_ = kNoWindow;
  CancelFlag cancel_;
  bool has_tree_ = false;
  text_document::PieceTree tree_;
  int fd_ = -1;
  const char* bytes_ = nullptr;  // over_bytes()
  uint64_t window_start_ = kNoWindow;
  uint64_t length_ = 0;
  uint64_t loaded_ = 0;
  uint32_t reads_ = 0;
  uint32_t unconfirmed_loads_ = 0;
  // count_window()'s state: text before counted_to_ is counted, a character cut by a window's
  // end waits in tail_, and a CR at a window's end waits for the next window's first byte.
  uint64_t counted_to_ = 0;
  uint64_t units_seen_ = 0;
  uint64_t breaks_seen_ = 0;
  bool cr_pending_ = false;
  bool count_failed_ = false;
  std::array<char, 4> tail_{};
  size_t tail_n_ = 0;
  SessionError failure_;
};

struct ChangedRegion {
  uint64_t prefix = 0;
  uint64_t previous_end = 0;
  uint64_t current_end = 0;
  bool operator==(const ChangedRegion&) const = default;
};

struct CharAt {
  char32_t c = 0;
  uint64_t next = 0;
};

struct LineAt {
  uint64_t start = 0;
  uint64_t end = 0;   // before the line break
  uint64_t next = 0;  // start of the next line
  bool operator==(const LineAt&) const = default;
};

struct UnitsAndBreaks {
  uint64_t units = 0;   // UTF-16 code units
  uint64_t breaks = 0;  // LF, or CR not followed by LF
  bool operator==(const UnitsAndBreaks&) const = default;
};

enum class RunDirection : uint8_t { Forward, Backward };

inline Result<uint8_t> source_read_at(StatsSource& s, uint64_t pos) { return s.read_at(pos); }
Result<CharAt> source_char_at(StatsSource& s, uint64_t pos);
Result<std::optional<uint64_t>> source_find(StatsSource& s, uint64_t from, uint64_t limit, std::string_view needle);
Result<LineAt> source_line_at(StatsSource& s, uint64_t start);
Result<std::pair<uint64_t, uint64_t>> source_trim(StatsSource& s, uint64_t start, uint64_t end);
Result<bool> source_starts_with(StatsSource& s, uint64_t pos, std::string_view bytes);
// At most 65,536 bytes, as UTF-8 text.
Result<std::string> source_fragment(StatsSource& s, uint64_t start, uint64_t end);

// Bytes both revisions share at these positions by piece identity; no text is read.
Result<uint64_t> shared_piece_run(const text_document::NodeRef& previous, const text_document::NodeRef& current,
                                  uint64_t previous_pos, uint64_t current_pos, RunDirection direction);
// None when the revisions do not share their two stores (or the source reads a file).
Result<std::optional<ChangedRegion>> diff_snapshots(StatsSource& s, const text_document::PieceTree& previous);
// The current text's UTF-16 units and line breaks, counting only the changed region when a
// previous snapshot with its counts is given and comparable.
Result<UnitsAndBreaks> count_units_and_breaks(StatsSource& s, const text_document::PieceTree* previous,
                                              uint64_t previous_units, uint64_t previous_breaks);
// Units and breaks of the characters starting in [from, to); the byte after a final CR is read
// beyond the range.
Result<UnitsAndBreaks> source_units_and_breaks(StatsSource& s, uint64_t from, uint64_t to);
// Inline: scans test it per block, span and chunk.
inline Result<void> check_cancelled(const CancelFlag& cancel) {
  if (cancel && cancel->load(std::memory_order_relaxed)) return cancelled_error();
  return {};
}

}  // namespace kova::writing_stats
