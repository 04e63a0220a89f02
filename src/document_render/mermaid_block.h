// Fenced "mermaid" blocks as diagrams: a toolbar strip, then the picture the embed store
// drew, or a placeholder card while it is being drawn. A blank or failed diagram is
// left to the code block layout, with the label it should show.
//
//   if (auto label = markdown_render::push_diagram(builder, code, content_start, block_start))
//     ... lay the block out as code under *label ...
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "document_render/render.h"

namespace kova::markdown_render {

// Nothing when the diagram (ready or pending) finished the block; otherwise the code
// block's label: "Mermaid" for a blank source, "Mermaid · " and the failure message.
std::optional<std::string> push_diagram(BlockBuilder& builder, const std::string& code, uint64_t content_start,
                                        uint64_t block_start);

}  // namespace kova::markdown_render
