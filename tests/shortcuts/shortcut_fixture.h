// A keymap rebuilt as at launch (built-in tables, then the load pass over given
// preferences), restored with the application state when the test ends.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>

#include "drivers.h"
#include "framework/actions.h"
#include "framework/app.h"
#include "framework/keymap.h"
#include "i18n/i18n_message.h"
#include "shortcuts/shortcut_registry.h"
#include "editing/key_bindings.h"

namespace kova::shortcuts::test {

using PrefsJson = nlohmann::ordered_json;

class ShortcutKeymapTest : public ::testing::Test {
 protected:
  void TearDown() override { editing::set_user_shortcut_loader({}); }

  const ShortcutRegistry& load(const PrefsJson& preferences) {
    editing::set_user_shortcut_loader([preferences](framework::Keymap& k) { load_preferences(k, preferences); });
    editing::register_builtin_key_bindings();
    return framework::App::get().global<ShortcutRegistry>();
  }

  // The action the keystrokes fire in the context stack, or "" when none.
  static std::string fired(const std::string& keys, const framework::ContextStack& stack) {
    auto m = framework::App::get().keymap().match(*framework::parse_keystrokes(keys), stack);
    return m.binding ? m.binding->action : std::string();
  }

  static std::string en_us(const LocalizedMessage& message) { return i18n_message::render(message, "en-US"); }

  kova::test::TestApp app_;
};

}  // namespace kova::shortcuts::test
