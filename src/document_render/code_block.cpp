// Code blocks: gathering the block's text events, then the card with its header, the
// gutter and one laid-out paragraph per highlighted line.
#include "document_render/code_block.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "document_render/mermaid_block.h"
#include "document_render/table_cells.h"
#include "editing/code_blocks.h"
#include "editing/inline_commands.h"
#include "app/fonts.h"
#include "markdown/highlight.h"
#include "text_layout/utf8_steps.h"

namespace kova::markdown_render {

namespace {

// Width handed to the layout when lines must not wrap. It is finite but far wider than a code line
// is likely to need.
constexpr float kUnwrapped = 1'000'000.0f;
// Counted in decoded characters, not bytes. A longer label keeps 63 of them plus an ellipsis, so
// the result is again 64.
constexpr size_t kLabelChars = 64;

// A one-line paragraph in the code face.
layout::ParagraphInput code_paragraph(std::string text, uint8_t token, bool bold, float size, float line_height,
                                      bool wraps) {
  RunStyle style = RunStyle::with_token(token);
  style.bold = bold ? 1 : 0;
  layout::ParagraphInput in;
  in.text = std::move(text);
  in.style = style.to_text_style();
  in.font_size = size;
  in.line_height = line_height;
  in.font_role = layout::FontRole::Mono;
  in.wrap_mode = wraps ? layout::WrapMode::LiteralWrap : layout::WrapMode::Literal;
  return in;
}

// The first `count` characters of a text.
std::string first_chars(std::string_view text, size_t count) {
  size_t i = 0;
  for (size_t n = 0; n < count && i < text.size(); ++n) {
    size_t len = 1;
    layout::utf8::decode(text, i, &len);
    // A step of at least one byte keeps the loop moving whatever length decode reports. The cut on
    // return covers a length that runs past the end.
    i += std::max<size_t>(len, 1);
  }
  return std::string(text.substr(0, std::min(i, text.size())));
}

size_t char_count(std::string_view text) {
  size_t n = 0;
  for (size_t i = 0; i < text.size(); ++n) {
    size_t len = 1;
    layout::utf8::decode(text, i, &len);
    i += std::max<size_t>(len, 1);
  }
  return n;
}

// The text without its last two characters.
std::string drop_two(std::string_view text) {
  // Steps back by whole characters, so a multi-byte one such as the ellipsis is not split. A text
  // of fewer than two characters comes back empty.
  size_t i = text.size();
  for (int n = 0; n < 2 && i > 0; ++n) i = layout::utf8::previous(text, i);
  return std::string(text.substr(0, i));
}

// The spans of one line [cs, ce) of the code, relative to the line's start.
std::vector<OffsetSpan> line_spans(const std::vector<OffsetSpan>& spans, uint64_t cs, uint64_t ce,
                                   uint64_t content_start) {
  std::vector<OffsetSpan> out;
  const bool empty = cs == ce;
  for (const OffsetSpan& s : spans) {
    // An empty line has no overlap to test, so it matches a span that contains or merely touches
    // its position. Other lines need a real overlap of half-open ranges.
    const bool hit = empty ? (s.text_start <= cs && cs <= s.text_end) : (s.text_start < ce && s.text_end > cs);
    if (!hit) continue;
    const uint64_t a = std::max(s.text_start, cs), b = std::min(s.text_end, ce);
    OffsetSpan e{a - cs, std::max(a, b) - cs, s.source_start, s.source_end, s.verbatim};
    // A verbatim span maps offset for offset, so its source range is cut along with the text: text
    // 0..10 at source 100..110, cut to the line [4, 7), gives 0..3 at 104..107. Other spans keep
    // their whole source range, since a part of the text has no exact counterpart there.
    if (s.verbatim) {
      e.source_start = s.source_start + (a - s.text_start);
      e.source_end = s.source_start + (std::max(a, b) - s.text_start);
    } else if (empty && cs == s.text_end) {
      e.source_start = e.source_end = s.source_end;
    }
    out.push_back(e);
  }
  // A line that no span touches still gets one zero-length span, so the returned list is not
  // empty. Without any spans, that span sits at content_start.
  if (out.empty()) {
    uint64_t at = content_start;
    for (const OffsetSpan& s : spans) {
      if (s.text_start <= cs && cs < s.text_end) {
        at = span_source_offset(s, cs, false);
        break;
      }
    }
    out.push_back({0, 0, at, at, true});
  }
  return out;
}

}  // namespace

// Joins the events' texts into one string while recording where each piece came from. Offsets are
// clamped to the window before it is sliced, so an event reaching past the window's end cannot
// throw.
GatheredCode gather_code(std::string_view window_text, const std::vector<const WindowEvent*>& texts, bool fenced,
                         uint64_t block_start, uint64_t block_end) {
  GatheredCode g;
  bool first = true;
  for (const WindowEvent* e : texts) {
    const uint64_t s = std::min<uint64_t>(e->start, window_text.size());
    const uint64_t end = std::clamp<uint64_t>(e->end, s, window_text.size());
    if (first) {
      g.content_start = e->start;
      // The text holds a bare line feed where the source has a CR LF pair. Stepping back one byte
      // makes the start include the carriage return.
      if (!e->text.empty() && e->text.front() == '\n' && s > 0 && window_text[s - 1] == '\r') --g.content_start;
      first = false;
    }
    // Segments are relative to their own event, so they move by the length gathered so far. This
    // must be read before the event's text is appended.
    const uint64_t shift = g.code.size();
    for (const inline_commands::OffsetSegment& seg :
         inline_commands::crlf_offset_map(e->text, window_text.substr(s, end - s), s))
      g.spans.push_back({seg.normalized_start + shift, seg.normalized_end + shift, seg.source_start, seg.source_end,
                         seg.exact});
    g.code += e->text;
  }
  // Replaces any start found above. In a window of "```\n```" with the block at 0..7, the line
  // feed is at 3 and the start becomes 4. Blanks and quote markers on that line are skipped, but
  // not past the block's end.
  if (g.code.empty()) {
    // The caret of an empty block stands on the line after the fence.
    const uint64_t limit = std::min<uint64_t>(block_end, window_text.size());
    const size_t nl = window_text.find('\n', std::min<uint64_t>(block_start, window_text.size()));
    uint64_t at = nl == std::string_view::npos || nl >= limit ? limit : nl + 1;
    while (at < limit && (window_text[at] == ' ' || window_text[at] == '\t' || window_text[at] == '>')) ++at;
    g.content_start = at;
  }
  // The final line feed ends the last line and would otherwise show as an extra empty one. The
  // spans are not trimmed with it, so they may reach one character past the code; line_spans cuts
  // them to the line.
  if (!g.code.empty() && g.code.back() == '\n') {
    // An unclosed fence running to the window's end keeps its last line feed.
    const bool keep = fenced && !g.spans.empty() && g.spans.back().source_end == block_end && block_end > 0 &&
                      block_end <= window_text.size() && window_text[block_end - 1] == '\n';
    if (!keep) g.code.pop_back();
  }
  return g;
}

// One loop fills the body and the gutter, so that both share the same line positions. The measured
// height and width then decide folding and scroll bars, and only after that are the card's nodes
// added and b.y moved below it.
void push_code_block(BlockBuilder& b, std::string_view language, const std::string& code, uint64_t content_start,
                     const std::vector<OffsetSpan>& spans, uint64_t block_start) {
  b.flush_text();
  b.settle_margin(18.0f * b.zoom());

  const bool mermaid = language == "mermaid";
  std::string label_text;
  if (mermaid) {
    std::optional<std::string> fallback = push_diagram(b, code, content_start, block_start);
    // No value means push_diagram has dealt with the block. A returned string becomes the header
    // label of the plain code card.
    if (!fallback) return;
    label_text = std::move(*fallback);
  } else {
    label_text = std::string(code_blocks::language_label(language));
  }
  fonts::resolve_installed_code_family();

  const RenderOptions& o = b.options;
  const float z = b.zoom();
  const float top = b.y;
  const float W = std::max(b.right - b.left, 1.0f);
  const float inner = std::max(W - 2.0f * z, 1.0f);
  const float line_size = 13.0f * z, line_height = 18.0f * z, pad = 12.0f * z, bar = 13.0f * z;

  // The code has one line more than it has line feeds, so n + 1 is the last line number and the
  // widest one.
  const uint64_t n = static_cast<uint64_t>(std::count(code.begin(), code.end(), '\n'));
  // block_start counts from the window, while the fold and wrap states are keyed with the window's
  // own start added. The nodes below still carry the window-relative block_start.
  const uint64_t key = block_start + o.window_start;
  bool expanded = false;
  if (o.code_expanded) {
    const auto it = o.code_expanded->find(key);
    expanded = it != o.code_expanded->end() && it->second;
  }
  const bool wrap = o.code_wrapped.count(key) > 0;

  float g = 0;
  if (o.code_line_numbers) {
    SharedLayout widest_number = layout_text_block(
        nullptr, code_paragraph(std::to_string(n + 1), 9, false, line_size, line_height, false), kUnwrapped, b.window);
    // With a widest number of 24 at zoom 1 the gutter is 39. The numbers are right-aligned to end
    // 9 before its edge, so the widest begins at 6.
    g = 14.0f * z + widest_number->outer_width + z;
  }

  const std::shared_ptr<const highlight::HighlightedLines> runs =
      o.code_highlights ? o.code_highlights(code, language) : highlight::highlight_code(code, language);
  // Takes off the same side paddings that are added to widest below, so lines that keep to this
  // width bring no horizontal bar. Room for a vertical bar is kept unless the block is expanded to
  // its full height.
  const float wrap_width =
      wrap ? std::max(inner - g - pad - 16.0f * z - (expanded ? 0.0f : bar), 1.0f) : kUnwrapped;

  auto content = std::make_unique<ScrollContent>();
  float ty = pad, widest = 0;
  uint64_t cursor = 0, line_index = 0;
  // The exit test comes after the line is laid out, so empty code still yields one line, and "a\n"
  // yields "a" and an empty line.
  while (true) {
    const size_t nl = code.find('\n', cursor);
    const uint64_t end = nl == std::string::npos ? code.size() : nl;
    layout::ParagraphInput in = code_paragraph(code.substr(cursor, end - cursor), 7, false, line_size, line_height, wrap);
    // The highlighting may be missing or hold fewer lines than the code; such lines keep the plain
    // style.
    if (runs && line_index < runs->size()) in.runs = (*runs)[line_index];
    SharedLayout laid = layout_text_block(o.layout_cache, in, wrap_width, b.window);
    if (g > 0) {
      SharedLayout number = layout_text_block(
          o.layout_cache, code_paragraph(std::to_string(line_index + 1), 9, false, line_size, line_height, false), g,
          b.window);
      content->gutter.nodes.emplace_back(TextBox{g - z - 8.0f * z - number->outer_width, ty, number, {}});
    }
    content->body.nodes.emplace_back(TextBox{pad, ty, laid, line_spans(spans, cursor, end, content_start)});
    widest = std::max(widest, laid->outer_width + pad + 16.0f * z);
    // A wrapped line takes several rows, and its number stands beside the first. Counting at least
    // one row keeps an empty layout from collapsing onto the next line.
    ty += static_cast<float>(std::max<size_t>(laid->lines.size(), 1)) * laid->line_height;
    ++line_index;
    if (nl == std::string::npos) break;
    cursor = end + 1;
  }

  const float content_height = std::max(ty - pad, line_height) + 2.0f * pad;
  const float viewport = b.window.viewport_height;
  // At zoom 1 the cap is 24 lines plus padding, 456. A viewport of 600 lowers it to 360, and one
  // of 100 would give 60, which the three-line minimum raises to 78. A NaN viewport height leaves
  // just the line cap.
  const float limited = std::isnan(viewport) ? 24.0f * line_height + 2.0f * pad
                                             : std::min(24.0f * line_height + 2.0f * pad, 0.6f * viewport);
  const float collapsed = std::max(3.0f * line_height + 2.0f * pad, limited);
  const bool foldable = content_height > collapsed;
  // The horizontal bar's height is added on top, so it does not cover the last line.
  const float visible =
      (expanded ? content_height : std::min(content_height, collapsed)) + (inner - g < widest ? bar : 0.0f);

  content->body.height = content_height;
  content->gutter.height = content_height;
  content->gutter_width = g;
  content->content_width = widest;
  content->scrollbar_size = bar;

  uint64_t block_end = content_start;
  for (const OffsetSpan& s : spans) block_end = std::max(block_end, s.source_end);
  // Reaches one past the last source offset, unless adding one would wrap around to zero.
  const uint64_t range_end = block_end == std::numeric_limits<uint64_t>::max() ? block_end : block_end + 1;

  b.nodes.emplace_back(StyledRect{{b.left, top, W, 38.0f * z + visible + 2.0f * z}, 8.0f * z, ColorRef::role(4),
                                  ColorRef::role(2)});
  b.nodes.emplace_back(
      ScrollArea{{b.left + z, top + 39.0f * z, inner, visible}, block_start, range_end, std::move(content)});

  const std::string whole_label = label_text;
  // The label, shortened with an ellipsis until it fits beside the controls.
  // A label cut at its character limit (a diagram's long failure) ends in "…" too.
  if (const std::string kept = first_chars(label_text, kLabelChars); kept.size() < label_text.size())
    label_text = first_chars(kept, kLabelChars - 1) + "…";
  // With a card width of 600 at zoom 1, a block with a fold control leaves 462 for the label, and
  // one without leaves 500.
  const float avail = std::max(W - 14.0f * z - 10.0f * z - ((foldable || expanded) ? 114.0f : 76.0f) * z, 1.0f);
  auto lay_label = [&](const std::string& text) {
    return layout_text_block(o.layout_cache, code_paragraph(text, 8, true, 12.0f * z, 37.0f * z, false), avail,
                             b.window);
  };
  SharedLayout label = lay_label(label_text);
  // After the first round the text ends in an ellipsis, so dropping two characters removes it and
  // one more: "python" becomes "pyth…", then "pyt…". A lone ellipsis ends the loop even if it is
  // still too wide.
  while (label->outer_width > avail && char_count(label_text) >= 2) {
    label_text = drop_two(label_text) + "…";
    label = lay_label(label_text);
  }
  // Read before the layout is moved into the text box below.
  const float label_width = label->outer_width;
  b.nodes.emplace_back(TextBox{b.left + 15.0f * z, top + z, std::move(label), {}});
  // The full label travels along only when the visible one was cut; empty means nothing is hidden.
  std::string shortened = label_text == whole_label ? std::string() : whole_label;
  if (!mermaid || !shortened.empty())
    b.nodes.emplace_back(LanguageLabel{{b.left + 15.0f * z, top + z, std::max(label_width, 12.0f * z), 37.0f * z},
                                       block_start, std::move(shortened), !mermaid});
  // 0 is folded, 1 expanded, 2 no fold control. An expanded block keeps its control even when its
  // content would now fit, so it can be folded again.
  const uint8_t fold_state = (foldable || expanded) ? (expanded ? 1 : 0) : 2;
  b.nodes.emplace_back(CodeButton{fold_state,
                                  static_cast<uint8_t>(wrap ? 1 : 0),
                                  {b.left + W - 43.0f * z, top + z + 4.5f * z, 32.0f * z, 28.0f * z},
                                  block_start,
                                  std::make_shared<const std::string>(code)});

  b.y = top + 38.0f * z + visible + 2.0f * z;
  b.request_margin(18.0f * z);
}

}  // namespace kova::markdown_render
