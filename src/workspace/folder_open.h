// Opening a folder as a window's workspace: the steps of the open (folder_open.cpp) over the record
// of the one in progress and what the blocking pool says about its folders (open_request.h):
//
//   ws.folder_open().request_open_folder(folder, reveal);   // or hands over to the window that shows it
//   // ... waits (composition, opens in flight, the draft scan), checks the folders on the
//   // pool, saves the layout, closes the tabs group by group, then:
//   // ws.folder_open().finish_folder_open() makes the folder the root and restores its saved tabs.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "comparison/comparison.h"
#include "comparison/layout_restore.h"
#include "document_transitions/document_transition.h"
#include "document_transitions/open_request.h"
#include "document_transitions/routing.h"
#include "explorer_panel/explorer_state.h"
#include "framework/task.h"
#include "framework/window_services.h"
#include "workspace/workspace_tab.h"

namespace kova::home {
class Home;
}
namespace kova::library {
class Library;
}

namespace kova::workspace {

// The parts of the window's record (workspace_model.h) the cells below name.
struct DialogsRecord;
struct FolderRecord;
struct IdentityRecord;
struct NoticesRecord;
struct TabsRecord;

using document_transitions::PendingFolderOpen;
using document_transitions::FolderOpenLookup;

class Workspace;

// The window's cells a folder open reads and writes.
struct FolderOpenCells {
  IdentityRecord& identity;
  TabsRecord& tab_state;
  DialogsRecord& dialogs;
  FolderRecord& folder;
  NoticesRecord& notices;
  document_transitions::RoutingRecord& routing;  // the queue, the loads, the dialog to dismiss
  comparison::LayoutRestoreState& layout;
};

// What the folder open asks of the window besides its public operations.
struct FolderOpenHooks {
  std::function<std::optional<size_t>(uint64_t tab_id)> tab_with_id;
};

// The folder open's steps over the window's record (`folder_record().pending_folder_open`); the
// workspace owns one.
class FolderOpenSteps {
 public:
  FolderOpenSteps(Workspace& ws, framework::WindowServices& services, FolderOpenCells cells, FolderOpenHooks hooks)
      : ws_(ws), services_(services), cells_(cells), hooks_(std::move(hooks)) {}

  // Starts a folder open here (dropped while the window is busy); the folder that is already
  // the root only shows the workspace and reveals `reveal_folder`.
  void request_open_folder(const std::filesystem::path& folder,
                           std::optional<std::filesystem::path> reveal_folder);
  // The request road's folder open: a favourite inside this window's folder is revealed there;
  // another window that shows the folder takes it.
  void request_open_folder(const std::filesystem::path& folder,
                           const document_transitions::OpenRequest& request);
  // Moves the pending folder open on as far as it can go now; every wait ends by calling it.
  void advance_folder_open();
  // Makes the folder the root once the last tab closed, and restores its saved layout.
  void finish_folder_open();
  void show_folder_workspace();
  // The other window whose explorer root is `folder` (and holds `reveal_folder` when given);
  // with `activate` it takes the request and comes to the front. None when no window accepts.
  Workspace* find_window_with_folder(const std::filesystem::path& folder,
                                     const std::optional<std::filesystem::path>& reveal_folder = std::nullopt,
                                     bool activate = false);
  // Drops the tree's pending open, queues the request (when given) and drains the queue.
  void submit_open_request(std::optional<document_transitions::OpenRequest> request);
  // Closes the next tab group of a folder open's batch; finishes the open when none is left.
  void close_next_queued_member();
  // Files dropped on the home screen: file-entry requests, opened in this window.
  void open_dropped_paths(const std::vector<std::filesystem::path>& paths);
  // A new open of the user's supersedes a folder open whose tabs have not started closing.
  void drop_waiting_folder_open();

 private:
  bool folder_open_idle() const;
  bool folder_open_waits() const;
  void continue_folder_open(uint64_t id, FolderOpenLookup lookup);
  // Ends the open with `text` in the priority notice (none: a refusal already put its own there).
  void refuse_folder_open(std::optional<std::string> text);
  void hand_over_to_open_queue();

  Workspace& ws_;
  framework::WindowServices& services_;
  FolderOpenCells cells_;
  FolderOpenHooks hooks_;
};

}  // namespace kova::workspace
