// The statistics scan of a document body: a line classifier over the revision (front matter,
// fenced and indented code, comments and table-of-contents markers, "$$" math, details, headings,
// callouts, definitions, tables, HTML blocks, breaks) writes one record per block to "structure"
// and the link definitions to "references"; the block pass then writes each block's visible text
// to the tape ("body", "spans") through the inline and HTML scans and its final record to
// "blocks". With a previous scan of the same document, typing inside one paragraph keeps the
// previous structure, and unchanged blocks are copied from the previous tape.
//
//   auto r = writing_stats::scan_document(source, folder, std::nullopt);
//   if (r) use(r->body_length, r->headings);
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "writing_stats/html.h"
#include "writing_stats/reuse.h"
#include "writing_stats/source.h"
#include "writing_stats/tape.h"

namespace kova::writing_stats {

inline constexpr uint64_t kTextBlock = 0;
inline constexpr uint64_t kHeadingBlock = 1;
inline constexpr uint64_t kTableRow = 2;
inline constexpr uint64_t kHtmlBlock = 3;
inline constexpr uint64_t kExcludedBlock = 4;

inline constexpr uint64_t kListFlag = 1;
inline constexpr uint64_t kQuoteFlag = 2;

// A previous scan of the same document, offered for reuse.
struct PreviousScan {
  std::filesystem::path folder;
  const text_document::PieceTree* snapshot = nullptr;
  // What its block pass knew: with it, runs of blocks that would come out as they did there are
  // taken whole instead of block by block.
  const ScanMemo* memo = nullptr;
  // What the job folder's "body" and "spans" (handed on from a spare) are known to hold of this
  // tape's: the bytes a run taken in place would copy there stay unwritten.
  tape::KnownCopy body_held;
  tape::KnownCopy spans_held;
};

struct ScanResult {
  uint64_t body_length = 0;
  uint64_t headings = 0;
  uint64_t copied_blocks = 0;
  // Spans of taken runs handed on as the previous tape's bytes, not re-encoded.
  uint64_t spans_handed_on = 0;
  // Spans of taken runs that moved, each moved as it was read.
  uint64_t spans_moved = 0;
  // Bytes of the body and spans found already in place (see PreviousScan).
  uint64_t body_kept = 0;
  uint64_t spans_kept = 0;
  ScanMemo memo;
  // When blocks were taken in runs: the records whose counts are still to be filled in (ranges
  // of 0-based indices, ascending), and the counts of all the others, which their records hold.
  std::optional<std::vector<std::pair<uint64_t, uint64_t>>> to_count;
  uint64_t words = 0;
  uint64_t visible_chars = 0;
  // Every record holds its counts, and words and visible_chars are the whole document's.
  bool counted = false;
};

// The tape is written compacted block by block; when a block was too large for that and the
// tape is compacted afterwards, with `counting_follows` (and no block copied) compaction leaves
// the new body ranges in "block-bodies" for the whole-body count, which rewrites every record
// anyway.
//
// With `counting_follows` and no previous tape to take blocks from, the blocks are counted during
// the pass (ScanResult::counted) unless the tape is compacted afterwards.
Result<ScanResult> scan_document(StatsSource& source, const std::filesystem::path& folder,
                                 const std::optional<PreviousScan>& previous, bool counting_follows = false);

// Only the structure pass: the block records the block pass would fill in, and the heading count.
struct Structure {
  std::vector<tape::BlockRecord> blocks;
  uint64_t headings = 0;
};
Result<Structure> scan_structure(StatsSource& source);

}  // namespace kova::writing_stats
