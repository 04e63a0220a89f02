/*
 * Walks a render tree for the visible boxes of its images, then works out where the width bar sits
 * on one of them and which preset it lights. Both lookups run the same recursive walk and differ
 * only in the test that stops it: a pointer position or a source range. The box they find feeds
 * the placement of the bar, while the lit preset comes from the width read from the source. No
 * state is kept, and tree, pointer and bounds must share one coordinate space.
 */
#include "editor_view/image_controls.h"

#include <algorithm>
#include <functional>

namespace kova::image_controls {

using markdown_render::RenderTree;

namespace {

QRectF qrect(const markdown_render::Box& b) { return {b.x, b.y, b.width, b.height}; }

// Half-open on both axes, so a point on the edge shared by two touching boxes belongs to just one
// of them.
bool holds(const QRectF& r, QPointF p) {
  return p.x() >= r.left() && p.x() < r.right() && p.y() >= r.top() && p.y() < r.bottom();
}

// Every image of the tree with its visible box (clipped to `clip`), in tree order; `visit`
// answers true to stop.
bool each_image(const RenderTree& tree, QPointF origin, const QRectF& clip,
                const std::function<bool(const ImageHit&)>& visit) {
  for (const auto& node : tree.nodes) {
    if (const auto* img = std::get_if<markdown_render::ImageBox>(&node)) {
      const QRectF box = qrect(img->box).translated(origin).intersected(clip);
      if (!box.isEmpty() && visit({img->range_start, img->range_end, box})) return true;
    } else if (const auto* t = std::get_if<markdown_render::TextBox>(&node)) {
      if (!t->layout) continue;
      const auto& l = *t->layout;
      for (const layout::InlineBox& b : l.boxes) {
        if (b.kind != layout::InlineBoxKind::Image) continue;
        const markdown_render::OffsetSpan* span = nullptr;
        // The loop does not stop at a match, so where spans overlap the last one covering the
        // offset wins.
        for (const auto& s : t->spans)
          if (s.text_start <= b.offset && b.offset < s.text_end) span = &s;
        if (!span) continue;
        for (size_t i = 0; i < l.lines.size(); ++i) {
          if (b.offset < l.lines[i].start || b.offset >= l.lines[i].end) continue;
          const QRectF box = QRectF(t->x + l.cluster_left(i, b.offset),
                                    t->y + static_cast<float>(i) * l.line_height + l.baseline - b.ascent, b.width,
                                    b.ascent + b.descent)
                                 .translated(origin)
                                 .intersected(clip);
          if (!box.isEmpty() && visit({span->source_start, span->source_end, box})) return true;
          break;
        }
      }
    } else if (const auto* h = std::get_if<markdown_render::HorizontalScroll>(&node)) {
      if (!h->content) continue;
      const QRectF area = qrect(h->box).translated(origin).intersected(clip);
      if (area.isEmpty()) continue;
      // Scrolled content starts left of its box by scroll_x, and the narrowed `area` drops images
      // scrolled out of sight.
      const QPointF inner = origin + QPointF(h->box.x - h->scroll_x, h->box.y);
      if (each_image(*h->content, inner, area, visit)) return true;
    }
  }
  return false;
}

}  // namespace

std::optional<QRectF> clamp_size(const QRectF& image, const QRectF& bounds) {
  const float w = std::min<float>(kBarWidth, static_cast<float>(bounds.width()));
  const float h = std::min<float>(kBarHeight, static_cast<float>(bounds.height()));
  if (w < kBarMinWidth || h < kBarMinHeight) return std::nullopt;
  // A side of the image too small for the bar and its two insets gets none.
  const double inset_x = image.width() < w + 10 ? 0 : 5;
  const double inset_y = image.height() < h + 10 ? 0 : 5;
  double x = image.right() - inset_x - w;
  double y = image.top() + inset_y;
  // A narrow image near the left edge would push the bar out: right edge 60 and bar width 120 give
  // x = -60, raised to a left bound of 0.
  x = std::clamp(x, bounds.left(), bounds.right() - w);
  y = std::clamp(y, bounds.top(), bounds.bottom() - h);
  return QRectF(x, y, w, h);
}

std::optional<ImageHit> image_box_at(const RenderTree& tree, QPointF pointer, const QRectF& bounds) {
  std::optional<ImageHit> found;
  each_image(tree, {0, 0}, bounds, [&](const ImageHit& hit) {
    if (!holds(hit.box, pointer)) return false;
    found = hit;
    return true;
  });
  return found;
}

std::optional<ImageHit> image_box_of_range(const RenderTree& tree, uint64_t start, uint64_t end,
                                           const QRectF& bounds) {
  std::optional<ImageHit> found;
  each_image(tree, {0, 0}, bounds, [&](const ImageHit& hit) {
    if (hit.start != start || hit.end != end) return false;
    found = hit;
    return true;
  });
  return found;
}

std::pair<uint8_t, uint8_t> hover_state(const context_image::WidthAt& width) {
  using Kind = context_image::WidthAt::Kind;
  if (width.kind == Kind::NoImage) return {kNoImage, 0};
  // Only an exact percent match lights a preset; 80% or a pixel width gets the plain bar.
  if (width.kind == Kind::Width && width.width.unit == ImageWidth::Unit::Percent) {
    for (const Preset& p : kWidthPresets)
      if (width.width.value == static_cast<float>(p.value)) return {kBarActive, p.value};
  }
  return {kBar, 0};
}

}  // namespace kova::image_controls
