// The window's side of the open queue (routing.cpp): queuing, draining once the active document
// has settled, and where each request lands across the windows; the queue's record and the
// routing's rules live in document_transitions.
//
//   if (offer_folder_to_other_windows(*this, folder, request, newest)) return;
#pragma once

#include <filesystem>
#include <vector>

#include "document_transitions/open_queue.h"
#include "document_transitions/open_routing.h"

namespace kova::framework {
class Window;
}

namespace kova::workspace {

class Workspace;

using document_transitions::display_path;
using document_transitions::path_inside;

// Offers a folder to the other windows: one whose explorer shows it takes the request (and,
// when the request is the newest, opens it there and comes to the front).
bool offer_folder_to_other_windows(Workspace& asking, const std::filesystem::path& folder,
                                   const document_transitions::OpenRequest& request, bool newest);

}  // namespace kova::workspace

namespace kova::home {

// Files dropped onto a view of a workspace window: the absolute Markdown and text files among
// them open in that window (each must be a regular file), after the current event. False when
// the window has no workspace or no such file was dropped: the view handles the drop itself.
bool defer_to_root_workspace(const std::vector<std::filesystem::path>& paths, framework::Window& window);

}  // namespace kova::home
