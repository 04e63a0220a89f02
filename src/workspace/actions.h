// The order in which a window listens to the workspace actions (shortcuts/workspace_actions.h)
// on its root element.
//
//   framework::dispatch_action(editor, {"workspace::Bold", nullptr});   // reaches the root
#pragma once

#include <span>
#include <string_view>

namespace kova::workspace {

// The actions a window listens to on its root, in its order: every workspace action but
// `workspace::OpenSettings` (handled application-wide only), then `editor::Undo`,
// `editor::Redo`, and `workspace::Quit` last.
std::span<const std::string_view> workspace_listener_order();

}  // namespace kova::workspace
