// The host's outline: showing and hiding, the debounced refresh after revisions, the outline
// query with its anchored re-fetch, fold and level operations, paging driven by the panel's
// scrolling, and the reset that retires every answer in flight.
#include <thread>

#include "app/settings.h"
#include "document_host/document_host.h"
#include "document_host/session_window.h"

namespace kova::host {

namespace {

// Level 0, meaning none given, becomes 1 and anything above 6 becomes 6.
uint8_t outline_level_in_range(uint8_t level) { return level == 0 ? 1 : std::min<uint8_t>(level, 6); }

// The anchored fetch over the session's index.
class SessionAnchorSource final : public outline_queries::AnchorSource {
 public:
  // Keeps references only, so the context, identity and view id must outlive it. The outline query
  // builds it on its own stack beside them.
  SessionAnchorSource(const session_calls::SessionContext& ctx, const structure_index::StructureIdentity& identity,
                      const std::string& view_id)
      : ctx_(ctx), identity_(identity), view_id_(view_id) {}
  EditResult<OutlineJson> locate(const std::string& key, uint64_t byte) override {
    structure_index::StructureQuery q;
    q.kind = structure_index::StructureQuery::Kind::OutlinePosition;
    q.view_id = view_id_;
    q.heading_id = key;
    q.fallback_byte = byte;
    auto answer = session_calls::query_structure(ctx_, identity_, q);
    if (!answer) return from_session_error(answer.error());
    // An answer without items is not an error: the caller gets an empty value and can tell it from
    // a failed call.
    if (answer->items.empty()) return OutlineJson();
    return std::move(answer->items.front());
  }
  EditResult<FetchedOutlinePage> page(uint64_t from) override {
    return outline_queries::fetch_outline_page(ctx_, identity_, view_id_, from, std::nullopt);
  }

 private:
  const session_calls::SessionContext& ctx_;
  const structure_index::StructureIdentity& identity_;
  const std::string& view_id_;
};

}  // namespace

// The page travels with the identity it was read under, so that both are stored together.
struct DocumentHost::OutlineQueryResult {
  structure_index::StructureIdentity identity;
  FetchedOutlinePage fetched;
};

// State noted when the query starts. The answer is compared with it later, since the document or
// the panel may have moved on while the query ran.
struct DocumentHost::OutlineQueryCapture {
  uint64_t generation = 0;
  uint64_t revision = 0;
  uint64_t scroll_row = 0;
  std::optional<std::string> current_key;
  // The view this query opened itself (its request had none).
  std::optional<std::string> fresh_view;
};

const framework::Clock& DocumentHost::clock() const {
  // Allocated once and never deleted, so the clock stays usable by work that is still running
  // while statics are destroyed.
  static const auto& system = *new framework::SystemClock;
  return options_.clock ? *options_.clock : static_cast<const framework::Clock&>(system);
}

OutlineSnapshot DocumentHost::outline_rows() const {
  const OutlineState& o = outline_;
  OutlineSnapshot s;
  s.current_heading_byte = o.current_heading_byte;
  s.pages.assign(o.pages.begin(), o.pages.end());
  s.error = o.error;
  s.view_id = o.view_id;
  s.visible_count = o.visible_count;
  // Revision 0 stands for an outline that was never read.
  s.revision = o.identity ? o.identity->revision : 0;
  s.view_generation = o.view_generation;
  s.projection_complete = o.projection_complete;
  s.loading = o.loading;
  s.incomplete = o.incomplete;
  s.has_collapsed = o.has_collapsed;
  s.has_expandable = o.has_expandable;
  return s;
}

// ---- Scroll-driven fetches ----

void DocumentHost::outline_scrolled_to(uint64_t row) {
  OutlineState& o = outline_;
  // Recorded even when no fetch follows: the next outline query anchors on this row, and a running
  // one is checked against it when it answers.
  o.scroll_row = row;
  if (o.loading || !o.visible || o.error || session_.source_mode || session_.outline_suspended) return;
  uint64_t first = row;
  // A row already cached needs more rows only near the end of an incomplete outline, and then the
  // fetch starts after the known ones: with 200 visible rows, at row 200. A row not cached is
  // fetched from itself.
  if (o.cached_row(row)) {
    if (o.projection_complete || row + kOutlineNearEnd < o.visible_count) return;
    first = o.visible_count;
  }
  // Rows of an older revision must not be extended; a refresh replaces them.
  if (!o.identity || !o.view_id || o.identity->revision != status_.revision) return;
  o.loading = true;
  const uint64_t generation = o.generation, revision = status_.revision, expected = o.view_generation;
  // The worker uses only the captured copies. this is first used in the returned closure, which
  // applies the result.
  run_background([ctx = context(), token = o.query_token, identity = *o.identity, view = *o.view_id, first, expected,
                  this, generation, revision]() mutable -> UniqueFunction<void()> {
    auto fetch = [&]() -> EditResult<FetchedOutlinePage> {
      if (is_set(token)) return EditWindowError::stale();
      auto page = outline_queries::fetch_outline_page(ctx, identity, view, first, expected);
      // Checked again because the token may have been set during the fetch. A stale result shows
      // no error.
      if (is_set(token)) return EditWindowError::stale();
      return page;
    };
    auto result = fetch();
    return [this, generation, revision, result = std::move(result)]() mutable {
      apply_outline_page(generation, revision, std::move(result));
    };
  });
}

// ---- Showing, levels and folds ----

void DocumentHost::set_outline_visible(bool visible, uint8_t level) {
  OutlineState& o = outline_;
  level = outline_level_in_range(level);
  const bool was_visible = o.visible;
  const uint8_t old_level = o.expand_level;
  o.visible = visible;
  o.expand_level = level;
  // An old level of 0 means none was set before, so the first showing does not count as a change
  // of level.
  if (old_level != 0 && old_level != level) o.level_change_pending = true;
  if (!visible) {
    // Only the step from shown to hidden resets; hiding a hidden outline does nothing.
    if (was_visible) reset_outline_state();
    return;
  }
  const bool sidebar = settings().value("documentNavigationLayout") != Json("right-outline");
  // A lambda because it is asked after reset_outline_state in one branch, and that call clears
  // o.loading.
  const auto blocked = [&] {
    return session_.source_mode || session_.resetting || session_.outline_suspended || o.loading;
  };
  bool refresh = true;
  // Sidebar and right panel fold differently, so a change of place asks for the fold policy again
  // and forgets the refreshed revision, without which refresh_outline would return early. These
  // marks are set before the blocked test, so a later refresh still finds them.
  if (sidebar != o.in_sidebar) {
    reset_outline_state();
    o.in_sidebar = sidebar;
    o.fold_policy_pending = true;
    o.refreshed_revision.reset();
    o.current_heading_byte.reset();
    if (blocked()) return;
  } else {
    if (blocked()) return;
    // Showing an outline that is already shown and has rows or an error keeps what it has.
    if (was_visible && (o.identity || o.error)) refresh = false;
    // Never read yet while the view still takes input: every render of a burst of keys shows it
    // again, and each query would only be dropped by the next key's edit. It waits for the input
    // to settle, as a refresh does.
    else if (was_visible && primary().has_pending_input()) refresh = false;
  }
  if (refresh) refresh_outline(true);
  // When the refresh above has started a query, o.loading is true and the level change waits for
  // its answer; otherwise it goes out now.
  if (o.level_change_pending && !o.loading && o.identity && o.identity->revision == status_.revision) {
    o.level_change_pending = false;
    request_outline_page(OutlineLevelRequest{o.view_id.value_or(""), std::max<uint8_t>(o.expand_level, 1)});
  }
}

void DocumentHost::set_outline_level(uint8_t level) {
  request_outline_page(OutlineLevelRequest{outline_.view_id.value_or(""), outline_level_in_range(level)});
}

void DocumentHost::toggle_outline_fold(const OutlineHeading& heading) {
  // The sidebar keeps its top level open.
  if (outline_.in_sidebar && heading.level == 1) return;
  // Sends the state wanted, not a flip: a heading shown as collapsed asks for false.
  request_outline_page(OutlineFoldRequest{outline_.view_id.value_or(""), heading_key(heading), !heading.collapsed});
}

void DocumentHost::request_outline_page(OutlineRequest request) {
  OutlineState& o = outline_;
  // A request made while another is loading, or before the outline matches the current revision,
  // is dropped silently.
  if (o.loading || session_.source_mode || !o.identity || !o.view_id || o.identity->revision != status_.revision)
    return;
  // Raising the generation retires an answer that is still on its way under the old one. A scroll
  // fetch does not raise it.
  const uint64_t generation = ++o.generation, revision = status_.revision;
  o.loading = true;
  o.error.reset();
  run_background([ctx = context(), token = o.query_token, identity = *o.identity, view = *o.view_id,
                  request = std::move(request), this, generation, revision]() mutable -> UniqueFunction<void()> {
    auto run = [&]() -> EditResult<FetchedOutlinePage> {
      if (is_set(token)) return EditWindowError::stale();
      if (auto r = outline_queries::run_operation(ctx, identity, request); !r) return r.error();
      if (is_set(token)) return EditWindowError::stale();
      // Reads from row 0 because a fold or level change shifts the row numbers of what follows.
      return outline_queries::fetch_outline_page(ctx, identity, view, 0, std::nullopt);
    };
    auto result = run();
    return [this, generation, revision, result = std::move(result)]() mutable {
      apply_outline_page(generation, revision, std::move(result));
    };
  });
}

// A page read for a scroll or after a fold or level change; dropped when the document or the
// outline moved on since it was asked for.
void DocumentHost::apply_outline_page(uint64_t generation, uint64_t revision, EditResult<FetchedOutlinePage> result) {
  OutlineState& o = outline_;
  // A dropped answer leaves o.loading alone: request_outline_page, refresh_outline and
  // reset_outline_state each raise the generation and set the flag for themselves, so clearing it
  // here could hide newer work.
  if (session_.source_mode || session_.resetting || status_.revision != revision || o.generation != generation)
    return;
  o.loading = false;
  if (result) {
    // Read before the page is moved out of the result. It is kept only if the page could be
    // stored.
    const bool incomplete = result->incomplete;
    if (auto stored = outline_queries::store_outline_page(o, std::move(result->page)); stored)
      o.incomplete = incomplete;
    else
      o.error = display_text(stored.error());
  } else if (result.error().kind != EditWindowError::Kind::Stale) {
    o.error = display_text(result.error());
  }
  // A level change made during the load goes out now. It has to follow o.loading = false, because
  // a request is refused while loading.
  send_pending_outline_level();
  request_render();
}

void DocumentHost::send_pending_outline_level() {
  OutlineState& o = outline_;
  if (!o.level_change_pending) return;
  o.level_change_pending = false;
  request_outline_page(OutlineLevelRequest{o.view_id.value_or(""), std::max<uint8_t>(o.expand_level, 1)});
}

// ---- Refresh and the outline query ----

void DocumentHost::refresh_outline(bool force) {
  OutlineState& o = outline_;
  if (session_.source_mode || session_.resetting || session_.outline_suspended || !o.visible) return;
  const uint64_t revision = status_.revision;
  // One refresh per revision, forced or not: force only skips the waiting. Callers that want the
  // same revision again clear refreshed_revision first.
  if (o.refreshed_revision == revision) return;
  // Setting the old token stops the work that holds it; new work needs a fresh one, as the old
  // stays set.
  set_token(o.query_token);
  o.query_token = new_token();
  ++o.generation;
  set_token(o.jump_token);
  o.refresh_task.drop();
  ++o.track_generation;
  o.tracked_byte.reset();
  o.error.reset();
  o.track_task.drop();
  if (force) {
    o.loading = true;
    o.refreshed_revision = revision;
    o.debounce_started.reset();
    start_outline_query();
    request_render();
    return;
  }
  // A view still taking input that has never had an outline waits for the next refresh. Nothing
  // is in flight then, so the outline stays idle: showing it again queries at once.
  if (primary().has_pending_input() && !o.identity) {
    o.loading = false;
    o.refreshed_revision.reset();
    return;
  }
  o.loading = true;
  o.refreshed_revision = revision;
  // A first outline has no rows to show meanwhile, so it is queried without the delay.
  if (!o.identity) {
    o.debounce_started.reset();
    start_outline_query();
    request_render();
    return;
  }
  const framework::Instant t = now();
  if (!o.debounce_started) o.debounce_started = t;
  const auto e = std::chrono::duration_cast<std::chrono::milliseconds>(t - *o.debounce_started).count();
  // Each change waits 300 ms, but the total stays within 900 ms of the first: at 600 ms the delay
  // is still 300, at 700 it is 200 and at 950 it is 0. Steady typing therefore cannot put the
  // refresh off forever.
  const uint64_t delay = e <= 600 ? 300 : e <= 900 ? static_cast<uint64_t>(900 - e) : 0;
  const uint64_t generation = o.generation;
  Token alive = o.refresh_task.arm();
  after_ms(delay, [this, alive, generation, revision] {
    if (TaskSlot::dropped(alive)) return;
    // The task may outlive its reason, so the mode, revision and generation are compared again
    // when the delay ends.
    if (session_.source_mode || session_.resetting || status_.revision != revision ||
        outline_.generation != generation)
      return;
    // Changes that arrive while the query runs count their wait from here. A stored result clears
    // it.
    outline_.debounce_started = now();
    start_outline_query();
  });
  request_render();
}

void DocumentHost::start_outline_query() {
  OutlineState& o = outline_;
  OutlineQueryCapture c;
  c.generation = o.generation;
  c.revision = status_.revision;
  c.scroll_row = o.scroll_row;
  std::optional<outline_queries::OutlineAnchor> anchor;
  // Remembers the heading at the panel's top by key, with its byte as fallback, because its row
  // number may differ in the new revision.
  if (const OutlineHeading* row = o.cached_row(o.scroll_row)) anchor = outline_queries::OutlineAnchor{heading_key(*row), row->byte};
  // The current heading is kept by key as well, since edits before it move its byte. The first
  // cached row with that byte gives the key.
  if (o.current_heading_byte) {
    for (const auto& p : o.pages)
      for (const auto& r : *p.rows)
        if (r.byte == *o.current_heading_byte && !c.current_key) c.current_key = heading_key(r);
  }
  // A new view opened for the sidebar needs the policy too, even if no change of place was noted.
  const bool fold_policy = o.fold_policy_pending || (!o.view_id && o.in_sidebar);
  const bool sidebar = o.in_sidebar;
  const uint8_t level = std::max<uint8_t>(o.expand_level, 1);
  const framework::Clock* clk = &clock();
  run_background([ctx = context(), token = o.query_token, view = o.view_id, fold_policy, sidebar, level, anchor,
                  clk, c, this]() mutable -> UniqueFunction<void()> {
    auto query = [&]() -> EditResult<OutlineQueryResult> {
      if (is_set(token)) return EditWindowError::stale();
      framework::CancelToken cancel(token);
      auto identity = session_window::locate_target(ctx, cancel, c.revision, false, 0);
      if (!identity) return identity.error();
      if (!view) {
        auto opened = outline_queries::open_view(ctx, *identity, level);
        if (!opened) return opened.error();
        view = *opened;
        // Noted so that the view can be released if this answer is not used; until then no other
        // state knows of it.
        c.fresh_view = *opened;
      }
      if (is_set(token)) return EditWindowError::stale();
      if (fold_policy) {
        if (auto r = outline_queries::reset_fold_policy(ctx, *identity, *view, c.generation, !sidebar); !r)
          return r.error();
        if (is_set(token)) return EditWindowError::stale();
      }
      auto first = outline_queries::fetch_outline_page(ctx, *identity, *view, 0, std::nullopt);
      if (!first) return first.error();
      // At the top, or with no headings at all, the first page is already the answer and no anchor
      // has to be found.
      if (c.scroll_row == 0 || first->page.rows.empty()) return OutlineQueryResult{*identity, std::move(*first)};
      SessionAnchorSource source(ctx, *identity, *view);
      auto placed = outline_queries::anchored_page(
          source, token, *clk, [] { std::this_thread::sleep_for(kOutlineAnchorPause); }, c.scroll_row, anchor);
      if (!placed) return placed.error();
      return OutlineQueryResult{*identity, std::move(*placed)};
    };
    auto result = query();
    return [this, c = std::move(c), result = std::move(result)]() mutable {
      apply_outline_query_result(c, std::move(result));
    };
  });
}

void DocumentHost::apply_outline_query_result(const OutlineQueryCapture& c, EditResult<OutlineQueryResult> result) {
  OutlineState& o = outline_;
  // The same tests as for a plain page, and the outline must still be shown. Scrolling is tested
  // apart, because then the query is repeated rather than dropped.
  const bool belongs = !session_.source_mode && !session_.resetting && o.visible && o.generation == c.generation &&
                       status_.revision == c.revision;
  if (!belongs || o.scroll_row != c.scroll_row) {
    if (belongs) {
      // The panel moved meanwhile: ask again, anchored on its new place.
      o.refreshed_revision.reset();
      refresh_outline(false);
    }
    // A view opened by a discarded query was never stored in view_id, so nobody else would release
    // it. The next query opens its own.
    if (c.fresh_view) release_outline_view_later(*c.fresh_view);
    return;
  }
  o.loading = false;
  if (!result) {
    // Stale means the query was overtaken, which is nothing to show. On any failure the rows read
    // before stay.
    if (result.error().kind != EditWindowError::Kind::Stale) o.error = display_text(result.error());
    if (c.fresh_view) release_outline_view_later(*c.fresh_view);
  } else {
    OutlinePage& page = result->fetched.page;
    std::optional<uint64_t> current;
    // Finds the current heading again by key and takes its new byte. If it is not on this page,
    // the outline has no current heading until one is set again.
    for (const auto& r : page.rows)
      if (c.current_key && heading_key(r) == *c.current_key) current = r.byte;
    // Copied before the page is moved into the store.
    const uint64_t from = page.from_index;
    o.view_id = page.view_id;
    if (auto stored = outline_queries::store_outline_page(o, std::move(page)); stored) {
      o.identity = result->identity;
      o.incomplete = result->fetched.incomplete;
      o.fold_policy_pending = false;
      o.current_heading_byte = current;
      o.tracked_byte.reset();
      o.debounce_started.reset();
      // The anchor may have moved: if row 40 was asked for and its heading is now at 43, the page
      // starts there and the panel has to scroll to 43.
      if (from != c.scroll_row) o.panel_scroll_target = from;
    } else {
      o.error = display_text(stored.error());
    }
  }
  if (o.level_change_pending && o.identity) send_pending_outline_level();
  request_render();
}

// ---- Reset and release ----

void DocumentHost::reset_animating_panes() {
  for (size_t i = 0; i < session_.panes.size(); ++i) {
    WindowPane& p = session_.panes[i];
    // Only panes in the middle of an animated scroll are stopped; the others keep their place.
    if (!p.scroll_state.is_animate()) continue;
    panes_->reset_pane(*this, i);
    p.scroll_state = ScrollState::idle();
    panes_->schedule_pane_viewport(*this, i, 16);
  }
}

void DocumentHost::reset_outline_state() {
  OutlineState& o = outline_;
  reset_animating_panes();
  // A load cut off here, or one that failed, left no usable result for its revision, so the next
  // showing must query again. This has to run before both fields are cleared below. Otherwise the
  // revision mark stays, and so do the pages, identity and view.
  if (o.loading || o.error) o.refreshed_revision.reset();
  set_token(o.query_token);
  o.query_token = new_token();
  // Answers that slip past the token are dropped by the generation when they arrive.
  ++o.generation;
  set_token(o.jump_token);
  o.jump_token = new_token();
  o.refresh_task.drop();
  o.debounce_started.reset();
  ++o.track_generation;
  o.track_task.drop();
  o.tracked_byte.reset();
  o.loading = false;
  o.error.reset();
}

void DocumentHost::release_outline_view_later(std::string view_id) {
  // Captures the context and the id but not this, so the release does not depend on the host;
  // nothing is left to apply afterwards.
  run_background([ctx = context(), view_id = std::move(view_id)]() mutable -> UniqueFunction<void()> {
    outline_queries::release_view(ctx, view_id);
    return [] {};
  });
}

}  // namespace kova::host
