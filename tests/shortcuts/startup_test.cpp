// The keymap at launch, built the way start-up builds it.
#include <gtest/gtest.h>

#include "startup/app_main.h"
#include "app/settings.h"
#include "shortcut_fixture.h"

namespace kova::shortcuts::test {
namespace {

class ShortcutsAtLaunch : public ShortcutKeymapTest {
 protected:
  void TearDown() override {
    settings::hooks() = {};
    ShortcutKeymapTest::TearDown();
  }
};

TEST_F(ShortcutsAtLaunch, TheUsersStoredBindingIsActiveAndFollowsChanges) {
  // config.json of an earlier session, read as start-up reads it.
  ASSERT_FALSE(settings::write_config("shortcutPreferences", Json{{"__windows", {{"bold", {"Ctrl+J"}}}}}, true));
  auto& settings = framework::App::get().set_global<Settings>(Settings::load());
  startup::install_settings_hooks();
  editing::register_builtin_key_bindings();
  EXPECT_EQ(fired("ctrl-j", {"Workspace", "KovaMark"}), "workspace::Bold");
  EXPECT_EQ(fired("ctrl-b", {"Workspace", "KovaMark"}), "");
  EXPECT_EQ(fired("ctrl-s", {"Workspace"}), "workspace::Save");
  EXPECT_EQ(shortcut_label("bold"), "Ctrl+J");

  // A change through the settings store rebuilds the keymap with the new value.
  settings.set_value("shortcutPreferences.__windows.bold", Json::array({"Ctrl+Alt+J"}), true);
  EXPECT_EQ(fired("ctrl-alt-j", {"Workspace", "KovaMark"}), "workspace::Bold");
  EXPECT_EQ(fired("ctrl-j", {"Workspace", "KovaMark"}), "");
  EXPECT_EQ(shortcut_label("bold"), "Ctrl+Alt+J");
}

}  // namespace
}  // namespace kova::shortcuts::test
