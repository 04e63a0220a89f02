// The root view of every application window: its tabs (a DocumentHost and its editor view
// each), the queue of open requests and the loads running for them, the one pending document
// transition, and the notice slots. The record is a model; the widget mirrors it.
//
//   auto* w = framework::open_window({}, [&](framework::Window& win) {
//     return new workspace::Workspace({"a.md", "b.md"}, win);   // queues both, starts the first
//   });
//   w->root_as<workspace::Workspace>()->model().tabs.size();
//
// Every operation runs on the UI thread; loads run on the blocking pool and come back through
// continuations that drop their result when the workspace is gone.
#pragma once

#include <QPointer>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/model.h"
#include "framework/observable.h"
#include "framework/task.h"
#include "workspace/session_root.h"

class QHBoxLayout;
class QStackedLayout;
class QLabel;

namespace kova::framework {
class Window;
}
namespace kova::host {
class DocumentHost;
}
namespace kova::editor_view {
class KovaMark;
}

namespace kova::workspace {

// One queued open request; the queue numbers it with the next activation number.
struct OpenRequest {
  std::optional<std::filesystem::path> path;
  std::optional<std::string> link_target;  // at most kMaxLinkTargetBytes
  uint64_t sequence = 0;
  bool preview = false;
  bool second = false;       // the open command's "a file, not a folder" flag
  bool from_dialog = false;  // chosen in the open dialog: a writable request
  bool fourth = false;
  bool fifth = false;
};

// Set on a window whose close was approved: its next close event goes through.
inline constexpr const char* kCloseApprovedProperty = "kova-close-approved";

inline constexpr size_t kOpenQueueLimit = 64;
inline constexpr size_t kMaxOpenPathBytes = 32768;
inline constexpr size_t kMaxLinkTargetBytes = 8192;

// One tab: its document host with the host's primary editor view.
struct WorkspaceTab {
  WorkspaceTab();
  WorkspaceTab(WorkspaceTab&&) noexcept;
  WorkspaceTab& operator=(WorkspaceTab&&) noexcept;
  ~WorkspaceTab();  // the host goes before its view

  std::unique_ptr<editor_view::KovaMark> view;
  std::unique_ptr<host::DocumentHost> host;
  uint64_t tab_id = 0;
  bool preview = false;
  uint8_t editor_mode = 0;  // 0 semantic, 1 source, 2 split
  bool unsaved_at_open = false;
  std::vector<framework::Subscription> subscriptions;
};

// One load running in the background.
struct InFlightOpen {
  std::optional<std::filesystem::path> path;
  std::optional<std::string> link_target;
  std::shared_ptr<std::atomic<bool>> cancelled = std::make_shared<std::atomic<bool>>(false);
  uint64_t document_number = 0;
  uint64_t activation = 0;
  bool preview = false;
};

// The one document transition that waits for a composition to end or for its host.
struct PendingTransition {
  uint8_t kind = 0;  // 0 ordinary, 1 closing
  QPointer<host::DocumentHost> target;
  std::function<void()> request;  // runs the deferred operation again from its start
  framework::Subscription observation;
  framework::Timer completion;  // the composition's completion, then the resume
};

class WorkspaceModel : public framework::Model {
 public:
  // Identity and services.
  std::string label;
  std::shared_ptr<SessionServiceRecord> session;  // none: no document opens

  // Tabs and activation.
  std::vector<WorkspaceTab> tabs;
  size_t active_tab = 0;
  bool home_shown = true;
  bool home_shown_at_start = true;
  uint64_t activation_generation = 0;

  // Opening documents.
  std::deque<OpenRequest> open_queue;
  std::vector<InFlightOpen> in_flight_opens;
  framework::Timer open_task;  // the delayed open of a file clicked once in the folder tree
  std::optional<OpenRequest> pending_folder_request;
  bool dismiss_dialog_on_open = false;
  std::optional<uint64_t> restore_member;

  // Transitions, dialogs and window close.
  std::optional<PendingTransition> pending_transition;
  bool dialog_open = false;
  bool application_dialog = false;
  bool close_window_requested = false;
  bool window_closing = false;
  size_t queued_saves = 0;

  // The folder the explorer shows.
  std::optional<std::filesystem::path> explorer_root;

  // Notices, each an already rendered text.
  std::optional<std::string> notice_primary;
  std::optional<std::string> notice_secondary;
  std::optional<std::string> notice_progress;

  bool reduced_motion = false;
  framework::Timer housekeeping_task;
};

// Step 11 of the constructor: reads the layouts file into the application-wide store unless the
// store exists or there is no data folder; the message when the read failed.
std::optional<LocalizedMessage> read_layouts_once(const std::optional<std::filesystem::path>& data_folder);

// Decides whether a window may close now; false keeps it open. Installed by the flows that
// ask about unsaved documents; none means yes.
using CloseGuard = std::function<bool(class Workspace&)>;

class Workspace : public QWidget {
  Q_OBJECT

 public:
  // Builds the record in the constructor's order; `window` is the window that shows it.
  Workspace(std::vector<std::filesystem::path> paths, framework::Window& window);
  ~Workspace() override;

  WorkspaceModel& model() { return model_; }
  const WorkspaceModel& model() const { return model_; }
  framework::Window* window_handle() const { return window_; }

  // None while the home screen shows or `active_tab` is out of range.
  host::DocumentHost* active_document_host() const;

  // ---- open requests ----
  // Numbers the request, cancels other preview loads and queues it; false (with
  // `open.queueFull`) when 64 wait or a text is too long.
  bool enqueue_open_request(OpenRequest request);
  // Hands out the oldest request when nothing blocks.
  void process_open_queue();
  // Queues the paths in order and starts the first (start-up and forwarded requests).
  void open_paths(const std::vector<std::filesystem::path>& paths);

  // The window was asked to close: whether it may (and how it closes is decided here).
  bool request_close_window();
  void set_close_guard(CloseGuard guard) { close_guard_ = std::move(guard); }
  // Whether the application may restart now; otherwise the window comes forward with
  // `workspace.restartBusy`.
  bool can_restart();
  // What the periodic task runs: resumes what waited (the open queue).
  void resume_after_wait();

  // A message rendered in the interface language, as the notice slots hold it.
  static std::string render_message(const LocalizedMessage& message);

 private:
  void sync();

  framework::Window* window_ = nullptr;
  WorkspaceModel model_;
  CloseGuard close_guard_;
  QLabel* notice_label_ = nullptr;
};

}  // namespace kova::workspace
