// The background half of opening a document: the session open, a remembered reading position,
// the first status snapshot and the first structure window, run on the blocking pool and handed
// back to the UI thread as one outcome. With KOVA_OPEN_PROFILE set it also takes the open's
// first measurements.
//
//   SessionOpenRequest request{.sessions = service_sessions(), .context = {service, owner}, .path = p};
//   auto task = start_open_session_task(std::move(request));
//   task.then_on(owner, [](OpenOutcome outcome) { ... });
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/open_profile.h"
#include "framework/executor.h"
#include "document_host/document_sessions.h"
#include "framework/task.h"

namespace kova::host {

// Where the document is to be shown: a byte offset (0 for none) and the selection.
struct OpenPosition {
  uint64_t offset = 0;
  uint64_t anchor = 0;
  uint64_t head = 0;
  bool operator==(const OpenPosition&) const = default;
};

struct RecoveryOpen {
  markdown_session::RecoveryEntry entry;
  bool as_new_file = false;
};

struct SessionOpenRequest {
  std::shared_ptr<DocumentSessions> sessions;
  // The service and the owner; the document id is filled in once the session is open.
  SessionContext context;
  std::optional<std::filesystem::path> path;
  std::optional<RecoveryOpen> recovery;
  // Passed unchanged to the session open.
  std::optional<std::string> initial_text;
  OpenPosition position;
  // The line that the earlier generation of the program remembered as the reading position.
  std::optional<uint64_t> legacy_read_line;
  // Shared with the workspace, which sets it to abandon the open.
  std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
  open_profile::RecordPtr profile;
  // The session's own open (duplicates allowed) rather than the editor's adapter.
  bool direct_open = false;
  // The first window is the document's start-up window, not the window at the target.
  bool startup_window = false;
  // Where an outcome that nobody keeps closes its session (the blocking pool when none).
  framework::Executor* cleanup = nullptr;
};

enum class OpenWindowKind : uint8_t { Target = 0, Startup = 1, None = 2 };

// Closes an opened session on the blocking pool when it is dropped, unless a tab kept it: an
// outcome that nobody installs (its load was cancelled, replaced or its window went) leaves
// no session behind.
class OpenedSessionGuard {
 public:
  OpenedSessionGuard() = default;
  OpenedSessionGuard(std::shared_ptr<DocumentSessions> sessions, SessionContext ctx, framework::Executor& pool)
      : sessions_(std::move(sessions)), ctx_(std::move(ctx)), pool_(&pool) {}
  OpenedSessionGuard(OpenedSessionGuard&& other) noexcept
      : sessions_(std::move(other.sessions_)), ctx_(std::move(other.ctx_)), pool_(other.pool_) {}
  OpenedSessionGuard& operator=(OpenedSessionGuard&& other) noexcept;
  OpenedSessionGuard(const OpenedSessionGuard&) = delete;
  OpenedSessionGuard& operator=(const OpenedSessionGuard&) = delete;
  ~OpenedSessionGuard() { close(); }

  // The document now belongs to a tab (or its closing was started elsewhere).
  void keep() { sessions_.reset(); }
  bool armed() const { return sessions_ != nullptr; }
  // Starts the close now.
  void close();
  // Hands the close over to a caller that waits for its answer; none when nothing is armed.
  struct Handover {
    std::shared_ptr<DocumentSessions> sessions;
    SessionContext ctx;
  };
  std::optional<Handover> hand_over();

 private:
  std::shared_ptr<DocumentSessions> sessions_;
  SessionContext ctx_;
  framework::Executor* pool_ = nullptr;
};

struct OpenOutcome {
  // The first structure window, or why there is none (Stale: cancelled before anything opened).
  EditResult<SessionWindow> window = EditWindowError::stale();
  // The opened session; present whenever a session was opened, also when the window failed.
  std::optional<session_calls::Opened> session;
  // Armed whenever `session` is present; keep() it when the tab takes the document.
  OpenedSessionGuard session_guard;
  // Absent when no session was opened.
  std::optional<OpenWindowKind> window_kind;
  // With the start-up window: where its first line ends.
  uint64_t startup_offset = 0;
  std::optional<std::filesystem::path> path;
  OpenPosition position;
  // The request's open profile; the tab's view finishes it at its first painted frames.
  open_profile::RecordPtr profile;
};

inline constexpr std::string_view kSessionReadyMs = "session_ready_ms";
inline constexpr std::string_view kWindowReadyMs = "window_ready_ms";
inline constexpr std::string_view kIndexedBytesAtWindow = "indexed_bytes_at_window";
inline constexpr std::string_view kDocumentBytes = "document_bytes";

// Runs on a blocking-pool thread; never throws a service error, every one ends in the outcome.
OpenOutcome open_session_task(SessionOpenRequest request);

// Starts open_session_task on `pool`; the continuation runs on `foreground`. A request whose
// cancel flag is set when the task starts returns Stale without opening anything. Sessions of
// outcomes that are dropped unkept are closed on `pool`.
framework::Task<OpenOutcome> start_open_session_task(SessionOpenRequest request,
                                                     framework::Executor& pool = framework::blocking_executor(),
                                                     framework::Executor& foreground =
                                                         framework::foreground_executor());

}  // namespace kova::host
