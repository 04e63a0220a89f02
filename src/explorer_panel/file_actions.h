// Path changes of a finished rename or move, handed to the library and to every window.
//
//   explorer_actions::sync_moved_paths(result.changes, result.warning);
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "folder_explorer/explorer_actions.h"

namespace kova::explorer_actions {

// Nothing without changes. Otherwise one library request with every change, then each
// workspace window applies them (Workspace::apply_moved_paths); a window that cannot is
// logged with "[FileTree]" and the others go on.
void sync_moved_paths(const std::vector<PathChange>& changes, const std::optional<std::string>& warning);

}  // namespace kova::explorer_actions
