// Word and visible-character counting over a range of a tape's body: grapheme clusters from
// ICU's segmenter fed in 64 KiB chunks (no chunk boundary shows), words by a small state
// machine (don't, well-known, snake_case, 3.14 are one word; every Han character is one),
// and, through the spans, whether a cluster touches a selection of the source.
//
//   auto r = count::count_body_range(dir, 0, body_length, {}, cancel, count::ignore_block_end);
//   if (r) show(r->words, r->visible_chars);
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>

#include "writing_stats/tape.h"

namespace kova::count {

using text_document::Result;

struct CountSelection {
  bool active = false;
  uint64_t start = 0;  // source offsets
  uint64_t end = 0;
};

struct CountResult {
  uint64_t words = 0;
  uint64_t visible_chars = 0;
  uint64_t selected_words = 0;
  uint64_t selected_visible_chars = 0;
  uint64_t bytes_read = 0;  // loaded by the walk's two body sources
  bool operator==(const CountResult&) const = default;
};

// Called at each block end with the body offset just after its NUL and the running counts.
using BlockEnd = std::function<Result<void>(uint64_t position, uint64_t words, uint64_t visible_chars)>;

Result<CountResult> count_body_range(const std::filesystem::path& dir, uint64_t body_start, uint64_t body_end,
                                     const CountSelection& selection, const writing_stats::CancelFlag& cancel,
                                     const BlockEnd& on_block_end);

// The same walk over body text held in memory: `bytes` is the body from `base` on, starting at a
// block's start; positions given to on_block_end are body offsets.
Result<CountResult> count_body_bytes(std::string_view bytes, uint64_t base, const writing_stats::CancelFlag& cancel,
                                     const BlockEnd& on_block_end);

inline Result<void> ignore_block_end(uint64_t, uint64_t, uint64_t) { return {}; }

// The whole-body pass: copies "blocks" to "counted-blocks", each record with the words and
// visible characters between the previous block end and its own. Opened in place, it rewrites
// the records of "blocks" itself instead: the same bytes, without a second file to fill and the
// first to drop.
struct CountedBlocks {
  static Result<CountedBlocks> open(const std::filesystem::path& dir);
  static Result<CountedBlocks> open_in_place(const std::filesystem::path& dir);
  std::optional<tape::BlockRecord> pending;
  uint64_t previous_words = 0;
  uint64_t previous_visible = 0;
  tape::BufferedWriter writer;
  uint64_t written = 0;
  uint64_t total = 0;
  std::unique_ptr<tape::BufferedReader> blocks;
  // "block-bodies" when compaction left the body ranges there: each record takes its range.
  std::unique_ptr<tape::BufferedReader> bodies;
  // In place: "blocks" open for writing, and its records rewritten by index. Flush before the
  // descriptor closes (finish_counted_blocks).
  struct InPlace {
    int fd = -1;
    std::unique_ptr<tape::RecordPatcher> patcher;
    InPlace() = default;
    InPlace(InPlace&& o) noexcept : fd(std::exchange(o.fd, -1)), patcher(std::move(o.patcher)) {}
    InPlace& operator=(InPlace&& o) noexcept {
      std::swap(fd, o.fd);
      std::swap(patcher, o.patcher);
      return *this;
    }
    ~InPlace();
  };
  InPlace in_place;
};

// Everything written: the writer closed, or the records in place flushed.
Result<void> finish_counted_blocks(CountedBlocks& ctx);

Result<void> emit_counted_block(CountedBlocks& ctx, uint64_t position, uint64_t words, uint64_t visible_chars);
// Reads the next record (with its range from "block-bodies" when there is one) into pending.
Result<void> next_counted_block(CountedBlocks& ctx);

// Character classes of the counting, through ICU's properties.
bool is_visible(char32_t c);
bool is_han(char32_t c);
bool is_word_character(char32_t c);  // a letter or number, not Han
bool is_number(char32_t c);
bool is_mark(char32_t c);
bool is_extended_pictographic(char32_t c);
bool is_grapheme_extend(char32_t c);

}  // namespace kova::count
