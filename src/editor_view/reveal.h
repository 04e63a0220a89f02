// The inline syntax shown around the caret or selection of a semantic view.
//
//   auto ranges = editor_view::nodes_in_order(parsed, 4, 4);   // markers of "*a*" around 4
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "kova_mark/parse.h"

namespace kova::editor_view {

// The opening and closing marker ranges (window offsets) of every inline construct that holds
// the caret (ends inclusive) or overlaps the selection [start, end), in parse order.
std::vector<std::pair<uint64_t, uint64_t>> nodes_in_order(const parse::ParsedWindow& window, uint64_t start,
                                                          uint64_t end);

}  // namespace kova::editor_view
