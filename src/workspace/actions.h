// The workspace actions: the 77 names that key bindings, menus, buttons and code send to a
// window, and the order in which a window listens to them on its root element.
//
//   workspace::register_workspace_actions(app.actions());   // at start-up, before the bindings
//   framework::dispatch_action(editor, {"workspace::Bold", nullptr});   // reaches the root
//
// An action's JSON argument is never read.
#pragma once

#include <span>
#include <string_view>

namespace kova::framework {
class ActionRegistry;
}

namespace kova::workspace {

inline constexpr std::size_t kWorkspaceActionCount = 77;

// The workspace actions, in their declaration order.
std::span<const std::string_view> workspace_action_names();
// The actions a window listens to on its root, in its order: every workspace action but
// `workspace::OpenSettings` (handled application-wide only), then `editor::Undo`,
// `editor::Redo`, and `workspace::Quit` last.
std::span<const std::string_view> workspace_listener_order();

// Registers the workspace actions and the editor's undo and redo; names already there stay.
void register_workspace_actions(framework::ActionRegistry& registry);

}  // namespace kova::workspace
