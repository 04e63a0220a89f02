// A text block of the rendered document laid out at an available width, through the
// paragraph layout cache when one is given. Inline boxes sized in percent get their
// width from the available width first.
#pragma once

#include <memory>

#include "text_layout/layout.h"

namespace kova::markdown_render {

// Never fails; `cache` may be null.
std::shared_ptr<const layout::ParagraphLayout> layout_text_block(layout::ParagraphLayoutCache* cache,
                                                                 const layout::ParagraphInput& input, float width,
                                                                 layout::TextSystem& text_system);

}  // namespace kova::markdown_render
