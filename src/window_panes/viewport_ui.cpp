// Scheduling, window loading, measured heights and memory accounting of the panes, and the
// host's continuations of the viewport timer, the idle timer and the loads.
#include <algorithm>
#include <cmath>

#include "document_host/records.h"
#include "viewport/pane_layout.h"
#include "viewport/pane_scroll.h"
#include "window_panes/pane_viewport.h"

namespace kova::viewport {

using kova::EditWindowError;
using host::WindowIdentity;

namespace {

const policies::ViewportPolicy& vp_policy() { return policies::shared_viewport_policy(); }

// A distance that is NaN, infinite or negative counts as the top of the pane, so the lookups in
// the model get a usable position.
float vp_distance(const WindowPane& p) {
  const float d = p.scroll_handle.distance();
  return std::isfinite(d) && d > 0 ? d : 0.0f;
}

// At least 1, so a pane that has no bounds yet still has a band to look up.
float vp_height(const WindowPane& p) { return std::max(p.scroll_handle.bounds.height, 1.0f); }

// Rounds up, so a timer armed with the result does not fire just before its deadline: 49.2 ms left
// gives 50. A deadline already past gives 0.
uint64_t vp_elapsed_ms(framework::Instant from, framework::Instant to) {
  if (to <= from) return 0;
  return static_cast<uint64_t>(std::chrono::ceil<std::chrono::milliseconds>(to - from).count());
}

// A missing view or window gives the default identity, which lets the finish methods compare the
// identity before and after a load without a case for null.
WindowIdentity vp_identity_of(const HostedView* view) {
  const WindowIdentity* w = view ? host::shown_window(*view) : nullptr;
  return w ? *w : WindowIdentity{};
}

// Both ends must match. A window that merely overlaps the slot, as after a slot was cut or has
// grown, does not count as that slot's window.
bool vp_same_range(const WindowIdentity& w, const WindowSlot& s) {
  return w.window_start == s.start && w.window_end == s.end;
}

bool vp_host_busy(const host::HostSession& s) { return s.resetting || s.busy || s.session_busy || s.saving; }

}  // namespace

const WindowIdentity* mounted_window(const MountedWindow& entry) {
  return entry.view ? host::shown_window(*entry.view) : nullptr;
}

bool own_window_unlisted(const WindowPane& pane) {
  const WindowIdentity* own = pane.view ? host::shown_window(*pane.view) : nullptr;
  // With a placeholder from 5000 to 90000, a window that starts at 40000 is unlisted. Once the
  // listing has reached 42000, the placeholder starts there and the window counts as listed.
  return own && !pane.complete && !pane.slots.empty() && pane.slots.back().placeholder() &&
         own->window_start >= pane.slots.back().start;
}

double pane_ms(const WindowPane& pane, framework::Instant at) {
  return std::chrono::duration<double, std::milli>(at - pane.clock_start).count();
}

// Typed text not yet committed, or a scroll within the quiet time.
bool user_active(DocumentHost& host, const WindowPane& pane) {
  if (host.primary_has_pending_input() || (pane.view && pane.view->has_pending_input())) return true;
  const double since = pane_ms(pane, host.now()) - pane.scroll_model.last_activity_ms;
  return pane.scroll_model.has_sample && since < static_cast<double>(vp_policy().quiet_ms);
}

PaneViewport::PaneViewport(std::shared_ptr<WindowService> service, ViewFactory views)
    : service_(std::move(service)), views_(std::move(views)) {}

// ---- Timers ----

void PaneViewport::schedule_pane_viewport(DocumentHost& host, size_t row, uint64_t delay_ms) {
  auto& s = host.session();
  // Nothing is armed before the session is ready or in source mode. A caller need not check, but
  // it gets no step later for the refused request either.
  if (!s.session_ready || s.source_mode) return;
  WindowPane& pane = s.panes[row];
  if (pane.viewport_timer.active()) return;  // the pending timer keeps its own delay
  // The timer carries the pane's id because the row may belong to another pane by the time it
  // fires; run_viewport_step compares the two and gives up on a mismatch.
  const uint64_t id = pane.id;
  pane.viewport_timer = framework::after(framework::Millis(delay_ms), &host,
                                         [this, &host, row, id] { run_viewport_step(host, row, id); });
}

void PaneViewport::schedule_after(DocumentHost& host, size_t row, uint64_t delay_ms) {
  schedule_pane_viewport(host, row, delay_ms);
}

void PaneViewport::schedule_pane_idle_check(DocumentHost& host, size_t row) {
  auto& s = host.session();
  if (s.source_mode) return;
  WindowPane& pane = s.panes[row];
  if (pane.idle_timer.active()) return;
  // The generation goes along with the id, so a timer armed for an earlier run of the same pane
  // does nothing when it fires. The delay is what remains until the idle deadline, 0 if that has
  // passed.
  const uint64_t generation = pane.generation, id = pane.id;
  const uint64_t left = vp_elapsed_ms(host.now(), pane.idle_deadline);
  pane.idle_timer = framework::after(framework::Millis(left), &host, [this, &host, row, id, generation] {
    fire_pane_idle_timer(host, row, id, generation);
  });
}

void PaneViewport::fire_pane_idle_timer(DocumentHost& host, size_t row, uint64_t id, uint64_t generation) {
  auto& s = host.session();
  if (s.resetting || s.source_mode || row >= s.panes.size()) return;
  WindowPane& pane = s.panes[row];
  if (pane.id != id || pane.generation != generation) return;
  pane.idle_timer.stop();
  // The listing is not continued from here directly. The step first checks for a busy host, takes
  // a scroll sample and mounts what is missing; when it finds nothing to load,
  // after_nothing_loaded sees the deadline passed and extends the tail.
  schedule_pane_viewport(host, row, 0);
}

// ---- Runs ----

namespace {

// Steps 1 and 2 of a start: retire every answer in flight.
void vp_begin_run(WindowPane& pane, framework::Instant now) {
  // Cancelling asks the running work to stop, and the new generation makes the finish methods
  // ignore an answer that arrives all the same. They return before they touch `busy` or
  // `reserved`, so both have to be cleared here, or the pane would wait for an answer it no longer
  // accepts.
  pane.renew_cancel();
  ++pane.generation;
  pane.busy = false;
  pane.repage_failed = false;
  pane.last_reset = now;
  pane.reserved = {};
  // These two assume that the document is listed anew. A caller that keeps its slots sets them
  // right afterwards.
  pane.needs_measure = true;
  pane.complete = false;
}

}  // namespace

void PaneViewport::start_pane_viewport_update(DocumentHost& host, size_t row) {
  WindowPane& pane = host.session().panes[row];
  // A run listed at the current revision still lists the document: the new run goes on from
  // where it ends instead of listing it again from the start (a jump costs no re-listing).
  // The own view's window tells the current revision: a window mounted after a commit
  // arrives before the host has taken the commit's revision, and the run before it lists
  // the old block structure.
  const WindowIdentity* shown = pane.view ? host::shown_window(*pane.view) : nullptr;
  // Keeping the run takes four things: it was listed at the host's revision, the own view shows no
  // other revision, there are slots, and the model has one height per slot. Failing one of them,
  // the listing restarts at byte 0.
  const bool keep = pane.listed_revision == host.revision() && (!shown || shown->revision == host.revision()) &&
                    !pane.slots.empty() && pane.model.count() == pane.slots.size();
  // Saved first, because vp_begin_run clears it. Without the restore below, a fully listed pane
  // would ask for its tail again after a jump.
  const bool complete = pane.complete;
  vp_begin_run(pane, host.now());
  pane.idle_timer.stop();
  pane.window_errors.clear();
  if (keep) {
    pane.needs_measure = false;
    pane.complete = complete;
    // The own view is placed and measured at the slot that starts where its window does.
    if (const WindowIdentity* own = pane.view ? host::shown_window(*pane.view) : nullptr) {
      // The slot is made before its height is set, since slot_at must find the slot that begins at
      // this window. A provisional height is not a measurement and leaves the model's figure
      // alone.
      give_window_its_slot(pane, own->window_start, own->window_end);
      const MountedWindow* entry = pane.find_mounted(pane.view);
      if (auto at = pane.slot_at(own->window_start); at && entry && entry->height != kProvisionalHeight)
        pane.model.set_height(*at, entry->height);
    }
  } else {
    // Slots and model are emptied together, because index i in one is index i in the other
    // throughout the pane's code.
    pane.slots.clear();
    pane.model = ViewportModel{};
    pane.listed_revision.reset();
  }
  // The own view gets an entry like a loaded window, so that its height and memory are counted.
  // Its subscription is empty: the entry neither owns the view nor holds its event sink.
  if (pane.view && !pane.find_mounted(pane.view)) {
    // The host hears from the pane's own view for as long as the host lives.
    pane.mounted.insert(pane.mounted.begin(), MountedWindow{pane.view, {}, kProvisionalHeight});
  }
  account_pane_memory(host, row);
  schedule_pane_viewport(host, row, kUserDelayMs);
}

void PaneViewport::install_pane_window(DocumentHost& host, size_t row, const std::vector<host::Replacement>& edits) {
  auto& s = host.session();
  if (!s.session_ready) return;
  WindowPane& pane = s.panes[row];
  const WindowIdentity own = vp_identity_of(pane.view);
  vp_begin_run(pane, host.now());
  pane.idle_timer.stop();
  pane.load_error.reset();
  pane.window_errors.clear();
  // Views other than the pane's own follow the edits or go. Until one has moved over them, the
  // host is ahead of it; a view that could not stays ahead and goes.
  std::erase_if(pane.mounted, [&](MountedWindow& w) {
    // The pane's own view and the primary one are left out of the rebasing here. Removing such an
    // entry would take away the view that is being edited.
    if (!w.view || w.view == pane.view || w.view == s.primary_view) return false;
    w.view->set_host_ahead(true);
    if (!w.view->rebase_window(host.revision(), edits)) return true;
    w.view->set_host_ahead(false);
    return false;
  });
  account_pane_memory(host, row);
  std::vector<viewport_model::RangeEdit> moved;
  moved.reserve(edits.size());
  // The new length is in bytes, as the slots are: replacing 100 to 110 with a 4-byte text is
  // passed on as 100, 110, 4.
  for (const auto& e : edits) moved.push_back({e.start, e.end, static_cast<uint64_t>(e.text.size())});
  // Only the ranges move. The heights stay in the model, so the counts still agree. `complete`
  // stays false from vp_begin_run, so the tail is asked for once more, from the end of the moved
  // run, and finish_tail then settles it and stamps the new revision.
  for (auto& slot : pane.slots) {
    const bool owns = slot.start == own.window_start;
    std::tie(slot.start, slot.end) = viewport_model::shift_range(slot.start, slot.end, moved, owns);
  }
  // The moved run still lists the document; its changed windows are measured again by their
  // views. Listing it anew would lose the part of a long run listed so far.
  if (!pane.slots.empty()) pane.needs_measure = false;
  // A pending timer would keep its own, perhaps shorter, delay. Stopping it first makes the step
  // wait the full quiet time after the latest edit, so steady typing keeps pushing the step back.
  pane.viewport_timer.stop();
  schedule_pane_viewport(host, row, vp_policy().quiet_ms);
}

// ---- Heights and memory ----

void PaneViewport::update_window_height(DocumentHost& host, size_t row, HostedView& view,
                                        const host::WindowGeometry& geometry, float value) {
  const WindowIdentity* shown = host::shown_window(view);
  // The measurement must belong to the window the view shows now. One taken for a window that has
  // since been replaced is ignored, as are, below, those of another revision and heights that are
  // not finite or are under 1.
  if (!shown || !(*shown == geometry.identity)) return;
  if (shown->revision != host.revision() || !std::isfinite(value) || value < 1.0f) return;
  WindowPane& pane = host.session().panes[row];
  MountedWindow* entry = pane.find_mounted(&view);
  if (!entry) return;
  entry->height = value;
  std::optional<size_t> at = pane.slot_at(shown->window_start);
  // The own view may be measured at a slot that ends elsewhere, since it can show a window the run
  // lists differently. Another view's height is valid just for a slot of exactly its range;
  // otherwise only the entry keeps it.
  if (at && &view != pane.view && pane.slots[*at].end != shown->window_end) at.reset();
  if (at && *at < pane.model.count()) {
    const auto r = viewport_model::apply_measured_height(pane.model, *at, value, vp_distance(pane));
    // Both values are set together. If last_scroll_position kept the old distance, the next step
    // would take this correction for scrolling and record a sample with a false speed.
    if (r.scroll_distance != vp_distance(pane)) {
      pane.scroll_handle.offset = -r.scroll_distance;
      pane.last_scroll_position = r.scroll_distance;
    }
    if (r.rerender) host.request_render();
  }
  // A view still showing this window at another revision has nothing left to show.
  const uint64_t start = shown->window_start, revision = shown->revision;
  // Of two views on the same start, the one at another revision goes, unless it holds typed text
  // that is not committed yet.
  std::erase_if(pane.mounted, [&](const MountedWindow& w) {
    if (w.view == &view || w.view == pane.view || w.view == host.session().primary_view) return false;
    const WindowIdentity* other = mounted_window(w);
    return other && other->window_start == start && other->revision != revision && !w.view->has_pending_input();
  });
  account_pane_memory(host, row);
  // A changed height can bring other slots into the band, so the mounting is looked at again.
  schedule_pane_viewport(host, row, kUserDelayMs);
}

void PaneViewport::account_pane_memory(DocumentHost& host, size_t row) {
  WindowPane& pane = host.session().panes[row];
  // Starts from the charge of the load in flight, so that its window counts before it is mounted.
  // With 2000 bytes reserved and mounted windows of 3000 and 5000 bytes, the usage is 3 views and
  // 10000 bytes of source.
  ResidentUsage usage = pane.reserved;
  usage.views += pane.mounted.size();
  for (const auto& w : pane.mounted) {
    if (const WindowIdentity* shown = mounted_window(w)) usage.source_bytes += shown->window_end - shown->window_start;
    if (w.view) usage.resident_bytes += w.view->resident_bytes();
  }
  // The session's own memory belongs to no pane in particular. It is added to the first one alone,
  // or it would be counted once per pane.
  if (row == 0) usage.resident_bytes += host.session().resident_bytes;
  resident_budget::record(pane.budget, usage);
}

// ---- The slots ----

void PaneViewport::update_pane_viewport_model(DocumentHost& host, size_t row, std::vector<WindowSlot> windows,
                                              uint64_t document_length, bool end_reached) {
  WindowPane& pane = host.session().panes[row];
  std::optional<double> per_byte;
  // The placeholder is taken off before the new slots go on, and its height per byte is kept for
  // the one that replaces it. A rest of 10000 bytes at height 2000 gives 0.2 per byte, so with
  // 4000 of them listed the remaining 6000 get 1200, and the scrollbar does not jump because of a
  // new estimate.
  if (!pane.slots.empty() && pane.slots.back().placeholder()) {
    const WindowSlot& last = pane.slots.back();
    const size_t i = pane.slots.size() - 1;
    const double height = i < pane.model.count() ? pane.model.height(i) : last.estimated_height;
    per_byte = height / static_cast<double>(std::max<uint64_t>(last.end - last.start, 1));
    pane.slots.pop_back();
    if (pane.model.count() > pane.slots.size()) pane.model.pop_height();
  }
  for (auto& w : windows) {
    float height = w.estimated_height;
    // A height that a mounted view has measured for exactly this range takes the place of the
    // estimate, so the slot need not change size under a view already shown.
    for (const auto& m : pane.mounted) {
      const WindowIdentity* shown = mounted_window(m);
      if (shown && vp_same_range(*shown, w) && m.height != kProvisionalHeight) height = m.height;
    }
    pane.model.push_height(height);
    pane.slots.push_back(std::move(w));
  }
  const uint64_t last_end = pane.slots.empty() ? 0 : pane.slots.back().end;
  if (last_end < document_length) {
    // Without an earlier placeholder the rest is estimated from the listed part: 3000 bytes at
    // height 900 give 0.3 per byte. The floor is 0.15 per byte, which also serves when nothing is
    // listed: 10000 bytes then get 1500.
    const double ppb = per_byte ? *per_byte
                                : static_cast<double>(pane.model.offset_of(pane.model.count())) /
                                      static_cast<double>(std::max<uint64_t>(last_end, 1));
    const double rest = static_cast<double>(document_length - last_end);
    const float height = static_cast<float>(std::max(std::max(ppb, 0.15) * rest, 1.0));
    pane.slots.push_back(WindowSlot::make_placeholder(last_end, document_length, height));
    pane.model.push_height(height);
  }
  // The service's word that the end was reached is not enough: the last slot must also be a real
  // one that reaches the document's length. An empty list can be complete just for an empty
  // document, as a placeholder was added above otherwise.
  pane.complete = end_reached && (pane.slots.empty() || (!pane.slots.back().placeholder() &&
                                                           pane.slots.back().end >= document_length));
  // The next chunk is due a quiet time from now. The idle timer is stopped because one armed for
  // the old deadline would stand in the way of one for the new.
  pane.idle_deadline = host.now() + framework::Millis(vp_policy().quiet_ms);
  pane.idle_timer.stop();
}

void PaneViewport::apply_measured_heights(WindowPane& pane, std::vector<WindowSlot> slots) const {
  std::vector<viewport_model::MeasuredWindow> measured;
  for (const auto& m : pane.mounted)
    if (const WindowIdentity* shown = mounted_window(m); shown && m.height != kProvisionalHeight)
      measured.push_back({shown->window_start, shown->window_end, m.height});
  // The old slots and the old model are read together here, so the slots may be replaced only
  // after this call.
  pane.model = viewport_model::pane_offset(slots, measured, pane.slots, pane.model);
  pane.slots = std::move(slots);
  pane.needs_measure = false;
  // Provisional in finish_tail, which calls update_pane_viewport_model next; that adds a
  // placeholder for an unlisted rest and decides again.
  pane.complete = true;
  pane.idle_timer.stop();
}

bool PaneViewport::visible_windows_ready(DocumentHost& host, size_t row) const {
  const WindowPane& pane = host.session().panes[row];
  if (pane.needs_measure) return false;
  // Measured and without slots means there is nothing to wait for.
  if (pane.slots.empty()) return true;
  const size_t last_slot = pane.slots.size() - 1;
  const float top = std::max(pane.scroll_handle.distance() - kPaneTopPadding, 0.0f);
  const size_t first = std::min(pane.model.window_at(top), last_slot);
  const size_t last = std::min(pane.model.window_at(top + pane.scroll_handle.bounds.height), last_slot);
  for (size_t i = first; i <= last; ++i) {
    const WindowSlot& slot = pane.slots[i];
    if (slot.placeholder()) return false;
    // A failed window counts as ready. Its slot shows the error, and waiting for a view would hold
    // the pane up until a retry.
    if (pane.window_errors.contains(slot.start)) continue;
    const bool shown = std::any_of(pane.mounted.begin(), pane.mounted.end(), [&](const MountedWindow& m) {
      const WindowIdentity* w = mounted_window(m);
      // Range and revision alone do not suffice: the view must be laid out and the model must have
      // its height to within half a pixel, or the content could still shift after it was reported
      // ready.
      return w && w->revision == host.revision() && vp_same_range(*w, slot) && m.view->layout_cache_valid() &&
             i < pane.model.count() && std::abs(m.height - pane.model.height(i)) <= 0.5f;
    });
    if (!shown) return false;
  }
  return true;
}

// Tries to make the view the editing target at once. True means it is the primary view on return;
// false leaves the primary view as it was, and activate_or_defer may then keep the press for
// later. The checks run from finding the view's pane, through a busy host and an unlisted pane, to
// uncommitted text and an outdated window.
bool PaneViewport::activate_view(DocumentHost& host, HostedView& view) {
  auto& s = host.session();
  size_t row = s.panes.size();
  for (size_t i = 0; i < s.panes.size(); ++i)
    if (s.panes[i].find_mounted(&view)) row = i;
  if (row == s.panes.size()) return false;
  WindowPane& pane = s.panes[row];
  if (pane.pending_press && s.primary_view) {
    // A press on a view replaces one still waiting to land; what was typed for it goes on.
    pane.pending_press.reset();
    // The old view is released from waiting only if the session is not at work for another reason;
    // its queued input is replayed after that, so that it is not held back again.
    if (!s.session_busy && !s.saving) s.primary_view->set_host_busy(false);
    s.primary_view->replay_queued_input();
  }
  if (&view == s.primary_view) {
    // A press on the view already being edited ends a running scroll animation, which would
    // otherwise carry the text away from under the pointer.
    if (!pane.scroll_state.is_idle()) {
      reset_pane(host, row);
      pane.scroll_state = ScrollState::idle();
      schedule_pane_viewport(host, row, kUserDelayMs);
    }
    return true;
  }
  if (vp_host_busy(s)) return false;
  if (pane.needs_measure || pane.stale) return false;
  // Typed text or an edit still in the old view's history would be left behind by a switch, so the
  // switch is refused and the status line says why.
  if (host.primary_has_pending_input() || !host.primary().projection().edit_history.empty()) {
    s.status_text = host::display_text(EditWindowError::busy());
    return false;
  }
  const WindowIdentity* shown = host::shown_window(view);
  // A view behind the host's revision shows offsets that no longer fit the document, so it cannot
  // take edits yet.
  if (!shown || shown->revision != host.revision()) return false;
  make_primary(host, row, view);
  return true;
}

void PaneViewport::make_primary(DocumentHost& host, size_t row, HostedView& view) {
  auto& s = host.session();
  invalidate_pane(host, row);
  // The old view gives up its role before the new one gets it, so that two views are not primary
  // at once. The session's pointer, the active pane and the pane's own view are then set together,
  // since other methods compare against all three.
  if (s.primary_view) s.primary_view->set_primary(false);
  view.set_primary(true);
  s.primary_view = &view;
  s.active_pane = row;
  s.panes[row].view = &view;
  // A press still waiting in some pane would take the editing away again when it lands.
  for (auto& p : s.panes) p.pending_activation.reset();
  host.active_inline_marks();
}

bool PaneViewport::activate_or_defer(DocumentHost& host, size_t row, HostedView& view, float x, float y) {
  auto& s = host.session();
  for (auto& p : s.panes) p.pending_activation.reset();  // a press replaces one still waiting
  // True means done now. False covers two cases, a press that waits and one that was dropped
  // because the pane does not hold the view.
  if (activate_view(host, view)) return true;
  if (row >= s.panes.size() || !s.panes[row].find_mounted(&view) || &view == s.primary_view) return false;
  // The view is remembered by its id and not by pointer, because the pane may drop it before the
  // press lands.
  s.panes[row].pending_activation = PendingActivation{view.view_id(), x, y, host.now()};
  retry_pending_activation(host, row, kUserDelayMs);
  return false;
}

void PaneViewport::retry_pending_activation(DocumentHost& host, size_t row, uint64_t delay_ms) {
  WindowPane& pane = host.session().panes[row];
  // The pane is found again by id when the timer fires, since rows can shift in between. The timer
  // is stopped before the landing, which arms a new one only if none is active.
  const uint64_t id = pane.id;
  pane.activation_timer = framework::after(framework::Millis(delay_ms), &host, [this, &host, id] {
    auto& panes = host.session().panes;
    for (size_t i = 0; i < panes.size(); ++i)
      if (panes[i].id == id) {
        panes[i].activation_timer.stop();
        land_pending_activation(host, i);
      }
  });
}

void PaneViewport::land_pending_activation(DocumentHost& host, size_t row) {
  auto& s = host.session();
  WindowPane& pane = s.panes[row];
  if (!pane.pending_activation) return;
  // A copy, because a successful activate_view clears pending_activation through make_primary
  // while the coordinates are still needed below.
  const PendingActivation press = *pane.pending_activation;
  HostedView* view = nullptr;
  for (const auto& m : pane.mounted)
    if (m.view && m.view->view_id() == press.view_id) view = m.view;
  // The press lapses when its view is gone or more than 2000 ms have passed. At 150 ms between
  // tries that leaves about 13 of them, besides the ones made by viewport steps.
  if (!view || host.now() - press.at > framework::Millis(kPendingActivationMs)) {
    pane.pending_activation.reset();
    return;
  }
  // Pressed where the view shows its text now: it lays out first, as a press right after an edit does.
  view->ensure_layout();
  if (!view->layout_cache_valid() || !activate_view(host, *view)) {
    // A viewport step can also get here while the retry timer is running, and that timer is then
    // left as it is.
    if (!pane.activation_timer.active()) retry_pending_activation(host, row, kBusyDelayMs);
    return;
  }
  // The caret is placed after the switch, in the coordinates of the press, without extending a
  // selection from the old view.
  view->place_caret_at_point(press.x, press.y, false);
  host.request_render();
}

bool PaneViewport::follow_editing_view(DocumentHost& host, HostedView& view) {
  auto& s = host.session();
  for (size_t row = 0; row < s.panes.size(); ++row) {
    if (!s.panes[row].find_mounted(&view)) continue;
    // Skips the checks of activate_view: the view has already made an edit, so the session follows
    // it instead of deciding whether it may take over.
    make_primary(host, row, view);
    // Its window is in step with the commit it made: the pane need not read it again.
    s.panes[row].stale = false;
    return true;
  }
  return false;
}

// ---- Loads ----

void PaneViewport::viewport_load_around(DocumentHost& host, size_t row, const WindowSlot& slot) {
  WindowPane& pane = host.session().panes[row];
  // Held until finish_window_load. While it is set, run_viewport_step starts neither another load
  // nor a listing, so a pane has one request in flight at a time.
  pane.busy = true;
  WindowLoad load{host.session().context, host.revision(), slot.start, slot.end, slot.flag != 0};
  const WindowIdentity own = vp_identity_of(pane.view);
  // What the answer must still match is noted now, on the UI thread: pane, run, revision and the
  // own view's window.
  const uint64_t id = pane.id, generation = pane.generation, revision = host.revision();
  const framework::Instant requested = host.now();
  host.run_background([this, &host, service = service_, cancel = pane.cancel, load = std::move(load), own, row, id,
                       generation, revision, requested]() mutable -> framework::UniqueFunction<void()> {
    // This part runs on the pool and works on its own service handle, cancel token and load
    // description. The host and the panes are touched in the returned function, which runs back on
    // the UI thread.
    auto answer = service->load_window(load, framework::CancelToken(cancel));
    return [this, &host, answer = std::move(answer), own, row, id, generation, revision, requested,
            start = load.start, end = load.end]() mutable {
      finish_window_load(host, row, id, generation, revision, own, start, end, requested, std::move(answer));
    };
  });
}

host::EditStatus PaneViewport::mount_window(DocumentHost& host, WindowPane& pane,
                                           session_window::SessionWindow window) {
  auto& s = host.session();
  std::unique_ptr<HostedView> view = views_ ? views_(pane.semantic, host.status().read_only || s.locked) : nullptr;
  if (!view) return EditWindowError::unsupported("window views");
  view->set_primary(false);
  QPointer<DocumentHost> weak(&host);
  view->set_event_sink([weak](HostedView& v, host::KovaMarkEvent event) {
    if (weak) weak->on_view_event(v, std::move(event));
  });
  if (s.context.service) view->set_session(s.context);
  view->set_find_highlights(host.find_highlights());
  const uint64_t start = window.source.from;
  // The pane lays the view out when it places it; a layout before that would be lost.
  view->lay_out_once_placed();
  // A refusal returns before the pane is changed: the new view goes with its unique pointer and no
  // entry is left behind.
  if (auto installed = view->install_host_window(std::move(window), 1, s.session_ready, std::nullopt); !installed)
    return installed;
  HostedView* raw = view.get();
  // The entry keeps a plain pointer to the view while the subscription owns it. Dropping the entry
  // thus releases the view, with its sink cleared first so that the teardown raises no event in
  // the host.
  ViewSubscription subscription([owned = std::move(view)]() mutable {
    owned->set_event_sink({});
    owned.reset();
  });
  // Keeps the entries in document order, which mounted_tops relies on when it puts a view below
  // the previous one. The new entry goes before the first window that starts later, and so after
  // one with an equal start.
  auto at = std::find_if(pane.mounted.begin(), pane.mounted.end(), [&](const MountedWindow& m) {
    const WindowIdentity* w = mounted_window(m);
    return w && w->window_start > start;
  });
  pane.mounted.insert(at, MountedWindow{raw, std::move(subscription), kProvisionalHeight});
  return {};
}

void PaneViewport::finish_window_load(DocumentHost& host, size_t row, uint64_t id, uint64_t generation,
                                      uint64_t revision, WindowIdentity own, uint64_t start, uint64_t end,
                                      framework::Instant requested, EditResult<session_window::SessionWindow> answer) {
  auto& s = host.session();
  if (s.resetting || s.source_mode || row >= s.panes.size()) return;
  WindowPane& pane = s.panes[row];
  // An answer from a superseded run leaves without touching anything: `busy` and `reserved` may
  // already belong to a newer load.
  if (pane.id != id || pane.generation != generation) return;
  pane.busy = false;
  // The reservation ends before the accounting below, because a mounted view is counted as itself
  // and would otherwise be charged twice.
  pane.reserved = {};
  const uint64_t quiet = vp_policy().quiet_ms, batch = vp_policy().batch_ms;
  // The pane was right to ask, but its own window or the document has changed since. The answer is
  // dropped and the step looks again after the quiet time.
  if (!(vp_identity_of(pane.view) == own) || host.revision() != revision) {
    account_pane_memory(host, row);
    schedule_after(host, row, quiet);
    return;
  }
  std::optional<EditWindowError> failure;
  if (!answer) {
    failure = answer.error();
  } else if (answer->source.from != start || answer->source.to != end) {
    // The window must have exactly the slot's range, or it would be shown in a place sized for
    // other text. The mounting is the last branch, so it is reached only by an answer that passed
    // both tests.
    failure = EditWindowError::context(kBoundaryChanged);
  } else if (auto mounted = mount_window(host, pane, std::move(*answer)); !mounted) {
    failure = mounted.error();
  }
  // A stale answer is no failure to show; the document moved on while it was being read.
  if (failure && failure->kind == EditWindowError::Kind::Stale) {
    account_pane_memory(host, row);
    schedule_after(host, row, quiet);
    return;
  }
  if (failure) {
    // Filed under the slot's start, where mounting_pass looks, so the window is not requested over
    // and over. The slot is raised to at least 96 to give the message room: an estimate of 40
    // becomes 96, one of 300 stays.
    pane.window_errors[start] = host::display_text(*failure);
    if (auto i = pane.slot_at(start); i && *i < pane.model.count())
      pane.model.set_height(*i, std::max(pane.model.height(*i), kFailedWindowHeight));
    host.show_notice(*failure);
  } else {
    pane.scroll_model.push_latency(std::chrono::duration<double, std::milli>(host.now() - requested).count());
  }
  account_pane_memory(host, row);
  // Also arms the next step after a success, because a mounting pass requests one window at a time
  // and the following one is picked then.
  schedule_after(host, row, batch);
  host.request_render();
}

void PaneViewport::viewport_extend_tail(DocumentHost& host, size_t row) {
  WindowPane& pane = host.session().panes[row];
  pane.busy = true;
  // A pane that must be measured lists its run from the document start and replaces it.
  const bool extend = !pane.needs_measure && !pane.slots.empty();
  uint64_t from = 0;
  if (extend) {
    // The run is listed from the document start, so it goes on where it ends, whatever the
    // mounted views show beyond it.
    const WindowSlot& last = pane.slots.back();
    // With a placeholder from 4200 to 90000 the listing goes on at 4200. Without one it goes on at
    // the end of the last listed slot.
    from = last.placeholder() ? last.start : last.end;
  }
  TailLoad load{host.session().context, host.revision(), from, {}};
  for (const auto& m : pane.mounted)
    if (const WindowIdentity* w = mounted_window(m)) load.mounted.push_back({w->window_start, w->window_end});
  const WindowIdentity own = vp_identity_of(pane.view);
  const uint64_t id = pane.id, generation = pane.generation, revision = host.revision();
  host.run_background([this, &host, service = service_, cancel = pane.cancel, load = std::move(load), own, row, id,
                       generation, revision, extend]() mutable -> framework::UniqueFunction<void()> {
    auto answer = service->extend_tail(load, framework::CancelToken(cancel));
    return [this, &host, answer = std::move(answer), own, row, id, generation, revision, extend,
            from = load.from]() mutable {
      finish_tail(host, row, id, generation, revision, own, extend, from, std::move(answer));
    };
  });
}

void PaneViewport::refresh_incomplete_definitions(DocumentHost& host, size_t row) {
  WindowPane& pane = host.session().panes[row];
  for (const auto& m : pane.mounted) {
    if (!m.view || !m.view->projection().window_model) continue;
    const host::WindowModel& model = *m.view->projection().window_model;
    // The set admits a view once while its lookup runs, so a second chunk that arrives meanwhile
    // does not start the same work again.
    if (!model.metadata.definitions_incomplete || !refreshing_.insert(m.view->view_id()).second) continue;
    const WindowIdentity shown = model.identity;
    const uint64_t view_id = m.view->view_id(), revision = host.revision();
    host.run_background([this, &host, ctx = host.session().context, cancel = pane.cancel, meta = model.metadata,
                         shown, view_id, revision]() mutable -> framework::UniqueFunction<void()> {
      auto fresh = session_window::refresh_definitions(ctx, framework::CancelToken(cancel), revision, std::move(meta));
      return [this, &host, fresh = std::move(fresh), shown, view_id]() mutable {
        // Released on failure too, so that a later listing may try this view again.
        refreshing_.erase(view_id);
        if (!fresh) return;
        for (auto& pane : host.session().panes)
          for (auto& m : pane.mounted) {
            // The view may have moved on to another window or be gone by now. It is looked for by
            // id in all panes, and the result is applied just if it still shows the window that
            // was asked about.
            if (!m.view || m.view->view_id() != view_id || !(vp_identity_of(m.view) == shown)) continue;
            if (auto changed = m.view->apply_structure_update(std::move(*fresh)); changed && *changed)
              host.request_render();
            return;
          }
      };
    });
  }
}

void PaneViewport::finish_tail(DocumentHost& host, size_t row, uint64_t id, uint64_t generation, uint64_t revision,
                               WindowIdentity own, bool extend, std::optional<uint64_t> expected,
                               EditResult<TailWindows> answer) {
  auto& s = host.session();
  if (s.resetting || s.source_mode || row >= s.panes.size()) return;
  WindowPane& pane = s.panes[row];
  if (pane.id != id || pane.generation != generation) return;
  pane.busy = false;
  const uint64_t quiet = vp_policy().quiet_ms;
  // As for a window load, an answer for another own window or revision is dropped and asked for
  // again later.
  if (!(vp_identity_of(pane.view) == own) || host.revision() != revision) {
    schedule_after(host, row, quiet);
    return;
  }
  if (!answer) {
    if (answer.error().kind == EditWindowError::Kind::Stale) {
      schedule_after(host, row, quiet);
      return;
    }
    // A real failure sets load_error, at which run_viewport_step stops, so the listing is not
    // repeated until the error is cleared, as install_pane_window does.
    pane.load_error = host::display_text(answer.error());
    host.show_notice(answer.error());
    host.request_render();
    return;
  }
  const uint64_t kept = extend ? pane.slots.size() : 0;
  // The extra 1 is the placeholder. Wide arithmetic keeps the product from overflowing whatever
  // the count. At 120 bytes an entry, 279620 entries fit the budget and 279621 do not.
  const unsigned __int128 need =
      (static_cast<unsigned __int128>(kept) + answer->windows.size() + 1) * kTailEntryBytes;
  if (need > kTailBudgetBytes) {
    const EditWindowError over = EditWindowError::context(kTailOverBudget);
    pane.load_error = host::display_text(over);
    host.show_notice(over);
    host.request_render();
    return;
  }
  // The chunk has to join the run without a gap or an overlap, so it must begin where the request
  // did. An empty chunk passes, since it can still report the document's length and end.
  if (!answer->windows.empty() && expected && answer->windows.front().start != *expected) {
    schedule_after(host, row, quiet);
    return;
  }
  // The anchor that keeps the scroll position: the byte at the top of the band.
  const float old_distance = vp_distance(pane);
  const float y0 = std::max(old_distance - kPaneTopPadding, 0.0f);
  uint64_t anchor = own.window_start;
  float kept_offset = y0;
  bool from_placeholder = false;
  // While slots and model agree, the top of the band becomes a byte plus the height left over past
  // it. Both outlast a change of heights, which a plain distance would not. With no slots the
  // start of the own window serves.
  if (!pane.slots.empty() && pane.model.count() == pane.slots.size()) {
    const size_t i = pane.model.window_at(y0);
    const WindowSlot& slot = pane.slots[i];
    const float offset = y0 - pane.model.offset_of(i);
    const auto at = viewport::byte_at_height(slot, offset, pane.model.height(i));
    anchor = at.offset;
    kept_offset = at.remaining;
    from_placeholder = slot.placeholder();
  }
  // A band inside a jump's window that the pane has not listed yet stays where it is on that
  // window, which moves with the estimate of the rest around it.
  std::optional<float> into_own;
  // Read before the model changes below; afterwards the same question tells whether this chunk has
  // reached the window.
  const bool was_unlisted = own_window_unlisted(pane);
  const auto own_entry = std::find_if(pane.mounted.begin(), pane.mounted.end(),
                                      [&](const MountedWindow& m) { return m.view && m.view == pane.view; });
  if (was_unlisted && own_entry != pane.mounted.end()) {
    const float top = mounted_tops(pane)[static_cast<size_t>(own_entry - pane.mounted.begin())] - kPaneTopPadding;
    if (y0 >= top && y0 < top + own_entry->height) into_own = y0 - top;
  }
  const float old_total = pane.model.offset_of(pane.model.count());
  // Compared before the revision is stamped further down, so it tells whether the previous chunk
  // was already listed at this revision.
  const bool listed_unedited = pane.listed_revision == revision;
  const bool from_finished_index = answer->index_ready;
  if (extend) {
    update_pane_viewport_model(host, row, std::move(answer->windows), answer->document_length, answer->end_reached);
  } else {
    apply_measured_heights(pane, std::move(answer->windows));
    // The replacement run goes through the same routine with no windows to add, which appends a
    // placeholder for an unlisted rest and settles `complete`.
    update_pane_viewport_model(host, row, {}, answer->document_length, answer->end_reached);
  }
  pane.listed_revision = revision;
  if (from_finished_index) refresh_incomplete_definitions(host, row);
  // The quiet time between chunks leaves the user's typing and scrolling the processor while the
  // index is written; a finished index with nobody at work lists the rest without it.
  if (from_finished_index && listed_unedited && !pane.complete && !user_active(host, pane))
    pane.idle_deadline = host.now() + framework::Millis(vp_policy().batch_ms);
  // Listed past the start of a jump's window: the window gets its slot there, as a jump into the
  // listed part does, and is measured at it. A listed window the own view shows whole (cut in
  // two where an undo changed the text) is one slot too, or the view would be cut to its first
  // part with nothing drawn below.
  const bool own_split = !own_window_unlisted(pane) && own.window_end > own.window_start && [&] {
    // Take an own window of 100 to 900 that is now listed as 100 to 400 and 400 to 900. The first
    // slot starts with it, ends too early and is lower than the measured view, so the two become
    // one slot. A provisional height proves nothing and does not count.
    const auto at = pane.slot_at(own.window_start);
    const MountedWindow* entry = pane.find_mounted(pane.view);
    return at && *at < pane.model.count() && pane.slots[*at].start == own.window_start &&
           pane.slots[*at].end < own.window_end && entry && entry->height != kProvisionalHeight &&
           entry->height > pane.model.height(*at) + 0.5f;
  }();
  if ((was_unlisted && !own_window_unlisted(pane)) || own_split) {
    give_window_its_slot(pane, own.window_start, own.window_end);
    const MountedWindow* entry = pane.find_mounted(pane.view);
    if (auto at = pane.slot_at(own.window_start); at && entry && entry->height != kProvisionalHeight &&
                                                  *at < pane.model.count())
      pane.model.set_height(*at, entry->height);
  }
  if (!pane.slots.empty() && pane.model.count() == pane.slots.size()) {
    // Finds the last slot that starts at or before the anchor, or the first slot. With starts 0,
    // 500 and 1200 and an anchor of 850 it is the second, and the share is 350 of 700 bytes, 0.5.
    // At a height of 400 the anchor then lies 200 below the slot's top.
    auto it = std::upper_bound(pane.slots.begin(), pane.slots.end(), anchor,
                               [](uint64_t at, const WindowSlot& w) { return at < w.start; });
    const size_t j = it == pane.slots.begin() ? 0 : static_cast<size_t>(it - pane.slots.begin()) - 1;
    const WindowSlot& slot = pane.slots[j];
    const double share = anchor > slot.start && slot.end > slot.start
                             ? static_cast<double>(std::min(anchor, slot.end) - slot.start) /
                                   static_cast<double>(slot.end - slot.start)
                             : 0.0;
    const size_t last = pane.slots.size() - 1;
    if (extend && pane.slots[last].placeholder()) {
      // The refined heights move the band's text by the anchor below; the placeholder that is
      // still unlisted takes up what would move the thumb by more than a screen.
      const double listed = pane.model.offset_of(last);
      const double fixed = pane.model.offset_of(j) + kept_offset + (j < last ? share * pane.model.height(j) : 0.0);
      const double screen = vp_height(pane);
      // The thumb's place before the chunk: at 1500 in a total of 10800 with a screen of 800 it is
      // 0.15. The placeholder must be resized before y is worked out below, because the anchor may
      // lie in it and y then depends on its height.
      const double old_share = y0 / std::max(static_cast<double>(old_total) - screen, 1.0);
      pane.model.set_height(last, placeholder_height_within_a_screen(pane.model.height(last), fixed,
                                                                     j == last ? share : 0.0, listed, screen,
                                                                     old_share, old_total));
    }
    float y = pane.model.offset_of(j) + kept_offset + static_cast<float>(share * pane.model.height(j));
    // The view's own top, taken from the new model, replaces the byte estimate, which is too
    // coarse for a band that lies inside a mounted window.
    if (into_own) {
      const auto k = std::find_if(pane.mounted.begin(), pane.mounted.end(),
                                  [&](const MountedWindow& m) { return m.view && m.view == pane.view; });
      if (k != pane.mounted.end())
        y = mounted_tops(pane)[static_cast<size_t>(k - pane.mounted.begin())] - kPaneTopPadding + *into_own;
    }
    // Keeps a scroll that is still within the top padding: at an old distance of 10, y0 was 0 and
    // the 10 is added back.
    const float distance = std::min(old_distance, kPaneTopPadding) + y;
    // Offset, last position and scroll sample all take the corrected place, at no speed. Otherwise
    // the next step would see a fast scroll and choose its load margins by it.
    pane.scroll_handle.offset = -distance;
    pane.last_scroll_position = distance;
    pane.scroll_model.has_sample = true;
    pane.scroll_model.last_position = y;
    pane.scroll_model.last_sample_ms = pane_ms(pane, host.now());
    pane.scroll_model.velocity = 0.0;
    // The band was over unlisted text and is now over a listed slot, so its place was an estimate.
    // An animation to the anchor byte corrects it, unless another one is running or the pane
    // follows the caret.
    if (from_placeholder && !into_own && !slot.placeholder() && pane.scroll_state.is_idle() && !pane.follow_caret)
      pane.scroll_state = ScrollState::animate(host.revision(), anchor, 0.0f, ScrollTarget::Offset, true);
  }
  schedule_after(host, row, kUserDelayMs);
  host.request_render();
}

// ---- The viewport step ----

void PaneViewport::run_viewport_step(DocumentHost& host, size_t row, uint64_t id) {
  auto& s = host.session();
  if (row >= s.panes.size() || s.panes[row].id != id) return;
  WindowPane& pane = s.panes[row];
  // Stopped first, because schedule_pane_viewport leaves an active timer alone and the rest of the
  // step may need to arm the next one.
  pane.viewport_timer.stop();
  if (!s.session_ready || s.source_mode || vp_host_busy(s)) return;
  // A press waiting for this pane's windows lands as soon as they are in.
  land_pending_activation(host, row);
  // The scroll sample, taken when the list moved.
  const float distance = vp_distance(pane);
  const double now_ms = pane_ms(pane, host.now());
  // Moves of up to half a pixel are not taken for scrolling, so rounding in the layout does not
  // keep the pane looking active.
  if (!pane.scroll_model.has_sample || std::abs(distance - pane.last_scroll_position) > 0.5f) {
    pane.scroll_model.record_sample(std::max(distance - kPaneTopPadding, 0.0f), now_ms, vp_height(pane));
    pane.last_scroll_position = distance;
  }
  // Checked after the sample, so scrolling is still recorded while a load is running.
  if (pane.busy || pane.load_error) return;
  if (pane.stale) {
    follow_caret_in_pane(host, row);
    return;
  }
  if (pane.needs_measure || pane.slots.empty()) {
    // Measured, complete and without slots is an empty document: there is nothing left to list.
    if (!pane.needs_measure && pane.complete) return;
    if (host.primary_has_pending_input()) {
      schedule_after(host, row, kPendingInputDelayMs);
      return;
    }
    viewport_extend_tail(host, row);
    return;
  }
  mounting_pass(host, row);
}

// Decides what the pane holds around the band and starts at most one load. It works out the
// visible, the prefetch and the retained slots, drops views and errors outside the retained ones,
// then requests the first missing window in order of need. The load's finish arms the next step,
// so the band fills up window by window. It needs at least one slot, which run_viewport_step has
// made sure of.
void PaneViewport::mounting_pass(DocumentHost& host, size_t row) {
  auto& s = host.session();
  WindowPane& pane = s.panes[row];
  const size_t n = pane.slots.size();
  const float height = vp_height(pane);
  const framework::Instant now = host.now();
  auto margins = pane.scroll_model.load_margins(height, pane_ms(pane, now));
  float top = std::max(vp_distance(pane) - kPaneTopPadding, 0.0f);
  // While an animation runs, load around where it goes.
  std::optional<uint64_t> target;
  // The slots to load are taken around the animation's goal, while the visible range still comes
  // from where the pane is now, so the views on screen are not dropped on the way.
  if (pane.scroll_state.started_animation()) target = pane.scroll_state.offset;
  const float visible_top = top;
  if (target) {
    auto it = std::upper_bound(pane.slots.begin(), pane.slots.end(), *target,
                               [](uint64_t at, const WindowSlot& w) { return at < w.start; });
    const size_t j = it == pane.slots.begin() ? 0 : static_cast<size_t>(it - pane.slots.begin()) - 1;
    top = pane.model.offset_of(j);
  }
  const float bottom = top + height;
  // Clamped to the last slot, because a position past the content, such as the bottom of a tall
  // pane, has no slot of its own.
  auto at = [&](float y) { return std::min(pane.model.window_at(y), n - 1); };
  const size_t pf_first = at(top - margins.load_before), pf_last = at(bottom + margins.load_after);
  const size_t v_first = at(visible_top), v_last = at(visible_top + height);
  account_pane_memory(host, row);
  // Over the budget the retained range shrinks to what is visible, and the goal of the animation
  // loses its protection, so that as many views as possible can go.
  const bool over = resident_budget::over_limits(pane.budget);
  size_t r_first = v_first, r_last = v_last;
  if (!over) {
    r_first = at(top - margins.retain_before);
    r_last = at(bottom + margins.retain_after);
    // Around an animation's goal the retained range may lie far from the screen; it is widened to
    // take in the visible slots.
    r_first = std::min(r_first, v_first);
    r_last = std::max(r_last, v_last);
  } else {
    target.reset();
  }
  const uint64_t keep_from = pane.slots[r_first].start, keep_to = pane.slots[r_last].end;
  // An error out of the retained range is forgotten, so the window is tried afresh when the user
  // comes back to it.
  std::erase_if(pane.window_errors, [&](const auto& e) { return e.first < keep_from || e.first >= keep_to; });
  const size_t mounted_before = pane.mounted.size();
  std::erase_if(pane.mounted, [&](const MountedWindow& m) {
    if (!m.view || m.view == pane.view || m.view == s.primary_view) return false;
    // An unfinished edit is never dropped with its view.
    if (m.view->has_pending_input() || !m.view->projection().edit_history.empty()) return false;
    const WindowIdentity* w = mounted_window(m);
    if (!w) return true;
    if (w->window_start < keep_to && w->window_end > keep_from) return false;
    if (target && w->window_start <= *target && *target < w->window_end) return false;
    return true;
  });
  account_pane_memory(host, row);
  // Visible entries first, top to bottom, then the nearest others, the upper one first.
  std::vector<size_t> candidates;
  for (size_t i = pf_first; i <= pf_last; ++i) candidates.push_back(i);
  auto outside = [&](size_t i) { return i < v_first || i > v_last; };
  auto gap = [&](size_t i) { return i < v_first ? v_first - i : i - v_first; };
  // With slots 4 and 5 visible and 2 to 8 to load, the order is 4, 5, 3, 2, 6, 7, 8. The distance
  // is counted from the first visible slot on both sides.
  std::stable_sort(candidates.begin(), candidates.end(), [&](size_t a, size_t b) {
    return std::tuple(outside(a), gap(a), a) < std::tuple(outside(b), gap(b), b);
  });
  const WindowIdentity own = vp_identity_of(pane.view);
  auto shown = [&](const WindowSlot& slot) {
    // The pane's own view shows whatever part of the run its window covers.
    if (pane.view && own.window_end > own.window_start && slot.start < own.window_end &&
        slot.end > own.window_start)
      return true;
    return std::any_of(pane.mounted.begin(), pane.mounted.end(), [&](const MountedWindow& m) {
      const WindowIdentity* w = mounted_window(m);
      // A view at an older revision does not count, so its slot is requested again.
      return w && w->revision == host.revision() && vp_same_range(*w, slot);
    });
  };
  std::optional<size_t> pick;
  for (size_t i : candidates) {
    const WindowSlot& slot = pane.slots[i];
    if (slot.placeholder() || pane.window_errors.contains(slot.start) || shown(slot)) continue;
    pick = i;
    break;
  }
  if (!pick) {
    after_nothing_loaded(host, row, mounted_before);
    return;
  }
  const bool visible = !outside(*pick);
  // Windows off screen can wait until the scrolling or the typing has stopped; visible ones are
  // loaded regardless.
  if (!visible && (margins.scrolling || (pane.view && pane.view->has_pending_input()))) {
    schedule_after(host, row, kPendingInputDelayMs);
    return;
  }
  const WindowSlot slot = pane.slots[*pick];
  const uint64_t bytes = slot.end - slot.start;
  // What the view will really occupy is unknown until it exists, so the length of its source
  // stands in for its memory as well.
  const ResidentUsage charge{1, bytes, bytes};
  // A visible window is charged by force, because leaving it out would show a hole. For one off
  // screen a refusal ends the pass, and the listing may go on instead.
  if (!resident_budget::charge(pane.budget, charge, visible)) {
    after_nothing_loaded(host, row, mounted_before);
    return;
  }
  // Kept until the load finishes, so that account_pane_memory goes on counting the window while it
  // is on its way.
  pane.reserved = charge;
  viewport_load_around(host, row, slot);
}

void PaneViewport::after_nothing_loaded(DocumentHost& host, size_t row, size_t mounted_before) {
  WindowPane& pane = host.session().panes[row];
  // The pass may have dropped views without loading one, and the pane must then be drawn without
  // them.
  if (pane.mounted.size() != mounted_before) host.request_render();
  if (pane.complete) return;
  const framework::Instant now = host.now();
  const size_t n = pane.slots.size();
  const float top = std::max(vp_distance(pane) - kPaneTopPadding, 0.0f);
  const size_t v_last = n == 0 ? 0 : std::min(pane.model.window_at(top + vp_height(pane)), n - 1);
  const auto pull_in = now + framework::Millis(kIdlePullInMs);
  // The listing hurries on while the band ends in the placeholder or the own view's window (a
  // jump's) is still inside it: the user waits for what is listed next.
  if (n > 0 && (v_last == n - 1 || own_window_unlisted(pane)) && pane.slots.back().placeholder() &&
      pane.idle_deadline > pull_in) {
    // A deadline 400 ms away moves to 50 ms from now. The timer armed for the later time is
    // stopped, or schedule_pane_idle_check would leave it in place.
    pane.idle_deadline = pull_in;
    pane.idle_timer.stop();
  }
  // Before the deadline a timer waits out the rest; after it the next chunk is requested at once.
  // Either way the listing goes on until `complete` is set.
  if (now < pane.idle_deadline)
    schedule_pane_idle_check(host, row);
  else
    viewport_extend_tail(host, row);
}

}  // namespace kova::viewport
