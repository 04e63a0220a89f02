// The block builder: margins, text flushing with list markers and task boxes, headings,
// quotes, overflow strips, and the small block renderers (images, comment cards, raw
// HTML text, labels).
#include <algorithm>
#include <cmath>
#include <string>

#include "common/utf8_char.h"
#include "document_render/render.h"
#include "i18n/failure_text.h"
#include "common/syntax.h"
#include "text_layout/utf8_steps.h"

namespace kova::markdown_render {

// Puts an inline object into the layout's terms. The box's text carries what the object is told
// apart by: an embed's render key, an image's source, or a chip's font size and zoom, which
// layout_text_block reads back through chip_sizes when it must narrow the chip. A percent width is
// kept as a percentage here, since the column is not known yet.
layout::InlineBox to_layout_box(const InlineObject& o) {
  layout::InlineBox b;
  b.flag = static_cast<uint8_t>(o.kind);
  b.offset = o.text_offset;
  b.width = o.width;
  b.ascent = o.ascent;
  b.descent = o.descent;
  switch (o.kind) {
    case InlineObjectFlag::EditorSlot:
      b.kind = layout::InlineBoxKind::Object;
      break;
    case InlineObjectFlag::Embed:
      b.kind = layout::InlineBoxKind::Object;
      b.text = std::to_string(o.render_key);
      break;
    case InlineObjectFlag::Image:
      b.kind = layout::InlineBoxKind::Image;
      b.text = o.source ? o.source->text() : std::string();
      if (o.percent == 1) b.percent_width = o.size_value;
      break;
    case InlineObjectFlag::CommentChip:
      b.kind = layout::InlineBoxKind::Nested;
      b.nested = o.chip_layout;
      b.text = chip_payload(o.font_size, o.zoom);
      break;
  }
  return b;
}

namespace {

// Only mode 3 asks for total fit. flush_text passes 2 for headings, so they are set first fit
// whatever the options say.
layout::WrapMode wrap_mode_of(uint8_t paragraph_mode) {
  return paragraph_mode == 3 ? layout::WrapMode::TotalFit : layout::WrapMode::FirstFit;
}

// A layout without lines still counts as one, so an empty source line keeps its height.
float box_height(const ParagraphLayout& l) {
  return static_cast<float>(std::max<size_t>(l.lines.size(), 1)) * l.line_height;
}

}  // namespace

BlockBuilder::BlockBuilder(std::string_view src, const RenderOptions& opts, RenderWindow& win, float width)
    : options(opts), window(win), source(src) {
  right = width;
  font_size = opts.em();
  line_height = opts.em() * opts.line_height;
  style = RunStyle::with_token(0);
}

// Margins collapse instead of adding up: requests of 10 and then 18 before the next block leave a
// gap of 18.
void BlockBuilder::request_margin(float m) {
  if (m > pending_margin) pending_margin = m;  // a NaN request never wins
}

// Ahead of the first node the margin is discarded rather than added, so the page starts without a
// gap. It is cleared in both cases and cannot be spent twice.
void BlockBuilder::settle_margin(float at_least) {
  request_margin(at_least);
  if (!nodes.empty()) y += pending_margin;
  pending_margin = 0;
}

// Each frame records the index of the nearest list item and quote, itself included, so lookups
// need only the top frame. Whatever the caller put in those fields is overwritten. Indices are
// used because growing the vector moves the frames; they stay right as long as frames are added
// and removed at the top.
void BlockBuilder::push_container(ContainerFrame f) {
  const auto at = static_cast<int64_t>(containers.size());
  if (containers.empty()) {
    f.lists = 0;
    f.item_at = f.quote_at = -1;
  } else {
    const ContainerFrame& below = containers.back();
    f.lists = below.lists;
    f.item_at = below.item_at;
    f.quote_at = below.quote_at;
  }
  if (f.kind == ContainerFrame::Kind::List) ++f.lists;
  if (f.is_item()) f.item_at = at;
  if (f.kind == ContainerFrame::Kind::Quote) f.quote_at = at;
  containers.push_back(f);
}

// The pointer leads into the container stack, so it must not be kept across push_container or a
// pop.
ContainerFrame* BlockBuilder::innermost_item() {
  if (containers.empty() || containers.back().item_at < 0) return nullptr;
  return &containers[static_cast<size_t>(containers.back().item_at)];
}

const ContainerFrame* BlockBuilder::innermost_quote() const {
  if (containers.empty() || containers.back().quote_at < 0) return nullptr;
  return &containers[static_cast<size_t>(containers.back().quote_at)];
}

// Inside a heading the heading's own style stays. Elsewhere the innermost quote sets the colour,
// with 255 standing for no colour of its own and giving token 5; outside quotes it is token 0.
void BlockBuilder::reset_style() {
  if (in_heading) return;
  const ContainerFrame* q = innermost_quote();
  style = RunStyle::with_token(q ? (q->color == 255 ? 5 : q->color) : 0);
}

SharedLayout BlockBuilder::layout_run(const std::string& text, const RunStyle& run_style, float size, float lh,
                                      float width, layout::WrapMode mode) {
  layout::ParagraphInput in;
  in.text = text;
  in.runs.push_back({0, text.size(), run_style.to_text_style()});
  in.style = run_style.to_text_style();
  in.font_size = size;
  in.line_height = lh;
  in.font_role = layout::FontRole::Document;
  in.wrap_mode = mode;
  return layout_text_block(options.layout_cache, in, width, window);
}

// Turns the gathered inline text into nodes at y and moves y below them. With no text it returns
// before settling anything, so a waiting margin and a pending list marker are kept for the next
// text. The sizes, style and in_heading in force at the call apply, so callers must flush before
// changing them.
void BlockBuilder::flush_text() {
  if (inline_text.empty()) return;
  settle_margin();
  InlineText taken = std::move(inline_text);
  inline_text = InlineText{};

  layout::ParagraphInput para;
  para.text = std::move(taken.text);
  para.style = style.to_text_style();
  para.font_size = font_size;
  para.line_height = line_height;
  para.font_role = layout::FontRole::Document;
  const uint8_t mode = in_heading ? 2 : options.paragraph_mode;
  para.wrap_mode = wrap_mode_of(mode);
  // Scales are in thousandths and 0 means unscaled: 1250 gives 1.25. The largest one in the
  // paragraph decides the slack taken off the wrap width below.
  float max_scale = style.size_scale == 0 ? 1.0f : style.size_scale / 1000.0f;
  for (const InlineText::Run& r : taken.runs) {
    para.runs.push_back({r.start, r.end, r.style.to_text_style()});
    max_scale = std::max(max_scale, r.style.size_scale == 0 ? 1.0f : r.style.size_scale / 1000.0f);
  }

  // A pending list marker stands left of the item's content, inside the page: a wide
  // number moves the item's content right.
  ContainerFrame* item = innermost_item();
  SharedLayout marker_layout;
  // The text marker is laid out before the column is measured, because a wide one moves left. Task
  // states 0 and 1 get a checkbox instead and need no marker layout.
  if (item && item->marker_pending && item->task_state != 0 && item->task_state != 1) {
    static const char* const kBullets[] = {"•", "◦", "▪"};
    const std::string marker = item->kind == ContainerFrame::Kind::OrderedItem ? std::to_string(item->number) + "."
                                                                              : std::string(kBullets[item->depth % 3]);
    // A bullet is set in the text's own colour and a bold weight: a muted dot at the text's
    // size all but vanishes on a light page. Numbers keep the muted colour beside their text.
    RunStyle marker_style = RunStyle::with_token(2);
    if (item->kind != ContainerFrame::Kind::OrderedItem) {
      marker_style.color = style.color;
      marker_style.bold = 1;
    }
    marker_layout = layout_run(marker, marker_style, em(), line_height, 200.0f);
    // The marker may not start further left than outer. With k() and zoom() at 1, content at 40
    // and no shift yet, outer is 12; a marker 30 wide would start at 40 - 30 - 8 = 2, so the
    // content moves right by 10 to 50 and the marker starts at 12. Taking marker_shift off first
    // keeps outer in place after such a move.
    const float outer = item->content_left - item->marker_shift - 28.0f * k();
    const float over = outer - (item->content_left - marker_layout->outer_width - 8.0f * zoom());
    if (over > 0) {
      item->marker_shift += over;
      item->content_left += over;
      left += over;
      // Frames opened inside the item keep their place relative to its content.
      for (ContainerFrame* f = item + 1; f < containers.data() + containers.size(); ++f) f->saved_left += over;
    }
  }

  // Deep indentation can push left past right. The text then keeps a column at least 1 wide: left
  // 300 with right 200 gives x 199 and w 1.
  const float x = std::min(left, std::max(right - 1.0f, 0.0f));
  const float w = std::max(right - x, 1.0f);
  float wrap = w;
  // Total fit wraps a little short of the column. For w 600, font size 16, scale 1 and pixel ratio
  // 2 the slack is 8 + 1.5 + 0.5, so lines wrap at 590. The overflow test further down compares
  // with w, so a line slightly over the wrap width does not become a scroll strip.
  if (mode == 3) wrap = std::max(w - (max_scale * font_size * 0.5f + 1.5f + 1.0f / window.pixel_ratio), 1.0f);

  // Inline images: percent widths resolved against the column, every width capped at it.
  for (const InlineObject& o : taken.object_list) {
    layout::InlineBox b = to_layout_box(o);
    if (o.kind == InlineObjectFlag::Image) {
      const float old = b.width;
      float nw = b.percent_width ? w * *b.percent_width / 100.0f : b.width;
      b.percent_width.reset();
      nw = std::min(nw, w);
      // Height follows width so the picture keeps its proportions: one 400 wide at 50 percent of a
      // 600 column becomes 300, and ascent and descent are scaled by 0.75. The tiny floor avoids
      // dividing by a zero width. The percentage was cleared above, or layout_text_block would
      // apply it again to the narrower wrap width.
      const float f = nw / std::max(old, std::ldexp(1.0f, -23));
      b.width = nw;
      b.ascent *= f;
      b.descent *= f;
    }
    para.boxes.push_back(std::move(b));
  }

  SharedLayout laid = layout_text_block(options.layout_cache, para, wrap, window);

  // The pending list marker goes beside the first line.
  if (item && item->marker_pending) {
    item->marker_pending = false;
    const float z = zoom();
    if (item->task_state == 0 || item->task_state == 1) {
      const float b = 15.0f * z;
      // The box is centred on the first line: 15 high in a line of 24, it starts 4.5 below y.
      const float bx = left - 22.0f * z, by = y + (line_height - b) / 2.0f;
      nodes.emplace_back(TaskCheckbox{item->task_state, bx, by, b, item->task_offset});
      if (item->task_state == 1) {
        RunStyle check = RunStyle::with_token(27);
        check.bold = 1;
        SharedLayout glyph = layout_run("✓", check, 0.8f * b, b, 100.0f);
        nodes.emplace_back(TextBox{bx + (b - glyph->outer_width) / 2.0f, by, glyph, {}});
      }
    } else {
      nodes.emplace_back(TextBox{item->content_left - marker_layout->outer_width - 8.0f * z, y, marker_layout, {}});
    }
  }

  const float h = box_height(*laid);
  // Wrapping could not make the content fit, as with one unbreakable piece wider than the column.
  // It goes into a horizontal scroll strip with its own coordinates starting at 0, and the strip
  // is 8 taller than the text.
  if (laid->content_width > w + 0.001f) {
    uint64_t lo = UINT64_MAX, hi = 0;
    for (const OffsetSpan& s : taken.spans) {
      lo = std::min(lo, s.source_start);
      hi = std::max(hi, s.source_end);
    }
    // Without spans the range would stay at its starting values, with lo above hi, so it becomes
    // the empty range 0 to 0.
    if (taken.spans.empty()) lo = hi = 0;
    auto content = std::make_unique<RenderTree>();
    content->height = h;
    content->nodes.emplace_back(TextBox{0, 0, laid, std::move(taken.spans)});
    nodes.emplace_back(HorizontalScroll{{x, y, w, h + 8.0f},
                                        laid->content_width + 1.5f + 1.0f / window.pixel_ratio,
                                        0,
                                        lo,
                                        hi,
                                        std::move(content)});
    y += h + 8.0f;
    return;
  }
  float shift = 0;
  if (align && (*align == "right" || *align == "center")) {
    shift = std::max(0.0f, wrap - laid->outer_width);
    if (*align == "center") shift /= 2.0f;
  }
  nodes.emplace_back(TextBox{x + shift, y, laid, std::move(taken.spans)});
  y += h;
}

// Ends a line inside a block so the next one follows without a gap. A positive margin still
// waiting is cleared even if there was no text to flush, while a negative one is put back after
// the flush.
void BlockBuilder::flush_line() {
  const float m = pending_margin;
  flush_text();
  pending_margin = m < 0 ? m : 0;
}

// A later paragraph of a list item gets half an em above it. While the marker is still pending
// this is the item's first paragraph, which gets no such gap.
void BlockBuilder::begin_paragraph() {
  flush_text();
  if (!containers.empty() && containers.back().is_item() && !containers.back().marker_pending)
    request_margin(0.5f * em());
  reset_style();
  images_only = true;
  pending_images.clear();
}

// Levels 1 to 5 use the tables and any other level the fallback sizes: with k() at 1, level 2
// gives a font of 26, a line height of 35.1 and a margin of 30. Text still waiting is not flushed
// here and would be set as part of the heading, so flush it first.
void BlockBuilder::begin_heading(uint8_t level) {
  static constexpr float kSize[] = {32, 26, 21, 18, 16};
  static constexpr float kSpace[] = {8, 30, 24, 20, 18};
  const bool known = level >= 1 && level <= 5;
  const float size = known ? kSize[level - 1] : 14.5f;
  const float space = known ? kSpace[level - 1] : 16.0f;
  if (!nodes.empty()) request_margin(space * k());
  in_heading = true;
  heading_level = level;
  font_size = size * k();
  line_height = 1.35f * font_size;
  style = RunStyle::with_token(1);
  style.bold = 1;
}

// The order matters: the text is flushed while the heading's sizes still stand, and in_heading is
// cleared before reset_style, which otherwise returns without doing anything.
void BlockBuilder::end_heading(uint8_t level) {
  flush_text();
  static constexpr float kAfter[] = {22, 20, 16, 12};
  request_margin((level >= 1 && level <= 4 ? kAfter[level - 1] : 10.0f) * k());
  in_heading = false;
  font_size = em();
  line_height = em() * options.line_height;
  reset_style();
}

// The quote must be the innermost frame, since the top frame is popped whatever its kind. A margin
// left by the last block inside is dropped in favour of the quote's own padding. The style is
// reset after the pop, so it takes the colour of the enclosing quote, if there is one.
void BlockBuilder::end_quote() {
  flush_text();
  pending_margin = 0;
  if (!containers.empty()) {
    const ContainerFrame f = containers.back();
    containers.pop_back();
    if (f.kind == ContainerFrame::Kind::Quote) {
      const float z = zoom();
      y += f.color == 255 ? 8.0f * z : 13.0f * z;
      const ColorRef fill = f.color == 255 ? ColorRef::role(5) : ColorRef::token(f.color);
      // The bar is inset by 8 at both ends. At zoom 1, with color 255, top 100 and content ending
      // at 180, y becomes 188 and the bar runs from 108 for 72, down to 180.
      nodes.emplace_back(StyledRect{{f.saved_left, f.top + 8.0f * z, 4.0f * z, std::max(0.0f, y - f.top - 16.0f * z)},
                                    2.0f * z,
                                    ColorRef{},
                                    fill});
      left = f.saved_left;
      right = f.saved_right;
    }
  }
  reset_style();
  request_margin(18.0f * zoom());
}

// Adds an empty span at the current end of the text, tying one source offset to a place that has
// no characters of its own.
void BlockBuilder::push_caret_stop(uint64_t offset) {
  const uint64_t n = inline_text.text.size();
  inline_text.spans.push_back({n, n, offset, offset, true});
}

// Moves the nodes from first onward into one scroll strip when they are wider than the column by
// more than half a pixel. The caller notes nodes.size() and y before adding the content and passes
// them as first and top; left must still be what it was then, because positions are rebased on it.
void BlockBuilder::wrap_overflow(size_t first, uint64_t range_start, uint64_t range_end, float top, float available,
                                 float content_width) {
  if (first > nodes.size()) throw RenderFault{"overflow strip starts past the last node"};
  if (content_width <= available + 0.5f) return;
  auto content = std::make_unique<RenderTree>();
  for (size_t i = first; i < nodes.size(); ++i) {
    RenderNode& n = nodes[i];
    std::visit(
        [&](auto& node) {
          using T = std::decay_t<decltype(node)>;
          // Some nodes are placed by a rectangle and others by a bare point. Both kinds become
          // relative to the strip's corner, so a node at left + 12 ends up at 12.
          if constexpr (requires { node.box; }) {
            node.box.x -= left;
            node.box.y -= top;
          } else if constexpr (requires { node.x; }) {
            node.x -= left;
            node.y -= top;
          }
          (void)sizeof(T);
        },
        n);
    content->nodes.push_back(std::move(n));
  }
  nodes.erase(nodes.begin() + static_cast<std::ptrdiff_t>(first), nodes.end());
  // The content's height is measured before y grows by the strip's extra 8.
  const float c = y - top;
  content->height = c;
  y += 8.0f;
  nodes.emplace_back(HorizontalScroll{{left, top, available, c + 8.0f}, content_width, 0, range_start, range_end,
                                      std::move(content)});
}

// Adds a block image, or a labelled placeholder while no usable size is known. Percent and pixel
// widths are capped at the column; with no width given, the natural size times the zoom is used,
// also capped. At zoom 1, a 1200 by 800 picture in a 600 column is drawn 600 by 400. Waiting
// inline text is not flushed here, so flush it first to keep the order.
void BlockBuilder::push_image(const std::string& source_text, const std::string& alt, kova::WidthSpec width,
                              const std::optional<std::string>& image_align, uint64_t start, uint64_t end) {
  settle_margin();
  const float z = zoom();
  const float col = right - left;
  float w = col;
  if (width.mode == WidthMode::Percent) w = std::min(width.value * col / 100.0f, col);
  else if (width.mode == WidthMode::Pixels) w = std::min(width.value * z, col);

  const std::optional<ImageSource> resolved = images::resolve_image_source(source_text, options.document_folder);
  // Remote pictures are neither asked for nor fetched unless the options allow them.
  const bool blocked_remote = resolved && resolved->is_remote() && !options.allow_remote_images;
  std::optional<ImageSize> size;
  if (resolved && !blocked_remote && options.image_lookup) size = options.image_lookup(*resolved);
  if (size && size->width > 0 && size->height > 0) {
    if (width.mode == WidthMode::None) w = std::min(z * size->width, col);
    const float h = size->height * w / size->width;
    float shift = 0;
    if (image_align && (*image_align == "right" || *image_align == "center")) {
      shift = std::max(0.0f, col - w);
      if (*image_align == "center") shift /= 2.0f;
    }
    nodes.emplace_back(ImageBox{{left + shift, y, w, h}, start, end, resolved});
    y += h;
  } else {
    const float p = 64.0f * z;
    std::string text;
    if (!resolved) {
      text = page_text(options, "render.remoteImage", {{"source", source_text}});
    } else if (blocked_remote) {
      text = page_text(options, "render.remoteImage", {{"source", alt}});
    } else {
      std::optional<LocalizedMessage> status = options.image_status ? options.image_status(*resolved) : std::nullopt;
      const std::string shown = status ? i18n::message_text(options.language, *status)
                                       : page_text(options, "render.imageNotReady");
      text = page_text(options, "render.imageStatus", {{"status", shown}, {"alt", alt}});
    }
    // The first try uses the box's full height as line height, which centres a one-line label
    // vertically without further arithmetic. It also shows whether the label wraps, in which case
    // it is laid out again.
    SharedLayout label = layout_run(text, RunStyle::with_token(2), 0.85f * em(), p, w - 24.0f);
    float box = p, label_y = y;
    if (label->lines.size() > 1) {
      // A label that wraps gets ordinary line spacing and the box grows to hold it.
      label = layout_run(text, RunStyle::with_token(2), 0.85f * em(), 0.85f * em() * options.line_height, w - 24.0f);
      box = std::max(p, box_height(*label) + 24.0f * z);
      label_y = y + (box - box_height(*label)) / 2.0f;
    }
    if (blocked_remote) {
      // The notice's label stands above the row of its consent buttons (the editor's controls).
      label = layout_run(text, RunStyle::with_token(2), 0.85f * em(), 0.85f * em() * options.line_height, w - 24.0f);
      // From top to bottom: 12 of padding, the label, a gap of 8, the button row and 12 of
      // padding. This replaces the height and label position worked out above.
      box = std::max(p, box_height(*label) + (12.0f + 8.0f + kRemoteConsentRow + 12.0f) * z);
      label_y = y + 12.0f * z;
    }
    nodes.emplace_back(ImageBox{{left, y, w, box}, start, end, std::nullopt, blocked_remote});
    nodes.emplace_back(TextBox{left + 12.0f, label_y, label, {}});
    y += box;
  }
  request_margin(em());
}

void BlockBuilder::push_comment(const std::string& text, uint64_t start, uint64_t end) {
  flush_text();
  settle_margin();
  const float z = zoom();
  const float top = y, pad = 10.0f * z, col = right - left;
  // The label's column is 48 px, or as wide as the label reads in the interface language.
  SharedLayout label = layout_label(options, window, page_text(options, "render.comment"), 28, col / 3.0f);
  // At zoom 1 a label 30 wide keeps the gutter at 48, and one 60 wide widens it to 68, so the body
  // never starts under the label.
  const float gutter = std::max(48.0f * z, label->outer_width + 8.0f * z);
  const std::string body_text = text.empty() ? page_text(options, "render.commentPlaceholder") : text;
  SharedLayout body = layout_run(body_text, RunStyle::with_token(2), 0.9f * font_size, line_height,
                                 std::max(col - gutter - 2.0f * pad - 60.0f * z, 32.0f));
  const float c = 2.0f * pad + std::max(box_height(*label), box_height(*body));
  nodes.emplace_back(StyledRect{{left, top, col, c}, 6.0f * z, ColorRef{}, ColorRef::role(2)});
  nodes.emplace_back(TextBox{left + pad, top + pad, label, {}});
  // The whole body maps to the whole source range of the comment, also when the placeholder text
  // is shown for an empty one.
  nodes.emplace_back(TextBox{left + pad + gutter, top + pad, body, {{0, body_text.size(), start, end, false}}});
  nodes.emplace_back(Region{{left, top, col, c}, start, end, "comment"});
  y += c;
  request_margin(em());
}

// Walks the raw HTML as alternating text and tags. Tags are not shown; they change the state that
// styles the text after them, or break the line. Offsets in text become source offsets by adding
// base. A cut inside a multi-byte character throws RenderFault.
void BlockBuilder::push_html_block(std::string_view text, uint64_t base, const RunStyle& base_style) {
  InlineHtmlState state;
  size_t p = 0;
  auto boundary = [&](size_t at) {
    if (at < text.size() && utf8::is_continuation(static_cast<unsigned char>(text[at])))
      throw RenderFault{"raw HTML segment boundary inside a character"};
  };
  while (p < text.size()) {
    const auto tag = text[p] == '<' ? syntax::parse_html_tag(text, p) : std::nullopt;
    if (!tag || tag->end <= p) {
      size_t e = text.size();
      if (text[p] != '<') {
        const size_t lt = text.find('<', p);
        if (lt != std::string_view::npos) e = lt;
      }
      boundary(p);
      boundary(e);
      const std::string_view segment = text.substr(p, e - p);
      const std::string decoded = syntax::decode_character_references(segment);
      // Decoding can shorten the text: a segment of 9 bytes such as "a &amp; b" becomes 5, so text
      // offsets no longer match source offsets one to one. The last argument reports whether they
      // do, and widening the span makes it reach the segment's real end in the source.
      inline_text.push_text(decoded, state.run_style(base_style), base + p, decoded == segment);
      inline_text.widen_last_span(base + e);
      p = e;
      continue;
    }
    boundary(tag->end);
    if (state.apply_tag(text.substr(p, tag->end - p)) == 0) {
      images_only = false;
      // The stop before the tag belongs to the line being flushed and the one after it to the next
      // line, so each side of the tag keeps its own source offset.
      push_caret_stop(base + p);
      flush_line();
      push_caret_stop(base + tag->end);
    }
    p = tag->end;
  }
}

// Trailing line breaks are cut because flush_line ends the line anyway and they would add empty
// ones. Text made only of line breaks adds nothing.
void BlockBuilder::push_literal_source(std::string_view text, uint64_t at) {
  size_t e = text.size();
  while (e > 0 && (text[e - 1] == '\n' || text[e - 1] == '\r')) --e;
  if (e == 0) return;
  RunStyle literal = RunStyle::with_token(2);
  literal.monospace = 1;
  inline_text.push_text(text.substr(0, e), literal, at, true);
  flush_line();
}

// Hands over the nodes, so the builder is spent afterwards. Inline text still waiting is not
// flushed and would be missing from the tree. The height is at least 1, also when y has become
// NaN.
RenderTree BlockBuilder::finish() {
  RenderTree tree;
  tree.nodes = std::move(nodes);
  tree.height = std::isnan(y) ? 1.0f : std::max(y, 1.0f);
  return tree;
}

SharedLayout layout_text_block(LayoutCacheCell* cache, const layout::ParagraphInput& paragraph, float width,
                               RenderWindow& window) {
  const layout::ParagraphInput* in = &paragraph;
  layout::ParagraphInput copy;
  // The input is const, so it is copied only if some box depends on the width: a percentage still
  // to be resolved, or a nested chip wider than the column.
  const bool adjust = std::any_of(paragraph.boxes.begin(), paragraph.boxes.end(), [&](const layout::InlineBox& b) {
    return b.percent_width || (b.kind == layout::InlineBoxKind::Nested && b.width > width);
  });
  if (adjust) {
    copy = paragraph;
    for (layout::InlineBox& b : copy.boxes) {
      if (b.percent_width) {
        const float nw = *b.percent_width * width / 100.0f;
        const float f = nw / std::max(b.width, std::ldexp(1.0f, -23));
        b.percent_width.reset();
        b.width = nw;
        b.ascent *= f;
        b.descent *= f;
      } else if (b.kind == layout::InlineBoxKind::Nested && b.width > width) {
        // The chip's text is laid out again at the cut width, so it stays inside its frame.
        const auto [font_size, scale] = chip_sizes(b.text);
        comments::CommentBlockLayout box{b.nested, font_size, scale, b.width, b.ascent, b.descent};
        comments::relayout_for_width(box, width, {window.viewport_width, window.text_system});
        b.nested = box.text;
        b.width = std::min(box.width, width);
        b.ascent = box.ascent;
        b.descent = box.descent;
      }
    }
    in = &copy;
  }
  // If the cache is missing or cannot be borrowed at this moment, the paragraph is laid out
  // directly and the result is not stored. The cache is given the adjusted input, not the
  // caller's.
  if (cache) {
    if (auto borrow = cache->try_borrow()) return borrow->cache().get_or_layout(*in, width, window.text_system);
  }
  return std::make_shared<const ParagraphLayout>(layout::layout_paragraph(*in, width, window.text_system));
}

std::string page_text(const RenderOptions& options, std::string_view key, std::initializer_list<i18n::Arg> args) {
  return i18n::fill_placeholders(i18n::app_text(options.language, key), args);
}

// Labels are set at 0.8 of the text size and bypass the layout cache. The width is at least 40,
// however narrow the column.
SharedLayout layout_label(const RenderOptions& options, RenderWindow& window, const std::string& text, uint8_t color,
                          float width) {
  const layout::TextStyle st = RunStyle::with_token(color).to_text_style();
  layout::ParagraphInput in;
  in.text = text;
  in.runs.push_back({0, text.size(), st});
  in.style = st;
  in.font_size = 0.8f * options.em();
  in.line_height = 0.8f * options.em() * options.line_height;
  in.font_role = layout::FontRole::Document;
  in.wrap_mode = layout::WrapMode::FirstFit;
  return std::make_shared<const ParagraphLayout>(layout::layout_paragraph(in, std::max(width, 40.0f), window.text_system));
}

// Ranges leave out the line break, and a final break yields one more empty line: "a\r\nb\n" gives
// 0 to 1, 3 to 4 and 5 to 5. Empty text gives a single empty line. A carriage return without a
// line feed does not split.
std::vector<std::pair<uint64_t, uint64_t>> split_source_lines(std::string_view text) {
  std::vector<std::pair<uint64_t, uint64_t>> lines;
  for (size_t s = 0;;) {
    const size_t lf = text.find('\n', s);
    const size_t e = lf == std::string_view::npos ? text.size() : lf;
    lines.emplace_back(s, e > s && text[e - 1] == '\r' ? e - 1 : e);
    if (lf == std::string_view::npos) break;
    s = lf + 1;
  }
  return lines;
}

// Stacks one text box per source line from y 0, each mapped to its range in text. The ranges must
// lie inside text with start not above end.
RenderTree layout_source_lines(std::string_view text, std::span<const std::pair<uint64_t, uint64_t>> lines,
                               const std::vector<std::vector<layout::StyledRun>>* runs, const SourceLineStyle& style,
                               LayoutCacheCell* cache, RenderWindow& window) {
  RenderTree tree;
  float y = 0;
  // With runs given, lines beyond the shorter of the two lists are not laid out.
  const size_t count = runs ? std::min(lines.size(), runs->size()) : lines.size();
  tree.nodes.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    const auto [start, end] = lines[i];
    layout::ParagraphInput in;
    in.text = std::string(text.substr(start, end - start));
    if (runs) in.runs = (*runs)[i];
    in.style = style.style;
    in.font_size = style.font_size;
    in.line_height = style.line_height;
    in.font_role = style.role;
    in.wrap_mode = style.wrap;
    in.break_overwide_runs = style.break_overwide_runs;
    const uint64_t length = in.text.size();
    SharedLayout laid = layout_text_block(cache, in, style.width, window);
    const float h = box_height(*laid);
    tree.nodes.emplace_back(TextBox{0, y, std::move(laid), {{0, length, start, end, true}}});
    y += h;
  }
  tree.height = y;
  return tree;
}

// Shows the text as plain monospace source, one box per line, without a cache. Width and height
// are kept at 1 or more, so empty options or text still give a usable tree.
RenderTree source_lines_tree(std::string_view text, const RenderOptions& options, RenderWindow& window) {
  RunStyle literal = RunStyle::with_token(0);
  literal.monospace = 1;
  SourceLineStyle style;
  style.style = literal.to_text_style();
  style.font_size = options.em();
  style.line_height = options.em() * options.line_height;
  style.role = layout::FontRole::Ui;
  style.wrap = layout::WrapMode::LiteralWrap;
  style.width = std::max(options.width, 1.0f);
  RenderTree tree = layout_source_lines(text, split_source_lines(text), nullptr, style, nullptr, window);
  tree.height = std::max(tree.height, 1.0f);
  return tree;
}

}  // namespace kova::markdown_render
