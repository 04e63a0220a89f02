// Top-level fragments of a Markdown text and where a page may be cut.
//
//   for (const auto& f : structure_index::classify_block(text, at_document_start))
//     ... f.kind ("paragraph_open", "details_open", ...), f.start, f.end
//
// A fragment is a run of whole lines holding one top-level block (or one of
// the dialect's units: front matter, a `details` element, a table of
// contents, a callout, a display formula alone). Fragments follow each other
// without gaps; only the bytes before the first one belong to none.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "markdown_parser/markdown_parser.h"

namespace kova::structure_index {

// The parser settings of the whole structure index.
inline constexpr markdown_parser::Extension kStructureOptions =
    markdown_parser::Extension::tables | markdown_parser::Extension::footnotes |
    markdown_parser::Extension::old_footnotes | markdown_parser::Extension::strikethrough |
    markdown_parser::Extension::tasklists | markdown_parser::Extension::math;

struct StructureFragment {
  std::string_view kind;  // a static kind name, stored as a Block's kind
  uint64_t start = 0;
  uint64_t end = 0;  // the next fragment's start, or the text's end
  std::optional<std::pair<uint64_t, uint64_t>> details;  // "details_open": body start and end
  bool operator==(const StructureFragment&) const = default;
};

std::vector<StructureFragment> classify_block(std::string_view text, bool front_matter_allowed);

// Offset at which the page may be cut (0: nowhere): the start of its last
// fragment, moved before an unfinished `details` block or table of contents.
uint64_t safe_cut_point(std::string_view page, bool at_document_start);
// The same, also handing out the page's fragments that lie before the cut
// (the fragments of the text up to the cut), so that it is classified once.
uint64_t safe_cut_point(std::string_view page, bool at_document_start, std::vector<StructureFragment>& before_cut);
// Line of the last top-level item of the bullet list the page begins with (0: none).
uint64_t last_list_item_start(std::string_view page);

// Start of the line holding `at`: just past the nearest CR or LF before it.
std::size_t line_start(std::string_view text, std::size_t at);
// Line breaks in the text (CR LF counts once).
uint64_t count_line_breaks(std::string_view text);

}  // namespace kova::structure_index
