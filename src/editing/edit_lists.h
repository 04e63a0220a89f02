// Small shared pieces of the command layer: positions moved through replacements, range lists
// normalised and searched, inline code span text, and one-replacement outcomes.
//
//   commands::normalize_ranges({{5, 5}, {3, 4}, {1, 3}})     // {{1, 4}}
//   commands::code_span_text("a``b", false)                  // "```a``b```"
//   commands::map_position(edits, 12, false)                 // 12 moved through the edits
//
// Positions are byte offsets on character boundaries; everything here is pure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "document_host/records.h"

namespace kova::commands {

using ByteRange = std::pair<uint64_t, uint64_t>;

// A position moved through replacements sorted by start (offsets before the edit). A position
// inside a replaced range lands at the new start, or the new end with `to_end`; a position at
// the end of a non-empty replaced range shifts with the text after it.
uint64_t map_position(const std::vector<host::Replacement>& replacements, uint64_t position, bool to_end);
// Empty and reversed ranges dropped, the rest sorted and merged where they overlap or touch.
std::vector<ByteRange> normalize_ranges(std::vector<ByteRange> ranges);
// An inline code span holding the text: "<code>…</code>" in HTML form, else a backtick fence one
// longer than the text's longest backtick run, line breaks as spaces.
std::string code_span_text(std::string_view text, bool html);
// Over ranges whose starts and ends both ascend: how many lead ranges end at or before the key,
// and how many start before it. The ranges overlapping [s, e) are those from
// spans_ending_by(s) up to spans_starting_before(e).
std::size_t spans_ending_by(std::span<const ByteRange> ranges, uint64_t key);
std::size_t spans_starting_before(std::span<const ByteRange> ranges, uint64_t key);

// True when nothing but Unicode white space follows the position.
bool rest_is_blank(std::string_view text, uint64_t position);
// One replacement of the local range [s, e) by the text with the caret at `caret` (local), all
// in document offsets of a window starting at `window_start`.
host::EditPlan caret_outcome(uint64_t window_start, uint64_t s, uint64_t e, std::string text, uint64_t caret);
std::vector<host::Replacement> one_replacement(host::Replacement replacement);

}  // namespace kova::commands
