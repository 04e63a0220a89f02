#include "editor_view/source_presentation.h"

#include "document_render/render.h"

namespace kova::editor_view {

markdown_render::RenderTree present_source(const parse::ParsedWindow& window, const markdown_render::RenderOptions& options,
                                           markdown_render::RenderWindow& render_window) {
  const std::string_view text = window.text ? std::string_view(*window.text) : std::string_view();
  return markdown_render::source_lines_tree(text, options, render_window);
}

}  // namespace kova::editor_view
