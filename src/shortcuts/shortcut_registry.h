// The load pass: the user's stored shortcuts (setting `shortcutPreferences`) and the
// defaults become key bindings, and the ShortcutRegistry records what is active.
//
//   editing::set_user_shortcut_loader([](framework::Keymap& k) { shortcuts::load_preferences(k); });
//   shortcuts::shortcut_label("redo");   // "Ctrl+Y / Ctrl+Shift+Z" with the defaults
//
// `shortcutPreferences` holds "__windows": {command id: [up to 3 binding texts]}, the
// command's whole list on this platform ([] leaves it unbound); a command without a
// member keeps its defaults. A string member named by a command id is the single
// binding of earlier versions, read only while "__windows" has none for it. Other
// members are neither read nor changed. The pass never writes settings and never
// fails: what it cannot use it reports as a warning.
//
// Precedence: the bindings already in the keymap (the built-in tables) over every
// command binding; a stored binding over another command's default; between two
// stored (or two default) bindings, the earlier row of the table.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "i18n/i18n_message.h"
#include "shortcuts/shortcut_table.h"

namespace kova::framework {
class ActionRegistry;
class Keymap;
}  // namespace kova::framework

namespace kova::shortcuts {

// Application-wide; absent before the first load pass, replaced by each one.
struct ShortcutRegistry {
  std::vector<std::vector<std::string>> bindings;  // per row, in display form: the registered ones
  std::vector<LocalizedMessage> warnings;          // "shortcuts.defaulted", "shortcuts.inactiveConflict", ...
};

// Reads `shortcutPreferences` from the settings (none: the defaults), adds the
// table's bindings to `keymap` and sets the ShortcutRegistry.
void load_preferences(framework::Keymap& keymap);
// The same pass over a given value of `shortcutPreferences`.
void load_preferences(framework::Keymap& keymap, const nlohmann::ordered_json& preferences);

// Registers the table's actions that are not registered yet, so that their
// bindings load before the views that handle them exist.
void register_actions(framework::ActionRegistry& registry);

// The row's defaults in display form. A default that does not parse stops the program.
std::vector<std::string> default_bindings(const ShortcutCommand& command);
// The registry's list of the command; before the first pass its defaults; empty
// for an id not in the table.
std::vector<std::string> bindings_for_command(std::string_view id);
// A binding text as menus and keycaps show it: every "Plus" written "+" ("Ctrl++").
std::string shown_binding(std::string text);
// The bindings joined with " / ", each shown as above; empty when unbound.
std::string shortcut_label(std::string_view id);
// The label of the first command of the table whose action is `action` ("workspace::Save"),
// empty when every binding was removed; none when no command has that action.
std::optional<std::string> shortcut_for_action(std::string_view action);
// The last load pass's warnings in the interface language, one a line; none before the
// first pass or when it raised none.
std::optional<std::string> load_warnings_text();

}  // namespace kova::shortcuts
