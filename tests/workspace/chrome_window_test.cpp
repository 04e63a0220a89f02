// The title bar of a workspace window, driven as a person drives it: the menu triggers with
// the pointer, F10 and the menu keys, Tab passing the caption buttons by, and the drag area and
// window edges over the recording window ops.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QWindow>

#include <cstdlib>

#include "chrome/chrome.h"
#include "document_host/document_host.h"
#include "drivers.h"
#include "editing/key_bindings.h"
#include "editor_view/kova_mark.h"
#include "framework/app.h"
#include "framework/element.h"
#include "framework/window.h"
#include "library/library.h"
#include "platform/window_ops.h"
#include "temp_dir.h"
#include "workspace/workspace.h"
#include "workspace_fixture.h"

using namespace kova;
using workspace::Workspace;

namespace {

// Runs workspace windows with the built-in key bindings and a recorder in place of the platform's
// window operations. The recorder, the key map and the app are process-wide, so what SetUp
// installs TearDown takes out again.
class ChromeWindowTest : public test::WorkspaceFixture {
 protected:
  void SetUp() override {
    WorkspaceFixture::SetUp();
    framework::App::get().start();
    editing::register_builtin_key_bindings();
    // Registers a raw pointer to a fixture member; it has to be unset before the fixture is
    // destroyed.
    platform::set_window_ops(&ops_);
  }
  void TearDown() override {
    // A QPointer turns null when its window is destroyed elsewhere, so deleting it then does
    // nothing. The windows go first, while the recorder they may call is still installed.
    for (auto& w : own_) delete w.data();
    WorkspaceFixture::TearDown();
    platform::set_window_ops(nullptr);
    // The app outlives the test, so bindings left in its key map would carry over into the next
    // one.
    framework::App::get().keymap().clear();
  }
  // A window that draws its own frame, as start-up opens it.
  Workspace* open_custom() {
    Workspace* ws = nullptr;
    framework::WindowOptions options;
    options.custom_chrome = true;
    // The builder hands the new workspace to the window as its content and also stores it in ws,
    // which is how the caller gets hold of it.
    auto* window = framework::open_window(options, [&](framework::Window& w) {
      ws = new Workspace({}, w);
      return ws;
    });
    own_.emplace_back(window);
    settle();
    return ws;
  }
  platform::RecordingWindowOps ops_;
  std::vector<QPointer<framework::Window>> own_;
  test::TempDir dir_{"kova-chrome-window"};
};

TEST_F(ChromeWindowTest, TriggersOpenSwitchAndEscapeGivesTheEditorItsFocus) {
  Workspace* ws = open({dir_.write("a.md", "# a\n\ntext\n")});
  settle();
  ASSERT_EQ(ws->tabs_record().tabs.size(), 1u);
  QWidget* window = ws->window();
  auto* editor = ws->tabs_record().tabs[0].view.get();
  // The editor needs the focus before the menu opens, or the last check would have nothing to see
  // restored.
  editor->setFocus();
  chrome::Chrome* bar = ws->identity().chrome;
  ASSERT_TRUE(test::click_element(window, "chrome-menu-trigger", 0));
  EXPECT_EQ(bar->open_menu_id(), chrome::kMenuFile);
  // No click here: once a menu is open, pointing at another trigger is enough to switch to it.
  ASSERT_TRUE(test::hover_element(window, "chrome-menu-trigger", 2));
  EXPECT_EQ(bar->open_menu_id(), chrome::kMenuParagraph);
  test::press(window, "escape");
  EXPECT_EQ(bar->open_menu_id(), chrome::kNoMenu);
  EXPECT_TRUE(editor->hasFocus());
  // The bar shows the document: its title and the Mini button.
  EXPECT_EQ(bar->state().title->text, "a.md");
  EXPECT_TRUE(framework::find_element(window, "chrome-mini"));
}

TEST_F(ChromeWindowTest, F10DownEnterOpensAnUntitledDocument) {
  Workspace* ws = open({});
  settle();
  ASSERT_TRUE(ws->tabs_record().tabs.empty());
  test::press(ws->window(), "f10");
  EXPECT_EQ(ws->identity().chrome->open_menu_id(), chrome::kMenuFile);
  test::press(ws->window(), "down enter");
  settle();
  ASSERT_EQ(ws->tabs_record().tabs.size(), 1u);
  // Accepts a missing path and an empty one alike; both mean the document has no file yet.
  EXPECT_TRUE(ws->tabs_record().tabs[0].host->status().path.value_or("").empty());
  EXPECT_EQ(ws->identity().chrome->open_menu_id(), chrome::kNoMenu);
}

TEST_F(ChromeWindowTest, ThePointerDrivesThePanels) {
  Workspace* ws = open({});
  settle();
  QWidget* window = ws->window();
  chrome::Chrome* bar = ws->identity().chrome;
  ASSERT_TRUE(test::click_element(window, "chrome-menu-trigger", 0));
  ASSERT_TRUE(framework::find_element(window, "chrome-menu"));
  ASSERT_TRUE(test::hover_element(window, "chrome-menu-item", 5));
  EXPECT_EQ(bar->open_submenu_id(), chrome::kMenuOpenRecent);
  ASSERT_TRUE(framework::find_element(window, "chrome-submenu"));
  // The index of this element is the menu's id, not a position, so finding it shows which submenu
  // the panel belongs to.
  ASSERT_TRUE(framework::find_element(window, "chrome-submenu-enter", chrome::kMenuOpenRecent));
  // Trigger 4 while File is open: the View panel.
  ASSERT_TRUE(test::hover_element(window, "chrome-menu-trigger", 4));
  EXPECT_EQ(bar->open_menu_id(), chrome::kMenuView);
  EXPECT_TRUE(framework::find_element(window, "chrome-menu-enter", chrome::kMenuView));
  // File's first row, clicked: a new document, and the menu is gone.
  ASSERT_TRUE(test::click_element(window, "chrome-menu-trigger", 0));
  ASSERT_TRUE(test::click_element(window, "chrome-menu-item", 0));
  settle();
  EXPECT_EQ(bar->open_menu_id(), chrome::kNoMenu);
  EXPECT_EQ(ws->tabs_record().tabs.size(), 1u);
  EXPECT_FALSE(bar->menu_panel());
}

TEST_F(ChromeWindowTest, TheRecentListIsTheLibrarysTenNewestAndExportsWaitForARunningJob) {
  // Replaces the global library before the window is opened, so that the workspace picks up this
  // one. Its answer to any request is the same twelve entries.
  framework::App::get().set_global<std::shared_ptr<library::Library>>(std::make_shared<library::Library>(
      [](const library::LibraryRequest&) {
        library::RequestOutcome out;
        for (int i = 0; i < 12; ++i) {
          // The numbers fall from 100 for d0 to 89 for d11, so the newest entry comes first and
          // d10 and d11 are the two beyond the limit of ten.
          out.snapshot.recent.push_back({"/docs/d" + std::to_string(i) + ".md", static_cast<uint64_t>(100 - i), 0});
        }
        return out;
      },
      blocking(), foreground()));
  Workspace* ws = open({});
  // The refresh has to finish before the redraw, because the redraw is what carries the library's
  // entries into the bar's state.
  ws->identity().library->enqueue_request({.kind = library::LibraryRequest::Kind::Refresh});
  settle();
  ws->redraw();
  settle();
  chrome::Chrome* bar = ws->identity().chrome;
  const auto& recent = bar->state().recent;
  ASSERT_EQ(recent.size(), 10u);
  EXPECT_EQ(recent.front().path, "/docs/d0.md");
  EXPECT_EQ(recent.front().label, "d0.md");
  EXPECT_EQ(recent.back().label, "d9.md");
  for (uint8_t id : {2, 3, 4, 5}) EXPECT_TRUE(bar->state().has(id)) << int(id);
  // A running export or print holds the four entries back.
  ws->dialogs_record().export_slot = std::make_shared<export_flow::ExportJob>(nullptr, nullptr, "", nullptr, nullptr);
  ws->redraw();
  settle();
  for (uint8_t id : {2, 3, 4, 5}) EXPECT_FALSE(bar->state().has(id)) << int(id);
  // Entry 1 stays available, so the running job holds back those four and not the whole menu.
  EXPECT_TRUE(bar->state().has(1));
  ws->dialogs_record().export_slot.reset();
}

TEST_F(ChromeWindowTest, TheRemoveButtonAsksTheLibraryAndLeavesTheMenuOpen) {
  std::vector<library::LibraryRequest> written;
  framework::App::get().set_global<std::shared_ptr<library::Library>>(std::make_shared<library::Library>(
      [&written](const library::LibraryRequest& r) {
        // Keeps a copy of each request the library runs, so the test can read it after the click.
        written.push_back(r);
        return library::RequestOutcome{};
      },
      blocking(), foreground()));
  Workspace* ws = open({});
  settle();
  chrome::Chrome* bar = ws->identity().chrome;
  ASSERT_TRUE(bar->state().has(1));
  // The entries as the library's recent list would give them.
  chrome::ChromeState state = bar->state();
  state.recent = {chrome::RecentEntry{"/docs/a.md", 0, "a.md"}, chrome::RecentEntry{"/docs/b.md", 0, "b.md"}};
  // Sets the bar's state directly, because the library above answers with an empty snapshot and
  // would leave no rows to remove.
  bar->set_state(state);
  QWidget* window = ws->window();
  ASSERT_TRUE(test::click_element(window, "chrome-menu-trigger", 0));
  ASSERT_TRUE(test::hover_element(window, "chrome-menu-item", 5));
  ASSERT_TRUE(bar->submenu_panel());
  // Drops requests made while the window was opening, so that the count of one below covers the
  // click alone.
  written.clear();
  // Searches inside the submenu's own panel. Index 1 is the second entry, hence "/docs/b.md" in
  // the request.
  ASSERT_TRUE(test::click_element(bar->submenu_panel(), "chrome-remove-recent", 1));
  settle();
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(written[0].kind, library::LibraryRequest::Kind::RemoveEntry);
  EXPECT_EQ(written[0].path, "/docs/b.md");
  EXPECT_FALSE(written[0].folder);
  EXPECT_EQ(bar->open_menu_id(), chrome::kMenuFile);
  EXPECT_TRUE(ws->tabs_record().tabs.empty());  // the row beneath did not open its document
}

TEST_F(ChromeWindowTest, FormatBoldFromThePanelBoldsTheSelection) {
  Workspace* ws = open({dir_.write("b.md", "word\n")});
  settle();
  auto* editor = ws->tabs_record().tabs[0].view.get();
  editor->setFocus();
  // Offsets 0 to 4 cover "word" and stop before the line break, so the closing asterisks land
  // ahead of it: "**word**\n".
  editor->set_selection(0, 4, false);
  settle();
  ASSERT_TRUE(test::click_element(ws->window(), "chrome-menu-trigger", 3));
  ASSERT_TRUE(test::click_element(ws->window(), "chrome-menu-item", 0));  // Bold
  // Moves the foreground clock on by 50 ms so that work waiting on a short delay has run before
  // the model is read.
  foreground().advance(framework::Millis(50));
  settle();
  const auto& model = editor->projection().window_model;
  ASSERT_TRUE(model);
  EXPECT_EQ(*model->text, "**word**\n");
  EXPECT_EQ(ws->identity().chrome->open_menu_id(), chrome::kNoMenu);
}

TEST_F(ChromeWindowTest, TheViewMenuShowsTheWindowsState) {
  // The settings go in before the window opens, so its first state is already built from them.
  use_settings({{"sidebarHidden", true}, {"themeMode", "dark"}});
  Workspace* ws = open({dir_.write("v.md", "# v\n")});
  settle();
  chrome::Chrome* bar = ws->identity().chrome;
  bar->open_menu(chrome::kMenuView);
  // Takes a copy of the View rows; opening the appearance menu later changes what open_level_items
  // returns.
  const auto rows = bar->open_level_items();
  ASSERT_EQ(rows.size(), 12u);
  EXPECT_EQ(rows[0].checked, chrome::Checked::Checked);  // semantic
  EXPECT_TRUE(rows[2].enabled);                          // split
  EXPECT_EQ(rows[4].checked, chrome::Checked::Unchecked);
  bar->open_menu(chrome::kMenuViewAppearance);
  EXPECT_EQ(bar->open_level_items()[5].checked, chrome::Checked::Unchecked);  // follow system
  bar->close_menu();
}

// Tab and Shift+Tab go all the way round the window and never land on a caption button: a
// Return there would minimise or close the window.
TEST_F(ChromeWindowTest, TabNeverReachesTheCaptionButtons) {
  Workspace* ws = open({});
  settle();
  ws->setFocus();
  const auto& buttons = ws->identity().chrome->caption_buttons();
  auto* theme = ws->window()->findChild<QWidget*>("chrome-theme-stop");
  ASSERT_TRUE(theme);
  // Without this flag the test would also pass if Tab moved nothing at all. Reaching the theme
  // stop proves that the focus does travel through the title bar.
  bool theme_reached = false;
  for (const char* key : {"tab", "shift-tab"}) {
    // Sixty presses in each direction, with the focus checked after every press, so that a caption
    // button passed midway is caught too.
    for (int i = 0; i < 60; ++i) {
      test::press(ws->window(), key);
      QWidget* now = QApplication::focusWidget();
      theme_reached = theme_reached || now == theme;
      for (auto* b : {buttons.minimize.data(), buttons.maximize.data(), buttons.close.data()})
        ASSERT_NE(now, b) << key << " " << i << " reached " << b->objectName().toStdString();
    }
  }
  EXPECT_TRUE(theme_reached);
}

TEST_F(ChromeWindowTest, TheBarMovesTheWindowAndItsEdgeResizes) {
  Workspace* ws = open_custom();
  auto* window = static_cast<framework::Window*>(ws->window());
  EXPECT_TRUE(window->windowFlags() & Qt::FramelessWindowHint);
  ASSERT_TRUE(test::drag_element(window, "chrome-drag", QPoint(50, 20)));
  EXPECT_EQ(ops_.calls, std::vector<std::string>{"move"});
  // Three pixels in from the right edge and halfway down, which is clear of the corners: a window
  // 1000 wide is pressed at x = 997.
  const QPoint at(window->width() - 3, window->height() / 2);
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), QPointF(at), window->mapToGlobal(QPointF(at)),
                    Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  // Goes to the native window's handle, not to a widget, because the edge press is to be handled
  // at window level.
  QApplication::sendEvent(window->windowHandle(), &press);
  // The recorder's list is cumulative, so the earlier "move" is still in front of the resize.
  EXPECT_EQ(ops_.calls, (std::vector<std::string>{"move", "resize:right"}));
}

}  // namespace
