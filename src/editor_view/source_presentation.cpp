/*
 * Presents a window as source by copying zoom, font size, line height and highlights into the
 * source view's inputs; layout_source does the layout, taking the width and cache as separate
 * arguments.
 */
#include "editor_view/source_presentation.h"

#include "editor_view/source_view.h"

namespace kova::editor_view {

markdown_render::RenderTree present_source(const parse::ParsedWindow& window, const markdown_render::RenderOptions& options,
                                           markdown_render::RenderWindow& render_window) {
  source_view::SourceLayoutInputs inputs;
  inputs.zoom = options.zoom;
  inputs.font_size = options.font_size;
  inputs.line_height = options.line_height;
  inputs.highlights = options.code_highlights;
  return source_view::layout_source(window, inputs, options.width, render_window, options.layout_cache);
}

}  // namespace kova::editor_view
