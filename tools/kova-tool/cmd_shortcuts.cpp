// kova-tool shortcuts: the shortcut table's parsing, key presses, load pass and binding check,
// one JSON line per answer. Messages are rendered for --lang L (en-US by default). --config
// FILE reads a config.json and runs the load pass over its shortcutPreferences after the
// built-in bindings; without it every command has its defaults.
//
//   kova-tool shortcuts parse ctrl+shift+k Shift+A    # {"text","display","keystroke"} / {"text","error"}
//   kova-tool shortcuts press f4 --ctrl --alt          # {"display":"Ctrl+Alt+F4"}
//   kova-tool shortcuts load --config config.json      # {"bindings":{id:[...]},"warnings":[...]}
//   kova-tool shortcuts validate find Ctrl+B           # {"error":"shortcuts.conflict","message":...}
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/settings.h"
#include "editing/key_bindings.h"
#include "framework/app.h"
#include "framework/keymap.h"
#include "i18n/i18n_message.h"
#include "records/api.h"
#include "shortcuts/binding_change.h"
#include "shortcuts/keystroke.h"
#include "shortcuts/shortcut_registry.h"
#include "shortcuts/shortcut_table.h"
#include "tool.h"

namespace {

using Json = nlohmann::ordered_json;
namespace shortcuts = kova::shortcuts;

// Answers questions about shortcuts in two stages: run_shortcuts first sorts options from
// positional arguments in one pass, then branches on the first positional. parse and press work
// from their arguments alone, while load and validate first run load_keymap, with the preferences
// from --config or an empty object, and then query the result. A refused shortcut is an ordinary
// answer, printed as JSON with exit code 0. Wrong usage returns 2 and an unreadable config 1, both
// with text on stderr.
int usage() {
  std::cerr << "usage: kova-tool shortcuts parse TEXT... [--lang L]\n"
               "       kova-tool shortcuts press KEY [--ctrl] [--alt] [--shift] [--super]\n"
               "       kova-tool shortcuts load [--config FILE] [--lang L]\n"
               "       kova-tool shortcuts validate ID TEXT... [--config FILE] [--lang L]\n";
  return 2;
}

void print_json_line(const Json& j) { std::cout << j.dump() << "\n"; }

// shortcutPreferences of a config.json, or an error text.
std::optional<Json> read_preferences(const std::string& path, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot read " + path;
    return std::nullopt;
  }
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A UTF-8 byte order mark is three bytes ahead of the JSON; left in place it would reach the
  // parser as part of the document.
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.erase(0, 3);
  auto root = kova::records::parse_value(bytes);
  if (!root) {
    error = path + ": " + root.message();
    return std::nullopt;
  }
  // The preferences are taken from the Settings object built from the document, not straight from
  // the parsed root.
  return kova::Settings::from_document(std::move(root).value()).value("shortcutPreferences");
}

// The keymap as start-up builds it: the built-in tables, then the load pass.
void load_keymap(const Json& preferences) {
  // The loader is installed before the built-in tables are registered, so it is in place when that
  // call runs. It captures the preferences by value, because the stored function can outlive the
  // reference passed in here.
  kova::editing::set_user_shortcut_loader(
      [preferences](kova::framework::Keymap& keymap) { shortcuts::load_preferences(keymap, preferences); });
  kova::editing::register_builtin_key_bindings();
}

int run_shortcuts(const std::vector<std::string>& all) {
  std::string lang = "en-US";
  std::optional<std::string> config;
  // Modifier flags are gathered here whatever the command is; only press reads them.
  kova::framework::Keystroke press;
  std::vector<std::string> args;
  for (std::size_t i = 0; i < all.size(); ++i) {
    const std::string& a = all[i];
    // The assignment below picks its target: lang, or a new string placed in config. A repeated
    // option overwrites the earlier value, and an option that comes last, without a value, falls
    // through to the positional arguments.
    if ((a == "--lang" || a == "--config") && i + 1 < all.size()) {
      (a == "--lang" ? lang : config.emplace()) = all[++i];
    } else if (a == "--ctrl") {
      press.ctrl = true;
    } else if (a == "--alt") {
      press.alt = true;
    } else if (a == "--shift") {
      press.shift = true;
    } else if (a == "--super") {
      press.super = true;
    } else {
      // Unknown options land here too, in their original order, so parse treats "--foo" as a text
      // to be parsed.
      args.push_back(a);
    }
  }
  if (args.empty()) return usage();
  const std::string command = args[0];
  // command is a copy, so it survives this erase; from here on args holds just the command's
  // operands.
  args.erase(args.begin());
  auto render = [&](const kova::LocalizedMessage& m) { return kova::i18n_message::render(m, lang); };

  if (command == "parse") {
    if (args.empty()) return usage();
    for (const auto& text : args) {
      // A text that fails gets its own error line and the loop goes on, so there is one output
      // line for each argument, in order.
      auto parsed = shortcuts::parse_keystroke(text);
      if (parsed) {
        print_json_line(Json{{"text", text}, {"display", parsed->display}, {"keystroke", parsed->keystroke}});
      } else {
        print_json_line(Json{{"text", text}, {"error", std::string(parsed.error().key())}});
      }
    }
    return 0;
  }
  if (command == "press") {
    if (args.size() != 1) return usage();
    press.key = args[0];
    // The keystroke is already assembled from the flags and the key name, so it goes straight to
    // the reserved check without passing through parse_keystroke.
    auto parsed = shortcuts::check_reserved(press);
    print_json_line(parsed ? Json{{"display", parsed->display}} : Json{{"error", std::string(parsed.error().key())}});
    return 0;
  }
  // Unknown commands are turned away before the config is read or a keymap is built.
  if (command != "load" && command != "validate") return usage();
  if (command == "validate" && args.empty()) return usage();

  Json preferences = Json::object();
  if (config) {
    std::string error;
    auto read = read_preferences(*config, error);
    if (!read) {
      std::cerr << error << "\n";
      return 1;
    }
    preferences = std::move(*read);
  }
  load_keymap(preferences);

  if (command == "load") {
    const auto& registry = kova::framework::App::get().global<shortcuts::ShortcutRegistry>();
    Json bindings = Json::object();
    // Keys appear in the order of shortcuts::commands(), which ordered_json preserves;
    // command_index finds each command's slot in the registry.
    for (const auto& c : shortcuts::commands()) bindings[std::string(c.id)] = registry.bindings[shortcuts::command_index(c)];
    Json warnings = Json::array();
    for (const auto& w : registry.warnings) warnings.push_back(render(w));
    print_json_line(Json{{"bindings", std::move(bindings)}, {"warnings", std::move(warnings)}});
    return 0;
  }
  // The first operand is the command id and the rest are the proposed texts. "validate find" alone
  // passes an empty list.
  const std::vector<std::string> texts(args.begin() + 1, args.end());
  auto checked = shortcuts::validate_binding_change(args[0], texts);
  if (checked) {
    print_json_line(Json{{"bindings", *checked}});
  } else {
    print_json_line(Json{{"error", std::string(checked.error().key())}, {"message", render(checked.error())}});
  }
  return 0;
}

const kova::tool::Registration shortcuts_reg{
    "shortcuts", "parse TEXT... | press KEY [--ctrl --alt --shift --super] | load | validate ID TEXT...  [--config FILE] [--lang L]",
    run_shortcuts};

}  // namespace
