// What start-up and quitting ask of a workspace: bring its window back,
// answer a close request, tell whether a restart may go ahead, and show a
// notice. Documents, prompts and Mini mode plug their answers in here.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "records/layout.h"

namespace kova::framework {
class Window;
}

namespace kova::ui {

class Workspace;

// Restores the window from the tray or from being minimised and focuses it.
void show_and_focus_window(Workspace& workspace);

// Answers a close request: asks the workspace's close guard and closes the
// window when it may; when the close does not go ahead, the pending quit ends.
void handle_close_request(Workspace& workspace, framework::Window& window);

// True when nothing blocks a restart (no busy work, no unsaved documents).
bool can_restart(Workspace& workspace);

// Shows a notice (such as a failed update or a window that could not open) in
// the workspace's window.
void show_notice(Workspace& workspace, const std::string& text);
void show_update_failed_notice(Workspace& workspace, const std::string& message);
// The notices shown so far, oldest first.
std::vector<std::string> notices(const Workspace& workspace);

// The normal placement remembered while the window is shown as Mini window.
std::optional<records::WindowPlacement> mini_placement(const Workspace& workspace);

// Decides whether the workspace may close or restart now; false keeps it open.
// Unsaved-document prompts install theirs; none means yes.
using CloseGuard = std::function<bool(Workspace&)>;
void set_close_guard(Workspace& workspace, CloseGuard guard);

}  // namespace kova::ui
