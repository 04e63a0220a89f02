// The built-in key bindings of the text field and the editor, then the user's.
#pragma once

namespace kova::ui {

// Clears the keymap and registers the bindings again.
void register_builtin_key_bindings();

}  // namespace kova::ui
