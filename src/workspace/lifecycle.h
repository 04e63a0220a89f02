// What start-up and quitting ask of a workspace: bring its window back, answer a close
// request, tell whether a restart may go ahead, and show a notice. Documents, prompts and Mini
// mode plug their answers in here.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "records/layout.h"
#include "workspace/workspace.h"

namespace kova::framework {
class Window;
}

namespace kova::workspace {

// Restores the window from the tray or from being minimised and focuses it.
void show_and_focus_window(Workspace& workspace);

// Answers a close request through the workspace (`WindowCloseSteps::request_close_window`);
// when the close does not go ahead, the pending quit ends. The close button leaves the decision
// to the close-window setting (`decided` false); a quit has decided. True: the window closes now.
bool handle_close_request(Workspace& workspace, framework::Window& window, bool decided = true);

// True when nothing blocks a restart (`Workspace::can_restart`).
bool can_restart(Workspace& workspace);

// Shows a notice (such as a failed update or a window that could not open) in the
// workspace's window.
void show_notice(Workspace& workspace, const std::string& text);
void show_update_failed_notice(Workspace& workspace, const std::string& message);
// The notices shown so far, oldest first.
std::vector<std::string> notices(const Workspace& workspace);

// The normal placement remembered while the window is shown as Mini window.
std::optional<records::WindowPlacement> mini_placement(const Workspace& workspace);

// Installs the workspace's close guard (`Workspace::set_close_guard`).
void set_close_guard(Workspace& workspace, CloseGuard guard);

}  // namespace kova::workspace
