// Find and replace: the host drives the session's search service from background tasks that
// poll it every 15 ms; results are applied only by the generation and revision that started
// them.
#include <QMetaObject>
#include <QPointer>

#include <algorithm>

#include "document_host/document_host.h"
#include "folder_explorer/explorer_actions.h"
#include "i18n/interface_texts.h"

namespace kova::host {

namespace msr = markdown_search;

// The order of the tests matters: a running search hides any count or error. Ordinals count from
// 0, so current_match 2 of 7 shows "3/7", and "0/7" means matches exist but none is selected yet.
// An empty query with no matches shows nothing rather than the no-results text.
std::string find_result_text(const FindState& find, bool query_empty) {
  if (find.find_running) return "\u2026";
  if (find.find_error) return *find.find_error;
  if (find.match_count > 0) {
    const uint64_t current = find.current_match ? *find.current_match + 1 : 0;
    return std::to_string(current) + "/" + std::to_string(find.match_count);
  }
  if (!query_empty) return std::string(i18n::ui_text("no_results", i18n::Catalogue::Toolbar));
  return {};
}

// The limit is in bytes, not characters, so non-ASCII selections reach it sooner.
bool seeds_find_query(const std::string& selected) {
  return !selected.empty() && selected.find('\n') == std::string::npos && selected.size() <= kFindSeedMaxBytes;
}

namespace {

constexpr std::chrono::milliseconds kSearchPoll{15};

std::vector<FoundMatch> found_matches(const std::vector<msr::SearchMatch>& matches) {
  std::vector<FoundMatch> out;
  out.reserve(matches.size());
  for (const auto& m : matches)
    out.push_back({m.line_break_prefix, m.line_break_suffix, m.ordinal, m.start, m.end});
  return out;
}

// Returns the matches from ordinal `first` onwards, so the match asked for is at the front of the
// page. It blocks in wait(), which is why the callers run it inside background tasks. A failed
// request and a failed wait both go through the same error mapping.
EditResult<std::vector<FoundMatch>> read_page(const session_calls::SessionContext& ctx, const std::string& id,
                                              uint64_t first) {
  auto pending = msr::read_search_page(*ctx.service, ctx.owner, id, first, msr::kMaxPageSize);
  if (!pending) return rename::map_revision_conflict(pending.error());
  auto page = (*pending)->wait();
  if (!page) return rename::map_revision_conflict(page.error());
  return found_matches(page->matches);
}

// Polls a run until it is ready (or prepared) or ends otherwise.
EditResult<msr::SearchStatus> await_phase(const session_calls::SessionContext& ctx, const std::string& id,
                                          const Token& token, std::string_view wanted) {
  // The phase must equal `wanted` exactly: waiting for "ready" keeps polling through "prepared".
  // The token is tested before each poll, so a cancel is noticed after at most one sleep and one
  // status call.
  while (!is_set(token)) {
    auto st = msr::search_status(*ctx.service, ctx.owner, id);
    if (!st) return rename::map_revision_conflict(st.error());
    if (st->phase == wanted) return *st;
    if (st->phase == "failed")
      return EditWindowError::host(st->error ? st->error->message : std::string("search failed"));
    // Both phases end as stale, the same error a set token gives; finish_find shows no notice for
    // that kind.
    if (st->phase == "conflict" || st->phase == "cancelled") return EditWindowError::stale();
    ctx.clock->sleep(kSearchPoll);
  }
  return EditWindowError::stale();
}

FindOutcome failed(EditWindowError e) {
  FindOutcome out;
  out.kind = FindOutcome::Kind::Failed;
  out.error = std::move(e);
  return out;
}

// The index of the first match at or after `from`, reading the pages that follow `first`;
// the first match when none follows.
EditResult<uint64_t> first_match_from(const session_calls::SessionContext& ctx, const std::string& id,
                                      std::vector<FoundMatch> page, uint64_t count, uint64_t from, const Token& token) {
  // With `from` 500 and a first page whose matches start at 100 and 300, neither qualifies, so the
  // next page is read from the ordinal after the last one. A match starting exactly at 500 is
  // taken. This relies on matches arriving in document order.
  for (;;) {
    for (const auto& m : page) {
      if (m.match_start() >= from) return m.match_index;
    }
    // With a count of 5, a page ending at ordinal 4 has nothing after it, so the answer wraps to
    // 0. Testing for an empty page first protects back() and ends the loop if the service returns
    // no more matches.
    if (page.empty() || page.back().match_index + 1 >= count) return uint64_t{0};
    if (is_set(token)) return EditWindowError::stale();
    auto next = read_page(ctx, id, page.back().match_index + 1);
    if (!next) return next.error();
    page = std::move(*next);
  }
}

// The earlier search is cancelled before the empty-query return, so clearing the query also ends
// the search that was open. The rest runs on its arguments alone and leaves the host's find state
// to finish_find.
FindOutcome find_task(const session_calls::SessionContext& ctx, const std::optional<std::string>& previous,
                      const std::string& query, const Token& token, uint64_t revision, uint64_t generation,
                      bool case_sensitive, bool whole_word, std::optional<uint64_t> select_from) {
  if (previous) msr::cancel_search(*ctx.service, ctx.owner, *previous);
  if (query.empty()) return {};
  if (is_set(token)) return failed(EditWindowError::stale());
  auto id = msr::start_search(*ctx.service, ctx.owner,
                              {ctx.document_id, std::to_string(generation), query, revision, case_sensitive, whole_word});
  if (!id) return failed(rename::map_revision_conflict(id.error()));
  FindOutcome out;
  // `st` and `page` stay in scope through the whole else chain, which is how the last branch can
  // read the match count and take the page.
  if (auto st = await_phase(ctx, id->search_id, token, "ready"); !st) {
    out = failed(st.error());
  } else if (auto page = read_page(ctx, id->search_id, 0); !page) {
    out = failed(page.error());
  } else if (is_set(token)) {
    out = failed(EditWindowError::stale());
  } else {
    out.kind = FindOutcome::Kind::Found;
    out.search_id = id->search_id;
    out.match_count = st->match_count;
    out.page = std::move(*page);
    // The first page may not contain the wanted match, so a second page is read starting right at
    // it. That puts the target at the front, and finish_find selects front() on the strength of
    // this.
    if (select_from && out.match_count > 0) {
      auto target = first_match_from(ctx, id->search_id, out.page, out.match_count, *select_from, token);
      auto target_page = target ? read_page(ctx, id->search_id, *target) : EditResult<std::vector<FoundMatch>>(target.error());
      if (!target_page) {
        out = failed(target_page.error());
      } else if (!target_page->empty()) {
        out.page = std::move(*target_page);
        out.current = *target;
      }
    }
  }
  // A found search stays open for later page reads, and its id travels in the outcome. On every
  // other path nobody else learns the id, so it has to be cancelled here.
  if (out.kind != FindOutcome::Kind::Found) msr::cancel_search(*ctx.service, ctx.owner, id->search_id);
  return out;
}

}  // namespace

void DocumentHost::start_find(std::string query, bool case_sensitive, bool whole_word,
                              std::optional<uint64_t> select_from) {
  // Setting the old token stops a task still polling for the earlier query. The old search id is
  // moved out of the state, so no step can read from it while the background task cancels it.
  set_token(find_.find_cancel);
  std::optional<std::string> previous = std::exchange(find_.search_id, std::nullopt);
  // Answers carrying an earlier generation are dropped by finish_find and finish_find_step, even
  // if their task finishes after this search has started.
  const uint64_t generation = ++find_.find_generation;
  // A search run again on the same query (after an edit) keeps the step it owes.
  if (query.empty() || query != find_.find_query || case_sensitive != find_.case_sensitive ||
      whole_word != find_.whole_word)
    find_.pending_step.reset();
  find_.find_query = query;
  find_.case_sensitive = case_sensitive;
  find_.whole_word = whole_word;
  find_.match_page.clear();
  find_.match_count = 0;
  find_.current_match.reset();
  find_.find_error.reset();
  // An empty query does not count as running, yet the task below is still started, because it is
  // what cancels the previous search.
  find_.find_running = !query.empty();
  find_.find_cancel = new_token();
  Token token = find_.find_cancel;
  const uint64_t revision = status_.revision;
  publish_find_highlights();
  // The query is moved into the task here, so the copy into the find state has to come before this
  // point.
  run_background([this, ctx = context(), previous, query = std::move(query), token, revision, generation,
                  case_sensitive, whole_word, select_from]() mutable -> UniqueFunction<void()> {
    FindOutcome out =
        find_task(ctx, previous, query, token, revision, generation, case_sensitive, whole_word, select_from);
    return [this, generation, revision, token, out = std::move(out)]() mutable {
      finish_find(generation, revision, token, std::move(out));
    };
  });
}

void DocumentHost::finish_find(uint64_t generation, uint64_t revision, Token token, FindOutcome out) {
  // The answer must match both the generation and the revision: an edit shifts offsets even when
  // the query is unchanged. A dropped answer may still own an open search, which is then cancelled
  // because its id would otherwise be lost.
  if (find_.find_generation != generation || status_.revision != revision || session_.resetting ||
      session_.source_mode || is_set(token)) {
    if (out.kind == FindOutcome::Kind::Found) cancel_search_later(out.search_id);
    return;
  }
  find_.find_running = false;
  // A stale failure ends the running state without any error text or notice; other failures show
  // in both places.
  if (out.kind == FindOutcome::Kind::Failed && out.error.kind != EditWindowError::Kind::Stale) {
    find_.find_error = display_text(out.error);
    show_notice(out.error);
  } else if (out.kind == FindOutcome::Kind::Found) {
    find_.match_count = out.match_count;
    find_.match_page = std::move(out.page);
    find_.search_id = std::move(out.search_id);
    if (out.current && !find_.match_page.empty()) {
      select_match(find_.match_page.front(), generation);
      find_.current_match = out.current;
    }
  }
  publish_find_highlights();
  emit_event(hev::StatusSynced{});
  // Enter pressed while this query was searched: its step is taken now, on this answer only.
  if (auto step = std::exchange(find_.pending_step, std::nullopt); step && !find_.current_match)
    find_step(step->forward, step->wrap);
}

// Highlights cover the loaded page, not all matches in the document. An empty page publishes null,
// which takes the old marks away.
void DocumentHost::publish_find_highlights() {
  std::shared_ptr<const FindHighlights> next;
  if (!find_.match_page.empty()) {
    auto marks = std::make_shared<FindHighlights>();
    marks->ranges.reserve(find_.match_page.size());
    for (const FoundMatch& m : find_.match_page) {
      // `current` is an index into the ranges, not a match ordinal. It is read before the range is
      // appended: on a page starting at ordinal 200, current match 203 gives 3.
      if (find_.current_match && m.match_index == *find_.current_match) marks->current = marks->ranges.size();
      marks->ranges.emplace_back(m.match_start(), m.match_end());
    }
    next = std::move(marks);
  }
  // Contents are compared as well as pointers, so a rebuilt but equal set is not sent to the views
  // again.
  if (next == find_highlights_ || (next && find_highlights_ && *next == *find_highlights_)) return;
  find_highlights_ = std::move(next);
  for_each_view(session_, [&](HostedView& v) { v.set_find_highlights(find_highlights_); });
}

void DocumentHost::find_step(bool forward, bool wrap) {
  const uint64_t n = find_.match_count;
  if (find_.find_running) {
    // One step is remembered, so a second press during the same search replaces the first instead
    // of adding to it.
    find_.pending_step = FindState::PendingStep{forward, wrap};
    return;
  }
  if (n == 0 || !find_.search_id) return;
  uint64_t target = 0;
  if (!find_.current_match) {
    target = forward ? 0 : n - 1;
  } else {
    const uint64_t i = *find_.current_match;
    if (wrap) {
      // With n = 5, forward from 4 gives 0, and backward from 0 gives (0 + 5 - 1) % 5 = 4. Adding
      // n before subtracting keeps the unsigned value from wrapping below zero.
      target = forward ? (i + 1) % n : (i + n - 1) % n;
    } else if (forward) {
      if (i + 1 >= n) return;
      target = i + 1;
    } else {
      if (i == 0) return;
      target = i - 1;
    }
  }
  const uint64_t generation = find_.find_generation, revision = status_.revision;
  run_background([this, ctx = context(), id = *find_.search_id, target, generation,
                  revision]() mutable -> UniqueFunction<void()> {
    // Reading from `target` makes it the front of the new page, which is the match
    // finish_find_step selects.
    auto page = read_page(ctx, id, target);
    return [this, generation, revision, target, page = std::move(page)]() mutable {
      finish_find_step(generation, revision, target, std::move(page));
    };
  });
}

void DocumentHost::finish_find_step(uint64_t generation, uint64_t revision, uint64_t target,
                                    EditResult<std::vector<FoundMatch>> page) {
  if (session_.source_mode || session_.resetting || status_.revision != revision ||
      find_.find_generation != generation)
    return;
  if (!page) {
    // A stale page means the open search can no longer answer, so the whole search is started
    // again. Other errors show a notice and leave the current match and page as they were.
    if (page.error().kind == EditWindowError::Kind::Stale) {
      start_find(find_.find_query, find_.case_sensitive, find_.whole_word);
      return;
    }
    show_notice(page.error());
  } else {
    if (!page->empty()) {
      select_match(page->front(), generation);
      find_.current_match = target;
    }
    find_.match_page = std::move(*page);
  }
  publish_find_highlights();
  emit_event(hev::StatusSynced{});
}

// There are two routes. A match inside the mounted window is selected in place; otherwise, or when
// no session action can start now, a window is requested at the match's end with the same range as
// its selection.
void DocumentHost::select_match(const FoundMatch& m, uint64_t generation) {
  // Remounting a window the match already stands in would place its text anew, by the
  // estimated heights before it, and move what the reader sees.
  if (can_start_session_action() && mounted_window_holds(m.match_start(), m.match_end())) {
    HostedView& view = primary();
    view.set_selection_from_host(m.match_start(), m.match_end());
    view.end_typing_run();
    // The pane follows the caret: it scrolls only when the match is out of view.
    focus_pane(1);
    panes_->schedule_pane_viewport(*this, session_.active_pane, 16);
    view.request_caret_reveal();
    request_render();
    return;
  }
  request_window_at(m.match_end(), Selection{m.match_start(), m.match_end()}, true, generation);
}

void DocumentHost::replace_current_match(std::string replacement) {
  if (status_.read_only || session_.locked) return;
  // With no match selected yet, this press only moves to one, and nothing is replaced until the
  // next.
  if (!find_.current_match) {
    find_step(true, true);
    return;
  }
  auto it = std::find_if(find_.match_page.begin(), find_.match_page.end(),
                         [&](const FoundMatch& m) { return m.match_index == *find_.current_match; });
  // The replacement needs the match's excerpt and surrounding bytes, which exist only for matches
  // on the loaded page.
  if (it == find_.match_page.end()) return;
  if (!can_start_session_action()) return;
  // The match is copied because the task outlives this call, and the page it came from can be
  // replaced by another search.
  const FoundMatch m = *it;
  const Selection before = primary_selection();
  Token token = enter_session_busy();
  const uint64_t revision = status_.revision;
  // The caret lands just after the inserted text, in bytes of the new document: an excerpt at 100
  // with 3 bytes before the match and a 5-byte replacement gives 108.
  const uint64_t caret = m.excerpt_start + m.text_before.size() + replacement.size();
  run_background([this, ctx = context(), token, revision, m, before, caret,
                  replacement = std::move(replacement)]() mutable -> UniqueFunction<void()> {
    auto work = [&]() -> EditResult<session_window::SessionWindow> {
      framework::CancelToken cancel(token);
      // The excerpt's outer bytes came from the search; rewrite them only while the document
      // still holds exactly those bytes there.
      auto w = session_calls::window_query(ctx, revision, m.excerpt_start, m.excerpt_end);
      if (!w) return w.error();
      // The size test catches a prefix and suffix that overlap: with "ab" before and "ba" after,
      // the text "aba" passes both string tests but is one byte too short to hold them side by
      // side.
      if (w->from != m.excerpt_start || w->to != m.excerpt_end || !w->text.starts_with(m.text_before) ||
          !w->text.ends_with(m.text_after) || w->text.size() < m.text_before.size() + m.text_after.size())
        return EditWindowError::stale();
      // This is the last cancel check before the commit. A cancel after it can stop the window
      // from being built but does not undo the edit.
      if (cancel.cancelled()) return EditWindowError::stale();
      EditGroup edit;
      edit.host_label = host_operation_id("kova-global-", ctx.document_id);
      edit.group_label = edit.host_label;
      // The whole excerpt is replaced, so the bytes on either side of the match are written back
      // unchanged around the new text.
      edit.edits = {{m.text_before + replacement + m.text_after, m.excerpt_start, m.excerpt_end}};
      edit.base_revision = revision;
      edit.selection_before = before;
      edit.selection_after = {caret, caret};
      auto committed = session_calls::commit(ctx, std::move(edit), false);
      if (!committed) return committed.error();
      // The window is built at the committed revision, since the caret offset is only valid in the
      // text after the edit.
      return session_window::locate_and_build(ctx, cancel, *committed, caret, false, 0);
    };
    auto result = work();
    return [this, result = std::move(result), token, caret]() mutable {
      finish_replace_current(std::move(result), token, caret);
    };
  });
}

void DocumentHost::finish_replace_current(EditResult<session_window::SessionWindow> result, Token token,
                                          uint64_t caret) {
  // When the token no longer owns the session action, the result is dropped without touching the
  // view.
  if (!begin_continuation(token)) return;
  if (!result) {
    apply_session_outcome(result.error());
    // The match moved under the search: look again.
    if (result.error().kind == EditWindowError::Kind::Stale && !find_.find_query.empty())
      start_find(find_.find_query, find_.case_sensitive, find_.whole_word);
  } else {
    // The search that the new revision runs moves on to the match after the replaced one.
    find_.select_from = caret;
    if (auto m = mount_session_window(std::move(*result), Selection{caret, caret}); !m) apply_session_outcome(m.error());
    // The value is cleared right after the mount, whether or not that succeeded, so later searches
    // do not jump to this caret.
    find_.select_from.reset();
  }
  request_render();
}

void DocumentHost::replace_all_matches(std::string replacement) {
  if (status_.read_only || session_.locked || find_.find_query.empty()) return;
  if (!can_start_session_action()) return;
  Token token = enter_session_busy();
  session_.replacing_all = true;
  // The prefix keeps this id distinct from the bare generation number that an ordinary search
  // sends as its request id.
  const std::string request_id = "replace-" + std::to_string(find_.find_generation);
  const Selection sel = primary_selection();
  const uint64_t revision = status_.revision;
  // The members are read together: a nonzero count with a failed window means the text was changed
  // but could not be shown, while a zero count with a failed window means an error before any
  // reported replacement.
  struct Outcome {
    EditResult<session_window::SessionWindow> window = EditWindowError::stale();
    bool nothing = false;
    uint64_t count = 0;
    uint64_t anchor = 0;
  };
  run_background([this, weak = QPointer<DocumentHost>(this), ctx = context(), token, request_id, sel, revision,
                  query = find_.find_query,
                  cs = find_.case_sensitive, ww = find_.whole_word,
                  replacement = std::move(replacement)]() mutable -> UniqueFunction<void()> {
    Outcome out;
    framework::CancelToken cancel(token);
    msr::ReplaceAllRequest req;
    req.search = {ctx.document_id, request_id, query, revision, cs, ww};
    req.selection = records::MarkdownSelection{sel.anchor, sel.head};
    req.replacement = std::move(replacement);
    req.operation_id = host_operation_id("replace-all-", ctx.document_id);
    // The caret goes in as a reading anchor and comes back as a position in the replaced text,
    // where the new window is then built.
    req.reading_anchors = {sel.anchor};
    // The scan reports as it goes; each report reaches the status line on the UI thread.
    auto on_status = [weak, token](msr::SearchStatus st) {
      if (st.phase != "running") return;
      // Queued to the host's own thread; Qt drops it if the host is gone by then.
      QMetaObject::invokeMethod(weak.data(), [weak, token, st] {
        // A queued report can run after the replace has finished. Testing the flag as well as the
        // token keeps it from overwriting the final status text.
        if (!weak || token->load() || !weak->session_.replacing_all) return;
        weak->show_replace_progress(st.scanned_bytes, st.total_bytes, st.match_count);
      }, Qt::QueuedConnection);
    };
    auto id = msr::start_replace_all(*ctx.service, ctx.owner, req, std::move(on_status));
    if (!id) {
      out.window = rename::map_revision_conflict(id.error());
    } else {
      if (auto st = await_phase(ctx, id->search_id, token, "prepared"); !st) {
        out.window = st.error();
      } else if (is_set(token)) {
        // Preparing changes nothing yet; this is the last point where a cancel still prevents the
        // commit that follows.
        out.window = EditWindowError::stale();
      } else if (auto done = msr::commit_replace_all(*ctx.service, ctx.owner, ctx.document_id, id->search_id,
                                                     req.operation_id);
                 !done) {
        out.window = rename::map_revision_conflict(done.error());
      } else if (done->replacement_count == 0) {
        out.nothing = true;
      } else {
        // The count is stored before the window is built, so a failed build can still be reported
        // as a completed replacement.
        out.count = done->replacement_count;
        out.anchor = done->reading_anchors.empty() ? 0 : done->reading_anchors.front();
        out.window = session_window::locate_and_build(ctx, cancel, done->status.revision, out.anchor, false, 0);
      }
      // Reached by every path on which the run was started, including a successful commit, so the
      // service is not left holding the search.
      msr::cancel_search(*ctx.service, ctx.owner, id->search_id);
    }
    return [this, token, out = std::move(out)]() mutable {
      // The flag is cleared before the continuation test, because a superseded run returns early
      // and would otherwise leave the host marked as replacing.
      session_.replacing_all = false;
      if (!begin_continuation(token)) {
        emit_event(hev::StatusSynced{});
        return;
      }
      // No text changed, so no window is mounted; the busy state is released here by hand, and the
      // panes are asked to refresh their viewports.
      if (out.nothing) {
        primary().set_host_busy(false);
        session_.status_text.clear();
        for (size_t i = 0; i < session_.panes.size(); ++i) panes_->schedule_pane_viewport(*this, i, 16);
      } else if (!out.window && out.count > 0) {
        finish_replace_all_without_window(out.count, out.anchor, out.window.error());
      } else if (!out.window) {
        apply_session_outcome(out.window.error());
      } else if (auto m = mount_session_window(std::move(*out.window), Selection{out.anchor, out.anchor}); !m) {
        apply_session_outcome(m.error());
      } else {
        session_.status_text = replaced_text(out.count);
      }
      request_render();
      // finish_replace_all_without_window may have set the flag again to keep waiting; in that
      // case the event is left to the end of that wait.
      if (!session_.replacing_all) emit_event(hev::StatusSynced{});
    };
  });
}

void DocumentHost::show_replace_progress(uint64_t scanned, uint64_t total, uint64_t matches) {
  // Scanning 512 of 2048 bytes shows 25. The cap holds a finished scan at 99, since the commit is
  // still to come, and a zero total shows 0 instead of dividing by it.
  const uint64_t percent = total == 0 ? 0 : std::min<uint64_t>(99, scanned * 100 / total);
  session_.status_text = i18n::fill_placeholders(i18n::app_text(options_.language, "host.replacing"),
                                                 {{"percent", std::to_string(percent)}, {"count", std::to_string(matches)}});
  request_render();
  emit_event(hev::StatusSynced{});
}

std::string DocumentHost::replaced_text(uint64_t count) const {
  return i18n::fill_placeholders(i18n::app_text(options_.language, "host.replaced"),
                                         {{"count", std::to_string(count)}});
}

void DocumentHost::finish_replace_all_without_window(uint64_t count, uint64_t anchor, const EditWindowError& error) {
  // The replacements are committed whatever became of the window: the status says so.
  if (error != EditWindowError::context(session_window::kIndexNotReady)) {
    apply_session_outcome(error);
    // Written after the error is applied, so the replacement count is what remains in the status
    // line.
    session_.status_text = replaced_text(count) + " · " + display_text(error);
    return;
  }
  // The index of the new text outlasted the window wait: keep waiting, saying so, and mount the
  // new window once it is there. Keys typed meanwhile are applied to it.
  Token token = enter_session_busy();
  session_.replacing_all = true;
  session_.status_text = replaced_text(count) + " · " + kAwaitingIndex;
  primary().queue_input_while_blocked();
  run_background([this, ctx = context(), token, count, anchor]() mutable -> UniqueFunction<void()> {
    framework::CancelToken cancel(token);
    auto build = [&]() -> EditResult<session_window::SessionWindow> {
      // The revision is read afresh on each attempt, so the window is built for the document as it
      // stands then. `anchor` stays the position returned by the replacement.
      auto status = session_calls::snapshot(ctx);
      if (!status) return status.error();
      return session_window::locate_and_build(ctx, cancel, status->revision, anchor, false, 0);
    };
    auto window = build();
    // Each locate gives up after its own wait; only a cancel (a newer action, a closed host) or
    // another error ends the loop.
    while (!window && window.error() == EditWindowError::context(session_window::kIndexNotReady)) window = build();
    return [this, token, count, anchor, window = std::move(window)]() mutable {
      session_.replacing_all = false;
      if (!begin_continuation(token)) {
        emit_event(hev::StatusSynced{});
        return;
      }
      if (!window) {
        apply_session_outcome(window.error());
      } else if (auto m = mount_session_window(std::move(*window), Selection{anchor, anchor}); !m) {
        apply_session_outcome(m.error());
      } else {
        session_.status_text = replaced_text(count);
      }
      // Queued keys are replayed after the mount, so they act on the new window and its caret.
      primary().replay_queued_input();
      request_render();
      emit_event(hev::StatusSynced{});
    };
  });
}

}  // namespace kova::host
