// Path changes of a finished rename or move, handed to the library and to every window.
//
//   explorer_panel::sync_moved_paths(windows, result.changes, result.warnings);
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "folder_explorer/explorer_actions.h"

namespace kova::explorer_panel {

class ExplorerWindow;

// Nothing without changes. Otherwise one library request with every change, then each of
// `windows` follows them: the explorer's marks, the favourites, then the window's own places
// (`ExplorerWindow::apply_moved_paths`). A window that is gone meanwhile or fails is logged with
// "[FileTree]" and the others go on.
void sync_moved_paths(const std::vector<ExplorerWindow*>& windows, const std::vector<explorer_actions::PathChange>& changes,
                      const std::vector<LocalizedMessage>& warnings);

}  // namespace kova::explorer_panel
