// The document host of one workspace tab: it links the tab's editor views to the document
// session, commits their edits in the background, builds and mounts session windows, gates
// every command, and reports to its workspace through host events.
//
//   host::DocumentHost host(ctx, view, opened_status, {.session_ready = true});
//   QObject::connect(&host, &host::DocumentHost::host_event, ws, &Workspace::on_host_event);
//   host.request_window_at(offset, host::Selection{offset, offset}, true);
//
// Every method runs on the UI thread. Session work runs on the blocking pool and comes back
// through continuations bound to this object, so a host that is gone drops its results. Host
// events go out queued on the UI executor: a workspace reaction never runs inside a host method.
#pragma once

#include <QObject>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "document_host/hosted_view.h"
#include "document_host/session_calls.h"
#include "framework/task.h"

namespace kova::host {

using markdown_session::DocumentStatus;

struct HostSession {
  session_calls::SessionContext context;  // service, owner, document id
  std::string status_text;
  std::vector<WindowPane> panes;
  size_t active_pane = 0;
  HostedView* primary_view = nullptr;
  std::shared_ptr<std::atomic<bool>> session_cancel = std::make_shared<std::atomic<bool>>(false);
  uint64_t document_length = 0;
  bool workspace_attached = false;
  bool outline_suspended = false;
  bool resetting = false;
  bool source_mode = false;
  bool busy = false;
  bool saving = false;
  bool locked = false;
  bool session_ready = false;
  bool session_busy = false;
  bool reveal_pending = false;
  uint8_t inline_marks = 0;
};

// Captured when a popover or dialog opens; any difference at commit makes the request Stale.
struct RequestIdentity {
  std::string document_id;
  std::string syntax_version;
  uint64_t revision = 0, index_generation = 0, local_version = 0, window_start = 0, window_end = 0;
  uint64_t anchor = 0, head = 0;
  uint8_t surface = 0;
  bool operator==(const RequestIdentity&) const = default;
};

struct HostOptions {
  bool session_ready = false;
  bool workspace_attached = false;
  std::string language = "zh-CN";
  PaneDriver* panes = nullptr;  // the built-in one-pane driver when null
};

inline constexpr const char* kPreparingWindow = "正在准备原版会话窗口…";
inline constexpr const char* kMountedPrefix = "原版窗口会话 · 索引代数 ";
inline constexpr const char* kAcknowledgedPrefix = "原版会话已确认 · revision ";
inline constexpr const char* kDemoBoundary = "当前演示片段已经到达文档边界";

class DocumentHost : public QObject {
  Q_OBJECT

 public:
  DocumentHost(session_calls::SessionContext context, HostedView& primary, DocumentStatus opened,
               HostOptions options = {});
  ~DocumentHost() override;

  HostSession& session() { return session_; }
  const HostSession& session() const { return session_; }
  const DocumentStatus& status() const { return status_; }
  HostedView& primary() const { return *session_.primary_view; }
  WindowPane& active_pane() { return session_.panes[session_.active_pane]; }
  // Background jobs started and not yet back (drivers wait for zero).
  uint64_t outstanding_jobs() const { return outstanding_; }
  PaneDriver& panes() { return *panes_; }

  // Status and titles.
  void sync_document_status();
  void after_revision_change();
  bool apply_session_result();
  bool finish_save(std::optional<EditWindowError> outcome);
  std::string display_title() const;
  std::string file_name_or_untitled() const;
  void show_notice(const EditWindowError& error);

  // View events and focus.
  void on_view_event(HostedView& view, KovaMarkEvent event);
  void focus_pane(uint8_t follow_caret);

  // Gate, requests, commands and queries.
  EditStatus edit_blocker(bool skip_conflicted) const;
  EditResult<RequestIdentity> capture_request() const;
  EditStatus check_request(const RequestIdentity& identity) const;
  EditStatus run_on_primary_unblocked(const std::function<EditStatus(HostedView&)>& op);
  EditStatus run_on_primary_checked(const RequestIdentity& identity, const std::function<EditStatus(HostedView&)>& op);
  void send_editor_command(const EditorCommand& command);
  EditStatus send_checked_editor_command(const RequestIdentity& identity, const EditorCommand& command);
  void set_heading_level(uint8_t level);
  void toggle_line_prefix(std::string prefix);
  void insert_block_template(std::string text, uint64_t caret);
  void toggle_inline_format(std::string_view marker);
  uint8_t active_inline_marks();
  std::string selected_text_short() const;
  Selection primary_selection() const;
  bool has_unsaved_input() const;
  bool primary_has_pending_input() const;
  bool any_view_awaiting_host() const;

  // Session actions.
  bool can_start_session_action();
  std::shared_ptr<std::atomic<bool>> enter_session_busy();
  void request_window_at(uint64_t offset, std::optional<Selection> selection, bool reveal);
  EditStatus mount_session_window(session_window::SessionWindow window, std::optional<Selection> selection);
  void apply_session_outcome(const EditWindowError& error);
  void move_to_adjacent_window(bool forward, bool extend);
  bool recenter_window_if_idle();
  void run_session_edit(HostedView& view, PendingEdit edit);
  // Mounts the first window of the document (built on the blocking pool).
  void open_startup_window();

  // The caret of a window selection request as mounted: clamped into the window, moved back to
  // a character boundary and never between CR and LF; a collapsed request stays collapsed.
  static Selection map_mount_selection(const markdown_session::SourceWindow& window, Selection requested);

 signals:
  // Queued: emitted from the UI executor, never inside a host method.
  void host_event(const kova::host::HostEvent& event);

 private:
  void emit_event(HostEvent event);
  void start_view_commit(HostedView& view, PendingEdit edit, bool derived);
  void finish_view_commit(uint64_t view_id, std::vector<Replacement> edits, bool toc,
                          EditResult<uint64_t> result);
  void reread_after_commit(uint64_t revision);
  // A session action's continuation: false when its token was flagged (result dropped, flag
  // kept); otherwise clears session_busy and returns true.
  bool begin_continuation(const std::shared_ptr<std::atomic<bool>>& token);
  template <class T, class Work, class Done>
  void run_job(Work work, Done done);

  session_calls::SessionContext context() const { return session_.context; }

  HostSession session_;
  DocumentStatus status_;
  HostOptions options_;
  std::unique_ptr<PaneDriver> own_panes_;
  PaneDriver* panes_ = nullptr;
  uint64_t outstanding_ = 0;
};

// An operation id of a host-made transaction: prefix, document id, "-", Unix nanoseconds.
std::string host_operation_id(std::string_view prefix, const std::string& document_id);

}  // namespace kova::host
