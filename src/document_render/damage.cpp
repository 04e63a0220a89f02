#include "document_render/damage.h"

#include <algorithm>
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

std::vector<Rect> changed_rects(const RenderTree& painted, const RenderTree& now) {
  std::vector<Rect> out;
  const size_t common = std::min(painted.nodes.size(), now.nodes.size());
  for (size_t i = 0; i < common; ++i) {
    if (paints_same(painted.nodes[i], now.nodes[i])) continue;
    out.push_back(widened(node_rect(painted.nodes[i])));
    out.push_back(widened(node_rect(now.nodes[i])));
  }
  for (size_t i = common; i < painted.nodes.size(); ++i) out.push_back(widened(node_rect(painted.nodes[i])));
  for (size_t i = common; i < now.nodes.size(); ++i) out.push_back(widened(node_rect(now.nodes[i])));
  return out;
}

}  // namespace kova::markdown_render
