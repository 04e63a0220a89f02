// What the advanced pass's walks share: the walking state of its first event walk, the per-line
// flags later stages read, and the entry points of each rule group's file.
//
//   AdvancedState st(ctx, ends, sink, timer);
//   if (auto r = check_bare_urls(st); !r) return r.error();
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "markdown_lint/context.h"

namespace kova::markdown_lint {

struct ListMarker {
  uint64_t start = 0;
  uint64_t end = 0;     // start + width
  uint64_t number = 0;  // 0 for a bullet
  uint64_t column = 0;  // UTF-16 units from the line start
  uint64_t width = 0;   // digits + 1, or 1
};

// The item marker at or after `offset` on its line (spaces and tabs skipped), if any.
std::optional<ListMarker> list_marker_at(const LintContext& ctx, uint64_t offset);

// Words joined by one space, then lower-cased and upper-cased with the full mappings.
std::string normalize_label(std::string_view label);

struct OpenList {
  std::vector<ListMarker> markers;
  size_t quote_depth = 0;
  bool ordered = false;
};

struct AdvancedState {
  AdvancedState(const LintContext& c, const std::vector<size_t>& e, IssueSink& s, const LintTimer& t);

  const LintContext& ctx;
  const std::vector<size_t>& ends;
  IssueSink& sink;
  const LintTimer& timer;

  std::vector<size_t> open_elements;
  size_t quote_depth = 0, paragraph_depth = 0, code_depth = 0, link_depth = 0, footnote_depth = 0;
  std::vector<OpenList> lists;
  // Enclosing open element (SIZE_MAX at the top level) to the range of its last block quote.
  std::unordered_map<size_t, ByteRange> last_quote;
  std::vector<uint8_t> heading_lines, link_lines, prose_lines, definition_lines, content_lines;
  std::unordered_map<std::string, uint64_t> fragments;
  std::vector<std::pair<std::string, ByteRange>> fragment_links;
  std::unordered_set<std::string> used_labels;
  std::unordered_set<std::string> ignored_labels;
  std::unordered_map<std::string, uint64_t> defined_labels;

  std::string_view line_text(size_t line) const;
  size_t first_line(uint64_t start) const { return ctx.lines.line_of(start); }
  size_t last_line(uint64_t start, uint64_t end) const { return ctx.lines.last_line_of(start, end); }
  void mark(std::vector<uint8_t>& flags, uint64_t start, uint64_t end) const;
};

// UTF-16 code units of UTF-8 text.
uint64_t utf16_length(std::string_view s);
// Space and tab bytes at the start of the text.
size_t count_spaces_tabs(std::string_view s);
// Empty after trimming Unicode whitespace at both ends.
bool is_blank_text(std::string_view s);
// Full Unicode lower-case mapping.
std::string lower_full(std::string_view s);

// Lists (first walk and its end-of-list checks).
void list_started(AdvancedState& st, size_t index);
void item_started(AdvancedState& st, size_t index);
void list_ended(AdvancedState& st);
// Block quotes: blank lines between two quotes (first walk) and spacing after ">".
void quote_started(AdvancedState& st, size_t index);
text_document::Result<void> check_quote_spacing(AdvancedState& st);
// Definitions: used labels (first walk), unused ones, and duplicates per line.
void record_used_label(AdvancedState& st, size_t index);
text_document::Result<void> check_definitions(AdvancedState& st);
void mark_content_lines(AdvancedState& st);
void check_duplicate_definition(AdvancedState& st, size_t line);
// Line length, per line.
void check_line_length(AdvancedState& st, size_t line);
// Fragments: slugs and anchors (first walk), then the links against them.
void heading_fragments(AdvancedState& st, size_t index);
void html_anchors(AdvancedState& st, size_t index);
text_document::Result<void> check_fragment_links(AdvancedState& st);
// Table column style, at a table's Start.
text_document::Result<void> check_table_style(AdvancedState& st, size_t index);
// Emphasis spacing and bare addresses, each its own walks.
text_document::Result<void> check_emphasis_spacing(AdvancedState& st);
text_document::Result<void> check_bare_urls(AdvancedState& st);

}  // namespace kova::markdown_lint
