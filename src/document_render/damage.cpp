#include "document_render/damage.h"

#include <algorithm>
#include <optional>
#include <type_traits>

namespace kova::markdown_render {

namespace {

Rect of_box(const Box& b) { return {b.x, b.y, b.width, b.height}; }

Rect widened(Rect r) {
  return {r.x - kPaintOverhang, r.y - kPaintOverhang, r.width + 2 * kPaintOverhang, r.height + 2 * kPaintOverhang};
}

}  // namespace

Rect node_rect(const RenderNode& node) {
  return std::visit(
      [](const auto& n) -> Rect {
        using T = std::decay_t<decltype(n)>;
        if constexpr (std::is_same_v<T, TextBox>) return {n.x, n.y, n.width(), n.height()};
        else if constexpr (std::is_same_v<T, CalloutIcon> || std::is_same_v<T, TaskCheckbox> ||
                           std::is_same_v<T, FoldToggle>)
          return {n.x, n.y, n.size, n.size};
        else return of_box(n.box);
      },
      node);
}

bool paints_same(const RenderNode& a, const RenderNode& b) {
  if (a.index() != b.index()) return false;
  return std::visit(
      [&b](const auto& x) -> bool {
        using T = std::decay_t<decltype(x)>;
        const T& y = std::get<T>(b);
        // A paragraph's painting is its layout: the same layout object at the same place.
        if constexpr (std::is_same_v<T, TextBox>) return x.x == y.x && x.y == y.y && x.layout == y.layout;
        else if constexpr (std::is_same_v<T, StyledRect>)
          return x.box == y.box && x.radius == y.radius && x.border == y.border && x.fill == y.fill;
        // What the painter reads of each node; byte offsets only tie a node to the text.
        else if constexpr (std::is_same_v<T, ImageBox>)
          return x.box == y.box && x.source == y.source && x.remote_blocked == y.remote_blocked;
        else if constexpr (std::is_same_v<T, TaskCheckbox>)
          return x.checked == y.checked && x.x == y.x && x.y == y.y && x.size == y.size;
        else if constexpr (std::is_same_v<T, CalloutIcon>)
          return x.icon == y.icon && x.x == y.x && x.y == y.y && x.size == y.size &&
                 x.title_extent == y.title_extent && x.icon_color == y.icon_color;
        else if constexpr (std::is_same_v<T, FoldToggle>)
          return x.state == y.state && x.x == y.x && x.y == y.y && x.size == y.size;
        else if constexpr (std::is_same_v<T, CodeButton>)
          return x.fold_state == y.fold_state && x.wrap == y.wrap && x.box == y.box &&
                 (x.text == y.text || (x.text && y.text && *x.text == *y.text));
        else if constexpr (std::is_same_v<T, EmbedBox>)
          return x.box == y.box && x.render_key == y.render_key && x.caret_only == y.caret_only;
        // Labels, link areas, cells and regions paint nothing of their own.
        else if constexpr (std::is_same_v<T, LanguageLabel> || std::is_same_v<T, LinkArea> ||
                           std::is_same_v<T, TableCell> || std::is_same_v<T, Region>)
          return true;
        else return false;  // scroll areas: their content scrolls in place
      },
      a);
}

namespace {

// The part of `r` inside `clip`; nothing when they do not meet.
std::optional<Rect> clipped(const Rect& r, const Rect& clip) {
  const float x0 = std::max(r.x, clip.x), y0 = std::max(r.y, clip.y);
  const float x1 = std::min(r.x + r.width, clip.x + clip.width), y1 = std::min(r.y + r.height, clip.y + clip.height);
  if (!(x1 > x0 && y1 > y0)) return std::nullopt;
  return Rect{x0, y0, x1 - x0, y1 - y0};
}

void collect(const RenderTree& painted, const RenderTree& now, std::vector<Rect>& out);

// A nested tree's changes, moved by (dx, dy) and cut to the clip its painting keeps to.
void collect_nested(const RenderTree& painted, const RenderTree& now, float dx, float dy, const Rect& clip,
                    std::vector<Rect>& out) {
  std::vector<Rect> inner;
  collect(painted, now, inner);
  for (const Rect& r : inner)
    if (auto c = clipped({r.x + dx, r.y + dy, r.width, r.height}, clip)) out.push_back(*c);
}

// Two paragraphs at one place that paint alike but for some lines: those lines, with the
// lines only one of them has. False when they cannot be compared line by line.
bool collect_lines(const TextBox& a, const TextBox& b, std::vector<Rect>& out) {
  const ParagraphLayout& la = *a.layout;
  const ParagraphLayout& lb = *b.layout;
  if (la.line_height != lb.line_height || la.baseline != lb.baseline || la.font_size != lb.font_size) return false;
  const float h = la.line_height, width = std::max(la.outer_width, lb.outer_width);
  const size_t common = std::min(la.lines.size(), lb.lines.size());
  for (size_t k = 0; k < common; ++k)
    if (!layout::line_paints_same(la, k, lb, k))
      out.push_back(widened({a.x, a.y + static_cast<float>(k) * h, width, h}));
  // The lines only one of them has, where they stood and where they stand.
  const float top = static_cast<float>(common) * h;
  for (const TextBox* t : {&a, &b})
    if (t->height() > top) out.push_back(widened({a.x, a.y + top, width, t->height() - top}));
  return true;
}

// Where one node painted and another paints at its place in the order differ.
void collect_node(const RenderNode& a, const RenderNode& b, std::vector<Rect>& out) {
  if (paints_same(a, b)) return;
  if (const auto* x = std::get_if<TextBox>(&a)) {
    const auto* y = std::get_if<TextBox>(&b);
    if (y && x->x == y->x && x->y == y->y && x->layout && y->layout && collect_lines(*x, *y, out)) return;
  } else if (const auto* x = std::get_if<ScrollArea>(&a)) {
    // The same area scrolled the same: what changed of its content, inside its clips (its bars
    // stay as they were). One tree against itself tells nothing: its scrolling moves in place.
    const auto* y = std::get_if<ScrollArea>(&b);
    if (y && x->content && y->content && x->content != y->content && x->box == y->box) {
      const ScrollContent &c = *x->content, &d = *y->content;
      const Viewport v = scroll_viewport(*x), w = scroll_viewport(*y);
      // The content's size shows only in the bars it brings.
      const bool same_bars = v.x == w.x && v.y == w.y && v.width == w.width && v.height == w.height &&
                             v.horizontal_bar == w.horizontal_bar && v.vertical_bar == w.vertical_bar &&
                             (!v.horizontal_bar || c.content_width == d.content_width) &&
                             (!v.vertical_bar || c.body.height == d.body.height);
      if (same_bars && c.scroll_x == d.scroll_x && c.scroll_y == d.scroll_y && c.gutter_width == d.gutter_width &&
          c.scrollbar_size == d.scrollbar_size) {
        collect_nested(c.body, d.body, v.x - c.scroll_x, x->box.y - c.scroll_y, {v.x, v.y, v.width, v.height}, out);
        if (c.gutter_width > 0 || d.gutter_width > 0)
          collect_nested(c.gutter, d.gutter, x->box.x, x->box.y - c.scroll_y,
                         {x->box.x, x->box.y, c.gutter_width, v.height}, out);
        return;
      }
    }
  } else if (const auto* x = std::get_if<HorizontalScroll>(&a)) {
    const auto* y = std::get_if<HorizontalScroll>(&b);
    if (y && x->content && y->content && x->content != y->content && x->box == y->box &&
        x->content_width == y->content_width &&
        x->scroll_x == y->scroll_x) {
      collect_nested(*x->content, *y->content, x->box.x - x->scroll_x, x->box.y,
                     {x->box.x, x->box.y, x->box.width, std::max(x->box.height - 8.0f, 0.0f)}, out);
      return;
    }
  }
  out.push_back(widened(node_rect(a)));
  out.push_back(widened(node_rect(b)));
}

void collect(const RenderTree& painted, const RenderTree& now, std::vector<Rect>& out) {
  const size_t common = std::min(painted.nodes.size(), now.nodes.size());
  for (size_t i = 0; i < common; ++i) collect_node(painted.nodes[i], now.nodes[i], out);
  for (size_t i = common; i < painted.nodes.size(); ++i) out.push_back(widened(node_rect(painted.nodes[i])));
  for (size_t i = common; i < now.nodes.size(); ++i) out.push_back(widened(node_rect(now.nodes[i])));
}

}  // namespace

std::vector<Rect> changed_rects(const RenderTree& painted, const RenderTree& now) {
  std::vector<Rect> out;
  collect(painted, now, out);
  return out;
}

}  // namespace kova::markdown_render
