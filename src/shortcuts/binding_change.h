// Changing a command's bindings from the settings page: checking a new list against the
// grammar and the active keymap, storing it, and resetting every command.
//
//   auto checked = shortcuts::validate_binding_change("find", {"Ctrl+Alt+F"});
//   if (checked) shortcuts::store_bindings("find", *checked);   // saved, keymap and menus rebuilt
//   else show(i18n_message::render(checked.error(), language));
//
// Validation changes nothing. The stored list becomes active (or is reported inactive)
// only through the load pass that every write of shortcutPreferences runs.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "i18n/i18n_message.h"

namespace kova::shortcuts {

inline constexpr std::size_t kMaxBindingsPerCommand = 3;

// The display forms of `texts`, in order, or the first refusal: "shortcuts.unknown",
// "shortcuts.tooMany" (before anything is parsed), a failure of build_binding,
// "shortcuts.conflict" with `label` naming the command that owns the clashing binding
// in the application's keymap ("shortcuts.existing" for a built-in one), or
// "shortcuts.duplicateBinding". An empty list is valid: the command becomes unbound.
BasicResult<std::vector<std::string>, LocalizedMessage> validate_binding_change(std::string_view id,
                                                                                 const std::vector<std::string>& texts);

// Stores the command's whole list under shortcutPreferences.__windows.<id> and saves
// config.json. Does nothing without the settings store.
void store_bindings(std::string_view id, const std::vector<std::string>& texts);

// Gives every command its defaults under shortcutPreferences.__windows, one member per
// command in table order ([] for those without defaults), and saves. Other members of
// __windows and of shortcutPreferences stay. Does nothing without the settings store.
void reset_all();

}  // namespace kova::shortcuts
