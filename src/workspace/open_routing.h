// Helpers of the open queue's routing across windows (open_routing.cpp); the queue itself and
// the requests' answers are members of `Workspace`.
//
//   if (path_inside(path, *other.model().explorer_root)) candidates.push_back(other);
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "workspace/open_queue.h"

namespace kova::framework {
class Window;
}

namespace kova::workspace {

class Workspace;

// Component by component: `folder` is `path` or one of its ancestors ("notes" does not hold
// "notes2"); nothing is resolved on disk.
bool path_inside(const std::filesystem::path& path, const std::filesystem::path& folder);
// A path as the folder-open question shows it.
std::string display_path(const std::filesystem::path& path);
// Offers a folder to the other windows: one whose explorer shows it takes the request (and,
// when the request is the newest, opens it there and comes to the front).
bool offer_folder_to_other_windows(Workspace& asking, const std::filesystem::path& folder, const OpenRequest& request,
                                   bool newest);

}  // namespace kova::workspace

namespace kova::home {

// Files dropped onto a view of a workspace window: the absolute Markdown and text files among
// them open in that window (each must be a regular file), after the current event. False when
// the window has no workspace or no such file was dropped: the view handles the drop itself.
bool defer_to_root_workspace(const std::vector<std::filesystem::path>& paths, framework::Window& window);

}  // namespace kova::home
