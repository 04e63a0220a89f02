// Handing one open request of the window on: the checks it passes (Mini mode, paths that an
// explorer operation holds, what the path is on disk), then a folder open, a layout restore, an
// open tab, a load already in flight, the held-back request or a new document open.
//
// The path's metadata and its canonical form are read on the blocking pool, never on the UI
// thread (a path on a hung mount would freeze the window); the request goes on on the UI
// thread when that answer is back. Answers are applied in request order, and the open queue
// waits while a look-up runs (path_checks_running()).
//
//   OpenPathRequests requests(workspace);          // the workspace implements OpenRequestHost
//   requests.open_path_request(std::move(request));
//   prompt_open(false, workspace, platform::system_open_dialog());
#pragma once

#include <QObject>

#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "framework/executor.h"
#include "framework/oneshot.h"
#include "framework/task.h"
#include "framework/window_services.h"
#include "platform/open_dialog.h"
#include "document_transitions/open_queue.h"

namespace kova::document_transitions {

// A load of the path that is in flight: none, one still wanted, or only cancelled ones.
enum class PathLoad : uint8_t { None, Live, CancelledOnly };

// A request that passed its checks, with the path in canonical form and the preview decided.
struct PathOpen {
  std::filesystem::path path;
  bool preview = false;
  std::optional<std::string> link_target;
  uint64_t sequence = 0;
  OpenRequest request;  // the flags, passed on unchanged
};

// What the file system said about a requested path.
struct PathLookup {
  bool metadata_read = false;
  bool regular_file = false;
  bool directory = false;
  std::filesystem::path canonical;  // the path as given when it cannot be resolved
};

// Blocks: metadata (links followed) and the canonical form.
PathLookup look_up_requested_path(const std::filesystem::path& path);
// A window's folder open in progress (at most one).
struct PendingFolderOpen {
  std::filesystem::path folder;
  // A folder inside `folder` to reveal once it is open (a favourite folder from the home screen).
  std::optional<std::filesystem::path> reveal_folder;
  // The layout was saved and the tabs are closing.
  bool closing_tabs = false;
  // Tells this open from a later one, so a look-up's answer never reaches another open.
  uint64_t id = 0;
};
// The two folders of a folder open as the pool read them (metadata, links followed).
struct FolderOpenLookup {
  bool folder_ok = false;
  std::optional<bool> reveal_ok;  // none without a reveal folder
};
// Blocks: reads the metadata of the folder and of the one to reveal in it.
FolderOpenLookup look_up_folder_open(const std::filesystem::path& folder,
                                     const std::optional<std::filesystem::path>& reveal_folder);
// The path as the request gave it, when it cannot be resolved to its canonical form.
std::filesystem::path requested_path_fallback(std::filesystem::path requested, std::error_code error);

// What the request road reads and changes of its workspace.
class OpenRequestHost {
 public:
  virtual ~OpenRequestHost() = default;
  virtual framework::WindowServices& services() = 0;
  virtual std::string_view language() const;
  // The folder of the active document's file, where the open dialog starts.
  virtual std::optional<std::filesystem::path> active_document_folder() const { return std::nullopt; }
  // The explorer's folder: where the open dialog starts when no document is in front.
  virtual std::optional<std::filesystem::path> explorer_root() const { return std::nullopt; }
  // The folder of the paths the last answered open dialog chose: where it starts after that.
  virtual std::optional<std::filesystem::path> last_open_folder() const { return std::nullopt; }
  virtual bool home_shown() const = 0;
  // Paths that a running explorer operation (create, rename, delete) holds.
  virtual bool explorer_holds(const std::filesystem::path& path) const = 0;
  virtual bool file_preview_enabled() const = 0;
  // Sets the cancel flag of every in-flight preview load.
  virtual void cancel_preview_loads() = 0;
  virtual void request_open_folder(const std::filesystem::path& folder, const OpenRequest& request) = 0;
  // A saved layout being restored waits for this path: the restore goes on with it (true).
  virtual bool continue_layout_restore(const std::filesystem::path& path,
                                       const std::optional<std::string>& link_target) = 0;
  // Cancels the in-flight preview loads of other paths.
  virtual void cancel_pending_opens(const std::optional<std::filesystem::path>& keep) = 0;
  // The tab that shows the path (paths compared component by component).
  virtual std::optional<size_t> tab_showing(const std::filesystem::path& path) const = 0;
  virtual void end_tab_preview(size_t index) = 0;
  virtual void activate_tab(size_t index, uint64_t sequence, const std::optional<std::string>& link_target) = 0;
  virtual PathLoad load_of(const std::filesystem::path& path) const = 0;
  // The live load of the path takes the request's number, loses its preview flag unless this
  // is a preview open, and takes the link target when the request has one.
  virtual void retarget_load(const std::filesystem::path& path, uint64_t sequence, bool preview,
                             const std::optional<std::string>& link_target) = 0;
  // Becomes the one held-back request, replacing an earlier one.
  virtual void hold_back(PathOpen open) = 0;
  virtual void open_document(PathOpen open) = 0;
  // A path look-up ended: the open queue may go on.
  virtual void path_check_finished() = 0;
  // Starts the task that turns the open prompt's answer into open requests.
  virtual void start_open_dialog_task(framework::OneShotReceiver<std::vector<std::filesystem::path>> answer,
                                      bool flag) = 0;
};

class OpenPathRequests {
 public:
  explicit OpenPathRequests(OpenRequestHost& host, framework::Executor& pool = framework::blocking_executor(),
                            framework::Executor& foreground = framework::foreground_executor());
  ~OpenPathRequests();
  OpenPathRequests(const OpenPathRequests&) = delete;
  OpenPathRequests& operator=(const OpenPathRequests&) = delete;

  void open_path_request(OpenRequest request);
  // The same with the path already looked up on the pool (the open queue's routing did).
  void open_path_request(OpenRequest request, PathLookup known);
  bool path_checks_running() const { return !checks_.empty(); }

  // The window's record reads which paths wait here: the requests whose path is being looked
  // at, oldest first.
  std::vector<std::filesystem::path> paths_being_checked() const {
    std::vector<std::filesystem::path> out;
    for (const auto& check : checks_) out.push_back(check.request.path.value_or(std::filesystem::path()));
    return out;
  }

 private:
  struct Check {
    uint64_t id = 0;
    OpenRequest request;
    std::optional<PathLookup> lookup;
    framework::Task<PathLookup> task;
  };
  void on_lookup(uint64_t id, PathLookup lookup);
  // Continues the requests whose look-up is back, in request order.
  void continue_ready(bool notify);
  void continue_request(OpenRequest request, const PathLookup& lookup);
  bool refuse_if_held(const std::filesystem::path& path);

  OpenRequestHost& host_;
  framework::Executor& pool_;
  framework::Executor& foreground_;
  std::unique_ptr<QObject> owner_;  // continuations end with it
  std::deque<Check> checks_;        // in request order
  uint64_t next_id_ = 1;
};

inline constexpr const char* kFileBusyKey = "workspace.fileBusy";
inline constexpr const char* kOpenFailedKey = "workspace.openFailed";
inline constexpr const char* kNotFileKey = "preview.notFile";
inline constexpr const char* kOpenPromptTitleKey = "menu.openFile";

// An open dialog chose `chosen` (the first of its paths): later dialogs of every window of the
// process start in its folder unless a document or the explorer says otherwise.
void remember_open_folder(const std::filesystem::path& chosen);
std::optional<std::filesystem::path> remembered_open_folder();

// Asks the system for files (folder false: several, no folders) or one folder to open; the
// workspace's dialog task queues what is chosen. Nothing happens when Mini mode cannot end.
void prompt_open(bool folder, OpenRequestHost& host, platform::OpenDialog& dialog);

}  // namespace kova::document_transitions
