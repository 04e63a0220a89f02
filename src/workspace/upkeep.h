// A window's upkeep after the folder explorer removed or renamed entries on disk (upkeep.cpp):
// every place that holds a path (loads, queued requests, the held-back open, restore entries,
// tabs, the folder tree) lets go of a removed one or follows a rename. The workspace owns one.
//
//   ws->upkeep().forget_removed_paths(explorer_panel::RemovedPaths{dir / "notes", {}, true});
#pragma once

#include <optional>
#include <string>

#include "explorer_panel/explorer_steps.h"

namespace kova::workspace {

class Workspace;

class ExplorerUpkeep {
 public:
  explicit ExplorerUpkeep(Workspace& ws) : ws_(ws) {}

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
};

}  // namespace kova::workspace
