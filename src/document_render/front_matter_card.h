// The front matter block at the start of a document, shown as a card of its
// properties: title, status badge, dates, tags as chips, the count of further keys and
// a notice when some values could not be summarised. A "front-matter" region covers it.
//
//   markdown_render::push_front_matter_card(builder, block_text);   // block at offset 0
#pragma once

#include <string>
#include <string_view>

#include "document_render/render.h"
#include "editing/front_matter.h"

namespace kova::markdown_render {

// "创建于 A  ·  更新于 B  ·  另有 3 项属性": the items present, in that order.
std::string front_matter_meta_line(const front_matter::FrontMatterProperties& properties,
                                   std::string_view language = "zh-CN");

// Lays out the card for the block text (from its "---" line; trailing line feeds allowed).
void push_front_matter_card(BlockBuilder& builder, std::string_view text);

}  // namespace kova::markdown_render
