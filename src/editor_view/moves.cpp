// Caret moves by caret stop, word, line edge, line, page and document edge, and deletion by
// word or to the line start. A semantic view moves through the rendered tree (hidden syntax is
// jumped over), a source view through the text; what would leave a window of a larger document
// is reported to the host, which goes on in the document.
#include <algorithm>

#include "editor_view/kova_mark.h"

namespace kova::editor_view {

using navigation::CaretUnit;

float page_target_y(float caret_y, float caret_height, float page, float tree_height, bool down) {
  const float step = std::max(page - caret_height, caret_height);
  const float y = down ? caret_y + step : caret_y - step;
  return std::clamp(y, 0.0f, std::max(tree_height - caret_height, 0.0f));
}

bool KovaMark::windowed() const {
  const auto& m = r_.projection.window_model;
  return m && (m->identity.window_start > 0 || m->metadata.more_after);
}

const markdown_render::RenderTree* KovaMark::current_tree() {
  // A tree kept for painting after an edit answers for the old text: lay out first.
  if (!layout_cache_matches_model()) ensure_layout();
  if (!layout_cache_matches_model() || !r_.render_tree || !r_.bounds) return nullptr;
  return r_.render_tree.get();
}

uint64_t KovaMark::local_head() const {
  const auto& m = *r_.projection.window_model;
  const uint64_t ws = m.identity.window_start;
  return std::clamp<uint64_t>(r_.projection.head, ws, ws + m.length()) - ws;
}

void KovaMark::select_to_offset(uint64_t local_offset, bool extend) {
  auto& p = r_.projection;
  if (!p.window_model) return;
  local_offset = std::min<uint64_t>(local_offset, p.window_model->length());
  bool snap = true;
  if (layout_cache_matches_model()) {
    snap = false;
    if (semantic_editing() && r_.render_tree)
      if (auto n = caret_stop(local_offset)) local_offset = *n;
  }
  const uint64_t head = p.window_model->identity.window_start + local_offset;
  set_selection(extend ? p.anchor : head, head, true);
  r_.snap_caret_pending = snap;
}

void KovaMark::move_caret_horizontally(bool forward, CaretUnit unit, bool extend) {
  if (!extend && unit == CaretUnit::Grapheme && quick_insert_key(forward ? Qt::Key_Right : Qt::Key_Left)) return;
  auto& p = r_.projection;
  if (!p.window_model || p.marked || p.object_draft_open) return;
  const auto& model = *p.window_model;
  const uint64_t ws = model.identity.window_start, length = model.length();
  const uint8_t direction = forward ? 1 : 0;
  if (!extend && p.anchor != p.head) {
    const uint64_t to = forward ? std::max(p.anchor, p.head) : std::min(p.anchor, p.head);
    if (to >= ws && to <= ws + length)
      select_to_offset(to - ws, false);
    else
      send(host::ev::CaretBeyondWindow{model.identity, to});
    return;
  }
  const uint64_t e = local_head();
  uint64_t f = e;
  if (!semantic_editing()) {
    f = navigation::step_offset(*model.text, e, unit, forward);
  } else {
    const auto* tree = current_tree();
    if (!tree) return;
    f = tree->step_caret_offset(e, unit, forward).value_or(e);
  }
  const uint8_t how = extend ? 1 : 0;
  if (f == e) {
    if (windowed())
      send(host::ev::ContinueAcrossWindow{model.identity, static_cast<uint8_t>(unit), direction, how});
    else
      send(host::ev::DocumentEdgeReached{model.identity, direction, how});
    return;
  }
  if (unit == CaretUnit::Word && windowed() && !semantic_editing() && (f == 0 || f == length)) {
    send(host::ev::ContinueAcrossWindow{model.identity, static_cast<uint8_t>(unit), direction, how});
    return;
  }
  // The window's end is the next window's start: landing there goes on in that window, where the
  // next step moves on instead of asking the host for the same edge again.
  if (forward && semantic_editing() && f == length && model.metadata.more_after) {
    send(host::ev::ContinueAcrossWindow{model.identity, static_cast<uint8_t>(unit), direction, how});
    return;
  }
  r_.goal_x.reset();
  select_to_offset(f, extend);
}

void KovaMark::move_to_line_edge(bool end, bool extend) {
  auto& p = r_.projection;
  if (!p.window_model || p.marked || p.object_draft_open) return;
  const std::string& text = *p.window_model->text;
  const uint64_t e = local_head();
  std::optional<uint64_t> target;
  if (const auto* tree = current_tree()) target = tree->edge_offset(e, end, r_.caret_affinity == p.head);
  if (!target) {
    if (end) {
      const auto at = text.find_first_of("\r\n", e);
      target = at == std::string::npos ? text.size() : at;
    } else {
      const auto at = e == 0 ? std::string::npos : text.rfind('\n', e - 1);
      target = at == std::string::npos ? 0 : at + 1;
    }
  }
  r_.goal_x.reset();
  select_to_offset(*target, extend);
  // An End on a soft-wrapped line keeps the caret drawn at that visual line's end.
  if (end)
    r_.caret_affinity = p.head;
  else
    r_.caret_affinity.reset();
  update_caret_geometry();
}

void KovaMark::move_to_document_edge(bool end, bool extend) {
  auto& p = r_.projection;
  if (!p.window_model || p.marked || p.object_draft_open) return;
  r_.goal_x.reset();
  if (!windowed()) return select_to_offset(end ? p.window_model->length() : 0, extend);
  send(host::ev::DocumentEdgeRequested{p.window_model->identity, static_cast<uint8_t>(end ? 1 : 0),
                                       static_cast<uint8_t>(extend ? 1 : 0)});
}

void KovaMark::arrow_up_down(bool down, bool extend) {
  if (!extend && quick_insert_key(down ? Qt::Key_Down : Qt::Key_Up)) return;
  // The unavailable notice has no rows to step through: the caret moves.
  if (!extend && completion_shows_only_unavailable()) close_completion();
  if (!extend && r_.completion_open) {
    // The menu's rows take Up and Down, wrapping; an empty list leaves the caret where it is.
    const auto n = emoji_completions().size();
    if (n > 0) {
      r_.completion_index = (r_.completion_index + (down ? 1 : n - 1)) % n;
      update();
    }
    return;
  }
  auto& p = r_.projection;
  if (!p.window_model) return;
  const auto& model = *p.window_model;
  const std::string& text = *model.text;
  const uint8_t direction = down ? 1 : 0;
  if (r_.vertical_exit && !extend && p.anchor == p.head && !p.marked && !p.object_draft_open) {
    const uint64_t e = local_head();
    const bool last_line = down ? text.find('\n', e) == std::string::npos
                                : (e == 0 || text.rfind('\n', e - 1) == std::string::npos);
    if (last_line) return send(host::ev::VerticalExit{direction});
  }
  if (p.marked || p.object_draft_open) return;
  const auto* tree = current_tree();
  if (!tree) return;
  if (move_caret_vertically(down, extend, false)) return;
  const uint64_t e = local_head();
  const auto caret = tree->caret_rect(e, r_.caret_affinity == p.head);
  if (!caret) return;
  const ViewRect b = *r_.bounds;
  const float x = r_.goal_x.value_or(b.x + caret->x);
  r_.goal_x = x;
  const float reference = down ? caret->y + caret->height : caret->y;
  const uint8_t how = extend ? 1 : 0;
  if (auto t = tree->vertical_move_target(x - b.x, reference, down)) {
    // The window's end is the next window's start, the first line of the block there (a table's
    // head row, say): Down goes on in that window instead of typing into the gap before it.
    if (down && t->offset == model.length() && model.metadata.more_after && semantic_editing())
      return send(host::ev::PageBeyondWindow{model.identity, direction, how, 0});
    place_caret_with_goal(model.identity.window_start + t->offset, b.y + t->y, extend);
    return;
  }
  if (windowed())
    send(host::ev::PageBeyondWindow{model.identity, direction, how, 0});
  else
    send(host::ev::DocumentEdgeReached{model.identity, direction, how});
}

bool KovaMark::move_caret_vertically(bool down, bool extend, bool page) {
  auto& p = r_.projection;
  if (!p.window_model || !layout_cache_matches_model() || !r_.render_tree || !r_.bounds) return false;
  const auto& tree = *r_.render_tree;
  const auto& model = *p.window_model;
  const uint64_t ws = model.identity.window_start;
  const uint64_t caret = local_head();
  const markdown_render::ScrollArea* area = nullptr;
  for (const auto& node : tree.nodes) {
    const auto* a = std::get_if<markdown_render::ScrollArea>(&node);
    if (a && a->content && a->range_start <= caret && caret < a->range_end) {
      area = a;
      break;
    }
  }
  if (!area) return false;
  const auto& c = *area->content;
  const auto rect = c.body.caret_rect(caret, r_.caret_affinity == p.head);
  if (!rect) return false;
  const ViewRect b = *r_.bounds;
  const float region_x = b.x + area->box.x, region_y = b.y + area->box.y;
  const float goal = r_.goal_x.value_or(region_x + c.gutter_width + rect->x - c.scroll_x);
  float step = rect->height;
  if (page) {
    const float visible = node_controls::region_view({c.content_width, c.body.height, c.gutter_width, c.scrollbar_size},
                                                     area->box.width, area->box.height)
                              .height;
    step = std::max(visible - rect->height, rect->height);
  }
  const float ty = rect->y + rect->height / 2 + (down ? step : -step);
  const float tx = c.scroll_x + goal - region_x - c.gutter_width;
  const auto hit = c.body.offset_at_point(tx, ty);
  if (!hit) return false;
  auto moved = c.body.caret_rect(*hit, false);
  if (moved && moved->y > ty) moved = c.body.caret_rect(*hit, true);
  if (!moved) return false;
  if (down ? moved->y > rect->y : moved->y < rect->y) {
    place_caret_with_goal(ws + *hit, ty + region_y - c.scroll_y, extend);
    r_.goal_x = goal;
    return true;
  }
  // The caret is on the region's first or last line: a code block is left through the tree.
  const WindowNode* code = nullptr;
  for (const WindowNode& n : model.parsed->nodes)
    if (n.kind == "code" && n.start == area->range_start) {
      code = &n;
      break;
    }
  if (!code) return false;
  // One line further than the region's edge, in the tree around it.
  const float reference = down ? area->box.y + area->box.height : area->box.y;
  if (const auto t = tree.vertical_move_target(goal - b.x, reference, down);
      t && (down ? t->offset >= code->end : t->offset < code->start)) {
    select_to_offset(t->offset, extend);
    r_.goal_x = goal;
    return true;
  }
  send(host::ev::DocumentEdgeReached{model.identity, static_cast<uint8_t>(down ? 1 : 0),
                                     static_cast<uint8_t>(extend ? 1 : 0)});
  return true;
}

void KovaMark::move_caret_page(bool down, bool extend, float viewport_height) {
  auto& p = r_.projection;
  if (!p.window_model || p.marked || p.object_draft_open) return;
  if (move_caret_vertically(down, extend, true)) return;
  const auto& model = *p.window_model;
  if (windowed()) {
    send(host::ev::PageBeyondWindow{model.identity, static_cast<uint8_t>(down ? 1 : 0),
                                    static_cast<uint8_t>(extend ? 1 : 0), 1});
    return;
  }
  const auto* tree = current_tree();
  if (!tree) return;
  const auto caret = tree->caret_rect(local_head(), r_.caret_affinity == p.head);
  if (!caret) return;
  const ViewRect b = *r_.bounds;
  const float x = r_.goal_x.value_or(b.x + caret->x);
  // The canvas the view holds can be far taller than the part of it on screen.
  float page = r_.visible_bounds ? r_.visible_bounds->height : viewport_height;
  if (viewport_height > 0) page = std::min(page, viewport_height);
  const float y = page_target_y(caret->y, caret->height, page, tree->height, down);
  const auto target = page_stop(*tree, x - b.x, y, down);
  if (!target) return;
  r_.goal_x = x;
  place_caret_with_goal(model.identity.window_start + target->offset, b.y + target->y, extend);
}

std::optional<markdown_render::VerticalTarget> KovaMark::page_stop(const markdown_render::RenderTree& tree, float x,
                                                                   float y, bool down) const {
  const uint64_t head = local_head();
  const auto on = [&](uint64_t o) { return down ? o > head : o < head; };
  const auto at = tree.offset_at_point(x, y);
  if (at && on(*at)) return markdown_render::VerticalTarget{*at, y};
  // A block whose lines all map to one place (a comment's body maps to its label line) would
  // hold the caret there page after page: go on line by line until one moves on.
  float reference = y;
  while (const auto next = tree.vertical_move_target(x, reference, down)) {
    if (on(next->offset)) return next;
    const float beyond = down ? next->y + 0.5f : next->y - 0.5f;
    if (down ? beyond <= reference : beyond >= reference) break;
    reference = beyond;
  }
  if (at) return markdown_render::VerticalTarget{*at, y};
  return std::nullopt;
}

bool KovaMark::trim_selection_after_closing_object() {
  auto& p = r_.projection;
  if (!p.window_model || p.anchor == p.head || !semantic_editing()) return false;
  const auto& model = *p.window_model;
  const uint64_t ws = model.identity.window_start, length = model.length();
  const uint64_t far = std::max(p.anchor, p.head), near = std::min(p.anchor, p.head);
  if (far != ws + length || near < ws || !layer_->last_block_object(model)) return false;
  const auto* tree = current_tree();
  const auto stop = tree ? tree->step_caret_offset(length, CaretUnit::Grapheme, false) : std::nullopt;
  if (!stop || *stop >= length) return false;
  // Only from the block's last line: a selection reaching further back (all of the document,
  // say) takes the block with it.
  const std::string& text = *model.text;
  const size_t lf = *stop == 0 ? std::string::npos : text.rfind('\n', *stop - 1);
  const uint64_t line_start = lf == std::string::npos ? 0 : lf + 1;
  if (near - ws < line_start) return false;
  const uint64_t end = std::max(ws + *stop, near);
  if (p.anchor > p.head) set_selection(end, p.head, true);
  else set_selection(p.anchor, end, true);
  return p.anchor == p.head;
}

void KovaMark::delete_by_unit(bool forward, CaretUnit unit) {
  auto& p = r_.projection;
  if (!p.window_model || p.marked || p.object_draft_open) return;
  if (p.read_only) return;
  const auto model = p.window_model;  // the edit below replaces the projection's model
  const std::string& text = *model->text;
  const uint64_t ws = model->identity.window_start, length = model->length();
  const uint64_t e = local_head(), s = p.anchor, h = p.head;
  const uint8_t direction = forward ? 1 : 0;
  uint64_t target = e;
  if (unit != CaretUnit::Word || !semantic_editing()) {
    target = navigation::step_offset(text, e, unit, forward);
  } else {
    // A word stop is read only from a layout of the current text: after typing, lay out first.
    const auto* tree = current_tree();
    std::optional<uint64_t> stop = tree ? tree->step_caret_offset(e, unit, forward) : std::nullopt;
    if (stop) {
      target = *stop;
    } else if (e > 0 && e < length) {
      return emit_status(EditWindowError::context("此结构边界不能按词删除隐藏语法；请移动到文字后删除"));
    }
  }
  uint64_t from = std::min(s, h), to = std::max(s, h);
  host::Selection selection{s, h};
  if (s == h) {
    if (windowed() && ((target == 0 && ws > 0) || (forward && target == length))) {
      send(host::ev::ContinueAcrossWindow{model->identity, static_cast<uint8_t>(unit), direction, 2});
      return;
    }
    from = std::min(ws + target, h);
    to = std::max(ws + target, h);
    selection = {h, ws + target};
  }
  if (from == to) return;
  if (!inline_commands::window_local_range(text, ws, from, to)) {
    send(host::ev::EditBeyondWindow{model->identity, from, to, host::cmd::InsertText{""}, selection});
    return;
  }
  ++r_.edit_counter;
  const std::string label = group_label(model->identity, "delete", r_.edit_counter);
  auto plan = layer_->apply_command(*model, from, to, host::cmd::DeleteBackward{}, semantic_editing());
  if (!plan)
    emit_status(plan.error());
  else if (auto st = commit_object_draft(std::move(*plan), label); !st)
    emit_status(st.error());
  r_.goal_x.reset();
  update();
}

void KovaMark::place_caret_at_host_point(float x, float y, bool extend) {
  auto& p = r_.projection;
  if (!p.window_model) return;
  const auto* tree = current_tree();
  if (!tree) return;
  const ViewRect b = *r_.bounds;
  const auto at = tree->offset_at_point(x - b.x, y - b.y);
  if (!at) return;
  r_.goal_x = x;
  select_to_offset(*at, extend);
  r_.caret_affinity.reset();
  if (const auto c = tree->caret_rect(p.head - p.window_model->identity.window_start, false); c && y - b.y < c->y)
    r_.caret_affinity = p.head;
  update_caret_geometry();
}

}  // namespace kova::editor_view
