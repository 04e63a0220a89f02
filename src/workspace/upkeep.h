// A window's upkeep after the folder explorer removed or renamed entries on disk (upkeep.cpp):
// every place that holds a path (loads, queued requests, the held-back open, restore entries,
// tabs, the folder tree) lets go of a removed one or follows a rename. The workspace owns one.
//
//   ws->upkeep().forget_removed_paths(explorer_panel::RemovedPaths{dir / "notes", {}, true});
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "comparison/layout_restore.h"
#include "document_transitions/routing.h"
#include "explorer_panel/explorer_steps.h"
#include "explorer_panel/tree_mark.h"
#include "framework/window_services.h"
#include "workspace/workspace_tab.h"

namespace kova::workspace {

// The parts of the window's record (workspace_model.h) the cells below name.
struct FolderRecord;
struct NoticesRecord;
struct TabsRecord;

class Workspace;

// The window's cells that hold paths, and the notices the upkeep writes.
struct ExplorerUpkeepCells {
  TabsRecord& tab_state;
  FolderRecord& folder;
  NoticesRecord& notices;
  document_transitions::RoutingRecord& routing;  // loads, queued requests, the held-back open
  comparison::LayoutRestoreState& layout;        // restore entries
};

// What the upkeep asks of the window besides its public operations.
struct ExplorerUpkeepHooks {
  std::function<void(uint64_t tab_id)> drop_restore_entry;
};

class ExplorerUpkeep {
 public:
  ExplorerUpkeep(Workspace& ws, framework::WindowServices& services, ExplorerUpkeepCells cells,
                 ExplorerUpkeepHooks hooks)
      : ws_(ws), services_(services), cells_(cells), hooks_(std::move(hooks)) {}

  // Every place holding a removed path lets go of it: loads, queued requests, the held-back
  // open, restore entries, tabs and the folder tree.
  void forget_removed_paths(const explorer_panel::RemovedPaths& removed);
  // Every place holding a path follows the rename; `warnings` become the window notice.
  void on_tree_rename_finished(const explorer_panel::RenamePairs& pairs,
                               const std::vector<LocalizedMessage>& warnings);
  // The explorer shows no folder any more: its tree, reads and speed search go.
  void close_explorer_root();

 private:
  Workspace& ws_;
  framework::WindowServices& services_;
  ExplorerUpkeepCells cells_;
  ExplorerUpkeepHooks hooks_;
};

}  // namespace kova::workspace
