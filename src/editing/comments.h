// Comments kept in the source: "<!-- text -->" as a block or inline, and inside table
// cells the span <span class="comment-inline" data-comment="text"></span>.
//
//   comments::parse_comment_block("<!--\nnote\n-->")   // "note"
//   comments::parse_comment_block("<!-- TOC -->")      // none: a table-of-contents marker
//   comments::comment_at(window, caret)                // the comment the object editor opens
//
//   comments::LayoutContext ctx{viewport_width, text_system};
//   auto box = comments::layout_block(text, "添加注释", false, 16 * zoom, zoom, ctx);
//   comments::paint_block(box, {x, y, box.width, box.ascent + box.descent}, theme, colors, target);
//
// A comment being edited is shown collapsed: one line, its text drawn by the editor on top.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "kova_mark/parse.h"
#include "text_layout/layout.h"

namespace kova {
struct Theme;
}

namespace kova::comments {

// The laid-out box of a comment, in logical pixels.
struct CommentBlockLayout {
  std::shared_ptr<const layout::ParagraphLayout> text;  // absent when collapsed
  float font_size = 0;
  float scale = 1;
  float width = 0;
  float ascent = 0;   // above the first baseline
  float descent = 0;  // below it
};

struct LayoutContext {
  float viewport_width = 0;
  layout::TextSystem& text_system;
};

struct Bounds {
  float x = 0, y = 0, width = 0, height = 0;
};

// At 0.9 times the body font size, within a width limit taken from the viewport and the
// font size (wider when collapsed); an expanded comment with blank text shows the placeholder.
CommentBlockLayout layout_block(std::string_view text, std::string_view placeholder, bool collapsed,
                                float body_font_size, float scale, const LayoutContext& ctx);
// Collapsed: one line, no layout kept, at least 16 x scale of content. Expanded: wrapped at
// the maximum width. Both add 10 x scale of padding on each side.
CommentBlockLayout layout_comment(std::string_view text, bool collapsed, float font_size, float scale,
                                  float max_width, const LayoutContext& ctx);
// One plain paragraph with a line height of 1.15 times the font size.
layout::ParagraphLayout layout_text(std::string_view text, float font_size, float max_width,
                                    const LayoutContext& ctx);
// An expanded box is laid out again for the width; a collapsed one only narrows.
void relayout_for_width(CommentBlockLayout& box, float width, const LayoutContext& ctx);
// The rounded box, then the text of an expanded one.
void paint_block(const CommentBlockLayout& box, const Bounds& bounds, const Theme& theme,
                 const layout::ThemeColors& colors, layout::PaintTarget& target);

// The text of a comment when the trimmed text is exactly one HTML comment other than the
// "toc" and "/toc" markers; CR LF read as LF, and the delimiters' padding (one blank or
// tab each side, or the line feeds of a comment written over lines) dropped.
std::optional<std::string> parse_comment_block(std::string_view text);

struct CommentSpan {
  uint64_t start = 0;
  uint64_t end = 0;  // past "</span>"
  std::string text;  // the decoded data-comment value
  bool operator==(const CommentSpan&) const = default;
};
// The comment span element that begins at the offset; none for any other element there.
std::optional<CommentSpan> parse_span_atom(std::string_view text, uint64_t offset);

// The comment span that holds `text` inside one line of a pipe-table cell.
std::string comment_html_for_cell(std::string_view text);

// A comment found under a position: its source range in document offsets, end exclusive.
struct CommentHit {
  uint64_t start = 0;
  uint64_t end = 0;
  std::string text;
  bool operator==(const CommentHit&) const = default;
};
// The comment covering a document offset of the window: an object of an HTML table cell
// first, then comment spans, inline HTML comments and one-line HTML block comments.
std::optional<CommentHit> comment_at(const parse::ParsedWindow& window, uint64_t position);

}  // namespace kova::comments
