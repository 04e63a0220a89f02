/*
 * Steps the document's history back or forward and shows the result, keeping the pane's scroll
 * place where it can. Without a ready session the whole text is read again and installed in the
 * primary view; otherwise only a window near the restored caret is built and mounted. Both paths
 * make their session calls in a job and touch the views in its completion, while typed keys are
 * queued for replay. The old and new window texts are reduced to one changed stretch, through
 * which offsets are carried across the step. The pane's layout has to be queried before the mount,
 * while it still shows the old text.
 */
#include "document_host/undo.h"

#include <algorithm>
#include <cmath>

#include "common/utf8_char.h"
#include "i18n/interface_texts.h"
#include "viewport/pane_layout.h"

namespace kova::host {

namespace undo {

namespace {
// An index at the end of the text is no continuation byte, so the end counts as a character
// boundary.
bool continuation_byte(std::string_view s, uint64_t i) {
  return i < s.size() && utf8::is_continuation(static_cast<unsigned char>(s[i]));
}
}  // namespace

// Finds the common start and the common end, and treats all between them as the change. "abcd" to
// "abXcd" gives prefix 2, with the common tail starting at 2 in the old text and 3 in the new.
// Separate edits thus merge into one stretch.
TextChange compare_texts(std::string_view a, std::string_view b) {
  const uint64_t limit = std::min(a.size(), b.size());
  // Bytes are compared first, then the end moves back to a character boundary. "é" (C3 A9) and "è"
  // (C3 A8) share their first byte, so a prefix of 1 becomes 0.
  uint64_t prefix = 0;
  while (prefix < limit && a[prefix] == b[prefix]) ++prefix;
  while (prefix > 0 && (continuation_byte(a, prefix) || continuation_byte(b, prefix))) --prefix;
  // The suffix may only use what the prefix left over, or the two would overlap in repeated text:
  // "aa" to "aaa" has prefix 2 and suffix 0. It also shrinks until the tail begins at a whole
  // character.
  uint64_t suffix = 0;
  while (suffix < limit - prefix && a[a.size() - 1 - suffix] == b[b.size() - 1 - suffix]) ++suffix;
  while (suffix > 0 && (continuation_byte(a, a.size() - suffix) || continuation_byte(b, b.size() - suffix))) --suffix;
  return {prefix, a.size() - suffix, b.size() - suffix};
}

// Offsets are relative to the window. With the change from "abcd" to "abXcd", new offset 4 maps to
// 4 - 3 + 2 = 3; a place inside inserted text has no old counterpart and falls back to the start
// of the change.
uint64_t map_new_to_old(const TextChange& c, uint64_t local_new) {
  if (local_new <= c.prefix) return local_new;
  if (local_new >= c.new_suffix) return local_new - c.new_suffix + c.old_suffix;
  return c.prefix;
}

// Carries a document offset from the old text to the new. With a window from 100, the change above
// and both deltas at 1, offset 103 has local offset 3, lies in the common tail and becomes 104.
std::optional<uint64_t> relocate_offset(const TextChange& c, uint64_t from, uint64_t offset, int64_t window_delta,
                                        int64_t document_delta) {
  if (offset < from) return std::nullopt;
  const uint64_t local = offset - from;
  if (local <= c.prefix) return offset;
  // No answer for text inside the change. Unequal deltas mean the document also changed outside
  // the compared windows, so the shift of the tail cannot be relied on.
  if (local < c.old_suffix || window_delta != document_delta) return std::nullopt;
  return static_cast<uint64_t>(static_cast<int64_t>(offset) + window_delta);
}

}  // namespace undo

namespace {

// The pane's scroll distance (px scrolled down).
float pane_top(const WindowPane& p) {
  // A negative, infinite or NaN distance counts as not scrolled, which keeps such values out of
  // the sums below.
  const float d = p.scroll_handle.distance();
  return std::isfinite(d) && d > 0 ? d : 0;
}

}  // namespace

// ---- The pane queries of the one-pane driver ----

std::optional<CaretBox> PaneDriver::pane_caret_rect(DocumentHost& host, size_t pane, uint64_t offset) {
  // Walks down the mounted windows, adding up their heights, until a view knows the offset. The
  // result is relative to the pane's visible top: a caret at y 40 below a window of 500 px,
  // scrolled by 300, is at 240.
  const WindowPane& p = host.session().panes[pane];
  float top = 0;
  for (const auto& w : p.mounted) {
    if (w.view) {
      if (auto r = w.view->caret_rect_at(offset)) return CaretBox{r->x, top + r->y - pane_top(p), r->height};
    }
    top += w.height;
  }
  return std::nullopt;
}

// The reverse of pane_caret_rect: y is measured from the visible top, and the first view that
// gives a position for it wins. Entries without a view still take up their height.
std::optional<uint64_t> PaneDriver::pane_position_at(DocumentHost& host, size_t pane, float y) {
  const WindowPane& p = host.session().panes[pane];
  const float at = pane_top(p) + y;
  float top = 0;
  for (const auto& w : p.mounted) {
    if (w.view) {
      if (auto pos = w.view->layout_position_at(at - top)) return pos;
    }
    top += w.height;
  }
  return std::nullopt;
}

// Describes the pane's present place as a text offset and the fraction of the height at which it
// stands. The text is picked at 30 percent of the height, wherever the caret may be. Idle means no
// place could be determined.
ScrollState PaneDriver::pane_reveal_caret(DocumentHost& host, size_t pane) {
  const WindowPane& p = host.session().panes[pane];
  if (p.mounted.empty()) return ScrollState::idle();
  const WindowIdentity* first = p.mounted.front().view ? shown_window(*p.mounted.front().view) : nullptr;
  // At the very start of the document the place is the top itself, not a piece of text that could
  // move down.
  if (pane_top(p) <= 0 && first && first->window_start == 0) return ScrollState::anchor(0, 0, ScrollTarget::Top, false);
  const float height = p.scroll_handle.bounds.height;
  // Also true for a NaN height; the division below needs a positive one.
  if (!(height > 0)) return ScrollState::idle();
  const float probe = 0.3f * height;
  auto pos = pane_position_at(host, pane, probe);
  if (!pos) return ScrollState::idle();
  auto rect = pane_caret_rect(host, pane, *pos);
  // The line found rarely starts exactly at the probe, so its own y is used: at height 600 the
  // probe is 180, and a line at 174 gives 0.29.
  const float y = rect ? rect->y : probe;
  return ScrollState::anchor(*pos, std::clamp(y / height, 0.0f, 1.0f), ScrollTarget::Offset, false);
}

void PaneDriver::apply_measured_heights(DocumentHost& host, size_t pane, const session_window::HeightPatch& patch) {
  WindowPane& p = host.session().panes[pane];
  // The slots of the changed range take the measured entries; the ones after it move along.
  if (!p.slots.empty()) {
    std::vector<viewport::WindowSlot> slots;
    bool placed = false;
    auto moved = [&](uint64_t at) { return static_cast<uint64_t>(static_cast<int64_t>(at) + patch.delta()); };
    // A slot that straddles an end of the change keeps its part outside, with its share of height.
    auto part = [](viewport::WindowSlot slot, uint64_t from, uint64_t to) {
      // The height is divided by length: a slot of 100..200 with height 40, cut at 150, keeps 20.
      // An empty slot keeps its full height, and no part goes below 1 px.
      const double share = slot.end > slot.start ? double(to - from) / double(slot.end - slot.start) : 1.0;
      slot.estimated_height = std::max(1.0f, static_cast<float>(slot.estimated_height * share));
      slot.start = from;
      slot.end = to;
      return slot;
    };
    for (auto& slot : p.slots) {
      if (slot.end <= patch.from) {
        slots.push_back(std::move(slot));
        continue;
      }
      // The measured entries go in once, at the first slot reaching past the start of the change,
      // after that slot's untouched head. This keeps the slots in document order.
      if (!placed) {
        if (slot.start < patch.from) slots.push_back(part(slot, slot.start, patch.from));
        for (const auto& e : patch.entries)
          slots.push_back(viewport::WindowSlot{e.id, static_cast<double>(e.layout_units), e.start, e.end, 1,
                                               e.height, static_cast<uint8_t>(e.source ? 0 : 1)});
        placed = true;
      }
      if (slot.start < patch.old_to) {
        // The tail starts at the new end of the change. For old end 200, new end 230 and a delta
        // of 30, a slot of 150..300 leaves 230..330 with two thirds of its height. Slots wholly
        // inside the change are dropped.
        if (slot.end > patch.old_to) slots.push_back(part(slot, patch.new_to, moved(slot.end)));
        continue;
      }
      slot.start = moved(slot.start);
      slot.end = moved(slot.end);
      slots.push_back(std::move(slot));
    }
    // The layout is built before the slots are moved into the pane, while the local list still
    // holds them.
    p.model = viewport_model::pane_layout(slots);
    p.slots = std::move(slots);
  }
  p.needs_measure = false;
}

// ---- Undo and redo ----

void DocumentHost::undo_redo(bool redo) {
  if (!session_.session_ready) {
    // The whole document is the primary view's window: one history step and a full re-read.
    if (primary().has_pending_input()) {
      // Input still pending in the view is not part of the history yet, so the step is refused
      // with a busy message.
      session_.status_text = display_text(EditWindowError::busy());
      return;
    }
    // Runs in the background like every other session call; one step at a time.
    if (session_.session_busy) return;
    // Set before the job starts so that a second step cannot begin beside it; the completion
    // clears it on success and failure alike.
    session_.session_busy = true;
    primary().set_host_busy(true);
    primary().queue_input_at_restored_caret();
    auto ctx = context();
    struct Step {
      session_window::SessionWindow window;
      std::optional<Selection> restored;
    };
    using R = EditResult<Step>;
    run_job<R>(
        [ctx, redo](framework::CancelToken) -> R {
          auto before = session_calls::snapshot(ctx);
          if (!before) return before.error();
          auto stepped = session_calls::step_history(ctx, before->revision, redo);
          if (!stepped) return stepped.error();
          // The step can change the length, so a second snapshot is needed to read the new text
          // from 0 to its end.
          auto after = session_calls::snapshot(ctx);
          if (!after) return after.error();
          auto w = markdown_session::read_window(*ctx.service, ctx.owner, ctx.document_id, stepped->revision, 0,
                                                 after->length);
          if (!w) return from_session_error(w.error());
          Step out;
          out.window.identity = {ctx.document_id, w->revision, 0};
          out.window.document_length = after->length;
          out.window.source = std::move(*w);
          if (stepped->selection) out.restored = Selection{stepped->selection->anchor_byte, stepped->selection->head_byte};
          return out;
        },
        [this, redo](R result) {
          session_.session_busy = false;
          if (!result) {
            primary().set_host_busy(false);
            session_.status_text = display_text(result.error());
            // Keys typed during a failed step are replayed too, into the text that stayed.
            primary().replay_queued_input();
            request_render();
            return;
          }
          finish_undo_in_window(redo, std::move(result->window), result->restored);
        });
    return;
  }
  if (status_.read_only || session_.locked) return;
  if (!can_start_session_action()) return;
  const LocalProjection& p = primary().projection();
  if (!p.window_model) return;
  // Caret and window start are read here, because the job works only on copies and does not touch
  // the view.
  const uint64_t h0 = p.head;
  const uint64_t from = p.window_model->identity.window_start;
  auto token = enter_session_busy();
  // Keys typed while the step runs go to the restored window, at the caret it restores.
  primary().queue_input_at_restored_caret();
  auto ctx = context();
  using R = EditResult<UndoOutcome>;
  run_job<R>(
      [ctx, token, redo, h0, from](framework::CancelToken) -> R {
        // The job obeys the token of the busy session action, not the one it is handed;
        // finish_undo_redo checks the same token.
        framework::CancelToken cancel(token);
        auto status = session_calls::snapshot(ctx);
        if (!status) return status.error();
        std::vector<markdown_session::ChangedRange> changed;
        auto stepped = session_calls::step_history(ctx, status->revision, redo, &changed);
        if (!stepped) return stepped.error();
        const uint64_t revision = stepped->revision;
        UndoOutcome out;
        if (stepped->selection) out.restored = Selection{stepped->selection->anchor_byte, stepped->selection->head_byte};
        // A history entry without a selection falls back to the caret from before the step.
        const uint64_t w = out.restored ? out.restored->head : h0;
        // A caret at or after the window's start rebuilds it from that start: a redo that adds
        // text leaves the caret past the old end yet inside the same blocks, and a window begun
        // at the caret's block would show the text above it nowhere. A window that then misses
        // the caret is built around it below.
        const uint64_t start = from <= w ? from : w;
        auto built = session_window::locate_and_build(ctx, cancel, revision, start, false, 0);
        if (!built) return built.error();
        // Both ends count as inside. If the old window started at 1000, the restored caret is 9000
        // and the build covers 1000..5000, a second window is built at 9000.
        if (w < built->source.from || w > built->source.to) {
          built = session_window::locate_and_build(ctx, cancel, revision, w, false, 0);
          if (!built) return built.error();
        }
        // Heights only for what the step changed; the rest of the pane moves by the length
        // change. The step is already in the session: heights the index cannot give (over the
        // metadata budgets) must not keep the restored window from the view. Only a moved
        // revision or a cancel ends the step; otherwise the pane keeps the heights it has.
        if (!changed.empty()) {
          // The range gives old offsets plus the inserted length: from 50, to 60 with 4 inserted
          // means old 50..60 became new 50..54.
          const auto& c = changed.front();
          auto heights = session_window::changed_range_heights(ctx, cancel, revision, built->identity, c.from, c.to,
                                                               c.from + c.inserted,
                                                               {{built->source.from, built->source.to}});
          if (!heights && heights.error().kind == EditWindowError::Kind::Stale) return heights.error();
          if (heights) out.heights = std::move(*heights);
        }
        // Moved last, since the height query above still reads the window's identity and range.
        out.window = std::move(*built);
        return out;
      },
      [this, token](R result) { finish_undo_redo(token, std::move(result)); });
}

void DocumentHost::finish_undo_in_window(bool redo, EditResult<session_window::SessionWindow> result,
                                         std::optional<Selection> restored) {
  HostedView& view = primary();
  if (auto r = view.install_host_window(std::move(*result), view.window_epoch() + 1, false, std::nullopt); !r) {
    view.set_host_busy(false);
    session_.status_text = display_text(r.error());
    primary().replay_queued_input();
    request_render();
    return;
  }
  // The order matters: the restored offsets refer to the newly installed text, and the queued keys
  // replayed below belong at the restored caret.
  if (restored) view.set_selection_from_host(restored->anchor, restored->head);
  sync_document_status();
  session_.status_text = std::string(i18n::app_text(options_.language, redo ? "host.redone" : "host.undone"));
  primary().replay_queued_input();
  request_render();
}

void DocumentHost::finish_undo_redo(const std::shared_ptr<std::atomic<bool>>& token, EditResult<UndoOutcome> result) {
  // If the action's token no longer holds, the result is dropped before any view or pane is
  // touched.
  if (!begin_continuation(token)) return;
  if (!result) {
    apply_session_outcome(result.error());
    primary().replay_queued_input();
    request_render();
    return;
  }
  UndoOutcome& out = *result;
  const size_t index = session_.active_pane;
  WindowPane& pane = active_pane();
  HostedView& view = primary();
  // A reference into the view's projection, valid as the old text only until the mount below;
  // nothing after the mount reads it.
  const auto& model = view.projection().window_model;
  const auto& fresh = out.window.source;

  // Carry the pane's place over when the change lies below what it shows.
  ScrollState anchor = panes_->pane_reveal_caret(*this, index);
  const float pane_height = pane.scroll_handle.bounds.height;
  // Old and new text can be compared only if both windows start at the same offset, and the
  // restored caret must lie in the new one. Otherwise the place is given up and the mount decides
  // the scrolling.
  if (!anchor.is_idle() && model && fresh.from == model->identity.window_start && out.restored &&
      out.restored->head >= fresh.from && out.restored->head <= fresh.to) {
    const std::string& old_text = *model->text;
    const undo::TextChange change = undo::compare_texts(old_text, fresh.text);
    const uint64_t mapped = fresh.from + undo::map_new_to_old(change, out.restored->head - fresh.from);
    // The restored caret is looked up where it would have been in the old layout; without a box
    // there, the old place is not kept.
    if (!panes_->pane_caret_rect(*this, index, mapped)) anchor = ScrollState::idle();
    if (anchor.is_anchor() && anchor.target == ScrollTarget::End) anchor.offset = out.window.document_length;
    if (anchor.is_anchor() && anchor.target == ScrollTarget::Offset && pane_height > 0) {
      // Text at the pane's top edge, or 8 percent below it, makes a better anchor if it lies
      // before the change, since its offset does not move. If neither fits, the anchor from 30
      // percent stays and is relocated.
      for (float probe : {0.0f, 0.08f * pane_height}) {
        auto pos = panes_->pane_position_at(*this, index, probe);
        if (!pos || *pos < fresh.from || *pos - fresh.from > change.prefix) continue;
        auto rect = panes_->pane_caret_rect(*this, index, *pos);
        if (!rect) continue;
        anchor.offset = *pos;
        anchor.fraction = std::clamp(rect->y / pane_height, 0.0f, 1.0f);
        break;
      }
      const int64_t window_delta = static_cast<int64_t>(fresh.text.size()) - static_cast<int64_t>(old_text.size());
      // The session's length is still the old one here, as the mount has not happened. Equal
      // differences, say +5 and +5, mean the length changed only inside the window.
      const int64_t document_delta =
          static_cast<int64_t>(out.window.document_length) - static_cast<int64_t>(session_.document_length);
      auto moved = undo::relocate_offset(change, fresh.from, anchor.offset, window_delta, document_delta);
      if (moved)
        anchor.offset = *moved;
      else
        anchor = ScrollState::idle();
    }
  } else {
    anchor = ScrollState::idle();
  }

  // Saved before the mount, to be put back at the end if the anchor survives.
  const float scroll = pane.scroll_handle.offset;
  // The other windows of the pane stay where they were unless the step touched them; the
  // primary's entry follows the mount.
  std::vector<MountedWindow> kept;
  for (auto& w : pane.mounted) {
    const WindowIdentity* shown = w.view && w.view != &view ? shown_window(*w.view) : nullptr;
    // Only windows entirely before or after the new one are kept; an overlapping one would show
    // the same text twice. Sharing a boundary is allowed.
    if (shown && (shown->window_end <= fresh.from || shown->window_start >= fresh.to)) kept.push_back(std::move(w));
  }
  if (auto m = mount_session_window(std::move(out.window), out.restored); !m) {
    apply_session_outcome(m.error());
    primary().replay_queued_input();
    request_render();
    return;
  }
  WindowPane& after = active_pane();
  // Everything but the primary's entry goes before the kept windows are added, so no window is
  // listed twice.
  std::erase_if(after.mounted, [&](const MountedWindow& w) { return w.view != &view; });
  for (auto& w : kept) after.mounted.push_back(std::move(w));
  auto start_of = [](const MountedWindow& w) {
    const WindowIdentity* shown = w.view ? shown_window(*w.view) : nullptr;
    return shown ? shown->window_start : 0;
  };
  // The pane queries add up heights in list order, so the entries must follow the document from
  // top to bottom.
  std::stable_sort(after.mounted.begin(), after.mounted.end(),
                   [&](const MountedWindow& a, const MountedWindow& b) { return start_of(a) < start_of(b); });
  if (out.heights) panes_->apply_measured_heights(*this, index, *out.heights);
  panes_->account_pane_memory(*this, index);
  // With a kept anchor, the saved scroll offset returns and caret following is switched off so
  // that it does not compete with the anchor. An idle anchor leaves what the mount set.
  if (!anchor.is_idle()) {
    after.scroll_handle.offset = scroll;
    after.scroll_state = anchor;
    after.follow_caret = false;
  }
  // Queued keys come last, when the restored window, its caret and the scroll state are in place.
  primary().replay_queued_input();
  request_render();
}

}  // namespace kova::host
