/*
 * Opens a document session off the UI thread and collects the session, its first window and any
 * error in one outcome. open_session_task opens the session, arms a guard for it, restores an old
 * reading position, takes a status snapshot and builds the window at that revision. Because the
 * guard is armed as soon as the session exists, a later failure or a dropped outcome still leads
 * to a close. start_open_session_task runs the sequence on a pool and supplies that pool for the
 * close.
 */
#include "document_host/open_task.h"

#include <utility>

#include "document_host/background_tasks.h"

namespace kova::host {

namespace {

// The open itself, in the one of three ways that the request selects.
EditResult<session_calls::Opened> open_task_session(SessionOpenRequest& request) {
  // Recovery takes precedence over `direct_open`; the checked open is the default. `opened_from`
  // prefers the path that the session reports and falls back to the requested one.
  DocumentSessions& sessions = *request.sessions;
  const SessionContext& ctx = request.context;
  auto opened_from = [&](text_document::Result<DocumentStatus> st) -> EditResult<session_calls::Opened> {
    if (!st) return EditWindowError::host(st.error().message);
    std::optional<std::filesystem::path> path = request.path;
    if (st->path) path = std::filesystem::path(*st->path);
    return session_calls::Opened{std::move(*st), ctx.service, std::move(path)};
  };
  if (request.recovery) {
    return opened_from(
        sessions.open_recovery(ctx, request.recovery->entry, request.recovery->as_new_file, *request.cancel));
  }
  if (request.direct_open) return opened_from(sessions.open(ctx, request.path, request.initial_text, true));
  return sessions.open_checked(ctx, session_calls::OpenRequest{request.path, request.initial_text, false});
}

// The first window: the start-up window, the window at a target, or the window at the
// snapshot's default start once the index covers enough of the document.
void open_task_first_window(SessionOpenRequest& request, const SessionContext& ctx, const DocumentStatus& status,
                            OpenOutcome& out) {
  // The start-up window wins over any position, and an offset of 0 means the default start. On
  // failure the error goes into `out.window` and the kind is None.
  DocumentSessions& sessions = *request.sessions;
  const framework::CancelToken token(request.cancel);
  if (request.startup_window) {
    auto w = sessions.startup_window(ctx, token, status.revision);
    if (!w) {
      out.window = w.error();
      out.window_kind = OpenWindowKind::None;
      return;
    }
    out.startup_offset = w->first_line_end;
    out.window = std::move(w->window);
    out.window_kind = OpenWindowKind::Startup;
    return;
  }
  if (request.position.offset != 0) {
    auto w = sessions.locate_and_build(ctx, token, status.revision, request.position.offset, true, status.length);
    // The kind is read from `w` before its content is moved out.
    out.window_kind = w ? OpenWindowKind::Target : OpenWindowKind::None;
    out.window = std::move(w);
    return;
  }
  auto id = sessions.locate_target(ctx, token, status.revision, true, session_window::group_bytes());
  if (!id) {
    out.window = id.error();
    out.window_kind = OpenWindowKind::None;
    return;
  }
  auto w = sessions.build_window(ctx, token, status.revision, 0, false, 0, std::move(*id));
  out.window_kind = w ? OpenWindowKind::Target : OpenWindowKind::None;
  out.window = std::move(w);
}

}  // namespace

OpenedSessionGuard& OpenedSessionGuard::operator=(OpenedSessionGuard&& other) noexcept {
  if (this != &other) {
    // The session this guard already holds is closed first; overwriting it would lose its close.
    close();
    sessions_ = std::move(other.sessions_);
    ctx_ = std::move(other.ctx_);
    pool_ = other.pool_;
  }
  return *this;
}

void OpenedSessionGuard::close() {
  if (!sessions_) return;
  // The closure takes over the sessions and the context, so the close does not depend on this
  // guard's lifetime. An armed guard has a pool, because the constructor sets both.
  pool_->post([sessions = std::move(sessions_), ctx = std::move(ctx_)]() mutable {
    (void)close_document_task(std::move(sessions), std::move(ctx));
  });
  sessions_.reset();
}

std::optional<OpenedSessionGuard::Handover> OpenedSessionGuard::hand_over() {
  if (!sessions_) return std::nullopt;
  // Emptying `sessions_` disarms the guard, so its destructor does not close the session a second
  // time.
  return Handover{std::exchange(sessions_, nullptr), std::move(ctx_)};
}

OpenOutcome open_session_task(SessionOpenRequest request) {
  OpenOutcome out;
  out.path = request.path;
  out.position = request.position;
  out.profile = request.profile;
  if (request.cancel->load()) return out;  // Stale, nothing opened

  auto opened = open_task_session(request);
  if (!opened) {
    out.window = opened.error();
    return out;
  }
  if (request.profile) open_profile::mark(*request.profile, kSessionReadyMs);
  SessionContext ctx = request.context;
  // Calls from here on use this copy, since the request's context does not carry the new
  // document's id.
  ctx.document_id = opened->status.document_id;
  out.session = std::move(*opened);
  out.session_guard = OpenedSessionGuard(request.sessions, ctx,
                                         request.cleanup ? *request.cleanup : framework::blocking_executor());
  // From here a session exists, so the kind is present even if a step below returns early.
  out.window_kind = OpenWindowKind::None;

  if (auto line = std::exchange(request.legacy_read_line, std::nullopt)) {
    auto byte = request.sessions->restore_read_position(ctx, *line, *request.cancel);
    if (!byte) {
      out.window = EditWindowError::host(byte.error().message);
      return out;
    }
    request.position.offset = *byte;
    // Only an unset selection follows the restored position: byte 120 with anchor and head 0 makes
    // both 120, while a selection at 40 stays there.
    if (request.position.anchor == 0 && request.position.head == 0) {
      request.position.anchor = *byte;
      request.position.head = *byte;
    }
    out.position = request.position;
  }

  auto status = request.sessions->snapshot(ctx);
  if (!status) {
    out.window = status.error();
    return out;
  }
  open_task_first_window(request, ctx, *status, out);

  // Window timings and counts are recorded only for a window that was built.
  if (out.window && request.profile) {
    open_profile::mark(*request.profile, kWindowReadyMs);
    // A failed status query leaves both counts out.
    if (auto page = request.sessions->structure_status(ctx, out.window->identity)) {
      open_profile::set_count(*request.profile, kIndexedBytesAtWindow, page->indexed);
      open_profile::set_count(*request.profile, kDocumentBytes, page->total);
    }
  }
  return out;
}

framework::Task<OpenOutcome> start_open_session_task(SessionOpenRequest request, framework::Executor& pool,
                                                     framework::Executor& foreground) {
  // Must happen before the request is moved into the task. The guard keeps a plain pointer to this
  // pool, so the pool has to outlive the outcome.
  if (!request.cleanup) request.cleanup = &pool;
  // The task's own token is not used; the open is abandoned through `request.cancel`.
  return framework::Task<OpenOutcome>::start(
      [request = std::move(request)](const framework::CancelToken&) mutable {
        return open_session_task(std::move(request));
      },
      pool, foreground);
}

}  // namespace kova::host
