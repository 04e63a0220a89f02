// Binding texts of the shortcut table: parsing one into its display form and the
// keymap's keystroke form, building the key binding of a command, and the
// conflict test between two bindings.
//
//   auto p = shortcuts::parse_keystroke("shift+ctrl+k");   // display "Ctrl+Shift+K", keystroke "ctrl-shift-k"
//   auto b = shortcuts::build_binding("Ctrl+B", "workspace::Bold", 2);
//   if (b && !shortcuts::bindings_conflict(*b, other)) keymap.add(std::move(b).value());
//
// A binding text is modifiers ("Ctrl+", "Alt+", "Shift+", "Fn+", also "Control+",
// "Option+" and the symbols ⌃ ⌥ ⇧) and one key: F1 to F12, a named key (Up, Tab,
// End, Home, Left, Down, Enter, Space, Right, Delete, Pageup, Pagedown, Backspace,
// Plus) or one character. Unless the key is a function key, Ctrl or Alt must be
// held. The Command modifier (⌘) is refused on this platform. The keystroke form
// is checked once more by the keymap when a binding is built, which refuses the
// characters it has no key for.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.h"
#include "framework/keymap.h"
#include "i18n/i18n_message.h"

namespace kova::shortcuts {

struct ParsedShortcut {
  std::string display;    // "Ctrl+Shift+K", "Ctrl+Plus"
  std::string keystroke;  // "ctrl-shift-k", "ctrl-+"
  bool operator==(const ParsedShortcut&) const = default;
};

// Fails with "shortcuts.maxLength", "shortcuts.invalidCombination" or
// "shortcuts.duplicateModifiers" (no arguments).
BasicResult<ParsedShortcut, LocalizedMessage> parse_keystroke(std::string_view text);

// A recorded key press (the key as the keymap names it: "k", "f4", "delete", "+") as a
// binding text. Chords the system keeps for itself give "shortcuts.systemReserved": any
// with Super (the platform key), Alt+F4 without Ctrl, Ctrl+Alt+Delete (Shift aside).
// Anything else is parsed as "Ctrl+", "Alt+", "Shift+", "Fn+" and the key ("+" as Plus).
BasicResult<ParsedShortcut, LocalizedMessage> check_reserved(const framework::Keystroke& press);

// The user binding of `text` for an action in a scope (0..4). A text that does not
// parse fails as parse_keystroke does; one the keymap refuses with
// "shortcuts.parseFailed" and the keymap's reason as `error`.
BasicResult<framework::KeyBinding, LocalizedMessage> build_binding(std::string_view text, std::string_view action,
                                                                   std::uint8_t scope);

// Same keys, different actions, and both predicates hold on one of the probe
// stacks (Workspace; Workspace KovaMark; Workspace Outline; Workspace TextField;
// Workspace KovaMark TextField; KovaMark; Settings TextField; Settings).
bool bindings_conflict(const framework::KeyBinding& a, const framework::KeyBinding& b);

}  // namespace kova::shortcuts
