// Caret and point geometry over the layout cache, and the caret placements built on it.
// Every query answers none unless the cache was laid out for the current window model.
#include <algorithm>
#include <cmath>

#include "common/utf8_char.h"
#include "editor_view/kova_mark.h"
#include "editor_view/view_helpers.h"

namespace kova::editor_view {

using markdown_render::HorizontalScroll;
using markdown_render::ScrollArea;

// Only an x less than 1.5 px from the right edge, on either side, is pulled in, so the 1.5 px wide
// caret fits inside. With width 100, 99.2 and 100.4 both give 98.5, while 98 stays 98. A width
// under 1.5 gives 0.
float caret_x_in_view(float x, float width) { return std::abs(width - x) < 1.5f ? std::max(width - 1.5f, 0.0f) : x; }

// Keeps 4 px free left of the caret and 6 px right of it, and leaves the scroll alone while the
// caret is within that. With scroll 50 and view 200, x 52 gives 48, x 250 gives 56 and x 100 keeps
// 50. The result can be negative or past the content's end (x 2 at scroll 0 gives -2), so callers
// clamp it.
float caret_reveal_scroll(float x, float scroll, float view) {
  if (x < scroll + 4) return x - 4;
  if (x > scroll + view - 6) return x - view + 6;
  return scroll;
}

// Takes a document offset and answers in view coordinates: the offset is made local to the window
// for the tree, then the bounds' origin is added to the tree's rectangle. The window's end counts
// as inside, so a caret can stand after the last byte.
std::optional<KovaMark::Caret> KovaMark::caret_in_tree(uint64_t offset) const {
  if (!layout_cache_matches_model() || !r_.bounds) return std::nullopt;
  const auto& model = *r_.projection.window_model;
  const uint64_t ws = model.identity.window_start;
  if (offset < ws || offset - ws > model.length()) return std::nullopt;
  uint64_t local = offset - ws;
  // On the "<" of an inline HTML element with content the caret stands where its content starts.
  if (local < model.length() && (*model.text)[local] == '<' && r_.semantic && !source_only()) {
    const InlineMark* element = nullptr;
    for (const InlineMark& m : model.parsed->marks)
      if (m.open_start == local && m.content_start < m.content_end) {
        element = &m;
        break;
      }
    local = view::first_child_offset(element, local);
  }
  // The affinity holds the one offset whose caret belongs at the end of a soft wrap's upper line.
  // Comparing it with the offset makes a value left over from another place harmless.
  const bool upper = r_.caret_affinity == offset;
  const auto& tree = *r_.render_tree;
  // A caret scrolled out of a code block's view has no rectangle.
  for (const auto& node : tree.nodes) {
    const auto* a = std::get_if<ScrollArea>(&node);
    if (!a || !a->content || local < a->range_start || local >= a->range_end) continue;
    const auto r = a->content->body.caret_rect(local, upper);
    if (!r) return std::nullopt;
    const auto v = markdown_render::scroll_viewport(*a);
    const auto& c = *a->content;
    // The caret must fit whole vertically, with half a pixel of tolerance at the bottom. This
    // rectangle serves the visibility test alone; the position returned comes from the tree below.
    if (r->x < c.scroll_x || r->x >= c.scroll_x + v.width || r->y < c.scroll_y ||
        r->y + r->height > v.height + c.scroll_y + 0.5f)
      return std::nullopt;
  }
  const auto c = tree.caret_rect(local, upper);
  if (!c) return std::nullopt;
  const float x = caret_x_in_view(c->x, r_.bounds->width);
  return Caret{model.identity, r_.bounds->x + x, r_.bounds->y + c->y, 1.5f, c->height};
}

// Gives the place where the pre-edit text starts, in view coordinates, together with its layout.
std::optional<std::pair<QPointF, std::shared_ptr<const layout::ParagraphLayout>>> KovaMark::active_text_layout()
    const {
  const auto& l = r_.composition_layout;
  // A layout made for an earlier pre-edit text is refused, since its lines and offsets would not
  // fit the current text.
  if (!r_.composition || !l || l->text != r_.composition->text) return std::nullopt;
  if (!r_.bounds) return std::nullopt;
  const auto at = caret_in_tree(r_.composition->start);
  if (!at) return std::nullopt;
  // The pre-edit never starts further right than one font size before the end of the line; its
  // text stands 4 px inside the box drawn around it.
  const float x = std::min(at->x, r_.bounds->x + std::max(0.0f, r_.bounds->width - l->font_size));
  return std::pair{QPointF(x + kPreeditInset, at->y), l};
}

// The offset here counts bytes of the pre-edit text, not of the document, and is cut to that
// text's length. An offset equal to a line's start belongs to that line: with lines starting at 0,
// 10 and 18, offset 10 is on the second line, one line height below the origin.
std::optional<KovaMark::Caret> KovaMark::caret_metrics(uint64_t offset) const {
  const auto active = active_text_layout();
  if (!active) return std::nullopt;
  const auto& [origin, l] = *active;
  offset = std::min<uint64_t>(offset, l->text.size());
  size_t line = 0;
  while (line + 1 < l->lines.size() && l->lines[line + 1].start <= offset) ++line;
  Caret c;
  c.identity = identity();
  // A layout without lines puts the caret at the origin, as there is no line to measure on.
  c.x = static_cast<float>(origin.x()) + (l->lines.empty() ? 0.0f : l->point_for_offset(line, offset));
  c.y = static_cast<float>(origin.y()) + static_cast<float>(line) * l->line_height;
  c.width = 1.5f;
  c.height = l->line_height;
  return c;
}

// Reads the composition without a check, so the caller must know that one is open, as
// caret_rect_for does.
std::optional<KovaMark::Caret> KovaMark::composition_caret() const {
  return caret_metrics(r_.composition->selected_end);
}

// During a composition the head's caret stands inside the pre-edit text; other offsets are still
// looked up in the tree.
std::optional<KovaMark::Caret> KovaMark::caret_rect_for(uint64_t offset) const {
  if (r_.composition && offset == r_.projection.head) return composition_caret();
  return caret_in_tree(offset);
}

// Goes straight to the tree, so even at the head it gives the document's caret and not the
// pre-edit's.
std::optional<host::CaretBox> KovaMark::caret_rect_at(uint64_t offset) const {
  auto c = caret_in_tree(offset);
  if (!c) return std::nullopt;
  return host::CaretBox{c->x, c->y, c->height};
}

std::optional<QRectF> KovaMark::caret_rectangle() const {
  auto c = caret_rect_for(r_.projection.head);
  if (!c) return std::nullopt;
  if (formula_line_pending()) {
    // On the line Enter opened below the caret's line, where that line starts.
    const auto& m = *r_.projection.window_model;
    const uint64_t ws = m.identity.window_start;
    const std::string_view text = *m.text;
    const uint64_t local = r_.projection.head - ws;
    // The search starts one byte before the caret, so a line feed right at the caret does not
    // count as the start of its line. In "ab\ncd" a head at 5 finds the feed at 2 and the line
    // starts at 3; a head at 2 finds none and the line starts at 0. At 0 there is nothing before
    // to search.
    const size_t lf = local == 0 ? std::string_view::npos : text.rfind('\n', local - 1);
    if (auto start = caret_rect_for(ws + (lf == std::string_view::npos ? 0 : lf + 1))) c->x = start->x;
    c->y += c->height;
  }
  return QRectF(c->x, c->y, c->width, c->height);
}

// The caret counts as in sight when part of it overlaps the visible area. Touching the edge is not
// enough: a caret from y 80 to 100 gives none when the area starts at 100.
std::optional<KovaMark::Caret> KovaMark::caret_anchor() const {
  if (!r_.visible_bounds) return std::nullopt;
  auto c = caret_rect_for(r_.projection.head);
  const ViewRect& v = *r_.visible_bounds;
  if (!c || !(c->y + c->height > v.y && c->y < v.y + v.height && c->x + c->width > v.x && c->x < v.x + v.width))
    return std::nullopt;
  return c;
}

// The point is relative to the view's own corner, not to the coordinates the bounds are given in.
// It lies 4 px under the caret, or at the visible area's top left when the caret has no rectangle.
std::optional<QPointF> KovaMark::caret_point_in_view(float popup_width, float popup_height) const {
  if (!r_.bounds) return std::nullopt;
  const ViewRect& b = *r_.bounds;
  const ViewRect area = visible_viewport().value_or(b);
  const float min_x = std::max(area.x - b.x, 0.0f), min_y = std::max(area.y - b.y, 0.0f);
  float x = min_x, y = min_y;
  if (auto c = caret_rect_for(r_.projection.head)) {
    x = c->x - b.x;
    y = c->y - b.y + c->height + 4;
  }
  // The lower limit wins when the popup is larger than the area, which keeps the range valid for
  // std::clamp. With an area 300 wide, a popup 400 wide and min_x 0, max_x is 0 and not -100.
  const float max_x = std::max(min_x, area.width + min_x - popup_width);
  const float max_y = std::max(min_y, area.height + min_y - popup_height);
  return QPointF(std::clamp(x, min_x, max_x), std::clamp(y, min_y, max_y));
}

std::optional<host::CaretRect> KovaMark::caret_rect_cached() const {
  const auto& model = r_.projection.window_model;
  if (!model) return std::nullopt;
  const uint64_t ws = model->identity.window_start;
  // A head outside the window is measured at the nearer window edge instead of giving none.
  auto c = caret_in_tree(std::clamp<uint64_t>(r_.projection.head, ws, ws + model->length()));
  if (!c) return std::nullopt;
  // The goal column, when set, replaces the caret's own x, so repeated vertical moves keep their
  // column across short lines.
  return host::CaretRect{r_.goal_x.value_or(c->x), c->y, c->height};
}

// The top is relative to the tree, not to the view: callers subtract the bounds' y from a point
// before comparing. Unlike caret_in_tree it needs no bounds and also answers for a caret scrolled
// out of a code block.
std::optional<KovaMark::CaretLine> KovaMark::caret_line_at(uint64_t offset) const {
  if (!layout_cache_matches_model()) return std::nullopt;
  const auto& model = *r_.projection.window_model;
  const uint64_t ws = model.identity.window_start;
  if (offset < ws || offset - ws > model.length()) return std::nullopt;
  auto c = r_.render_tree->caret_rect(offset - ws, r_.caret_affinity == offset);
  if (!c) return std::nullopt;
  return CaretLine{model.identity, c->y, c->height};
}

// The answer is local to the window; offset_at_point adds the window's start. Points above or
// below the tree go to its first or last edge, so a press in the empty space under the text still
// finds a place.
std::optional<uint64_t> KovaMark::point_to_offset(float x, float y) const {
  if (!layout_cache_matches_model() || !r_.bounds) return std::nullopt;
  const auto& tree = *r_.render_tree;
  const auto& text = *r_.projection.window_model->text;
  const float ty = y - r_.bounds->y;
  std::optional<uint64_t> at;
  if (ty < 0)
    at = tree.edge_offset(0, false, false);
  else if (ty >= tree.height)
    at = tree.edge_offset(text.size(), true, false);
  else
    at = tree.offset_at_point(x - r_.bounds->x, ty);
  if (!at) return std::nullopt;
  // The offset is cut to the text and moved back to a character's start, so a caret never splits a
  // multi-byte character.
  return utf8::start_at_or_before(text, std::min<uint64_t>(*at, text.size()));
}

std::optional<std::pair<uint64_t, float>> KovaMark::layout_line_at(float y) const {
  if (!layout_cache_matches_model() || !r_.bounds) return std::nullopt;
  const ViewRect& b = *r_.bounds;
  if (y < b.y || y >= b.y + b.height) return std::nullopt;
  const auto& tree = *r_.render_tree;
  auto at = tree.offset_at_point(0, y - b.y);
  if (!at) return std::nullopt;
  auto c = tree.caret_rect(*at, false);
  if (!c) return std::nullopt;
  return std::pair{r_.projection.window_model->identity.window_start + *at, c->y + b.y};
}

std::optional<uint64_t> KovaMark::layout_position_at(float y) const {
  auto line = layout_line_at(y);
  if (!line) return std::nullopt;
  return line->first;
}

std::optional<uint64_t> KovaMark::offset_at_point(float x, float y) const {
  auto at = point_to_offset(x, y);
  if (!at) return std::nullopt;
  return r_.projection.window_model->identity.window_start + *at;
}

// ---- Placements ----

void KovaMark::set_layout_selection(uint64_t anchor, uint64_t head) {
  // Needs a window model, whose identity goes out with the event. The goal column and the affinity
  // are left as they are, so callers settle those themselves.
  auto& p = r_.projection;
  // A caret put somewhere by hand replaces a placement still waiting for its layout.
  r_.pending_caret_placement.reset();
  r_.close_table_size_picker();
  p.anchor = anchor;
  p.head = head;
  ++r_.edit_counter;  // a caret move ends the typing run
  send(host::ev::SelectionChanged{p.window_model->identity, anchor, head, 1});
  update();
}

void KovaMark::place_caret_at_point(float x, float y, bool extend) {
  if (r_.composition) {
    // The composition has to end first, since its text may change the offsets the point is
    // resolved to. If it cannot end, the error is shown and the caret stays.
    if (auto f = finish_composition(true); !f) return emit_status(f.error());
  }
  auto& p = r_.projection;
  if (p.marked || p.pointer_active || p.object_draft_open || !p.window_model) return;
  // The host still holds the window: the press waits in line with the keys typed before it.
  if (host_holds() || !r_.queued.empty()) return queue_press_at(x, y, extend);
  if (p.status != host::ProjectionStatus::Editable) return;
  auto at = point_to_offset(x, y);
  if (!at) return;
  setFocus(Qt::MouseFocusReason);
  const uint64_t head = p.window_model->identity.window_start + *at;
  set_layout_selection(extend ? p.anchor : head, head);
  // Below a soft wrap's upper line the caret belongs to the lower line; beside it, to its end.
  r_.caret_affinity.reset();
  // caret_line_at reads the affinity, so it must be cleared before this call to get the lower
  // line's top. At a wrap with line tops 0 and 21, a press at y 10 is above 21, so the caret is
  // kept on the upper line.
  if (const auto line = caret_line_at(head); line && y - r_.bounds->y < line->top) r_.caret_affinity = head;
  update_caret_geometry();
  // A press sets a new column, so the next vertical move starts from the caret's own x.
  r_.goal_x.reset();
}

// Tells whether the page move got anywhere. Without a usable layout, or while the host holds the
// window, the outcome is not known yet, so the point is handed on and the answer is true.
bool KovaMark::page_caret_to_point(float x, float y, bool extend, bool forward) {
  const auto& p = r_.projection;
  if (!layout_cache_matches_model() || !r_.bounds || host_holds()) {
    place_caret_at_point(x, y, extend);
    return true;
  }
  const float ty = y - r_.bounds->y;
  const auto& tree = *r_.render_tree;
  if (ty < 0 || ty >= tree.height) {
    const uint64_t before = p.head;
    place_caret_at_point(x, y, extend);
    return p.head != before;
  }
  const auto stop = page_stop(tree, x - r_.bounds->x, ty, forward);
  // A stop equal to the present head means there is no further place in this direction, and the
  // selection is left untouched.
  if (!stop || stop->offset == local_head()) return false;
  place_caret_at_point(x, r_.bounds->y + stop->y, extend);
  return true;
}

// Unlike place_caret_at_point this keeps the goal column, so a run of Up and Down stays in the
// column it started in.
void KovaMark::place_caret_with_goal(uint64_t offset, float y, bool extend) {
  auto& p = r_.projection;
  if (!p.window_model) return;
  // Up and Down end a cell selection as every other caret move does.
  r_.cell_selection.reset();
  set_layout_selection(extend ? p.anchor : offset, offset);
  r_.caret_affinity.reset();
  if (const auto line = caret_line_at(offset); line && r_.bounds && y - r_.bounds->y < line->top)
    r_.caret_affinity = offset;
  update_caret_geometry();
}

void KovaMark::select_block_range(uint64_t start, uint64_t end) {
  const auto& p = r_.projection;
  if (!p.window_model || !p.window_model->parsed) return;
  const auto& text = *p.window_model->text;
  uint64_t from = start, to = end;
  for (const WindowNode& n : p.window_model->parsed->nodes) {
    // Top-level blocks that overlap or touch the given range widen the selection. The test uses
    // the original start and end, so widening does not pull in further neighbours: with blocks
    // 0-10 and 11-20, the range 12-15 selects 11-20, and 10-12 selects both.
    if (n.parent || n.start > end || n.end < start) continue;
    from = std::min(from, n.start);
    to = std::max(to, n.end);
  }
  to = std::min<uint64_t>(to, text.size());
  while (to > from && (text[to - 1] == '\n' || text[to - 1] == '\r')) --to;
  setFocus(Qt::OtherFocusReason);
  const uint64_t ws = p.window_model->identity.window_start;
  set_layout_selection(ws + from, ws + to);
  r_.goal_x.reset();
}

void KovaMark::request_caret_placement(float x, float fraction, std::optional<uint64_t> anchor) {
  // The placement is stored before settling is tried. If there is no matching layout or no bounds
  // yet, it stays pending; an anchor given here makes the move extend the selection.
  r_.pending_caret_placement = CaretPlacement{x, std::clamp(fraction, 0.0f, 1.0f), anchor.has_value(), anchor.value_or(0)};
  // The window a move mounted is usually laid out already: the caret goes to its place now, not
  // at the next layout, which may come only with the next key's edit.
  settle_caret_placement();
  update();
}

void KovaMark::settle_caret_placement() {
  if (!r_.pending_caret_placement || !layout_cache_matches_model() || !r_.bounds) return;
  apply_caret_placement();
  update_caret_geometry();
}

// Relies on the caller to have checked that the layout matches the model. The placement is taken
// out first, so it is used up even when no target is found.
void KovaMark::apply_caret_placement() {
  auto placement = std::exchange(r_.pending_caret_placement, std::nullopt);
  if (!placement || !r_.render_tree || !r_.bounds) return;
  const auto& tree = *r_.render_tree;
  const float x = placement->x - r_.bounds->x;
  std::optional<uint64_t> target;
  std::optional<float> wanted_y;  // none at the two edges: the target line's middle is asked
  if (placement->fraction <= 0) {
    if (auto t = tree.vertical_move_target(x, 0, true)) target = t->offset;
  } else if (placement->fraction >= 1) {
    if (auto t = tree.vertical_move_target(x, tree.height, false)) {
      target = t->offset;
      // The window's end is the next window's start, where an Up from below came from: the caret
      // goes on to the line above it, as it does within a window.
      const auto& model = *r_.projection.window_model;
      // For example, in a 500 byte window with more text after it, a target of 500 is replaced by
      // the offset on the line above.
      if (t->offset == model.length() && model.metadata.more_after)
        if (const auto line = tree.caret_rect(t->offset, false))
          if (auto above = tree.vertical_move_target(x, line->y, false)) target = above->offset;
    }
  } else {
    // The height less one pixel is the upper limit, so the point stays inside the tree. A fraction
    // of 0.5 in a tree 400 high asks at y 200; an empty tree asks at 0.
    const float y = std::clamp(placement->fraction * tree.height, 0.0f, std::max(tree.height - 1, 0.0f));
    target = tree.offset_at_point(x, y);
    wanted_y = y;
  }
  if (!target) return;
  const uint64_t head = r_.projection.window_model->identity.window_start + *target;
  // The goal keeps the view coordinate that was asked for, not the x where the caret lands, so the
  // column survives the change of window.
  r_.goal_x = placement->x;
  set_layout_selection(placement->extend ? placement->anchor : head, head);
  r_.caret_affinity.reset();
  // When the plain caret's top is below the height asked for, the point was on the upper line of a
  // soft wrap, and the caret is kept there.
  if (const auto c = tree.caret_rect(*target, false); wanted_y && c && c->y > *wanted_y) r_.caret_affinity = head;
}

// Moves the head to the nearest offset where a caret can stand. A selection that is not empty is
// left alone unless a snap was asked for.
void KovaMark::snap_caret() {
  auto& p = r_.projection;
  if (p.marked || p.object_draft_open) return;
  if (source_only() || !r_.semantic) {
    r_.snap_caret_pending = false;
    return;
  }
  bool empty = p.anchor == p.head;
  const uint64_t ws = p.window_model->identity.window_start, length = p.window_model->length();
  // The check runs once: the flag is cleared here even when the selection is empty or there is no
  // tree.
  if (std::exchange(r_.hidden_selection_check, false) && !empty && r_.render_tree) {
    const uint64_t a = std::min(p.anchor, p.head), b = std::max(p.anchor, p.head);
    // Nothing of it is drawn (a list marker, say): typing would replace syntax the user never saw.
    if (a >= ws && b <= ws + length && !r_.render_tree->shows_range(a - ws, b - ws)) {
      p.anchor = p.head = b;
      empty = true;
      r_.snap_caret_pending = true;
      send(host::ev::SelectionChanged{p.window_model->identity, p.anchor, p.head, 1});
    }
  }
  if (!r_.snap_caret_pending && !empty) return;
  if (p.head < ws || p.head > ws + length || !r_.render_tree) return;
  const auto nearest = caret_stop(std::min(p.head - ws, length));
  if (!nearest) return;
  // The host is told of the move when the snap was asked for; an adjustment made in passing sends
  // no event.
  const bool requested = std::exchange(r_.snap_caret_pending, false);
  if (ws + *nearest == p.head) return;
  p.head = ws + *nearest;
  // An empty selection stays empty: the anchor has to follow, or the snap would select the text
  // between the two places.
  if (empty) p.anchor = p.head;
  if (requested) send(host::ev::SelectionChanged{p.window_model->identity, p.anchor, p.head, 1});
  update();
}

// Works on local offsets and needs a render tree. The rule about the first text applies to the
// document's first window; in later windows the nearest offset is the answer.
std::optional<uint64_t> KovaMark::caret_stop(uint64_t local_offset) const {
  const auto& tree = *r_.render_tree;
  auto nearest = tree.nearest_offset(local_offset);
  if (!nearest || r_.projection.window_model->identity.window_start != 0) return nearest;
  // The view draws such a caret on the first text line; typed there, text would land in the
  // front matter, the comment or the rule above it.
  const auto first = tree.first_text_offset();
  const uint64_t end = r_.projection.window_model->length();
  if (!first) {
    // With no text in the window, the last stop is taken if it lies further on, which puts the
    // caret after whatever is there.
    if (auto last = tree.nearest_offset(end); last && *last > *nearest) return last;
    return nearest;
  }
  // Inside a formula's or diagram's source typed keys stay where they are.
  const bool in_embed = std::any_of(tree.nodes.begin(), tree.nodes.end(), [&](const markdown_render::RenderNode& n) {
    const auto* e = std::get_if<markdown_render::EmbedBox>(&n);
    return e && e->offset < *nearest && *nearest <= e->end_offset();
  });
  // If the first text is at 24 and the nearest stop at 0, the caret goes to 24, unless the stop
  // lies within an embed's source.
  return *nearest < *first && !in_embed ? first : nearest;
}

// Scrolls the code blocks and wide blocks that hold the head until the caret shows. It changes the
// laid-out nodes in place, so no new layout is needed. The affinity must be set before the call,
// because it decides which line of a soft wrap is revealed.
void KovaMark::update_caret_geometry() {
  auto& p = r_.projection;
  if (!layout_cache_matches_model()) return;
  const uint64_t ws = p.window_model->identity.window_start;
  const uint64_t head = std::clamp<uint64_t>(p.head, ws, ws + p.window_model->length()) - ws;
  const bool upper = r_.caret_affinity == p.head;
  bool moved = false;
  for (auto& node : r_.render_tree->nodes) {
    if (auto* a = std::get_if<ScrollArea>(&node); a && a->content && a->range_start <= head && head < a->range_end) {
      auto& c = *a->content;
      const auto r = c.body.caret_rect(head, upper);
      if (!r) continue;
      const auto v = markdown_render::scroll_viewport(*a);
      float sx = caret_reveal_scroll(r->x, c.scroll_x, v.width), sy = c.scroll_y;
      // Vertically the block moves just far enough: with a view 100 high at scroll 0, a caret at y
      // 120 and 20 high gives scroll 40.
      if (r->y < sy)
        sy = r->y;
      else if (r->y + r->height > sy + v.height)
        sy = r->y + r->height - v.height;
      // The clamp takes back what the reveal margins ask for beyond the content, and gives 0 when
      // the content is smaller than its view.
      sx = std::clamp(sx, 0.0f, std::max(c.content_width - v.width, 0.0f));
      sy = std::clamp(sy, 0.0f, std::max(c.body.height - v.height, 0.0f));
      moved = moved || sx != c.scroll_x || sy != c.scroll_y;
      c.scroll_x = sx;
      c.scroll_y = sy;
      // The scroll is also kept in the projection, keyed by the block's document offset, since the
      // node goes away with its tree.
      p.code_scroll[a->range_start + ws] = {sx, sy};
    } else if (auto* h = std::get_if<HorizontalScroll>(&node);
               h && h->content && h->range_start <= head && head <= h->range_end) {
      // Here the range's end still counts as inside, unlike in a scroll area, so a caret right
      // after the last byte is revealed too.
      const auto r = h->content->caret_rect(head, upper);
      if (!r) continue;
      const float sx = std::clamp(caret_reveal_scroll(r->x, h->scroll_x, h->box.width), 0.0f,
                                  std::max(h->content_width - h->box.width, 0.0f));
      moved = moved || sx != h->scroll_x;
      h->scroll_x = sx;
      p.wide_scroll[h->range_start + ws] = sx;
    }
  }
  // A repaint is asked for when a scroll changed, not on each caret move.
  if (moved) update();
}

}  // namespace kova::editor_view
