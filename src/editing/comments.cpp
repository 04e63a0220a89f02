/*
 * Finds comments in Markdown source and lays out and paints the boxes that show them. comment_at
 * turns a document offset into a window offset, asks for an object there first, then walks the
 * window's events and tries parse_span_atom and parse_comment_block on them. On the display side
 * layout_block picks the font size and width limit and hands over to layout_comment, whose box
 * relayout_for_width can fit to another width before paint_block draws it. A null text pointer
 * marks a collapsed box, and both of these branch on it.
 */
#include "editing/comments.h"

#include <algorithm>

#include "common/ascii.h"
#include "common/white_space.h"
#include "kova_mark/table_inline.h"
#include "markdown_parser/markdown_parser.h"
#include "objects/link_display.h"
#include "tables/inline_html.h"
#include "themes/color.h"
#include "themes/theme.h"

namespace kova::comments {

std::optional<std::string> parse_comment_block(std::string_view text) {
  text = white_space::trim(text);
  // "<!-->" and "<!--->" pass both delimiter tests with shared dashes, and for them size - 7 would
  // wrap around. "<!---->", at seven bytes, is a valid empty comment.
  if (text.size() <= 6 || !text.starts_with("<!--") || !text.ends_with("-->")) return std::nullopt;
  const std::string_view inner = text.substr(4, text.size() - 7);
  const std::string_view marker = white_space::trim(inner);
  if (ascii::iequal(marker, "toc") || ascii::iequal(marker, "/toc")) return std::nullopt;
  std::string out;
  out.reserve(inner.size());
  for (size_t i = 0; i < inner.size(); ++i) {
    if (inner[i] == '\r' && i + 1 < inner.size() && inner[i + 1] == '\n') continue;
    out += inner[i];
  }
  // The size test keeps a lone line feed from counting as both front and back. Without a line feed
  // at both ends, one blank goes from each side, so "<!--  a  -->" keeps " a ".
  if (out.size() > 1 && out.front() == '\n' && out.back() == '\n') return out.substr(1, out.size() - 2);
  if (!out.empty() && (out.front() == ' ' || out.front() == '\t')) out.erase(0, 1);
  if (!out.empty() && (out.back() == ' ' || out.back() == '\t')) out.pop_back();
  return out;
}

std::optional<CommentSpan> parse_span_atom(std::string_view text, uint64_t offset) {
  // The bounds test comes first so that the subtraction cannot wrap. The prefix is a cheap filter;
  // the kind of the parsed object decides below.
  if (offset > text.size() || text.size() - offset < 5 || !ascii::iequal(text.substr(offset, 5), "<span")) {
    return std::nullopt;
  }
  auto atom = html_table::parse_inline_atom(text, offset);
  if (!atom || !atom->object) return std::nullopt;
  auto* comment = std::get_if<inline_object::Comment>(&*atom->object);
  if (!comment) return std::nullopt;
  return CommentSpan{atom->source_start, atom->source_end, std::move(comment->text)};
}

std::string comment_html_for_cell(std::string_view text) {
  // The dereference relies on inline_object_html having an answer for the Comment kind. The
  // finished element is then escaped as a whole for the cell.
  return table_inline::escape_cell_html(*link_display::inline_object_html(InlineObjectKind::Comment, text));
}

std::optional<CommentHit> comment_at(const parse::ParsedWindow& window, uint64_t position) {
  namespace md = markdown_parser;
  const uint64_t base = window.identity.window_start;
  if (position < base || !window.text) return std::nullopt;
  const uint64_t at = position - base;
  const std::string_view text = *window.text;
  if (at > text.size()) return std::nullopt;
  // The end is exclusive: a caret just after "-->" is outside the comment.
  const auto holds = [at](uint64_t start, uint64_t end) { return start <= at && at < end; };
  // A comment that is an object of a table cell or an HTML paragraph.
  if (auto node = table_inline::find_object_at(window, at); node && node->object) {
    if (auto* comment = std::get_if<inline_object::Comment>(&*node->object))
      return CommentHit{base + node->source_start, base + node->source_end, std::move(comment->text)};
  }
  for (const WindowEvent& e : window.events) {
    const bool inline_html = e.kind == md::EventKind::inline_html;
    // This has to run before the range filter below, which would skip the event when the caret is
    // in the span beyond its opening tag.
    if (inline_html && e.start <= at) {
      // The event covers only the opening tag; the span runs on to its closing tag.
      if (auto span = parse_span_atom(text, e.start); span && holds(span->start, span->end))
        return CommentHit{base + span->start, base + span->end, std::move(span->text)};
    }
    // A coarse filter that still admits the end offset; holds decides later on the trimmed range.
    // It also keeps substr within the text.
    if (e.end > text.size() || e.start > e.end || !(e.start <= at && at <= e.end)) continue;
    const std::string_view source = text.substr(e.start, e.end - e.start);
    const bool one_line_block = e.is_start(md::Tag::html_block) && white_space::trim(source).find('\n') == std::string_view::npos;
    if (!inline_html && !one_line_block) continue;
    auto comment = parse_comment_block(source);
    if (!comment) continue;
    const std::string_view trimmed = white_space::trim(source);
    // trim returns a view into the same bytes, so the pointer difference is the number of leading
    // blanks. A block at 10 with "<!-- a -->" and a line feed gives 10 to 20, and offset 20
    // misses.
    const uint64_t start = e.start + static_cast<uint64_t>(trimmed.data() - source.data());
    const uint64_t end = start + trimmed.size();
    if (holds(start, end)) return CommentHit{base + start, base + end, std::move(*comment)};
  }
  return std::nullopt;
}

CommentBlockLayout layout_block(std::string_view text, std::string_view placeholder, bool collapsed,
                                float body_font_size, float scale, const LayoutContext& ctx) {
  const float font_size = 0.9f * body_font_size;
  // With a body size of 16 and scale 1 the font size is 14.4: the limit is the least of 640,
  // 552.96 and 0.84 of the viewport when collapsed, else the lesser of 293.76 and 0.72 of the
  // viewport.
  const float max_width = collapsed ? std::min({640 * scale, 0.6f * 64 * font_size, 0.84f * ctx.viewport_width})
                                    : std::min(0.6f * 34 * font_size, 0.72f * ctx.viewport_width);
  if (!collapsed && white_space::trim(text).empty()) text = placeholder;
  return layout_comment(text, collapsed, font_size, scale, max_width, ctx);
}

CommentBlockLayout layout_comment(std::string_view text, bool collapsed, float font_size, float scale,
                                  float max_width, const LayoutContext& ctx) {
  // relayout_for_width takes the padding off first, so a narrow box can arrive here with a
  // negative width.
  max_width = std::max(max_width, 1.0f);
  CommentBlockLayout box;
  box.font_size = font_size;
  box.scale = scale;
  float content = 0;
  size_t lines = 0;
  float line_height = 0;
  if (collapsed) {
    // The huge width keeps long text from wrapping, so its natural width is measured. Only the
    // measures are kept.
    const layout::ParagraphLayout p = layout_text(text, font_size, 1000000, ctx);
    content = std::max(p.content_width + 6 * scale, 16 * scale);
    lines = p.lines.size();
    line_height = p.line_height;
  } else {
    auto p = std::make_shared<layout::ParagraphLayout>(layout_text(text, font_size, max_width, ctx));
    content = p->content_width;
    lines = p->lines.size();
    line_height = p->line_height;
    box.text = std::move(p);
  }
  box.width = 20 * scale + std::min(content, max_width);
  box.ascent = 4 * scale + font_size;
  // The height is 8 x scale plus the lines, and the descent is what the ascent leaves of it. At
  // scale 1 and font size 14.4, two lines of 16.56 make 41.12, split into 18.4 and 22.72. Empty
  // text counts as one line.
  box.descent = std::max(8 * scale + static_cast<float>(std::max<size_t>(lines, 1)) * line_height - box.ascent, 0.0f);
  return box;
}

layout::ParagraphLayout layout_text(std::string_view text, float font_size, float max_width,
                                    const LayoutContext& ctx) {
  layout::ParagraphInput in;
  in.text = std::string(text);
  in.font_size = font_size;
  in.line_height = 1.15f * font_size;
  in.font_role = layout::FontRole::Document;
  in.wrap_mode = layout::WrapMode::UnicodeBreaks;
  return layout::layout_paragraph(in, max_width, ctx.text_system);
}

void relayout_for_width(CommentBlockLayout& box, float width, const LayoutContext& ctx) {
  if (box.text) {
    // The old layout's text is reused, including a placeholder put in by layout_block. The box is
    // assigned after the call returns, so that text outlives the new layout's making.
    box = layout_comment(box.text->text, false, box.font_size, box.scale, width - 20 * box.scale, ctx);
  } else {
    box.width = std::min(box.width, width);
  }
}

void paint_block(const CommentBlockLayout& box, const Bounds& bounds, const Theme& theme,
                 const layout::ThemeColors& colors, layout::PaintTarget& target) {
  const float s = box.scale;
  auto straight = [](const color::Hsla& c) {
    const color::Rgba v = color::rgba_from_hsla(c);
    return layout::Color{v.r, v.g, v.b, v.a};
  };
  // Notes read as amber-tinted boxes in every theme.
  layout::Quad quad;
  quad.x = bounds.x + 2 * s;
  quad.y = bounds.y;
  quad.width = std::max(bounds.width - 4 * s, 0.0f);
  quad.height = bounds.height;
  quad.corner_radius = 4 * s;
  quad.background = straight(color::mix_hsla(theme.document_background, theme.warning, 0.12f));
  quad.border_width = 1 * s;
  quad.border = straight(color::mix_hsla(theme.border, theme.warning, 0.42f));
  target.paint_quad(quad);
  if (!box.text) return;
  // The text starts 4 x scale below the top, and the clip leaves as much free at the bottom.
  const float clip_bottom = std::max(bounds.height - 8 * s, 0.0f);
  box.text->paint_decorations(bounds.x + 10 * s, bounds.y + 4 * s, 0, clip_bottom, colors, target);
  box.text->paint_runs(bounds.x + 10 * s, bounds.y + 4 * s, 0, clip_bottom, colors, target);
}

}  // namespace kova::comments
