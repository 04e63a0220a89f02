// The window presented as source lines (source-only windows and the view's source surface).
//
//   RenderTree tree = editor_view::present_source(*model.parsed, options, render_window);
#pragma once

#include "document_render/options.h"
#include "document_render/render_tree.h"
#include "kova_mark/parse.h"

namespace kova::editor_view {

// One text box per source line, each tied to its line by a verbatim span.
markdown_render::RenderTree present_source(const parse::ParsedWindow& window, const markdown_render::RenderOptions& options,
                                           markdown_render::RenderWindow& render_window);

}  // namespace kova::editor_view
