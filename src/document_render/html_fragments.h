// One piece of an HTML block on the editing surface: the front matter card at the
// document's start, details frames with fold toggles and summaries, comments as chips
// or cards, aligned paragraphs and image tags. Anything else shows as literal source
// in the secondary colour, so no source is hidden.
//
//   markdown_render::push_html_fragment(builder, "<details>\n", start, end, nullptr);
#pragma once

#include <cstdint>
#include <string_view>

#include "document_render/render.h"

namespace kova::markdown_render {

// `text` is the piece, [block_start, block_end) its window range; `entry` the parsed
// element of the window's HTML structure that starts at block_start, if any.
void push_html_fragment(BlockBuilder& builder, std::string_view text, uint64_t block_start, uint64_t block_end,
                        const html_table::HtmlBlock* entry = nullptr);

}  // namespace kova::markdown_render
