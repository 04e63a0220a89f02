// The automatic tables of contents, writing statistics, zoom settling and the common
// cancellation of the host's background queries.
#include <cmath>
#include <iostream>

#include "document_host/document_host.h"
#include "document_session/toc.h"
#include "app/settings.h"

namespace kova::host {

namespace {

// Message sent with TocSettled when a forced update leaves the table alone because the caret or
// selection touches it.
constexpr const char* kTocKept = "光标或选区位于目录内，已保留当前目录内容";
// Text still to be indexed that a forced update waits for: about a tenth of a second.
constexpr uint64_t kForcedTocWaitBytes = 1 << 20;

// Whole milliseconds, rounded down. Reversed or equal instants give 0, because the unsigned cast
// would turn a negative span into a huge delay.
uint64_t elapsed_ms(framework::Instant from, framework::Instant to) {
  if (to <= from) return 0;
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count());
}

// A caret touches a replacement at both of its ends, while a real selection must overlap it. For a
// replacement of 10..20, a caret at 20 touches, but a selection of 20..25 does not.
bool touches(const Selection& sel, const Replacement& r) {
  const uint64_t a = std::min(sel.anchor, sel.head), b = std::max(sel.anchor, sel.head);
  if (a == b) return r.start <= a && a <= r.end;
  return r.start < b && a < r.end;
}

}  // namespace

// ---- Table of contents ----

bool DocumentHost::schedule_toc_update(uint64_t delay_ms, bool force) {
  // Returns true only when a timer was set. Each accepted call replaces the one before it by
  // cancelling its token and raising the generation, so at most one update can reach its end.
  if (!session_.session_ready || session_.resetting || session_.locked || status_.read_only) return false;
  const uint64_t r = status_.revision;
  // A settled revision is not worked on again, even if it settled with a message instead of a new
  // table.
  if (toc_.toc_settled_revision == r) return false;
  // Force is sticky: the retries below pass false and still run as forced, until note_toc_revision
  // clears the flag. Forced updates also run in source mode, which stops ordinary ones.
  toc_.toc_forced = toc_.toc_forced || force;
  if (!toc_.toc_forced && session_.source_mode) return false;
  set_token(toc_.toc_cancel);
  toc_.toc_cancel = new_token();
  const uint64_t generation = ++toc_.toc_generation;
  Token cancel = toc_.toc_cancel;
  Token alive = toc_.toc_task.arm();
  after_ms(delay_ms, [this, alive, cancel, generation, r] {
    if (TaskSlot::dropped(alive)) return;
    // The gate: only a settled host at the same revision runs the job.
    if (session_.resetting || toc_.toc_generation != generation || is_set(cancel)) return;
    const LocalProjection& p = primary().projection();
    // The view must accept edits and show exactly this revision. If not, a new attempt follows in
    // 200 ms and picks up whatever revision is current by then.
    if (status_.revision != r || !edit_blocker(false) || !p.window_model || p.base_revision != r) {
      schedule_toc_update(200, false);
      return;
    }
    start_toc_job(cancel, generation, r, toc_.toc_forced);
  });
  return true;
}

void DocumentHost::start_toc_job(Token cancel, uint64_t generation, uint64_t revision, bool forced) {
  // The background part uses only the context and the captured values. Host state is touched in
  // the returned function, which passes the outcome to finish_toc_update.
  run_background([this, ctx = context(), cancel, generation, revision, forced]() mutable -> UniqueFunction<void()> {
    auto job = [&]() -> EditResult<std::vector<Replacement>> {
      if (is_set(cancel)) return EditWindowError::stale();
      // Most documents have no table of contents: they settle at once instead of waiting for
      // the index, so a save that waits for the settling is not held up by the index either.
      auto holds = toc::may_hold_toc(*ctx.service, ctx.owner, ctx.document_id, revision, *cancel);
      if (!holds) return is_set(cancel) ? EditWindowError::stale() : from_session_error(holds.error());
      // An empty list means there is nothing to change, and finish_toc_update settles the revision
      // on it.
      if (!*holds) return std::vector<Replacement>{};
      // A forced update (a save waits for it) waits for an index about to be done; one with
      // much text still to read leaves the table as it is with a warning instead of holding
      // the save up.
      std::optional<structure_index::StructureIdentity> as_it_stands;
      if (forced) {
        auto now = session_calls::ensure_structure(ctx, revision);
        if (!now) return from_session_error(now.error());
        structure_index::StructureQuery q;
        q.kind = structure_index::StructureQuery::Kind::GenerationStatus;
        auto status = session_calls::query_structure(ctx, *now, q);
        if (!status) return from_session_error(status.error());
        // Testing total > indexed first keeps the subtraction from going below zero. With 3 MiB in
        // total and 1 MiB indexed, 2 MiB remain, over the 1 MiB limit, so the index is used as it
        // stands; with 2.5 MiB indexed the job waits.
        if (status->state == "building" && status->total > status->indexed &&
            status->total - status->indexed > kForcedTocWaitBytes)
          as_it_stands = *now;
      }
      framework::CancelToken token(cancel);
      EditResult<structure_index::StructureIdentity> id =
          as_it_stands ? EditResult<structure_index::StructureIdentity>(*as_it_stands)
                       : session_window::locate_target(ctx, token, revision, false, 0);
      if (!id) return id.error();
      auto edits = toc::regenerate_toc(*ctx.service, ctx.owner, *id, kTocBudget, *cancel);
      if (!edits) return from_session_error(edits.error());
      // Edits computed for a job cancelled in the meantime must not be delivered, so the token is
      // read once more.
      if (is_set(cancel)) return EditWindowError::stale();
      std::vector<Replacement> out;
      for (auto& e : *edits) out.push_back({std::move(e.text), e.start, e.end});
      return out;
    };
    auto result = job();
    return [this, generation, cancel, revision, result = std::move(result)]() mutable {
      finish_toc_update(generation, cancel, revision, std::move(result));
    };
  });
}

// Ends an update in one of three ways: dropped if superseded, scheduled again if the host is not
// ready for it, or carried through. The nothing-to-do and failure paths record the revision as
// settled; a successful apply does not do so here.
void DocumentHost::finish_toc_update(uint64_t generation, Token cancel, uint64_t revision,
                                     EditResult<std::vector<Replacement>> edits) {
  if (session_.resetting || toc_.toc_generation != generation || is_set(cancel)) return;
  if (status_.revision != revision) {
    // A forced update starts over at once because a save may be waiting for it; an ordinary one
    // leaves 300 ms for further typing.
    schedule_toc_update(toc_.toc_forced ? 0 : 300, false);
    return;
  }
  if (!edits) {
    // Stale results are worth another try. Other errors settle the revision with their text, so
    // the same failure is not repeated over and over.
    if (edits.error().kind == EditWindowError::Kind::Stale)
      schedule_toc_update(300, false);
    else
      note_toc_revision(revision, display_text(edits.error()));
    return;
  }
  const LocalProjection& p = primary().projection();
  // The view may have changed while the job ran, so the conditions checked before the start are
  // checked again before its text is edited.
  if (!p.window_model || p.base_revision != revision || !edit_blocker(false)) {
    schedule_toc_update(200, false);
    return;
  }
  if (edits->empty()) {
    note_toc_revision(revision, std::nullopt);
    return;
  }
  const Selection sel = primary_selection();
  for (const auto& r : *edits) {
    // One touching replacement gives up the whole set, so the table is never half updated. Only a
    // forced update settles here, which lets a waiting save go on with the kept table.
    if (touches(sel, r)) {
      toc_.toc_kept = true;
      if (toc_.toc_forced) note_toc_revision(revision, std::string(kTocKept));
      return;
    }
  }
  auto applied = primary().apply_toc_update(std::move(*edits));
  if (applied) {
    toc_.toc_kept = false;
  } else if (applied.error().kind == EditWindowError::Kind::Busy) {
    schedule_toc_update(200, false);
  } else {
    note_toc_revision(revision, display_text(applied.error()));
  }
}

void DocumentHost::note_toc_revision(uint64_t revision, std::optional<std::string> message) {
  // A note for a revision that is no longer current changes nothing, so the force flag stays set
  // for the next attempt.
  if (revision != status_.revision) return;
  if (!message) toc_.toc_kept = false;
  // The state is written before the event goes out, so a handler that reads it finds the revision
  // settled.
  toc_.toc_settled_revision = revision;
  toc_.toc_forced = false;
  emit_event(hev::TocSettled{std::move(message)});
}

// ---- Writing statistics ----

void DocumentHost::cancel_stats() {
  // The service is told the generation its request was made with, so this has to come before the
  // increment at the end.
  if (session_.context.service)
    writing_stats::cancel_for_document(*session_.context.service, session_.context.owner, stats_.stats_generation);
  set_token(stats_.stats_cancel);
  stats_.stats_task.drop();
  stats_.stats_pending_revision.reset();
  stats_.stats_burst_start.reset();
  // Timers and results still under way compare their generation with this one and drop out.
  ++stats_.stats_generation;
}

void DocumentHost::refresh_writing_stats() {
  // Read anew on each call; anything but a JSON true, a missing setting included, counts as off.
  stats_.stats_visible = settings().value("writingStatsVisible") == Json(true);
  if (!stats_.stats_visible || session_.source_mode || session_.resetting) {
    cancel_stats();
    return;
  }
  const Selection sel = primary_selection();
  StatsScope scope;
  // Sorted, so selecting backwards or forwards over the same text gives the same scope.
  if (sel.anchor != sel.head) scope.selection = std::pair{std::min(sel.anchor, sel.head), std::max(sel.anchor, sel.head)};
  // Counts of a selection that is gone are removed at once instead of staying until the next
  // result.
  if (!scope.selection && stats_.stats_result) stats_.stats_result->selection_counts.reset();
  const uint64_t rev = status_.revision;
  // The last condition matters when a selection is dropped and made again before a new count
  // arrives: scope and revision still match the old result, but its selection counts were reset
  // above.
  const bool result_current =
      stats_.stats_result_revision == rev && stats_.stats_result_scope == scope &&
      (!scope.selection || (stats_.stats_result && stats_.stats_result->selection_counts));
  const bool pending_current = stats_.stats_pending_revision == rev && stats_.stats_pending_scope == scope;
  if (result_current) {
    if (stats_.stats_pending_revision && !pending_current) cancel_stats();
    return;
  }
  // The same count is already on its way; starting it again would only delay it.
  if (pending_current) return;
  if (session_.context.service)
    writing_stats::cancel_for_document(*session_.context.service, session_.context.owner, stats_.stats_generation);
  set_token(stats_.stats_cancel);
  stats_.stats_cancel = new_token();
  const uint64_t generation = ++stats_.stats_generation;
  stats_.stats_pending_revision = rev;
  stats_.stats_pending_scope = scope;
  stats_.stats_failed = false;
  const framework::Instant t = now();
  if (!stats_.stats_burst_start) stats_.stats_burst_start = t;
  // A lone change is counted 300 ms later; during a burst a job starts at least every 900 ms.
  const uint64_t since = elapsed_ms(*stats_.stats_burst_start, t);
  // The first change waits 300 ms, one 700 ms into a burst waits 200, and past 900 ms the wait is
  // 0. Testing for more than 900 first keeps the unsigned subtraction from wrapping.
  const uint64_t delay = since > 900 ? 0 : std::min<uint64_t>(300, 900 - since);
  stats_.last_delay_ms = delay;
  Token cancel = stats_.stats_cancel;
  Token alive = stats_.stats_task.arm();
  after_ms(delay, [this, alive, cancel, generation, scope, rev] {
    if (TaskSlot::dropped(alive)) return;
    if (stats_.stats_generation != generation || session_.source_mode || session_.resetting) return;
    // The burst is measured from the latest job start, so constant typing still gets regular
    // counts.
    stats_.stats_burst_start = now();
    run_background([this, ctx = context(), cancel, generation, scope, rev]() mutable -> UniqueFunction<void()> {
      auto r = writing_stats::request(*ctx.service, ctx.owner, ctx.document_id, rev, generation, scope.selection,
                                      cancel);
      // Starts as stale and stays so for a cancelled request or a moved revision, which
      // finish_writing_stats discards without reporting a failure.
      EditResult<writing_stats::WritingStatsResult> result = EditWindowError::stale();
      if (r) {
        if (!is_set(cancel)) result = std::move(*r);
      } else if (r.error().code != "revision-conflict" && r.error().code != "stats-cancelled") {
        result = EditWindowError::host(r.error().message);
      }
      return [this, generation, scope, rev, result = std::move(result)]() mutable {
        finish_writing_stats(generation, scope, rev, std::move(result));
      };
    });
  });
}

void DocumentHost::finish_writing_stats(uint64_t generation, StatsScope scope, uint64_t revision,
                                        EditResult<writing_stats::WritingStatsResult> result) {
  const Selection sel = primary_selection();
  if (!stats_.stats_visible || session_.source_mode || session_.resetting || stats_.stats_generation != generation)
    return;
  if (sel.anchor != sel.head) {
    const std::pair<uint64_t, uint64_t> want{std::min(sel.anchor, sel.head), std::max(sel.anchor, sel.head)};
    // The selection or text changed while the count ran, so the result is thrown away and a count
    // for the present selection is requested.
    if (scope.selection != want || revision != status_.revision) {
      stats_.stats_pending_revision.reset();
      refresh_writing_stats();
      return;
    }
  } else if (scope.selection || revision != status_.revision) {
    return;
  }
  if (!result) {
    if (result.error().kind == EditWindowError::Kind::Stale) {
      // Cleared so that the next refresh may ask for the same revision and scope again.
      stats_.stats_pending_revision.reset();
      return;
    }
    // The pending revision stays set, so refreshes at the same revision and scope do not repeat
    // the failing count. The earlier result is kept.
    stats_.stats_failed = true;
    std::cerr << "[WritingStats] " << display_text(result.error()) << "\n";
  } else {
    stats_.stats_result = std::move(*result);
    // Scope and revision are stored with the result because refresh_writing_stats judges by them
    // whether it is still current.
    stats_.stats_result_scope = scope;
    stats_.stats_result_revision = revision;
    stats_.stats_burst_start.reset();
  }
  emit_event(hev::StatusSynced{});
}

// ---- Zoom ----

bool DocumentHost::set_zoom_debounced(size_t pane, float zoom) {
  if (pane >= session_.panes.size()) return false;
  // Zoom state is keyed by the pane's id, not its index, so the timer can find the pane again
  // after others have come or gone.
  const uint64_t serial = session_.panes[pane].id;
  if (session_.resetting || session_.source_mode) {
    zoom_.erase(serial);
    return false;
  }
  ZoomState& z = zoom_[serial];
  // The first zoom seen has no predecessor and starts no settling: calls with 1.0, 1.0 and 1.25
  // return false, false and true.
  const std::optional<float> old = std::exchange(z.pending_zoom, zoom);
  const framework::Instant t = now();
  if (old && (*old != zoom || std::isnan(*old) || std::isnan(zoom)))
    z.zoom_settle_deadline = t + std::chrono::milliseconds(900);
  if (!z.zoom_settle_deadline || *z.zoom_settle_deadline <= t) return false;
  // One timer per pane is enough. Further changes only move the deadline, which the timer checks
  // when it fires.
  if (z.zoom_timer.held()) return true;
  Token alive = z.zoom_timer.arm();
  after_ms(elapsed_ms(t, *z.zoom_settle_deadline), [this, serial, alive] {
    if (TaskSlot::dropped(alive)) return;
    auto it = zoom_.find(serial);
    if (it == zoom_.end()) return;
    const bool pane_exists = std::any_of(session_.panes.begin(), session_.panes.end(),
                                         [&](const WindowPane& p) { return p.id == serial; });
    if (!pane_exists) return;
    // The slot is emptied before the call below; otherwise held() would be true there and no new
    // timer would be set.
    it->second.zoom_timer = TaskSlot{};
    // A zoom changed again while this timer waited keeps settling; a settled one renders.
    if (!it->second.zoom_settle_deadline || *it->second.zoom_settle_deadline <= now()) {
      request_render();
      return;
    }
    // Passing the same zoom leaves the deadline alone and sets a timer for the rest. With changes
    // at 0 and 600 ms, the timer fires at 900 and the next one runs 600 ms, up to 1500.
    if (it->second.pending_zoom)
      set_zoom_debounced(static_cast<size_t>(
                             std::find_if(session_.panes.begin(), session_.panes.end(),
                                          [&](const WindowPane& p) { return p.id == serial; }) -
                             session_.panes.begin()),
                         *it->second.pending_zoom);
  });
  return true;
}

bool DocumentHost::prepaint_zoom(size_t pane, const HostedView* captured, float width, float height, float scale,
                                 float zoom) {
  if (pane >= session_.panes.size()) return false;
  const bool shows = session_.panes[pane].view == captured;
  // Settling needs an idle session, a view the pane still shows and positive sizes; a NaN size
  // fails too. Otherwise the pane's zoom state is discarded, so the next zoom counts as a first
  // one.
  if (!session_.session_busy && shows && width > 0 && height > 0 && scale > 0) return set_zoom_debounced(pane, zoom);
  if (auto it = zoom_.find(session_.panes[pane].id); it != zoom_.end()) {
    it->second.zoom_timer.drop();  // the pending settle job, if any
    zoom_.erase(it);
  }
  return false;
}

bool DocumentHost::zoom_settling(size_t pane) const {
  if (pane >= session_.panes.size()) return false;
  auto it = zoom_.find(session_.panes[pane].id);
  return it != zoom_.end() && it->second.zoom_settle_deadline && *it->second.zoom_settle_deadline > now();
}

// ---- Cancellation ----

void DocumentHost::cancel_queries() {
  clear_lint();
  // Also stops the panes' reveal animations.
  reset_outline_state();
  // The view goes with the queries: the next outline query opens a new one.
  if (outline_.view_id) {
    release_outline_view_later(*std::exchange(outline_.view_id, std::nullopt));
    // Identity, pages and byte count belong to the released view, so they are cleared together
    // with it.
    outline_.identity.reset();
    outline_.pages.clear();
    outline_.cached_bytes = 0;
    outline_.refreshed_revision.reset();
  }
  set_token(save_as_.save_as_cancel);
  save_as_.save_as_cancel.reset();
  set_token(footnote_cancel_);
  ++find_.find_generation;
  cancel_stats();
  // A forced refresh survives: a save may be waiting for it.
  if (!toc_.toc_forced) {
    // Three stages are stopped: the token ends a running job, the dropped task a waiting timer,
    // and the new generation a result about to be delivered.
    set_token(toc_.toc_cancel);
    toc_.toc_task.drop();
    ++toc_.toc_generation;
  }
  find_.match_page.clear();
  find_.find_running = false;
  set_token(find_.find_cancel);
  if (find_.search_id) cancel_search_later(*std::exchange(find_.search_id, std::nullopt));
  // Published last, once the match pages and the search id are gone.
  publish_find_highlights();
}

// Cheap to call repeatedly for the statistics, since refresh_writing_stats returns early when its
// result or pending job is current.
void DocumentHost::refresh_dependents() {
  schedule_lint(false);
  refresh_writing_stats();
}

}  // namespace kova::host
