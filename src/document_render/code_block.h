// Code blocks on the editing surface: a framed card with a header (language label and
// the slots of the copy, wrap and fold controls) above a scroll area of highlighted
// lines and an optional gutter of line numbers. Fenced "mermaid" blocks first try the
// diagram path (mermaid_block.h) and fall back to this layout when it cannot draw them.
//
//   markdown_render::push_code_block(builder, "cpp", code, content_start, spans, block_start);
//
// Every line is its own paragraph, so the layout cache keeps the unchanged lines of an
// edited block. Lengths are fixed multiples of the zoom and do not follow the body size.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "document_render/render.h"

namespace kova::markdown_render {

// Lays out one gathered code block. `spans` map code text ranges to window ranges;
// `content_start` is where the code begins in the window, `block_start` the fence.
void push_code_block(BlockBuilder& builder, std::string_view language, const std::string& code,
                     uint64_t content_start, const std::vector<OffsetSpan>& spans, uint64_t block_start);

// The text events of a code block's events turned into its code text, spans and start.
struct GatheredCode {
  std::string code;
  std::vector<OffsetSpan> spans;
  uint64_t content_start = 0;
};
// `texts` are the block's text events in order; `fenced` tells a fenced block from an
// indented one; [block_start, block_end) is the block's window range.
GatheredCode gather_code(std::string_view window_text, const std::vector<const WindowEvent*>& texts, bool fenced,
                         uint64_t block_start, uint64_t block_end);

}  // namespace kova::markdown_render
