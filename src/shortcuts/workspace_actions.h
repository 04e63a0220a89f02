// The workspace actions: the 77 names that key bindings, menus, buttons and code send to a
// window, registered once at start-up so that the keymap and the shortcut table may bind them.
//
//   shortcuts::register_workspace_actions(app.actions());   // at start-up, before the bindings
//   framework::dispatch_action(editor, {"workspace::Bold", nullptr});   // reaches the window's root
//
// An action's JSON argument is never read.
#pragma once

#include <span>
#include <string_view>

namespace kova::framework {
class ActionRegistry;
}

namespace kova::shortcuts {

inline constexpr std::size_t kWorkspaceActionCount = 77;

// The workspace actions, in their declaration order.
std::span<const std::string_view> workspace_action_names();

// Registers the workspace actions and the editor's undo and redo; names already there stay.
void register_workspace_actions(framework::ActionRegistry& registry);

}  // namespace kova::shortcuts
