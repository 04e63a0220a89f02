// The keymap, rebuilt from nothing: the editor's built-in table (context
// "KovaMark"), then the text field's (context "TextField"), then the user's
// shortcuts, so that a user binding wins over a built-in one of equal depth.
//
//   set_user_shortcut_loader([](framework::Keymap& k) { shortcuts::load_preferences(k); });
//   register_builtin_key_bindings();   // at launch and after every shortcutPreferences change
#pragma once

#include <functional>
#include <span>

namespace kova::framework {
class Keymap;
}

namespace kova::editing {

struct EditorBinding {
  const char* keys;
  const char* action;
};
// The editor's 33 built-in bindings, in registration order.
std::span<const EditorBinding> editor_key_bindings();
// The editor's eight own actions ("kova_mark::SoftBreak", ...).
std::span<const char* const> kova_mark_actions();
// Registers the editor's action names and adds its table (context "KovaMark") in two batches:
// rows 1 to 23, then the ten Ctrl keys.
void register_editor_key_bindings(framework::Keymap& keymap);

// Adds the user's shortcuts (marked as user bindings); start-up installs the
// shortcut table's load pass, absent until then.
void set_user_shortcut_loader(std::function<void(framework::Keymap&)> loader);

// The window's pane keys, F6 and Shift+F6, bound wherever no shortcut is being recorded.
inline constexpr const char* kFocusNextPaneAction = "workspace::FocusNextPane";
inline constexpr const char* kFocusPreviousPaneAction = "workspace::FocusPreviousPane";

// Clears the keymap and registers the bindings again.
void register_builtin_key_bindings();

}  // namespace kova::editing
