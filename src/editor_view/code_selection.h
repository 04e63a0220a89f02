// The fenced code block a selection lies in, for select-all inside code.
//
//   code_blocks::block_at_selection(parsed, 100, 130, 130)   // {120, 180}: the block's document range
#pragma once

#include <cstdint>
#include <optional>
#include <utility>

#include "kova_mark/parse.h"

namespace kova::code_blocks {

// The document range of the fenced code block that holds both selection ends (document
// offsets; the window starts at `window_start`); none outside fenced code.
std::optional<std::pair<uint64_t, uint64_t>> block_at_selection(const parse::ParsedWindow& window,
                                                                uint64_t window_start, uint64_t anchor, uint64_t head);

}  // namespace kova::code_blocks
