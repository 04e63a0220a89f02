// Formatted text selected in the rendered surface turned into a code, formula or diagram block:
// its visible text becomes the block's body, inline formats cut by the selection are closed
// before the block and reopened after it, and blank lines part the block from its neighbours.
//
//   auto a = semantic_selection::convert_to_block(window, anchor, head, s, e, cmd::InsertCodeBlock{"cpp"});
//   // NotHandled for an empty selection or one starting in a code block; else an outcome or a refusal
//
// Anchor and head are document offsets; [s, e) is the same selection window-local.
#pragma once

#include <cstdint>
#include <vector>

#include "editing/commands.h"
#include "records/history.h"

namespace kova::semantic_selection {

inline constexpr uint64_t kBlockBudget = 32768;

// An inline style span with delimiters, window-local.
struct ToBlockSpan {
  uint64_t open_start, open_end, content_start, content_end, close_start, close_end;
  records::InlineFormat format;
  bool operator==(const ToBlockSpan&) const = default;
};

// The window's inline templates, and the Markdown format spans the parser found, by opening
// start: a span the selection cuts must be closed and reopened whichever of the two keeps its
// delimiters, or its markers would be left unpaired around the block.
std::vector<ToBlockSpan> to_block_spans(const parse::ParsedWindow& window);

commands::StepAnswer convert_to_block(const parse::ParsedWindow& window, uint64_t anchor, uint64_t head, uint64_t s,
                                      uint64_t e, const commands::EditCommand& command);

}  // namespace kova::semantic_selection
