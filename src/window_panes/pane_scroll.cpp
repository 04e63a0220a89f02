// Pane scrolling, caret following and reveal: every request is a document position that the
// after-layout step turns into a scroll offset once the target is laid out, loading its window
// first when no mounted view holds it.
#include <algorithm>
#include <cmath>

#include "common/utf8_char.h"
#include "viewport/pane_scroll.h"
#include "window_panes/pane_ops.h"
#include "window_panes/pane_viewport.h"

namespace kova::window_panes {

using viewport::WindowPane;

std::optional<ShownWindow> shown_range(const HostedView& view) {
  const auto& p = view.projection();
  if (!p.window_model) return std::nullopt;
  const auto& id = p.window_model->identity;
  return ShownWindow{id.window_start, id.window_start + p.window_model->length(), p.base_revision};
}

bool holds_offset(const ShownWindow& w, uint64_t offset, uint64_t document_length) {
  return (w.start <= offset && offset < w.end) || (offset == w.end && w.end == document_length);
}

bool layout_current(const HostedView& view) { return view.layout_cache_valid(); }

float mounted_view_top(const WindowPane& pane, size_t k) {
  return pane.scroll_handle.bounds.y + pane.scroll_handle.offset + viewport::mounted_tops(pane)[k];
}

namespace {

// The caret box of `offset` in mounted view `k`, in window coordinates.
std::optional<CaretBox> scroll_caret_in_view(const WindowPane& pane, size_t k, uint64_t offset) {
  const HostedView* v = pane.mounted[k].view;
  if (!v) return std::nullopt;
  auto box = v->caret_rect_at(offset);
  if (!box) return std::nullopt;
  box->y += mounted_view_top(pane, k);
  return box;
}

// The document position at window y from the first mounted view that has one, with its y.
struct ScrollPosition {
  uint64_t offset = 0;
  float y = 0;
};
std::optional<ScrollPosition> scroll_position_at(const WindowPane& pane, float y) {
  for (size_t k = 0; k < pane.mounted.size(); ++k) {
    const HostedView* v = pane.mounted[k].view;
    if (!v) continue;
    const float top = mounted_view_top(pane, k);
    auto pos = v->layout_position_at(y - top);
    if (!pos) continue;
    auto box = v->caret_rect_at(*pos);
    return ScrollPosition{*pos, box ? top + box->y : y};
  }
  return std::nullopt;
}

void scroll_set_offset(WindowPane& pane, float offset) {
  pane.scroll_handle.offset = clamp_offset(offset, pane.scroll_handle.max_offset);
}

void scroll_mark_not_started(ScrollState& st) { st.started.reset(); }

// Where a rendered view shows the text that starts at `offset`: past an ATX heading's marks
// and the blanks after them, which the view hides.
uint64_t text_start_at(const HostedView& view, uint64_t offset) {
  const auto& m = view.projection().window_model;
  if (!m || !m->text || offset < m->identity.window_start) return offset;
  const std::string& text = *m->text;
  size_t at = static_cast<size_t>(offset - m->identity.window_start);
  const size_t from = at;
  while (at < text.size() && at - from < 6 && text[at] == '#') ++at;
  if (at == from || at >= text.size() || (text[at] != ' ' && text[at] != '\t')) return offset;
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
  return m->identity.window_start + at;
}

// A jump's answer: mounted only while the pane is the one that asked and still shows the
// window it showed then; a revision that moved meanwhile leaves the pane stale for a reload.
struct ScrollJumpRequest {
  uint64_t pane_id = 0;
  uint64_t generation = 0;
  HostedView* view = nullptr;
  std::optional<ShownWindow> shown;
  uint64_t revision = 0;
  Selection selection;
};

size_t scroll_row_of(PaneList& panes, uint64_t id) {
  for (size_t i = 0; i < panes.size(); ++i)
    if (panes[i].id == id) return i;
  return panes.size();
}

bool scroll_same_window(const std::optional<ShownWindow>& a, const std::optional<ShownWindow>& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || (a->start == b->start && a->end == b->end && a->revision == b->revision);
}

void scroll_apply_jump(PaneServices& s, const ScrollJumpRequest& req, host::EditResult<session_window::SessionWindow> answer) {
  host::DocumentHost& host = s.host();
  PaneList& panes = s.panes();
  const size_t row = scroll_row_of(panes, req.pane_id);
  if (row == panes.size()) return;
  WindowPane& p = panes[row];
  if (p.generation != req.generation || p.view != req.view || !p.view ||
      !scroll_same_window(shown_range(*p.view), req.shown))
    return;
  p.busy = false;
  if (host.revision() != req.revision) {
    p.stale = true;
    s.schedule_pane_viewport(row, 150);
    return;
  }
  if (!answer) {
    p.load_error = host::display_text(answer.error());
    s.request_render();
    return;
  }
  EditStatus mounted;
  if (p.view == host.session().primary_view) {
    // The host's mount focuses the pane, which ends its request and follows the caret; the
    // request the jump was made for finishes the positioning instead.
    const ScrollState request = p.scroll_state;
    const bool follow = p.follow_caret;
    mounted = host.mount_session_window(std::move(*answer), req.selection);
    const size_t at = scroll_row_of(panes, req.pane_id);
    if (mounted && at < panes.size()) {
      panes[at].scroll_state = request;
      panes[at].follow_caret = follow;
    }
  } else {
    const Selection sel = host::DocumentHost::map_mount_selection(answer->source, req.selection);
    mounted = p.view->install_host_window(std::move(*answer), p.view->window_epoch() + 1,
                                          host.session().session_ready, sel);
  }
  // The pane list may have changed under the mount; find the pane again.
  const size_t again = scroll_row_of(panes, req.pane_id);
  if (again == panes.size()) return;
  WindowPane& q = panes[again];
  if (!mounted && mounted.error().kind == EditWindowError::Kind::Busy && q.view != host.session().primary_view) {
    // The pane's view holds an edit of its own on its way (typed while the keyboard was in it):
    // the pane reads its window again once that is in.
    q.stale = true;
    s.schedule_pane_viewport(again, viewport::kBusyDelayMs);
    return;
  } else if (!mounted) {
    q.load_error = host::display_text(mounted.error());
  } else {
    q.stale = false;
    q.load_error.reset();
    if (q.view != host.session().primary_view) s.pane_view_remounted(again);
  }
  s.account_pane_memory(again);
  s.schedule_pane_viewport(again, kRecheckDelayMs);
  s.request_render();
}

}  // namespace

std::optional<CaretBox> pane_caret_rect(PaneServices& s, size_t row, uint64_t offset) {
  const WindowPane& p = s.panes()[row];
  const auto& b = p.scroll_handle.bounds;
  for (size_t k = 0; k < p.mounted.size(); ++k) {
    auto box = scroll_caret_in_view(p, k, offset);
    if (box && box->y >= b.y - kArrivalTolerance && box->y + box->height <= b.bottom() + kArrivalTolerance) return box;
  }
  return std::nullopt;
}

ScrollState pane_reveal_caret(PaneServices& s, size_t row) {
  const WindowPane& p = s.panes()[row];
  const auto& b = p.scroll_handle.bounds;
  if (b.height <= 0) return ScrollState::idle();
  const uint64_t length = s.host().session().document_length;
  if (p.scroll_handle.distance() <= kArrivalTolerance && pane_caret_rect(s, row, 0))
    return ScrollState::anchor(0, 0.0f, ScrollTarget::Top, false);
  if (pane_caret_rect(s, row, length)) return ScrollState::anchor(length, 1.0f, ScrollTarget::End, false);
  auto pos = scroll_position_at(p, b.y + kAnchorCaptureLine * b.height);
  if (!pos) return ScrollState::idle();
  return ScrollState::anchor(pos->offset, std::clamp((pos->y - b.y) / b.height, 0.0f, 1.0f), ScrollTarget::Offset,
                             false);
}

std::optional<uint64_t> pending_scroll_target(PaneServices& s, size_t row) {
  const ScrollState& st = s.panes()[row].scroll_state;
  if (!st.started_animation()) return std::nullopt;
  return st.offset;
}

void set_scroll_target(PaneServices& s, size_t row, uint64_t offset) {
  WindowPane& p = s.panes()[row];
  if (!p.scroll_state.is_idle() || p.follow_caret) return;
  p.scroll_state = ScrollState::animate(s.host().revision(), offset, 0.0f, ScrollTarget::Offset, true);
}

void scroll_pane_to(PaneServices& s, size_t row, uint64_t offset, std::optional<Selection> selection) {
  host::DocumentHost& host = s.host();
  s.reset_pane(row);
  WindowPane& p = s.panes()[row];
  p.busy = true;
  p.load_error.reset();
  ScrollJumpRequest req;
  req.pane_id = p.id;
  req.generation = p.generation;
  req.view = p.view;
  req.shown = p.view ? shown_range(*p.view) : std::nullopt;
  req.revision = host.revision();
  req.selection = selection.value_or(host.primary_selection());
  auto cancel = p.cancel;
  viewport::WindowLoad load{host.session().context, req.revision, offset, offset, true};
  host.run_pane_job([keep = s.retain(), service = s.window_service(), load, cancel,
                     req]() mutable -> framework::UniqueFunction<void()> {
    auto answer = service->locate_window(load, framework::CancelToken(cancel));
    return [keep = std::move(keep), req, answer = std::move(answer)]() mutable {
      scroll_apply_jump(*keep, req, std::move(answer));
    };
  });
}

void follow_caret_in_pane(PaneServices& s, size_t row) {
  host::DocumentHost& host = s.host();
  const uint64_t length = host.session().document_length;
  WindowPane& p = s.panes()[row];
  if (row == host.session().active_pane && p.follow_caret) {
    const Selection sel = host.primary_selection();
    scroll_pane_to(s, row, std::min(sel.head, length), sel);
    return;
  }
  const ScrollState request = p.scroll_state.is_idle() ? pane_reveal_caret(s, row) : p.scroll_state;
  const uint64_t target = request.is_idle() ? host.primary_selection().head : request.offset;
  scroll_pane_to(s, row, std::min(target, length), std::nullopt);
}

void pane_scroll_geometry(PaneServices& s, size_t row) {
  host::DocumentHost& host = s.host();
  PaneList& panes = s.panes();
  WindowPane& p = panes[row];
  ScrollState& st = p.scroll_state;
  if (st.is_idle()) return;
  if (st.is_animate() && st.revision != host.revision()) {
    s.reset_pane(row);
    panes[row].scroll_state = ScrollState::idle();
    s.schedule_pane_viewport(row, kRecheckDelayMs);
    return;
  }
  if (p.stale || p.load_error) {
    scroll_mark_not_started(st);
    return;
  }
  if (p.busy && !st.settle && !st.started) return;
  const uint64_t length = host.session().document_length;
  const auto& b = p.scroll_handle.bounds;
  const float now_offset = p.scroll_handle.offset;
  const float max_offset = p.scroll_handle.max_offset;

  if (st.target == ScrollTarget::Offset) {
    std::optional<CaretBox> box;
    bool current = false;
    HostedView* holder = nullptr;
    for (size_t k = 0; k < p.mounted.size(); ++k) {
      HostedView* v = p.mounted[k].view;
      auto w = v ? shown_range(*v) : std::nullopt;
      if (!w || !holds_offset(*w, st.offset, length)) continue;
      box = scroll_caret_in_view(p, k, st.offset);
      current = layout_current(*v);
      if (w->revision == host.revision()) holder = v;
      break;
    }
    if (!box) {
      scroll_mark_not_started(st);
      if (p.needs_measure || st.settle) return;
      // The jumped-to window is mounted with the caret at the target, not with the old caret
      // pulled to its first byte (the start of whatever block holds the target).
      const uint64_t at = std::min(st.offset, length);
      scroll_pane_to(s, row, at, st.place_caret ? std::optional<Selection>(Selection{at, at}) : std::nullopt);
      return;
    }
    if (st.place_caret && current && holder) {
      // Taking the view ends the pane's request (as any caret move does): it goes on here.
      ScrollState keep = st;
      keep.place_caret = false;
      if (s.activate_view(*holder)) {
        const uint64_t caret = text_start_at(*holder, keep.offset);
        holder->set_selection_from_host(caret, caret);
        holder->end_typing_run();
      }
      s.panes()[row].scroll_state = keep;
    }
    const float wanted = wanted_offset(now_offset, box->y - b.y, b.height, st.fraction, max_offset);
    if (st.started) {
      // A window above that grew moved the content: the animation moves with it.
      st.from_y += now_offset - st.last_y;
      if (auto y = animation_step(st.from_y, wanted, host.now() - *st.started, st.duration, max_offset)) {
        p.scroll_handle.offset = *y;
        st.last_y = *y;
        s.schedule_pane_viewport(row, kRecheckDelayMs);
        return;
      }
      scroll_mark_not_started(st);
    }
    if (!arrived(wanted, now_offset)) {
      scroll_set_offset(p, wanted);
      s.schedule_pane_viewport(row, kRecheckDelayMs);
      s.request_render();
      return;
    }
    if (current && !s.has_content_insets() && (st.settle || s.visible_windows_ready(row)))
      panes[row].scroll_state = ScrollState::idle();
    return;
  }

  // The document's start or end: its edge window must be laid out at its final height first.
  const bool top = st.target == ScrollTarget::Top;
  bool edge_settled = false;
  bool holds_target = false;
  for (const auto& m : p.mounted) {
    auto w = m.view ? shown_range(*m.view) : std::nullopt;
    if (!w) continue;
    holds_target = holds_target || holds_offset(*w, st.offset, length);
    const bool edge = top ? w->start == 0 : w->end == length;
    // Settled: laid out, and the pane's model already holds the height the view measured.
    const auto slot = p.slot_at(w->start);
    const bool measured = !slot || *slot >= p.model.count() ||
                          std::abs(p.model.height(*slot) - m.height) <= kArrivalTolerance;
    if (edge && layout_current(*m.view) && measured) edge_settled = true;
  }
  if (!edge_settled) {
    if (p.needs_measure || holds_target) return;
    scroll_pane_to(s, row, std::min(st.offset, length), std::nullopt);
    return;
  }
  const float wanted = top ? 0.0f : -std::max(max_offset, 0.0f);
  if (!arrived(wanted, now_offset)) {
    scroll_set_offset(p, wanted);
    s.schedule_pane_viewport(row, kRecheckDelayMs);
    s.request_render();
    return;
  }
  if (!s.has_content_insets() && s.visible_windows_ready(row)) panes[row].scroll_state = ScrollState::idle();
}

namespace {

// The mounted view of the current revision, laid out, that shows content y `y`; its index.
std::optional<size_t> press_view_at(const WindowPane& p, uint64_t revision, float y) {
  const std::vector<float> tops = viewport::mounted_tops(p);
  for (size_t k = 0; k < p.mounted.size(); ++k) {
    const HostedView* v = p.mounted[k].view;
    auto w = v ? shown_range(*v) : std::nullopt;
    if (!w || w->revision != revision || !layout_current(*v)) continue;
    if (!p.slots.empty()) {
      auto slot = p.slot_at(w->start);
      if (!slot || (v != p.view && p.slots[*slot].end != w->end)) continue;
    }
    if (y >= tops[k] && y < tops[k] + p.mounted[k].height) return k;
  }
  return std::nullopt;
}

}  // namespace

bool press_unshown_band(PaneServices& s, size_t row, float x, float y) {
  host::DocumentHost& host = s.host();
  const auto& ses = host.session();
  PaneList& panes = s.panes();
  if (row >= panes.size() || !ses.session_ready || ses.resetting || ses.source_mode || ses.busy || ses.session_busy)
    return false;
  WindowPane& p = panes[row];
  if (p.stale || p.load_error || p.slots.empty() || !p.view || ses.primary_view != p.view) return false;
  if (host.primary_has_pending_input() || press_view_at(p, host.revision(), y)) return false;
  // The top padding above a shown first window is that window's margin, not a band to wait for.
  if (y < viewport::kPaneTopPadding && press_view_at(p, host.revision(), viewport::kPaneTopPadding)) return false;
  // Below the last listed window of a complete run there is nothing to wait for.
  if (p.complete && y >= viewport::kPaneTopPadding + p.model.offset_of(p.model.count())) return false;
  // Nor below the edited view when it shows the document's end, while the pane lists again
  // after the edit.
  {
    const std::vector<float> tops = viewport::mounted_tops(p);
    for (size_t k = 0; k < p.mounted.size(); ++k) {
      auto w = p.mounted[k].view == p.view ? shown_range(*p.view) : std::nullopt;
      if (w && w->end >= ses.document_length && y >= tops[k] + p.mounted[k].height) return false;
    }
  }
  const float content = std::max(y - viewport::kPaneTopPadding, 0.0f);
  const size_t i = std::min(p.model.window_at(content), p.slots.size() - 1);
  const auto at = viewport::byte_at_height(p.slots[i], content - p.model.offset_of(i), p.model.height(i));
  p.pending_press = viewport::PendingPress{x, y, std::min(at.offset, ses.document_length)};
  p.view->set_host_busy(true);
  s.schedule_pane_viewport(row, kRecheckDelayMs);
  s.request_render();
  return true;
}

void land_pending_press(PaneServices& s, size_t row) {
  host::DocumentHost& host = s.host();
  WindowPane& p = s.panes()[row];
  if (!p.pending_press || p.busy || host.session().session_busy || !p.view) return;
  const viewport::PendingPress at = *p.pending_press;
  HostedView* primary = p.view;
  // What is typed goes on where the primary view's caret is.
  auto release = [&](std::optional<uint64_t> caret) {
    p.pending_press.reset();
    if (caret) primary->set_selection_from_host(*caret, *caret);
    if (!host.session().session_busy && !host.session().saving) primary->set_host_busy(false);
    primary->replay_queued_input();
    s.request_render();
  };
  // The view that shows the pressed byte; the caret goes to its line at the pressed x.
  const uint64_t length = host.session().document_length;
  HostedView* v = nullptr;
  for (const auto& m : p.mounted) {
    auto w = m.view ? shown_range(*m.view) : std::nullopt;
    if (w && w->revision == host.revision() && layout_current(*m.view) && holds_offset(*w, at.offset, length))
      v = m.view;
  }
  // Far past what the pane has listed, the press lands by a jump there (which does not wait
  // for the index) rather than once the listing has come that far.
  const bool far = !p.slots.empty() && p.slots.back().placeholder() &&
                   at.offset >= p.slots.back().start + viewport::kTailChunkBytes;
  if (!v && !far) return;
  std::optional<uint64_t> offset;
  if (v)
    if (auto line = v->caret_rect_at(at.offset)) offset = v->offset_at_point(at.x, line->y + line->height / 2);
  if (!offset) offset = at.offset;
  if (v == primary) return release(offset);
  p.pending_press.reset();
  // The window under the press comes to the primary view, which holds what was typed; the
  // pressed text stays where it was on the screen.
  const float height = std::max(p.scroll_handle.bounds.height, 1.0f);
  const float fraction = std::clamp((at.y - p.scroll_handle.distance()) / height, 0.0f, 1.0f);
  p.scroll_state = ScrollState::anchor(*offset, fraction, viewport::ScrollTarget::Offset, true);
  p.follow_caret = false;
  scroll_pane_to(s, row, *offset, Selection{*offset, *offset});
}

void scroll_pane(PaneServices& s, size_t row) {
  host::DocumentHost& host = s.host();
  const auto& ses = host.session();
  PaneList& panes = s.panes();
  if (ses.resetting || ses.source_mode || row >= panes.size()) return;
  land_pending_press(s, row);
  {
    WindowPane& p = panes[row];
    p.width.reset();
    const auto& b = p.scroll_handle.bounds;
    const bool active = row == ses.active_pane;
    if (active && s.outline_tracks_reading()) {
      // The heading holding the caret while the caret is in sight; once it is scrolled away,
      // the heading at the reading line.
      const uint64_t head = host.primary_selection().head;
      if (pane_caret_rect(s, row, head))
        s.track_reading_position(head);
      else if (auto pos = scroll_position_at(p, b.y + reading_line(p.semantic, b.height)))
        s.track_reading_position(pos->offset);
    }
    if (active && p.follow_caret && !ses.busy && p.view) {
      HostedView& v = *p.view;
      auto line = v.caret_rect_cached();
      auto w = shown_range(v);
      std::optional<float> window_top;
      const auto k = std::find_if(p.mounted.begin(), p.mounted.end(), [&](const auto& m) { return m.view == &v; });
      const size_t own = static_cast<size_t>(k - p.mounted.begin());
      if (p.slots.empty()) {
        window_top = viewport::kPaneTopPadding;
      } else if (w) {
        if (auto slot = p.slot_at(w->start)) {
          window_top = viewport::kPaneTopPadding + p.model.offset_of(*slot);
        } else if (viewport::own_window_unlisted(p) && k != p.mounted.end()) {
          // A window jumped to ahead of the listing is drawn inside the unlisted rest.
          window_top = viewport::mounted_tops(p)[own];
        }
      }
      // The caret's place counts once its view is laid out: before, it comes from estimates
      // that move as the first layouts land, and following them scrolls a just-opened
      // document away from its top.
      if (line && window_top && !layout_current(v)) {
        s.schedule_pane_viewport(row, kRecheckDelayMs);
      } else if (line && window_top) {
        const uint64_t head = v.projection().head;
        std::optional<CaretBox> rect;
        if (k != p.mounted.end()) rect = scroll_caret_in_view(p, own, head);
        const float d = rect ? rect->y - b.y : line->top + *window_top + p.scroll_handle.offset;
        const float bottom = d + line->line_height;
        const float inset = std::min(ses.reveal_bottom_inset, b.height / 2);
        float e = caret_correction(d, line->line_height, b.height - inset);
        // A caret at the document's end shows the end itself, the padding under the last line
        // included, as the pane's own end does.
        if (std::isfinite(e) && inset <= 0.0f && head >= ses.document_length && p.complete && bottom <= b.height)
          e = std::max(e, p.scroll_handle.offset + p.scroll_handle.max_offset);
        if (std::isfinite(e)) {
          if (bottom <= b.height - inset && rect && d >= 0 && std::abs(e) < kArrivalTolerance) {
            if (s.visible_windows_ready(row) && !v.has_pending_input() && layout_current(v)) {
              p.follow_caret = false;
              host.session().reveal_bottom_inset = 0.0f;
            }
          } else {
            scroll_set_offset(p, std::min(p.scroll_handle.offset - e, 0.0f));
            s.schedule_pane_viewport(row, kRecheckDelayMs);
            s.request_render();
          }
        }
      }
    }
    if (ses.divider_drag || host.primary_has_pending_input()) {
      if (p.scroll_state.started_animation()) p.scroll_state = ScrollState::idle();
      return;
    }
  }
  pane_scroll_geometry(s, row);
  if (panes.size() != 2 || row >= panes.size()) return;
  WindowPane& p = panes[row];
  if (!p.scroll_leader || p.follow_caret || !p.scroll_state.is_idle()) return;
  ScrollState anchor = pane_reveal_caret(s, row);
  if (anchor.is_idle()) return;
  p.scroll_leader = false;
  const size_t other = 1 - row;
  panes[other].scroll_state = anchor;
  panes[other].follow_caret = false;
  s.schedule_pane_viewport(other, kRecheckDelayMs);
  s.request_render();
}

void animate_pane_scroll(PaneServices& s, uint64_t offset, uint64_t revision, bool animate) {
  host::DocumentHost& host = s.host();
  PaneList& panes = s.panes();
  const size_t row = host.session().active_pane;
  WindowPane& p = panes[row];
  ScrollState st = ScrollState::animate(revision, offset, reveal_fraction(p.semantic, p.scroll_handle.bounds.height),
                                        ScrollTarget::Offset, false);
  if (animate) {
    st.started = host.now();
    st.from_y = st.last_y = p.scroll_handle.offset;
    st.duration = reveal_duration(s.reduce_motion());
  }
  p.follow_caret = false;
  p.scroll_state = st;
  for (size_t i = 0; i < panes.size(); ++i) panes[i].scroll_leader = i == row;
  s.schedule_pane_viewport(row, kRecheckDelayMs);
  s.request_render();
}

namespace {

// The end of the line that starts at `local` in a source window: the next CR or LF; none when
// the offset is inside a character or the line leaves a window that is not the document's last.
std::optional<uint64_t> scroll_line_end(const HostedView& view, uint64_t offset, uint64_t document_length) {
  const auto& m = view.projection().window_model;
  if (!m || !m->text) return std::nullopt;
  const std::string& text = *m->text;
  const uint64_t start = m->identity.window_start;
  if (offset < start || offset - start > text.size()) return std::nullopt;
  const size_t local = static_cast<size_t>(offset - start);
  if (local < text.size() && utf8::is_continuation(static_cast<unsigned char>(text[local])))
    return std::nullopt;
  const size_t nl = text.find_first_of("\r\n", local);
  if (nl != std::string::npos) return start + nl;
  if (start + text.size() != document_length) return std::nullopt;
  return start + text.size();
}

}  // namespace

void reveal_offset(PaneServices& s, uint64_t offset, uint64_t revision) {
  host::DocumentHost& host = s.host();
  if (revision != host.revision() || !host.can_start_session_action()) return;
  PaneList& panes = s.panes();
  const size_t row = host.session().active_pane;
  if (!panes[row].scroll_state.is_idle()) {
    s.reset_pane(row);
    panes[row].scroll_state = ScrollState::idle();
    s.schedule_pane_viewport(row, kRecheckDelayMs);
  }
  WindowPane& p = panes[row];
  const uint64_t length = host.session().document_length;
  HostedView* found = nullptr;
  if (!p.stale && !p.needs_measure && !p.load_error) {
    for (const auto& m : p.mounted) {
      auto w = m.view ? shown_range(*m.view) : std::nullopt;
      if (w && w->revision == host.revision() && holds_offset(*w, offset, length) && layout_current(*m.view) &&
          m.view->caret_rect_at(offset)) {
        found = m.view;
        break;
      }
    }
  }
  if (p.semantic) {
    // A rendered pane puts the caret at the start of what it reveals, as the host's own reveal does.
    if (found && s.activate_view(*found)) {
      const uint64_t caret = text_start_at(*found, offset);
      found->set_selection_from_host(caret, caret);
      found->end_typing_run();
    }
    animate_pane_scroll(s, offset, revision, found != nullptr);
    if (!found) panes[row].scroll_state.place_caret = true;
    return;
  }
  if (found) {
    if (auto end = scroll_line_end(*found, offset, length)) {
      if (!s.activate_view(*found)) return;
      found->set_selection_from_host(offset, *end);
      found->end_typing_run();
      host.focus_pane(0);
      animate_pane_scroll(s, offset, revision, true);
      return;
    }
  }
  // The line is not in a mounted window: the session builds it, and the host mounts it with
  // the rest of the line selected, unless the user moved the pane meanwhile; then the reveal
  // runs again on the mounted window.
  const uint64_t id = p.id;
  const float scrolled = p.scroll_handle.offset;
  host.reveal_offset_through_session(
      offset, revision,
      [keep = s.retain(), id, scrolled] {
        const auto& ses = keep->host().session();
        const PaneList& list = keep->panes();
        return ses.active_pane < list.size() && list[ses.active_pane].id == id &&
               list[ses.active_pane].scroll_handle.offset == scrolled;
      },
      [keep = s.retain(), offset, revision] { animate_pane_scroll(*keep, offset, revision, true); });
}

void scroll_to_fraction(PaneServices& s, uint64_t offset, float fraction, uint64_t selection_start,
                        uint64_t selection_end) {
  host::DocumentHost& host = s.host();
  const uint64_t length = host.session().document_length;
  host.primary().set_selection_from_host(std::min(selection_start, length), std::min(selection_end, length));
  host.primary().end_typing_run();
  PaneList& panes = s.panes();
  WindowPane& p = panes[host.session().active_pane];
  p.follow_caret = false;
  p.scroll_state = ScrollState::anchor(std::min(offset, length), std::clamp(fraction, 0.0f, 1.0f),
                                       ScrollTarget::Offset, false);
  for (size_t i = 0; i < panes.size(); ++i) s.schedule_pane_viewport(i, kRecheckDelayMs);
}

void drag_scrollbar_to(PaneServices& s, size_t row, float y, const viewport::PaneRect& track, float thumb_height) {
  PaneList& panes = s.panes();
  WindowPane& p = panes[row];
  if (!p.scrollbar_grab) return;
  auto offset = scrollbar_offset(y, track.y, track.height, thumb_height, *p.scrollbar_grab, p.scroll_handle.max_offset);
  if (!offset) return;
  p.scroll_handle.offset = *offset;
  p.follow_caret = false;
  p.scroll_state = ScrollState::idle();
  for (size_t i = 0; i < panes.size(); ++i) panes[i].scroll_leader = i == row;
  s.schedule_pane_viewport(row, kRecheckDelayMs);
  s.request_render();
}

}  // namespace kova::window_panes
