/*
 * Builds the active shortcuts from the command table and the user's preferences, and answers what
 * is bound to a command. A load pass first picks a list of texts for each row, then turns the
 * lists into bindings in order of precedence, and finally hands the accepted ones to the keymap
 * and the record of them to the ShortcutRegistry. The lookups read that record, whose lists stand
 * in table order, so labels show the bindings that were accepted and not the ones that were asked
 * for.
 */
#include "shortcuts/shortcut_registry.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "app/policies.h"
#include "app/settings.h"
#include "framework/actions.h"
#include "framework/app.h"
#include "framework/keymap.h"
#include "i18n/interface_texts.h"
#include "shortcuts/keystroke.h"

namespace kova::shortcuts {

namespace {

using PrefsJson = nlohmann::ordered_json;

constexpr std::size_t kMaxStoredBindings = 3;
constexpr std::string_view kPlatformMember = "__windows";

// The result is still unchecked. "⌘K" becomes "Command+K", which parse_keystroke refuses, so such
// a value ends in a warning and the command's defaults.
std::string legacy_binding_text(std::string text) {
  for (auto [from, to] : {std::pair<std::string_view, std::string_view>{"⌘", "Command+"}, {"⇧", "Shift+"}, {"⌥", "Alt+"}}) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
      text.replace(at, from.size(), to);
    }
  }
  return text;
}

// The stored list of a command: nothing when it has none (it keeps its defaults),
// an empty optional inside when the stored value is unusable.
struct StoredList {
  bool present = false;
  std::optional<std::vector<std::string>> texts;
};

StoredList stored_list(const ShortcutCommand& command, const PrefsJson& prefs, const PrefsJson* platform) {
  const std::string id(command.id);
  // A member found here decides alone: even when it is unusable, the older string member is not
  // consulted.
  if (platform && platform->contains(id)) {
    const PrefsJson& value = (*platform)[id];
    // An empty array passes and leaves the command unbound; a fourth entry or one that is not a
    // string makes the whole list unusable.
    if (!value.is_array() || value.size() > kMaxStoredBindings) return {true, std::nullopt};
    std::vector<std::string> texts;
    for (const auto& t : value) {
      if (!t.is_string()) return {true, std::nullopt};
      texts.push_back(t.get<std::string>());
    }
    return {true, std::move(texts)};
  }
  if (prefs.contains(id) && prefs[id].is_string()) {
    std::vector<std::string> texts{legacy_binding_text(prefs[id].get<std::string>())};
    // Earlier versions stored only the first of this command's two bindings.
    if (command.id == "toggle-focus") {
      // With "Ctrl+Shift+F" stored, the list now has that text twice, followed by "Ctrl+Alt+S";
      // the load pass drops the repeat.
      for (auto& d : default_bindings(command)) texts.push_back(std::move(d));
    }
    return {true, std::move(texts)};
  }
  return {};
}

}  // namespace

void register_actions(framework::ActionRegistry& registry) {
  for (const auto& c : commands()) {
    const std::string name(c.action);
    // Names already known are skipped, so this can run again with each load pass and each
    // validation.
    if (!registry.contains(name)) registry.register_action(name);
  }
}

std::vector<std::string> default_bindings(const ShortcutCommand& command) {
  std::vector<std::string> out;
  for (std::string_view d : command.default_texts()) {
    auto parsed = parse_keystroke(d);
    if (!parsed) policies::fatal("内置键位", d);
    out.push_back(parsed->display);
  }
  return out;
}

void load_preferences(framework::Keymap& keymap) {
  auto* settings = installed_settings();
  load_preferences(keymap, settings ? settings->value("shortcutPreferences") : PrefsJson::object());
}

void load_preferences(framework::Keymap& keymap, const PrefsJson& preferences) {
  register_actions(framework::App::get().actions());
  static const PrefsJson& kNoPreferences = *new PrefsJson(PrefsJson::object());
  const PrefsJson& prefs = preferences.is_object() ? preferences : kNoPreferences;
  const PrefsJson* platform = nullptr;
  // A "__windows" that is not an object counts as missing, so string members of earlier versions
  // still apply.
  if (auto it = prefs.find(std::string(kPlatformMember)); it != prefs.end() && it->is_object()) platform = &*it;

  const auto table = commands();
  std::vector<std::vector<std::string>> lists(table.size());
  std::vector<bool> is_default(table.size(), false);
  std::vector<LocalizedMessage> stored_warnings;
  for (std::size_t i = 0; i < table.size(); ++i) {
    StoredList stored = stored_list(table[i], prefs, platform);
    if (!stored.present) {
      lists[i] = default_bindings(table[i]);
      is_default[i] = true;
      continue;
    }
    if (stored.texts) {
      // One text that does not parse discards the whole list: ["Ctrl+J", "K"] leaves the command
      // with its defaults, not with Ctrl+J. Texts that parse are replaced by their display forms,
      // which the search for repeats below relies on.
      for (auto& text : *stored.texts) {
        auto parsed = parse_keystroke(text);
        if (!parsed) {
          stored.texts.reset();
          break;
        }
        text = parsed->display;
      }
    }
    if (stored.texts) {
      lists[i] = std::move(*stored.texts);
    } else {
      // The stored value stays as it is; the command falls back to its defaults.
      stored_warnings.push_back(
          LocalizedMessage::with_cause("shortcuts.defaulted", LocalizedMessage::make("shortcuts.invalidCombination"))
              .with_localized_arg("label", table[i].label_key));
      lists[i] = default_bindings(table[i]);
    }
  }

  std::vector<std::size_t> order;
  // Two rounds over the table put the rows without a stored value last, because the first binding
  // accepted wins. If "bold" is stored as ["Ctrl+F"] and "find" has nothing stored, "bold" gets
  // the keys although its row comes later, and the default of "find" is reported as inactive.
  for (bool defaults : {false, true}) {
    for (std::size_t i = 0; i < table.size(); ++i) {
      if (is_default[i] == defaults) order.push_back(i);
    }
  }

  std::vector<framework::KeyBinding> accepted;
  std::vector<std::vector<std::string>> active(table.size());
  std::vector<LocalizedMessage> bind_warnings;
  const auto& existing = keymap.bindings();
  for (std::size_t i : order) {
    const ShortcutCommand& command = table[i];
    for (const std::string& text : lists[i]) {
      auto binding = build_binding(text, command.action, command.scope);
      if (!binding) {
        bind_warnings.push_back(std::move(binding).error());
        // Only this text is lost; the command's other texts are still tried.
        continue;
      }
      auto conflicts = [&](const framework::KeyBinding& other) { return bindings_conflict(*binding, other); };
      if (std::any_of(accepted.begin(), accepted.end(), conflicts) ||
          std::any_of(existing.begin(), existing.end(), conflicts)) {
        bind_warnings.push_back(LocalizedMessage::make("shortcuts.inactiveConflict")
                                    .with_localized_arg("label", command.label_key)
                                    .with_arg("shortcut", shown_binding(text)));
        continue;
      }
      // Repeats get past the conflict test because their action is the same, so they are dropped
      // here, without a warning.
      if (std::find(active[i].begin(), active[i].end(), text) != active[i].end()) continue;
      active[i].push_back(text);
      accepted.push_back(std::move(binding).value());
    }
  }

  // Added only after the loop, so the candidates were tested against the keymap as it was before
  // this pass. Nothing is removed from the keymap: a second pass over the same one would add its
  // bindings again.
  for (auto& b : accepted) keymap.add(std::move(b));
  stored_warnings.insert(stored_warnings.end(), std::make_move_iterator(bind_warnings.begin()),
                         std::make_move_iterator(bind_warnings.end()));
  // Replaces the lists and the warnings together, with those about unusable stored values ahead of
  // those about single bindings.
  framework::App::get().set_global<ShortcutRegistry>(ShortcutRegistry{std::move(active), std::move(stored_warnings)});
}

std::vector<std::string> bindings_for_command(std::string_view id) {
  const ShortcutCommand* command = find_command(id);
  if (!command) return {};
  if (auto* registry = framework::App::get().try_global<ShortcutRegistry>()) {
    // The lists were built with one entry per table row, so the row number selects the right one.
    // An unbound command gives an empty list, just like an unknown id.
    return registry->bindings.at(command_index(*command));
  }
  return default_bindings(*command);
}

std::string shown_binding(std::string text) {
  // The search goes on one character further, just behind the "+" that was written in.
  for (std::size_t at = text.find("Plus"); at != std::string::npos; at = text.find("Plus", at + 1)) {
    text.replace(at, 4, "+");
  }
  return text;
}

std::string shortcut_label(std::string_view id) {
  std::string label;
  for (const auto& text : bindings_for_command(id)) {
    if (!label.empty()) label += " / ";
    label += shown_binding(text);
  }
  return label;
}

std::optional<std::string> shortcut_for_action(std::string_view action) {
  for (const auto& command : commands()) {
    if (command.action == action) return shortcut_label(command.id);
  }
  return std::nullopt;
}

std::optional<std::string> load_warnings_text() {
  const auto* registry = framework::App::get().try_global<ShortcutRegistry>();
  if (!registry || registry->warnings.empty()) return std::nullopt;
  // The registry keeps messages and not finished texts, so the warnings follow the interface
  // language at the time of the call.
  const std::string_view language = i18n::interface_language();
  std::string text;
  for (const auto& warning : registry->warnings) {
    if (!text.empty()) text += "\n";
    text += i18n_message::render(warning, language);
  }
  return text;
}

}  // namespace kova::shortcuts
