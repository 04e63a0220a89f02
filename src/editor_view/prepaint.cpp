// The prepaint steps after layout: the heading marker beside the heading that holds the
// selection, and the viewport report the host gets whenever what the canvas shows changed.
#include <QPainter>
#include <algorithm>

#include "editor_view/kova_mark.h"
#include "editor_view/pointer_rules.h"

namespace kova::editor_view {

namespace {

// Sets a fade's target; under reduced motion it jumps there at once.
void heading_marker_fade_to(components::motion::Fade& fade, bool on, framework::Millis duration) {
  // Clearing start and giving from and target the same value leaves nothing to interpolate, so a
  // transition already under way ends here too.
  if (components::motion::reduce_motion()) {
    fade.start.reset();
    fade.from = fade.target = on ? 1.0f : 0.0f;
    return;
  }
  fade.set_target(on, false, duration);
}

// The heading of the window (window offsets) whose source, without its trailing line breaks,
// holds [lo, hi], with its level.
struct HeadingMarkerPlace {
  // Both offsets count from the start of the window, not of the document; end is where the
  // heading's text stops, before its line breaks.
  uint64_t start = 0, end = 0;
  uint8_t level = 0;
};
std::optional<HeadingMarkerPlace> heading_marker_place(const parse::ParsedWindow& parsed, std::string_view text,
                                                       uint64_t lo, uint64_t hi) {
  // The first heading that holds the whole range wins; a range that leaves the heading on either
  // side yields none.
  for (const WindowEvent& e : parsed.events) {
    if (!e.is_start(markdown_parser::Tag::heading)) continue;
    // The clamp keeps text[end - 1] inside the text. For "# Hi\n\n" at 0 the end goes from 6 back
    // to 4.
    uint64_t end = std::min<uint64_t>(e.end, text.size());
    while (end > e.start && (text[end - 1] == '\n' || text[end - 1] == '\r')) --end;
    // Both ends are inclusive, so a caret just after the last letter still counts: with the
    // heading [0, 4], a caret at 4 matches and one at 5 does not.
    if (e.start <= lo && hi <= end) return HeadingMarkerPlace{e.start, end, e.level};
  }
  return std::nullopt;
}

}  // namespace

void KovaMark::update_heading_marker(float mask_x) {
  // Places the marker in three steps: find the heading around the selection, find the first text
  // box drawn from it, then set the fade's direction. heading_marker_box() and
  // paint_heading_marker() read only the state left here.
  HeadingMarker& m = r_.heading_marker;
  const auto& p = r_.projection;
  // The order matters: bounds and the matching layout are tested before the last operand reads
  // through them. At zoom 1.5 the marker needs 72 px of margin. A failed test drops the marker at
  // once, without a fade.
  if (!semantic_editing() || p.status != host::ProjectionStatus::Editable || !layout_cache_matches_model() ||
      !r_.bounds || !heading_marker_has_room(r_.bounds->x, mask_x, r_.layout_key->zoom)) {
    m = HeadingMarker{};
    return;
  }
  const float z = r_.layout_key->zoom;
  // Only shown and the fade change; key, y and level stay, so the label fades out where it stood.
  auto hide = [&m] {
    m.shown = false;
    heading_marker_fade_to(m.fade, false, framework::Millis(100));
  };
  const auto& model = *p.window_model;
  const uint64_t ws = model.identity.window_start;
  // The anchor may lie after the head when the selection was made backwards.
  const uint64_t lo = std::min(p.anchor, p.head), hi = std::max(p.anchor, p.head);
  std::optional<HeadingMarkerPlace> place;
  // Testing lo against ws keeps both unsigned subtractions from wrapping, since hi is never below
  // lo.
  if (hasFocus() && lo >= ws) place = heading_marker_place(*model.parsed, *model.text, lo - ws, hi - ws);
  std::optional<float> y;
  if (place) {
    // The heading's first text line centres the 18 px marker.
    for (const auto& node : r_.render_tree->nodes) {
      const auto* t = std::get_if<markdown_render::TextBox>(&node);
      if (!t || !t->layout || t->spans.empty()) continue;
      const uint64_t s = t->spans.front().source_start;
      if (s < place->start || s > place->end) continue;
      // At zoom 1 a 30 px line puts the marker (30 - 18) / 2 = 6 px below the box's top; a line
      // lower than the marker gives 0 instead of a negative shift.
      y = t->y + std::max((t->layout->line_height - 18.0f * z) / 2, 0.0f);
      break;
    }
  }
  if (!place || !y) {
    hide();
  } else {
    const uint64_t key = ws + place->start;
    const bool idle = !m.present && !m.fade.start && m.fade.target == 0;
    // A marker that was hidden, moved to another heading or changed level starts with a fresh
    // fade. Otherwise the running one goes on, so moving the caret inside a heading does not make
    // it blink.
    if (!m.shown || idle || m.key != key || m.level != place->level) m.fade = components::motion::Fade{};
    m.present = true;
    m.key = key;
    m.y = *y;
    m.level = place->level;
    m.shown = true;
    heading_marker_fade_to(m.fade, true, framework::Millis(140));
  }
  // A hidden marker stays present until its fade has ended; after that heading_marker_box() gives
  // none and the layer is hidden.
  if (!m.shown && !m.fade.is_running()) m.present = false;
}

std::optional<QRectF> KovaMark::heading_marker_box() const {
  const HeadingMarker& m = r_.heading_marker;
  if (!m.present || !r_.bounds || !r_.layout_key) return std::nullopt;
  const float z = r_.layout_key->zoom;
  // The box spans from 40 to 8 px left of the canvas at zoom 1. Its height of 18 px is the one
  // that the y was centred for.
  return QRectF(r_.bounds->x - 40.0f * z, r_.bounds->y + m.y, 32.0f * z, 18.0f * z);
}

void KovaMark::show_heading_marker() {
  // The marker stands left of the canvas, outside what the view itself may paint.
  if (const auto box = heading_marker_box())
    heading_marker_layer_.show(*box, [this](QPainter& painter) { paint_heading_marker(painter); });
  else
    heading_marker_layer_.hide();
}

void KovaMark::paint_heading_marker(QPainter& painter) {
  const HeadingMarker& m = r_.heading_marker;
  const auto box = heading_marker_box();
  if (!box) return;
  const float z = r_.layout_key->zoom;
  painter.save();
  painter.setOpacity(m.fade.value());
  QFont font = painter.font();
  font.setPixelSize(std::max(1, static_cast<int>(11.0f * z)));
  painter.setFont(font);
  painter.setPen(color::to_qcolor(theme_.muted_foreground));
  painter.drawText(*box, Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("H%1").arg(m.level));
  painter.restore();
  // Each painted frame asks for the next one while the fade runs; without this the label would
  // stop at a partial opacity.
  if (m.fade.is_running()) update();
}

void KovaMark::report_viewport() {
  const auto& p = r_.projection;
  // Everything read through the layout key, the tree and the bounds below rests on this test.
  if (!layout_cache_matches_model() || !r_.bounds || !r_.visible_bounds) return;
  const ViewRect& b = *r_.bounds;
  const ViewRect& v = *r_.visible_bounds;
  const auto& tree = *r_.render_tree;
  const uint64_t ws = p.window_model->identity.window_start;
  const LayoutKey& k = *r_.layout_key;
  host::ev::ViewportReport report;
  report.identity = k.identity;
  report.resources_generation = k.resources_generation;
  report.style_generation = k.style_generation;
  report.width = k.width;
  report.zoom = k.zoom;
  // The visible band in tree coordinates: with the canvas at y -300 and the visible area at 0 with
  // height 600, it runs from 300 to 900.
  const float top = std::max(v.y - b.y, 0.0f), bottom = top + v.height;
  const uint64_t first = tree.offset_at_point(0, top).value_or(0);
  report.first_visible_offset = ws + first;
  const auto line = tree.caret_rect(first, false);
  report.first_line_top = b.y + (line ? line->y : top);
  const uint64_t lo = std::min(p.anchor, p.head), hi = std::max(p.anchor, p.head);
  // Selection ends before the window are cut to 0, which also keeps the unsigned subtraction from
  // wrapping.
  for (const auto& r : tree.selection_rects(lo > ws ? lo - ws : 0, hi > ws ? hi - ws : 0, top, bottom)) {
    if (r.y + r.height < top || r.y > bottom) continue;
    report.selection.push_back({b.x + r.x, b.y + r.y, r.width, r.height});
  }
  report.visible = host::ev::ViewportRect{v.x, v.y, v.width, v.height};
  if (const auto caret = caret_rect_for(p.head)) report.caret = host::ev::ViewportRect{caret->x, caret->y, caret->width, caret->height};
  // An unchanged report is not sent again. The copy is stored first because the send moves the
  // report away.
  if (r_.last_viewport_report == report) return;
  r_.last_viewport_report = report;
  send(std::move(report));
}

}  // namespace kova::editor_view
