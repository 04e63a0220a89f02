// HTML block elements laid out from the window's HTML structure rather than from
// Markdown events: paragraphs of inline items with HTML's whitespace collapsing,
// headings, boxed containers with their label, and the semantic tables that stand
// between their paragraphs.
#pragma once

#include "document_render/render.h"

namespace kova::markdown_render {

// `style` is what a non-heading block's paragraphs start from (a summary's heading
// style); absent, the column's default.
void push_parsed_block(BlockBuilder& builder, const html_table::HtmlBlock& block,
                       std::span<const html_table::SemanticTable> tables, const Ranges& revealed_ranges,
                       const std::optional<RunStyle>& style = std::nullopt);

// The HTML block [start, end) as parsed block elements (several, with only white space
// between them) or as one semantic table; false when it is neither and shows as raw HTML.
bool push_html_structure(BlockBuilder& builder, uint64_t start, uint64_t end, const BlockInputs& inputs);

}  // namespace kova::markdown_render
