// Which inline syntax the semantic presentation shows around the caret or selection (emphasis
// markers, link brackets, inline HTML tags), and the HTML table cell under an offset.
//
//   // In the layout pipeline, for a focused semantic view:
//   auto& shown = editor_view::keep_revealed_ranges(p.revealed_ranges, parsed, lo, hi, pin,
//                                                   view.marked, p.pointer_selected);
//   const html_table::SemanticCell* cell = editor_view::node_at(parsed, offset);
//
// Everything is in window offsets and reads the parse only.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "kova_mark/parse.h"

namespace kova::editor_view {

using RevealedRanges = std::vector<std::pair<uint64_t, uint64_t>>;

// The syntax ranges to show for the selection [start, end) (a caret when start == end), in the
// order found: each reached marker pair's opening then closing range, then (for a caret) the
// format tags of inline HTML under it that pair with nothing. A construct inside a table that
// is exactly one inline HTML atom (comment, image, footnote reference, object span) stays hidden.
RevealedRanges nodes_in_order(const parse::ParsedWindow& window, uint64_t start, uint64_t end);

// The first cell of the semantic tables, then of the HTML blocks, whose source range holds the
// offset (both ends inclusive, so a shared boundary gives the earlier cell); null when none.
const html_table::SemanticCell* node_at(const parse::ParsedWindow& window, uint64_t offset);

// The view's revealed list kept across layouts: `pin`, when set, stands for the selection; the
// list is emptied first unless marked text stands or the pointer press has selected text; the
// new ranges are appended without duplicates and the list is sorted. Returns the list.
const RevealedRanges& keep_revealed_ranges(RevealedRanges& revealed, const parse::ParsedWindow& window, uint64_t start,
                                           uint64_t end, std::optional<uint64_t> pin, bool marked,
                                           bool pointer_selected);

}  // namespace kova::editor_view
