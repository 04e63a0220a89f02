// The toolbar's commands and its other buttons: each forwarding button runs the one step of
// its command (editing/editing_steps.h) through the window's forwarding gates, so a command edits
// the same way from its button, its action and the command dispatcher.
//
//   run_toolbar_command(workspace, 4, {x, y});          // the "underline" button
//
// The gates and the focus move belong to the trigger (Workspace::forward_to_active_document).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "editing/editing_steps.h"

namespace kova::workspace {

class Workspace;

// ---- the toolbar ----

// Where the toolbar shows a button, in window pixels.
struct ToolbarPoint {
  float x = 0;
  float y = 0;
  bool operator==(const ToolbarPoint&) const = default;
};

// Runs the tool of that row of toolbar::kTools (a button click, or the row chosen in the
// more-tools popup); an index past the table runs nothing.
void run_toolbar_command(Workspace& workspace, size_t index, ToolbarPoint anchor);
std::optional<size_t> toolbar_command_index(std::string_view id);

// The toolbar's other buttons: "search", "outline", "split-guide" and "hide-toolbar" run the
// listener of their action ("workspace::Find", "workspace::ToggleOutline",
// "workspace::ToggleSplitGuide", "workspace::ToggleToolbar"); "more-tools" opens or closes its
// popup at the click. False for another id.
bool click_toolbar_button(Workspace& workspace, std::string_view element_id, ToolbarPoint click);

}  // namespace kova::workspace
