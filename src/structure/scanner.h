// The page scanner: a document's text, fed in pages of at most 16 KiB, becomes
// its structure blocks and link reference definitions, incrementally.
//
//   structure_index::PageScanner scanner(revision);
//   for (each page, in order)
//     auto r = structure_index::scan_page(scanner, page, is_last);   // PageScan or a message
//
// Text is kept in a buffer until the fragments before a cut are complete; a
// construct that outgrows the 32 KiB window without a cut is passed through
// as one "raw" block, extended line by line (reported again, same id, larger end).
// A table is the exception while it keeps within the table limits (rows,
// columns and the 1 MiB of one window): it is read on to its end and parsed whole.
// A single line longer than the window is a raw block of its own, so that
// what stands before and after it is parsed wherever the pages end.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "records/structure.h"
#include "structure/fragments.h"

namespace kova::structure_index {

inline constexpr std::size_t kMaxPage = 16384;
inline constexpr std::string_view kScanEnded = "结构扫描已结束";
inline constexpr std::string_view kPageTooLarge = "结构读取页超过 16 KiB";

struct PageScanner {
  enum class Mode { semantic, raw_fence, raw_other };

  explicit PageScanner(uint64_t version = 0, uint64_t first_byte = 0, uint64_t first_line = 1)
      : version(version), next_byte(first_byte), next_line(first_line) {}

  Mode mode = Mode::semantic;
  // Received text; the part from `buffer_start` on is not consumed yet and
  // starts at next_byte. Consumed bytes are dropped in bulk, not line by line.
  std::string buffer;
  std::size_t buffer_start = 0;
  std::string_view pending_text() const { return std::string_view(buffer).substr(buffer_start); }
  uint64_t version = 0;
  uint64_t next_byte = 0;
  uint64_t next_line = 1;
  uint64_t window = 32768;
  uint64_t last_cut = 0;
  bool ended = false;
  // A table that outgrows the window is followed line by line while it stays
  // within the table limits, and is then parsed as one piece.
  struct TableScan {
    std::string context;  // its head and delimiter rows, which every later line is read after
    std::size_t start = 0;  // where its first line starts in the pending text
    std::size_t at = 0;     // the first pending byte not read yet
    uint64_t rows = 0;
    bool ended = false;  // its last row is read: only blank lines are taken now
  };
  std::optional<TableScan> table;
  bool table_refused = false;  // the table at the start went past the limits: read it as raw
  // Raw modes.
  std::string raw_kind;
  char fence_char = 0;
  uint64_t fence_run = 0;
  std::optional<std::string> closing_marker;
  bool never_close = false;
  // A `details` element: it closes at the closing tag that pairs with its
  // opening one, counted line by line outside fenced code, code spans and
  // comments.
  bool details = false;
  int64_t details_depth = 0;
  char details_fence_char = 0;
  uint64_t details_fence_run = 0;
  bool details_comment = false;
  bool opening_seen = false;
  bool previous_blank = false;
  bool partial_line = false;
  // An HTML block that a blank line ends (its blank line included).
  bool blank_closes = false;
  // A table, paragraph or indented code block: each later line is read
  // after these first lines of the block, and one that the parser no longer
  // takes into the block ends it.
  std::string continuation_context;
  uint64_t lines_seen = 0;
  bool content_seen = false;  // a non-blank line is in the block
  // A line too long for the window that is an ATX heading, or a paragraph
  // line that a setext underline may make one.
  std::optional<int> long_line_heading;
  bool long_line_paragraph = false;
  std::string long_line_prefix;  // its first bytes, for the heading's text
  // After the closing line: what still belongs to the block. The HTML block
  // a closing tag stands in goes on up to a blank line; blank lines after a
  // block belong to it, as they do to any block.
  enum class Tail { none, to_blank_line, blank_lines, underline };
  Tail tail = Tail::none;
  std::optional<records::Block> pending;
  // A raw quote, list item, footnote or `details` element holds headings:
  // the text within it, its markers taken off, is scanned on its own for them.
  struct Inner;
  std::shared_ptr<Inner> inner;
  int depth = 0;
  // Inside a `details` element's own scan: a `details` tag opens an ordinary
  // HTML block, as the parser reads it.
  bool details_as_html = false;
  // Raw blocks carry the scanner's own ids until the page is numbered; the
  // pending one keeps the id it was first given.
  uint64_t raw_serial = 0;
  std::string raw_provisional;
  std::string raw_id;
};

// A piece of the text cut where its parse needs nothing of what follows.
struct PagePiece {
  std::string text;
  std::vector<StructureFragment> fragments;  // of `text`, when the cut classified it
  bool classified = false;
  bool at_start = false;
  uint64_t version = 0;
  uint64_t byte = 0;  // where `text` starts in the document
  uint64_t line = 1;
};

// A page cut but not parsed: its pieces and the raw blocks between them, in source order.
struct PageCuts {
  std::vector<std::variant<PagePiece, records::Block>> items;
  uint64_t next_byte = 0;
  bool ended = false;
};

struct PageScan {
  std::vector<records::Block> blocks;                      // completed or extended by this call
  std::map<std::string, records::Reference> definitions;  // by normalized label; the first block wins
  uint64_t next_byte = 0;
  bool ended = false;
};

std::variant<PageScan, std::string> scan_page(PageScanner& scanner, std::string_view page, bool last);

// scan_page in three stages, so that pages can be parsed in parallel while they are cut in order:
// cut_page (in page order) finds the pieces; parse_cuts (on any thread) parses them, leaving
// provisional ids; number_blocks (in page order again) gives the ids from the block counter.
std::variant<PageCuts, std::string> cut_page(PageScanner& scanner, std::string_view page, bool last);
PageScan parse_cuts(PageCuts cuts);
void number_blocks(PageScanner& scanner, std::vector<records::Block>& blocks);

// A whole text scanned in pages of at most `page` bytes, each cut back to a
// character boundary, keeping the last record of every block.
std::variant<PageScan, std::string> scan_text(std::string_view text, uint64_t version = 0,
                                               std::size_t page = kMaxPage);

// Moves a block parsed from a text that starts at (byte, line) to document positions.
void move_block(records::Block& block, uint64_t byte, uint64_t line);

}  // namespace kova::structure_index
