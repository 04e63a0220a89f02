/*
 * Checks an edited list of shortcut texts and writes lists to the settings. A list is tested text
 * by text against the keymap now in use, and its display forms come back for the caller to store.
 * The storing functions touch the settings only, so the keymap and the ShortcutRegistry follow
 * through a later load pass.
 */
#include "shortcuts/binding_change.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "app/settings.h"
#include "framework/app.h"
#include "framework/keymap.h"
#include "shortcuts/keystroke.h"
#include "shortcuts/shortcut_registry.h"
#include "shortcuts/shortcut_table.h"

namespace kova::shortcuts {

namespace {

constexpr std::string_view kPlatformKey = "shortcutPreferences.__windows";

// The name of the command a binding's action belongs to, for the conflict message.
std::string_view owner_label_key(const std::string& action) {
  for (const auto& c : commands()) {
    if (c.action == action) return c.label_key;
  }
  return "shortcuts.existing";
}

}  // namespace

BasicResult<std::vector<std::string>, LocalizedMessage> validate_binding_change(std::string_view id,
                                                                                 const std::vector<std::string>& texts) {
  const ShortcutCommand* command = find_command(id);
  if (!command) return LocalizedMessage::make("shortcuts.unknown");
  if (texts.size() > kMaxBindingsPerCommand) return LocalizedMessage::make("shortcuts.tooMany");

  register_actions(framework::App::get().actions());
  const auto& active = framework::App::get().keymap().bindings();
  std::vector<std::string> accepted;
  for (const std::string& text : texts) {
    auto binding = build_binding(text, command->action, command->scope);
    if (!binding) return std::move(binding).error();
    // The active keymap also holds this command's current bindings, which bindings_conflict passes
    // over because the action is the same. While "find" owns Ctrl+F, "find" may keep it, but
    // "bold" is refused it.
    auto clash = std::find_if(active.begin(), active.end(),
                              [&](const framework::KeyBinding& other) { return bindings_conflict(*binding, other); });
    if (clash != active.end()) {
      return LocalizedMessage::make("shortcuts.conflict").with_localized_arg("label", owner_label_key(clash->action));
    }
    auto parsed = parse_keystroke(text);
    if (!parsed) return std::move(parsed).error();
    // Display forms are compared, not the typed texts, so "ctrl+alt+f" and "Alt+Ctrl+F" count as
    // one binding given twice.
    if (std::find(accepted.begin(), accepted.end(), parsed->display) != accepted.end()) {
      return LocalizedMessage::make("shortcuts.duplicateBinding");
    }
    accepted.push_back(std::move(parsed->display));
  }
  return accepted;
}

void store_bindings(std::string_view id, const std::vector<std::string>& texts) {
  auto* settings = installed_settings();
  if (!settings) return;
  settings->set_value(std::string(kPlatformKey) + "." + std::string(id), Json(texts), true);
}

void reset_all() {
  auto* settings = installed_settings();
  if (!settings) return;
  Json all = Json::object();
  // The defaults are written out as lists, so after a reset the load pass treats every command as
  // having a stored value.
  for (const auto& c : commands()) all[std::string(c.id)] = Json(default_bindings(c));
  settings->set_value(kPlatformKey, std::move(all), true);
}

}  // namespace kova::shortcuts
