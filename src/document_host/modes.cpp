// Host modes, resets and save preparation: what touches every view of a tab at once.
#include <algorithm>
#include <filesystem>
#include <string>

#include "document_host/document_host.h"
#include "i18n/interface_texts.h"

namespace kova::host {

// A nonzero `semantic` asks for the semantic surface, zero for source mode. Past the first check
// the two are known to differ, so flipping the flag is enough. The flag changes before the panes
// and views are touched.
EditStatus DocumentHost::set_source_mode(uint8_t semantic) {
  // Already on the asked surface.
  if ((semantic != 0) != session_.source_mode) return {};
  if (auto r = edit_blocker(false); !r) return r;
  session_.source_mode = !session_.source_mode;
  const bool entering = session_.source_mode;
  for (size_t i = 0; i < session_.panes.size(); ++i) {
    if (entering) panes_->reset_pane(*this, i);
  }
  // A view's refusal does not undo the switch; it only shows in the status text, where a later
  // view's error replaces an earlier one.
  for_each_view(session_, [&](HostedView& v) {
    if (auto r = v.set_source_mode(entering ? 0 : 1); !r) session_.status_text = display_text(r.error());
  });
  // Back on the semantic surface, the viewports, lint, statistics, contents and outline are all
  // brought up to date again; entering source mode cancels the queries instead.
  if (!entering) {
    for (size_t i = 0; i < session_.panes.size(); ++i) panes_->schedule_pane_viewport(*this, i, 16);
    schedule_lint(false);
    refresh_writing_stats();
    schedule_toc_update(300, false);
    refresh_outline(false);
  } else {
    cancel_queries();
  }
  emit_event(hev::StatusSynced{});
  return {};
}

EditStatus DocumentHost::set_pane_layout(uint8_t mode) { return panes_->set_pane_layout(*this, mode); }

void DocumentHost::set_outline_suspended(bool suspended) {
  if (session_.outline_suspended == suspended) return;
  session_.outline_suspended = suspended;
  request_render();
}

// Mode 0 makes the views semantic and mode 1 makes them not semantic. Mode 2 is a known value but
// refused, and only after the edit blocker, so a blocked host reports its blocker first.
EditStatus PaneDriver::set_pane_layout(DocumentHost& host, uint8_t mode) {
  if (mode > 2) return EditWindowError::unsupported("editor mode " + std::to_string(mode));
  if (auto r = host.edit_blocker(false); !r) return r;
  if (mode == 2) return EditWindowError::unsupported("split panes");
  // A default EditStatus means success, so `if (refused)` reads as "nothing refused yet". The
  // first refusal stops further views from being switched and is returned before any viewport is
  // scheduled.
  EditStatus refused;
  for_each_view(host.session(), [&](HostedView& v) {
    if (refused) refused = v.set_semantic(mode == 0);
  });
  if (!refused) return refused;
  for (size_t i = 0; i < host.session().panes.size(); ++i) schedule_pane_viewport(host, i, 16);
  host.request_pane_render();
  return {};
}

void DocumentHost::broadcast_read_only() {
  const bool read_only = status_.read_only || session_.locked;
  for_each_view(session_, [&](HostedView& v) { v.set_read_only(read_only); });
  if (read_only) {
    session_.quick_insert.clear();
    set_token(toc_.toc_cancel);
    toc_.toc_task.drop();
    // The new generation number marks work started under the old one as outdated, in addition to
    // the cancel token and the dropped task.
    ++toc_.toc_generation;
    // A forced contents update was still pending and its task is gone, so it is settled here with
    // no result. The flag is already unset when the event goes out.
    if (toc_.toc_forced) {
      toc_.toc_forced = false;
      emit_event(hev::TocSettled{std::nullopt});
    }
  } else {
    schedule_toc_update(300, false);
  }
  emit_event(hev::StatusSynced{});
}

// Without `force`, an attached view blocks the reset while it has pending input, local edits in
// its history or an answer due from the host. Detached views are not considered. The const_cast
// serves for_each_view, which takes a mutable session; the callback only reads.
EditStatus DocumentHost::check_reset(bool force) const {
  if (force) return {};
  EditStatus refused;
  for_each_view(const_cast<HostSession&>(session_), [&](HostedView& v) {
    const LocalProjection& p = v.projection();
    if (refused && p.status != ProjectionStatus::Detached &&
        (v.has_pending_input() || !p.edit_history.empty() || p.awaiting_host))
      refused = EditWindowError::busy();
  });
  return refused;
}

EditStatus DocumentHost::reset_windows(bool force) {
  // Every refusal comes before any change: a refused reset leaves the tab as it was.
  if (auto r = check_reset(force); !r) return r;
  session_.resetting = true;
  // Cancellation comes before the panes and views are reset, so running session work sees the set
  // token before its windows go.
  set_token(session_.session_cancel);
  for (size_t i = 0; i < session_.panes.size(); ++i) panes_->reset_pane(*this, i);
  set_token(toc_.toc_cancel);
  toc_.toc_task.drop();
  ++toc_.toc_generation;
  // Unlike broadcast_read_only, a reset clears the forced flag without sending TocSettled.
  toc_.toc_forced = false;
  cancel_queries();
  session_.quick_insert.clear();
  // Forced in every case, because check_reset has already made the decision for the whole tab.
  for_each_view(session_, [&](HostedView& v) { (void)v.reset_window(true); });
  // The primary view may be one a pane made: its entry, which keeps it alive, stays.
  for (auto& pane : session_.panes) {
    pane.viewport_timer.stop();
    std::erase_if(pane.mounted, [&](const MountedWindow& w) { return w.view != session_.primary_view; });
  }
  zoom_.clear();
  return {};
}

// Both checks run before the first change. The session is closed before reset_windows, so a failed
// close returns its error without reaching that step; the panes are reset and the tokens set by
// then.
EditStatus DocumentHost::close_in_session(bool force) {
  if (auto r = edit_blocker(force); !r) return r;
  if (auto r = check_reset(force); !r) return r;
  for (size_t i = 0; i < session_.panes.size(); ++i) panes_->reset_pane(*this, i);
  set_token(session_.session_cancel);
  set_token(toc_.toc_cancel);
  toc_.toc_task.drop();
  ++toc_.toc_generation;
  cancel_queries();
  if (auto r = session_calls::close(context(), force); !r) return r;
  return reset_windows(force);
}

// Saving may first commit up to two edits, removing empty templates and adding a final line break,
// and then takes a snapshot of the resulting revision. The session work runs in the background;
// the returned closure mounts the new window and reports. Each path ends in one call of `done`,
// and a blocked host gets it at once, before this method returns.
void DocumentHost::prepare_save(UniqueFunction<void(EditResult<SaveJob>)> done) {
  if (auto r = edit_blocker(false); !r) {
    done(r.error());
    return;
  }
  const bool cleanup = !status_.read_only && !session_.locked;
  // A document that never had a file is written ending with a line break, as text files do;
  // every other save keeps the file's own ending (an empty file has none; see below).
  const bool new_document = cleanup && !status_.path;
  const Selection sel = primary_selection();
  const uint64_t revision = status_.revision;
  Token token = enter_session_busy();
  struct Outcome {
    // The job stays Stale until `work` stores a snapshot or its error replaces it. `cleaned` and
    // `ended` are kept apart from it, because a commit that went through must reach the view even
    // if a later step failed.
    EditResult<SaveJob> job = EditWindowError::stale();
    uint64_t cleaned = 0;
    bool ended = false;  // a final line break added
    Selection mapped;
    std::optional<EditResult<session_window::SessionWindow>> window;
  };
  run_background([this, ctx = context(), cleanup, new_document = bool(new_document), path = status_.path, sel,
                  revision, token, done = std::move(done)]() mutable -> UniqueFunction<void()> {
    Outcome out;
    out.mapped = sel;
    uint64_t at = revision;
    // An empty file has no ending of its own to keep (one made by the explorer or a shell): it is
    // ended as a new document is.
    if (cleanup && !new_document && path) {
      // A file whose size cannot be read is treated as not empty, so its ending stays untouched.
      std::error_code ec;
      const auto size = std::filesystem::file_size(*path, ec);
      new_document = !ec && size == 0;
    }
    auto work = [&]() -> EditStatus {
      if (cleanup) {
        auto spans = markdown_session::template_spans(*ctx.service, ctx.owner, ctx.document_id, revision);
        if (!spans) return EditWindowError::host(spans.error().message);
        if (!spans->empty()) {
          EditGroup edit;
          edit.host_label = host_operation_id("empty-templates-", ctx.document_id);
          edit.group_label = edit.host_label;
          for (const auto& [from, to] : *spans) edit.edits.push_back({"", from, to});
          // The selection is carried across the deletions, so the caret stays with its text in the
          // window rebuilt below.
          out.mapped = {map_offset(sel.anchor, edit.edits), map_offset(sel.head, edit.edits)};
          edit.base_revision = revision;
          edit.selection_before = sel;
          edit.selection_after = out.mapped;
          const uint64_t count = edit.edits.size();
          auto committed = session_calls::commit(ctx, std::move(edit), false);
          if (!committed) return committed.error();
          // Recorded right after the commit: if the window build below fails, the continuation
          // still knows that the text changed and requests a new window.
          out.cleaned = count;
          at = *committed;
          framework::CancelToken cancel(token);
          out.window = session_window::locate_and_build(ctx, cancel, at, out.mapped.head, false, 0);
          if (!*out.window) return out.window->error();
        }
      }
      if (new_document) {
        // The length is read again because the cleanup may have shortened the document.
        auto st = session_calls::read_status(ctx);
        if (!st) return EditWindowError::host(st.error().message);
        const uint64_t length = st->length;
        // The last character: a read starts on a character's first byte, at most four back.
        std::optional<char> last;
        // A read that fails or comes back empty moves the start one byte further back. For a
        // document ending in a two-byte character, one byte back is inside it and two bytes back
        // is its start. An empty document skips the loop, so it gets no line break.
        for (uint64_t back = 1; back <= std::min<uint64_t>(4, length) && !last; ++back)
          if (auto tail = session_calls::window_query(ctx, at, length - back, length); tail && !tail->text.empty())
            last = tail->text.back();
        if (last && *last != '\n' && *last != '\r') {
          EditGroup edit;
          edit.host_label = host_operation_id("final-line-break-", ctx.document_id);
          edit.group_label = edit.host_label;
          edit.edits.push_back({"\n", length, length});
          edit.base_revision = at;
          // The insertion is at the very end, so offsets in the selection need no mapping.
          edit.selection_before = edit.selection_after = out.mapped;
          auto committed = session_calls::commit(ctx, std::move(edit), false);
          if (!committed) return committed.error();
          out.ended = true;
          at = *committed;
          framework::CancelToken cancel(token);
          out.window = session_window::locate_and_build(ctx, cancel, at, out.mapped.head, false, 0);
          if (!*out.window) return out.window->error();
        }
      }
      // `at` is the revision after the last commit, so the snapshot contains the cleanup and the
      // line break.
      auto snap = session_calls::snapshot_at_revision(ctx, at);
      if (!snap) return snap.error();
      out.job = SaveJob{*snap, ctx};
      return {};
    };
    if (auto r = work(); !r) out.job = r.error();
    return [this, token, out = std::move(out), done = std::move(done)]() mutable {
      // Nobody will receive the job here, so its snapshot has to be released; the same holds when
      // mounting fails below. Edits already committed are not taken back.
      if (!begin_continuation(token)) {
        // A newer action took over; the snapshot is not used.
        if (out.job) (void)markdown_session::release_snapshot(*out.job->context.service, out.job->context.owner,
                                                              out.job->snapshot.snapshot_id);
        done(EditWindowError::stale());
        return;
      }
      primary().set_host_busy(false);
      if (out.cleaned > 0 || out.ended) {
        EditStatus mounted = out.window && *out.window
                                 ? mount_session_window(std::move(**out.window), out.mapped)
                                 : EditStatus(out.window ? out.window->error() : EditWindowError::stale());
        // Needed whether or not the mount worked, as the commits have moved the document to a
        // newer revision.
        sync_document_status();
        // The save ends here when the changed text cannot be shown. A window around the mapped
        // caret is requested instead, and the caller gets the mount error.
        if (!mounted) {
          panes_->refresh_all_panes(*this);
          request_window_at(out.mapped.head, out.mapped, true);
          if (out.job)
            (void)markdown_session::release_snapshot(*out.job->context.service, out.job->context.owner,
                                                     out.job->snapshot.snapshot_id);
          done(mounted.error());
          return;
        }
        // The cleanup is its own undo step; say so instead of changing the text silently.
        if (out.cleaned > 0)
          session_.status_text = i18n::fill_placeholders(
              i18n::app_text(options_.language, "host.templatesCleaned"),
              {{"count", std::to_string(out.cleaned)}});
        else
          session_.status_text.clear();
        schedule_lint(false);
        refresh_writing_stats();
      } else if (out.job) {
        session_.status_text.clear();
      }
      // Checked after the mount, so a cleanup that succeeded before the failing step is already on
      // screen when the error is reported.
      if (!out.job) {
        done(out.job.error());
        return;
      }
      // Set before `done`, so the caller's write starts with the host already marked as saving.
      set_saving(true);
      emit_event(hev::StatusSynced{});
      done(std::move(out.job));
    };
  });
}

// Finds a window model that matches the current revision, reads its range again in the background
// and hands back the read together with a fresh model. Local edits in a view rule its model out,
// since its text would differ from the session's.
void DocumentHost::window_containing(uint64_t offset, UniqueFunction<void(EditResult<ContainingWindow>)> done) {
  if (auto r = edit_blocker(false); !r) {
    done(r.error());
    return;
  }
  std::shared_ptr<const WindowModel> model;
  for (const auto& w : active_pane().mounted) {
    if (!w.view) continue;
    const LocalProjection& p = w.view->projection();
    const auto& m = p.window_model;
    // Both ends are inclusive: a window starting at 100 with length 50 accepts 100 and 150. Where
    // two windows meet, the first mounted one wins.
    if (m && p.base_revision == status_.revision && p.edit_history.empty() && m->identity.window_start <= offset &&
        offset <= m->identity.window_start + m->length()) {
      model = m;
      break;
    }
  }
  // The primary view's window stands in when no mounted one matches. It must meet the same
  // revision and history conditions, but is not compared with `offset`.
  if (!model) {
    const LocalProjection& p = primary().projection();
    model = p.window_model;
    if (!model || p.base_revision != status_.revision || !p.edit_history.empty()) {
      done(EditWindowError::stale());
      return;
    }
  }
  // The closure holds the model by shared pointer and does not capture the host, so the view may
  // move to another window while the read runs.
  run_background([ctx = context(), model, revision = status_.revision, done = std::move(done)]() mutable -> UniqueFunction<void()> {
    const auto& id = model->identity;
    auto read = session_calls::window_query(ctx, revision, id.window_start, id.window_start + model->length());
    return [read = std::move(read), model, done = std::move(done)]() mutable {
      if (!read) {
        done(read.error());
        return;
      }
      // Revision and range come from the read itself, so the identity describes the returned text;
      // the remaining identity fields and the metadata carry over from the old model.
      WindowIdentity id = model->identity;
      id.revision = read->revision;
      id.window_start = read->from;
      id.window_end = read->to;
      auto fresh = make_model(std::move(id), read->text, read->inline_templates, model->metadata);
      done(ContainingWindow{std::move(*read), std::move(fresh)});
    };
  });
}

}  // namespace kova::host
