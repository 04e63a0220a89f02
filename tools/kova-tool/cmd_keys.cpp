// kova-tool keys [--context NAME]: the key bindings as the application registers them at launch
// (the editor's, the text field's, then the default shortcuts), in order: one line per binding,
// keystroke and action separated by a tab, then its context when no context was asked for.
//
//   kova-tool keys --context KovaMark     # "left\teditor::MoveLeft" ... 33 lines
#include <iostream>
#include <optional>

#include <nlohmann/json.hpp>

#include "framework/app.h"
#include "framework/keymap.h"
#include "shortcuts/shortcut_registry.h"
#include "tool.h"
#include "editing/key_bindings.h"

namespace {

int run_keys(const std::vector<std::string>& args) {
  std::optional<std::string> context;
  if (args.size() == 2 && args[0] == "--context") {
    context = args[1];
  } else if (!args.empty()) {
    std::cerr << "usage: kova-tool keys [--context NAME]\n";
    return 2;
  }
  kova::editing::set_user_shortcut_loader([](kova::framework::Keymap& keymap) {
    kova::shortcuts::load_preferences(keymap, nlohmann::ordered_json::object());
  });
  kova::editing::register_builtin_key_bindings();
  for (const auto& b : kova::framework::App::get().keymap().bindings()) {
    if (context && b.context.text() != *context) continue;
    std::cout << kova::framework::to_string(b.keys) << "\t" << b.action;
    if (!context) std::cout << "\t" << b.context.text();
    std::cout << "\n";
  }
  return 0;
}

const kova::tool::Registration keys_reg{"keys", "[--context NAME]  the registered key bindings in order", run_keys};

}  // namespace
