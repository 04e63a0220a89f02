// The save-before-close question in a real window, driven by keys and clicks: Ctrl+W on a
// modified tab shows the panel, Tab shows the focus ring, Discard closes the tab and leaves the
// file as it was, and Escape keeps the tab.
#include <gtest/gtest.h>

#include <QApplication>

#include "drivers.h"
#include "editing/key_bindings.h"
#include "editor_view/kova_mark.h"
#include "framework/app.h"
#include "framework/window.h"
#include "popovers/confirmation.h"
#include "shortcuts/shortcut_registry.h"
#include "temp_dir.h"
#include "workspace/workspace.h"
#include "workspace_fixture.h"

using namespace kova;
using workspace::Workspace;

namespace {

class PromptRoadTest : public test::WorkspaceFixture {
 protected:
  void SetUp() override {
    WorkspaceFixture::SetUp();
    framework::App::get().start();
    editing::set_user_shortcut_loader([](framework::Keymap& keymap) { shortcuts::load_preferences(keymap); });
    editing::register_builtin_key_bindings();
  }
  void TearDown() override {
    editing::set_user_shortcut_loader({});
    editing::register_builtin_key_bindings();
    WorkspaceFixture::TearDown();
  }
  void advance(int ms) {
    for (int done = 0; done < ms; done += 100) {
      foreground().advance(framework::Millis(100));
      settle();
    }
  }
  QWidget* active_view(Workspace* ws) { return ws->tabs_record().tabs.at(ws->tabs_record().active_tab).view.get(); }
  dialogs::Confirmation* prompt(Workspace* ws) {
    auto* v = dynamic_cast<dialogs::Confirmation*>(test::prompt_view(ws->window_handle()));
    if (v) v->rebuild_hit_boxes();
    return v;
  }
  test::TempDir dir_{"kova-prompt-road"};
};

TEST_F(PromptRoadTest, CtrlWAsksTabShowsTheRingDiscardClosesEscapeKeeps) {
  const auto a = dir_.write("a.md", "alpha\n");
  const auto b = dir_.write("b.md", "beta\n");
  auto* ws = open({a, b});
  QPointer<framework::Window> window(ws->window_handle());
  window->show();
  settle();
  advance(1000);
  ASSERT_EQ(ws->tabs_record().tabs.size(), 2u);
  struct Case {
    const char* name;
    std::vector<const char*> keys;  // after Ctrl+W
    bool click_discard;
    std::size_t tabs_left;
  } cases[] = {
      {"escape keeps the tab", {"escape"}, false, 2},
      {"tab, then a click on Discard closes it", {"tab"}, true, 1},
  };
  for (const auto& c : cases) {
    test::type_text(active_view(ws), "changed ");
    advance(1500);
    ASSERT_TRUE(ws->tabs_record().tabs[ws->tabs_record().active_tab].host->status().dirty) << c.name;
    test::press(active_view(ws), "ctrl-w");
    settle();
    ASSERT_TRUE(ws->window_shows_prompt()) << c.name;
    ASSERT_TRUE(framework::find_element(window, "confirmation-backdrop")) << c.name;
    ASSERT_TRUE(prompt(ws)) << c.name;
    ASSERT_TRUE(framework::find_element(window, "confirmation-panel")) << c.name;
    // The prompt holds the focus, inside the same window: no second top-level window.
    EXPECT_EQ(QApplication::focusWidget(), prompt(ws)) << c.name;
    for (const char* key : c.keys) test::press(QApplication::focusWidget(), key);
    if (std::string(c.keys[0]) == "tab") {
      EXPECT_TRUE(prompt(ws)->focus_ring_visible()) << c.name;
      EXPECT_EQ(prompt(ws)->focused_action(), 0u) << c.name;
    }
    if (c.click_discard) ASSERT_TRUE(test::click_element(window, "confirmation-action", 1)) << c.name;
    advance(300);
    EXPECT_FALSE(ws->window_shows_prompt()) << c.name;
    EXPECT_EQ(ws->tabs_record().tabs.size(), c.tabs_left) << c.name;
  }
  // Discarding left both files as they were.
  EXPECT_EQ(test::read_file(a), "alpha\n");
  EXPECT_EQ(test::read_file(b), "beta\n");
}

}  // namespace
