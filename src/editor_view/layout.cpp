#include "editor_view/kova_mark.h"

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "document_render/paint.h"
#include "document_render/render.h"
#include "framework/dispatch.h"
#include "editor_view/table_inline.h"
#include "framework/input_method.h"
#include "text_layout/navigation.h"

namespace kova::editor_view {

using host::EditStatus;
using host::Replacement;

// ---- Layout and geometry ----

void KovaMark::ensure_layout() {
  const auto& p = r_.projection;
  if (!p.window_model || !p.window_model->parsed) return;
  const float width = std::max(80.0f, static_cast<float>(this->width()) - 2 * margin());
  if (r_.layout_cache_matches_model() && r_.layout_width == width) return;
  markdown_render::RenderOptions options;
  options.width = width;
  options.window_start = p.window_model->identity.window_start;
  options.empty_comment_text = "空注释";
  options.layout_cache = &cache_cell_;
  markdown_render::RenderWindow window{text_system_, width, static_cast<float>(std::max(height(), 1))};
  r_.render_tree = std::make_shared<const markdown_render::RenderTree>(
      markdown_render::render_window(*p.window_model->parsed, p.revealed_ranges, {}, width, options, window));
  r_.layout_identity = p.window_model->identity;
  r_.layout_width = width;
  r_.content_height = std::ceil(r_.render_tree->height + 2 * margin());
  const bool first = !p.geometry;
  host::WindowGeometry g{p.window_model->identity, 0, 0, width, r_.content_height};
  if (auto recorded = host::record_window_geometry(r_.projection, g, 0.0f)) {
    if (first) send(std::move(*recorded));
    else send(host::ev::ContentHeightChanged{g.identity, 0, 0, g.height});
  }
}

std::optional<QRectF> KovaMark::caret_rectangle() const {
  if (!r_.layout_cache_matches_model()) return std::nullopt;
  const auto& p = r_.projection;
  const uint64_t ws = p.window_model->identity.window_start;
  if (p.head < ws || p.head - ws > p.window_model->length()) return std::nullopt;
  auto c = r_.render_tree->caret_rect(p.head - ws, false);
  if (!c) return std::nullopt;
  return QRectF(margin() + c->x, margin() + c->y, 1.5, c->height);
}

std::optional<host::CaretRect> KovaMark::caret_rect_cached() const {
  auto c = caret_rectangle();
  if (!c) return std::nullopt;
  return host::CaretRect{r_.goal_x.value_or(static_cast<float>(c->x())), static_cast<float>(c->y()),
                         static_cast<float>(c->height())};
}

std::optional<host::CaretBox> KovaMark::caret_rect_at(uint64_t offset) const {
  if (!r_.layout_cache_matches_model()) return std::nullopt;
  const uint64_t ws = r_.projection.window_model->identity.window_start;
  if (offset < ws || offset - ws > r_.projection.window_model->length()) return std::nullopt;
  auto c = r_.render_tree->caret_rect(offset - ws, false);
  if (!c) return std::nullopt;
  return host::CaretBox{margin() + c->x, margin() + c->y, c->height};
}

std::optional<uint64_t> KovaMark::layout_position_at(float y) const {
  if (!r_.layout_cache_matches_model()) return std::nullopt;
  auto at = r_.render_tree->offset_at_point(0, y - margin());
  if (!at) return std::nullopt;
  return r_.projection.window_model->identity.window_start + *at;
}

void KovaMark::place_caret_at_point(float x, float y, bool extend) {
  if (!r_.layout_cache_matches_model()) return;
  if (r_.composition) {
    if (auto f = finish_composition(true); !f) return emit_status(f.error());
  }
  auto at = r_.render_tree->offset_at_point(x - margin(), y - margin());
  if (!at) return;
  auto& p = r_.projection;
  const uint64_t head = p.window_model->identity.window_start + *at;
  p.anchor = extend ? p.anchor : head;
  p.head = head;
  r_.goal_x = x;
  ++r_.edit_counter;
  send(host::ev::SelectionChanged{p.window_model->identity, p.anchor, head, 1});
  update();
}

void KovaMark::resizeEvent(QResizeEvent* event) {
  Surface::resizeEvent(event);
  update();
}

// ---- Painting ----

void KovaMark::paint(QPainter& painter, framework::HitBoxList& boxes) {
  ensure_layout();
  painter.fillRect(rect(), color::to_qcolor(theme_.document_background));
  framework::HitBox box{QRectF(rect()), "kova-mark", Qt::IBeamCursor};
  box.on_press = [this](const framework::PointerEvent& e) {
    setFocus(Qt::MouseFocusReason);
    place_caret_at_point(static_cast<float>(e.position.x()), static_cast<float>(e.position.y()),
                         e.modifiers.testFlag(Qt::ShiftModifier));
  };
  box.on_drag = [this](const framework::PointerEvent& e) {
    place_caret_at_point(static_cast<float>(e.position.x()), static_cast<float>(e.position.y()), true);
  };
  boxes.add(std::move(box));
  if (!r_.render_tree) return;
  const auto& tree = *r_.render_tree;
  const paint::Palette palette = paint::Palette::from_theme(theme_);
  paint::PaintContext ctx{painter, text_system_, palette, {}, {}};
  ctx.theme = &theme_;
  std::optional<std::pair<uint64_t, uint64_t>> selection;
  const bool current = r_.layout_cache_matches_model();
  if (current) selection = local_selection();
  if (selection && selection->first == selection->second) selection.reset();
  paint::paint_window_overlays(ctx, tree, margin(), margin(), 0, tree.height, selection, {});
  if (!current) return;  // an edit not laid out yet: no caret or marks from the old tree
  const QColor accent = color::to_qcolor(theme_.accent);
  if (r_.projection.marked_range) {
    // The marked text is underlined where it stands.
    for (const auto& rr : tree.selection_rects(r_.projection.marked_range->first, r_.projection.marked_range->second, 0, tree.height))
      painter.fillRect(QRectF(margin() + rr.x, margin() + rr.y + rr.height - 1.5, rr.width, 1.5), accent);
  }
  if (r_.composition && !r_.composition->text.empty()) {
    // The pre-edit box at the composition's start, the pre-edit text underlined inside it.
    if (auto at = caret_rect_at(r_.composition->start)) {
      QFont font = this->font();
      font.setPixelSize(std::max(10, static_cast<int>(at->height * 0.7f)));
      const QFontMetricsF fm(font);
      const QString pre = QString::fromStdString(r_.composition->text);
      const QRectF frame(at->x, at->y, fm.horizontalAdvance(pre) + 8, at->height);
      paint::fill_rounded_rect(painter, static_cast<float>(frame.x()), static_cast<float>(frame.y()),
                               static_cast<float>(frame.width()), static_cast<float>(frame.height()),
                               color::to_qcolor(theme_.document_background), 3, std::pair{accent, 1.0f});
      painter.setFont(font);
      painter.setPen(color::to_qcolor(theme_.foreground));
      painter.drawText(frame.adjusted(4, 0, -4, 0), Qt::AlignVCenter | Qt::AlignLeft, pre);
      painter.fillRect(QRectF(frame.x() + 4, frame.bottom() - 3, frame.width() - 8, 1.5), accent);
      return;
    }
  }
  if (auto c = caret_rectangle()) painter.fillRect(*c, color::to_qcolor(theme_.foreground));
}

}  // namespace kova::editor_view
