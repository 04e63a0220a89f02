// The source presentation of a window (the source pane, "source" mode, single-line fields and
// the plain editors of object forms): the window text cut into lines with a kind and a language,
// each line's colour runs, and the lines laid out as text boxes of a render tree.
//
//   // In the layout pipeline, when the window is source-only or the view not semantic:
//   source_view::SourceLayoutInputs in{.zoom = s.zoom, .font_size = s.font_size, .line_height = s.line_height};
//   in.highlight_language = view.highlight_language;     // and the field flags
//   RenderTree tree = source_view::layout_source(*model.parsed, in, width, render_window, &cache_cell);
//
// Lines, their spans and the tree's offset spans are window offsets on character boundaries.
#pragma once

#include <functional>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "document_render/options.h"
#include "document_render/render_tree.h"
#include "kova_mark/parse.h"
#include "markdown/highlight.h"
#include "text_layout/layout.h"

namespace kova::source_view {

using highlight::SourceLineKind;  // Markdown, Fence, Code, DisplayMath, FrontMatter

struct SourceLine {
  std::string_view language;  // the fence's first word; empty when none (a view into the parse)
  uint64_t start = 0;         // the line without its LF, and without a CR before it
  uint64_t end = 0;
  SourceLineKind kind = SourceLineKind::Markdown;
  bool operator==(const SourceLine&) const = default;
};

using LineSpans = std::vector<std::vector<layout::StyledRun>>;

// The window's lines in order; a text ending in LF has a last, empty line.
std::vector<SourceLine> source_lines(const parse::ParsedWindow& window);
// One run list per line (offsets within the line). Consecutive code lines of one language are
// highlighted together; a language override highlights all the lines as one block of it.
// Code lines come from `highlights` when given (none: plain for now).
using HighlightLookup = std::function<std::shared_ptr<const highlight::HighlightedLines>(std::string_view code,
                                                                                        std::string_view language)>;
LineSpans line_spans(const parse::ParsedWindow& window, const std::vector<SourceLine>& lines,
                     const std::optional<std::string>& language_override, const HighlightLookup& highlights = {});

// What the source layout reads of the settings and of the view.
struct SourceLayoutInputs {
  float zoom = 1.0f;  // zoomPercent / 100
  float font_size = 16.0f;
  float line_height = 1.6f;
  std::optional<float> single_line_font;  // a single-line field: its font size before zoom
  bool compact_source = false;
  bool body_colour = false;  // a single-line field in the body text colour
  std::optional<std::string> highlight_language;
  HighlightLookup highlights;  // unset: code is highlighted synchronously
};

// Every line a TextBox at x = 0 with one verbatim span, stacked by max(1, wrapped lines) x line
// height; paragraphs go through `cache` (may be null). The tree's height is the content bottom.
markdown_render::RenderTree layout_source(const parse::ParsedWindow& window, const SourceLayoutInputs& inputs,
                                          float width, markdown_render::RenderWindow& render_window,
                                          markdown_render::LayoutCacheCell* cache);

}  // namespace kova::source_view
