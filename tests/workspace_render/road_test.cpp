// The road through one window, on documents that open in the session service itself so that
// saves reach the files: open three, move between tabs, type, save, close with the prompt,
// close the window. Tabs, titles and dirty dots are read through element ids; each step leaves
// a screenshot in KOVA_TEST_SHOTS when it is set.
//
// The road runs twice: through the workspace actions, and by keyboard with the shortcut table
// loaded as start-up loads it (it skips while a keystroke of the road is unbound). The window's
// close comes from its close button: Ctrl+Q belongs to the application, which quits.
#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>

#include <cstdlib>

#include "app/settings.h"
#include "document_host/document_host.h"
#include "drivers.h"
#include "editor_view/kova_mark.h"
#include "framework/actions.h"
#include "framework/app.h"
#include "framework/element.h"
#include "framework/keymap.h"
#include "framework/window.h"
#include "shortcuts/shortcut_registry.h"
#include "temp_dir.h"
#include "editing/key_bindings.h"
#include "widget_grab.h"
#include "workspace/tab_strip.h"
#include "workspace/workspace.h"
#include "workspace_fixture.h"

using namespace kova;
namespace fs = std::filesystem;
using workspace::Workspace;

namespace {

struct RoadStrip {
  std::vector<std::string> titles;
  std::vector<size_t> dirty;
  std::optional<size_t> active;
  bool operator==(const RoadStrip&) const = default;
};
std::ostream& operator<<(std::ostream& os, const RoadStrip& v) {
  for (size_t i = 0; i < v.titles.size(); ++i) {
    os << v.titles[i] << (v.active == i ? "*" : "")
       << (std::find(v.dirty.begin(), v.dirty.end(), i) != v.dirty.end() ? "●" : "") << " ";
  }
  return os;
}

class RoadTest : public test::WorkspaceFixture {
 protected:
  void SetUp() override {
    WorkspaceFixture::SetUp();
    framework::App::get().start();
    use_settings({{"closeWindowBehavior", "ask-every-time"}});
  }

  void TearDown() override {
    // Back to the keymap without the shortcut table.
    editing::set_user_shortcut_loader({});
    editing::register_builtin_key_bindings();
    WorkspaceFixture::TearDown();
  }

  // Loads the shortcut table as start-up does; whether every keystroke of the road is bound in
  // a window's context.
  static bool keys_bound() {
    editing::set_user_shortcut_loader([](framework::Keymap& keymap) { shortcuts::load_preferences(keymap); });
    editing::register_builtin_key_bindings();
    const framework::ContextStack stack{"Workspace", "KovaMark"};
    auto& keymap = framework::App::get().keymap();
    for (const char* action : {"workspace::NextTab", "workspace::PrevTab", "workspace::Save", "workspace::CloseTab"}) {
      if (keymap.label_for(action, stack).empty()) return false;
    }
    return true;
  }

  Workspace* open_three() {
    a_ = dir_.write("a.md", "alpha\n");
    b_ = dir_.write("b.md", "beta\n");
    c_ = dir_.write("c.md", "gamma\n");
    auto* ws = open({a_, b_, c_});
    ws->dialogs_record().save_dialog = nullptr;
    ws->window_handle()->show();
    settle();
    advance(1000);
    return ws;
  }
  void advance(int64_t ms) {
    for (int64_t done = 0; done < ms; done += 100) {
      foreground().advance(framework::Millis(std::min<int64_t>(100, ms - done)));
      settle();
    }
  }
  RoadStrip strip(Workspace* ws) {
    test::process_events();
    auto* s = ws->tab_strip();
    s->rebuild_hit_boxes();
    RoadStrip out;
    for (const auto& box : s->hit_boxes().boxes()) {
      if (box.id == "tab") out.titles.push_back(box.tooltip.toStdString());
      if (box.id == "tab-dirty") out.dirty.push_back(box.index);
    }
    for (size_t i = 0; i < s->entries().size(); ++i) {
      if (s->entries()[i].active) out.active = i;
    }
    return out;
  }
  std::string title(Workspace* ws) { return ws->window_handle()->windowTitle().toStdString(); }
  QWidget* active_view(Workspace* ws) { return ws->tabs_record().tabs.at(ws->tabs_record().active_tab).view.get(); }
  void shot(Workspace* ws, const std::string& name) {
    if (const char* dir = std::getenv("KOVA_TEST_SHOTS")) test::grab_png(ws->window_handle(), fs::path(dir) / (name + ".png"));
  }
  // Clicks a button of the prompt of a window.
  bool answer(const char* id) {
    for (auto* top : QApplication::topLevelWidgets()) {
      if (top->isVisible() && test::prompt_view(top) && answer_prompt_key(top, id)) return true;
    }
    return false;
  }
  // A window shows the prompt: "close-prompt", the unsaved-changes question (three actions), or
  // "close-window-question", the close-window question (its remember box).
  bool prompt_shown(const char* id) {
    for (auto* top : QApplication::topLevelWidgets()) {
      auto* view = dynamic_cast<framework::Surface*>(test::prompt_view(top));
      if (!top->isVisible() || !view) continue;
      view->rebuild_hit_boxes();
      const bool remember = view->hit_boxes().find("dialog-remember") != nullptr;
      if (std::string(id) == "close-window-question" ? remember : !remember) return true;
    }
    return false;
  }
  // Types into the active document and lets the edit reach the session.
  void type(Workspace* ws, const QString& text) {
    test::type_text(active_view(ws), text);
    advance(500);
  }

  // The steps that need no key: (1) the open, (3) typing, then save and close through the
  // actions when `keys` is false, the keystrokes when it is true.
  void run_road(bool keys) {
    auto* ws = open_three();
    QPointer<framework::Window> window(ws->window_handle());
    auto act = [&](const char* keystroke, const char* action) {
      if (keys) {
        test::press(active_view(ws), keystroke);
      } else {
        framework::dispatch_action(active_view(ws), framework::Action{action, nullptr});
      }
      settle();
    };
    // (1)
    EXPECT_EQ(strip(ws), (RoadStrip{{"a.md", "b.md", "c.md"}, {}, 2}));
    EXPECT_EQ(title(ws), "c.md — Kova");
    shot(ws, "1-open");
    // (2)
    act("ctrl-tab", "workspace::NextTab");
    EXPECT_EQ(strip(ws).active, 0u);
    EXPECT_EQ(title(ws), "a.md — Kova");
    act("ctrl-tab", "workspace::NextTab");
    EXPECT_EQ(strip(ws).active, 1u);
    EXPECT_EQ(title(ws), "b.md — Kova");
    act("ctrl-shift-tab", "workspace::PrevTab");
    EXPECT_EQ(strip(ws).active, 0u);
    EXPECT_EQ(title(ws), "a.md — Kova");
    shot(ws, "2-tabs");
    // (3)
    type(ws, "Hello");
    EXPECT_EQ(strip(ws), (RoadStrip{{"a.md", "b.md", "c.md"}, {0}, 0}));
    shot(ws, "3-typed");
    // (4)
    act("ctrl-s", "workspace::Save");
    advance(2000);
    EXPECT_EQ(strip(ws), (RoadStrip{{"a.md", "b.md", "c.md"}, {}, 0}));
    const std::string saved = test::read_file(a_);
    EXPECT_EQ(saved.rfind("Hello", 0), 0u) << saved;
    EXPECT_EQ(test::read_file(b_), "beta\n");
    EXPECT_EQ(test::read_file(c_), "gamma\n");
    shot(ws, "4-saved");
    // (5)
    type(ws, "Again");
    EXPECT_EQ(strip(ws).dirty, std::vector<size_t>{0});
    act("ctrl-w", "workspace::CloseTab");
    ASSERT_TRUE(prompt_shown("close-prompt"));
    shot(ws, "5-prompt");
    ASSERT_TRUE(answer("cancel"));
    EXPECT_EQ(strip(ws).titles, (std::vector<std::string>{"a.md", "b.md", "c.md"}));
    act("ctrl-w", "workspace::CloseTab");
    ASSERT_TRUE(answer("dialog_discard"));
    advance(1000);
    EXPECT_EQ(strip(ws), (RoadStrip{{"b.md", "c.md"}, {}, 0}));
    EXPECT_EQ(title(ws), "b.md — Kova");
    EXPECT_EQ(test::read_file(a_), saved);
    shot(ws, "5-closed");
    // (6) The window's close asks the close-window question, then b's save prompt.
    type(ws, "More");
    EXPECT_EQ(strip(ws).dirty, std::vector<size_t>{0});
    window->close();
    settle();
    ASSERT_TRUE(prompt_shown("close-window-question"));
    shot(ws, "6-question");
    ASSERT_TRUE(answer("closeWindow"));
    ASSERT_TRUE(prompt_shown("close-prompt"));
    ASSERT_TRUE(answer("dialog_save"));
    advance(3000);
    const std::string saved_b = test::read_file(b_);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(!window || !window->isVisible());
    EXPECT_EQ(saved_b.rfind("More", 0), 0u) << saved_b;
    EXPECT_EQ(test::read_file(c_), "gamma\n");
  }

  test::TempDir dir_{"kova-road"};
  fs::path a_, b_, c_;
};

TEST_F(RoadTest, OpenMoveTypeSaveAndCloseThroughTheWorkspaceActions) { run_road(false); }

TEST_F(RoadTest, OpenMoveTypeSaveAndCloseByKeyboard) {
  if (!keys_bound()) GTEST_SKIP() << "a keystroke of the road (Ctrl+Tab, Ctrl+S, Ctrl+W) is not bound";
  run_road(true);
}

}  // namespace
