// The title bar in a custom-chrome window over the recording window ops: its elements, the
// menu state machine and its keys, the dismiss layer, the caption buttons and the resize zones.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QVBoxLayout>
#include <QWindow>

#include <cstdlib>
#include <filesystem>

#include "chrome/chrome.h"
#include "framework/overlay.h"
#include "drivers.h"
#include "framework/actions.h"
#include "framework/app.h"
#include "i18n/interface_texts.h"
#include "themes/color.h"
#include "themes/theme.h"
#include "themes/transition.h"
#include "widget_grab.h"
#include "framework/window.h"
#include "platform/window_ops.h"

using namespace kova;
using namespace kova::chrome;
using framework::find_element;

namespace {

// The document's place under the bar: counts the presses that reach it.
class Document : public QWidget {
 public:
  explicit Document(QWidget* parent) : QWidget(parent) {
    setObjectName("document-stand-in");
    setFocusPolicy(Qt::StrongFocus);
  }
  int presses = 0;

 protected:
  void mousePressEvent(QMouseEvent*) override { ++presses; }
};

class ChromeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    framework::App::get().start();
    platform::set_window_ops(&ops);
    framework::WindowOptions options;
    options.custom_chrome = true;
    options.size = QSize(1000, 500);
    options.minimum_size = QSize(300, 200);
    window = framework::open_window(options, [this](framework::Window&) {
      auto* root = new QWidget;
      auto* column = new QVBoxLayout(root);
      column->setContentsMargins(0, 0, 0, 0);
      column->setSpacing(0);
      bar = new Chrome(root);
      doc = new Document(root);
      column->addWidget(bar);
      column->addWidget(doc, 1);
      framework::on_action(root, "workspace::NewFile", [this](const framework::Action& a) {
        actions.push_back(a.name);
        return true;
      });
      return root;
    });
    bar->subscribe_commands([this](const WorkspaceCommand& c) { commands.push_back(command_id(c)); });
    QApplication::processEvents();
    doc->setFocus();
  }
  void TearDown() override {
    delete window;
    platform::set_window_ops(nullptr);
  }

  // Press and release through the native window, as the platform delivers them: the resize
  // zones and the overlay layers see the press before any widget.
  void window_click(QPoint at, Qt::MouseButton button = Qt::LeftButton) {
    const QPointF global = window->mapToGlobal(QPointF(at));
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), QPointF(at), global, button, button, Qt::NoModifier);
    QApplication::sendEvent(window->windowHandle(), &press);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(at), QPointF(at), global, button, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(window->windowHandle(), &release);
  }
  QPoint center_of(const std::string& id) {
    auto* w = window->findChild<QWidget*>(QString::fromStdString(id));
    return w ? w->mapTo(window, w->rect().center()) : QPoint();
  }
  ChromeState document_state(std::uint8_t mode = 0) {
    ChromeState s;
    for (std::uint8_t id = 0; id <= 22; ++id) s.available.push_back(id);
    s.active_document = mode;
    s.view.editor_mode = mode;
    return s;
  }

  test::TestApp app;
  platform::RecordingWindowOps ops;
  framework::Window* window = nullptr;
  Chrome* bar = nullptr;
  Document* doc = nullptr;
  std::vector<std::string> actions;
  std::vector<std::uint8_t> commands;
};

TEST(ChromeParts, BadgeMarksAndMiniReasons) {
  struct Badge {
    std::uint8_t state, percent;
    std::string text;
  };
  for (const auto& c : {Badge{1, 130, "100"}, Badge{1, 42, "42"}, Badge{0, 0, "●"}, Badge{2, 0, "✓"}, Badge{7, 0, "✓"}}) {
    EXPECT_EQ(update_badge_text(c.state, c.percent), c.text);
  }
  EXPECT_EQ(mini_unavailable_reason(true, false, false), "mini.fullscreen");
  EXPECT_EQ(mini_unavailable_reason(false, false, true), "mini.windowUnavailable");
  EXPECT_EQ(mini_unavailable_reason(false, true, false), "mini.backendUnavailable");
  EXPECT_EQ(mini_unavailable_reason(false, true, true), "chrome.miniBusy");
}

TEST(ChromeParts, ResizeZones) {
  const QSize size(800, 600);
  struct Case {
    QPoint at;
    std::string edges;
  };
  const Case cases[] = {{{400, 0}, "top"},       {{400, 8}, "top"},         {{400, 9}, ""},
                        {{797, 300}, "right"},   {{794, 300}, "right"},     {{793, 300}, ""},
                        {{2, 300}, "left"},      {{400, 597}, "bottom"},    {{2, 2}, "top-left"},
                        {{11, 3}, "top-left"},   {{3, 11}, "top-left"},     {{797, 590}, "bottom-right"},
                        {{790, 597}, "bottom-right"}, {{100, 100}, ""},     {{-1, 5}, ""}};
  for (const auto& c : cases) {
    EXPECT_EQ(platform::edge_name(framework::resize_edges_at(c.at, size)), c.edges) << c.at.x() << "," << c.at.y();
  }
}

TEST_F(ChromeTest, WhatTheBarShowsFollowsTheState) {
  EXPECT_FALSE(find_element(window, "chrome-mini"));
  EXPECT_FALSE(find_element(window, "chrome-update"));
  ChromeState s = document_state();
  std::erase(s.available, kIdSoftwareUpdate);
  s.update_state = 1;
  s.download_percent = 130;
  bar->set_state(s);
  bar->rebuild_hit_boxes();
  ASSERT_TRUE(find_element(window, "chrome-mini"));
  auto badge = find_element(window, "chrome-update");
  ASSERT_TRUE(badge);
  EXPECT_EQ(badge.hit_box->text, "100");
  EXPECT_FALSE(find_element(window, "chrome-menu-trigger", 4).hit_box->text.isEmpty());
  // A badge that is not live leaves an open menu open.
  bar->open_menu(kMenuFile);
  ASSERT_TRUE(test::click_element(window, "chrome-update"));
  EXPECT_EQ(bar->open_menu_id(), kMenuFile);
  EXPECT_TRUE(commands.empty());
  // Live, it closes the menu and asks for the update.
  s.available.push_back(kIdSoftwareUpdate);
  bar->set_state(s);
  bar->rebuild_hit_boxes();
  ASSERT_TRUE(test::click_element(window, "chrome-update"));
  EXPECT_EQ(bar->open_menu_id(), kNoMenu);
  EXPECT_EQ(commands, std::vector<std::uint8_t>{11});
}

TEST_F(ChromeTest, TriggersOpenCloseAndSwitchOnHover) {
  // Hovering opens nothing while no menu is open.
  ASSERT_TRUE(test::hover_element(window, "chrome-menu-trigger", 2));
  EXPECT_EQ(bar->open_menu_id(), kNoMenu);
  ASSERT_TRUE(test::click_element(window, "chrome-menu-trigger", 0));
  EXPECT_EQ(bar->open_menu_id(), kMenuFile);
  EXPECT_TRUE(bar->hasFocus());
  ASSERT_TRUE(test::hover_element(window, "chrome-menu-trigger", 3));
  EXPECT_EQ(bar->open_menu_id(), kMenuFormat);
  // The second menu keeps the focus saved by the first: closing gives it back to the document.
  ASSERT_TRUE(test::click_element(window, "chrome-menu-trigger", 3));
  EXPECT_EQ(bar->open_menu_id(), kNoMenu);
  EXPECT_TRUE(doc->hasFocus());
}

TEST_F(ChromeTest, MenuKeys) {
  bar->set_state(document_state());
  bar->open_menu(kMenuFile);
  const auto file = bar->open_level_items();
  EXPECT_TRUE(bar->navigate_menu("up"));  // no highlight: the last row
  EXPECT_EQ(bar->menu_highlight(), file.size() - 1);
  EXPECT_TRUE(bar->navigate_menu("down"));  // wraps to the first
  EXPECT_EQ(bar->menu_highlight(), 0u);
  EXPECT_TRUE(bar->navigate_menu("down"));
  EXPECT_EQ(bar->menu_highlight(), 1u);
  EXPECT_TRUE(bar->navigate_menu("down"));  // over the separator
  EXPECT_EQ(bar->menu_highlight(), 3u);
  EXPECT_TRUE(bar->navigate_menu("end"));
  EXPECT_EQ(bar->menu_highlight(), file.size() - 1);
  EXPECT_TRUE(bar->navigate_menu("home"));
  EXPECT_EQ(bar->menu_highlight(), 0u);
  EXPECT_FALSE(bar->navigate_menu("a"));
  // "left" from File is View, "right" from View is File.
  EXPECT_TRUE(bar->navigate_menu("left"));
  EXPECT_EQ(bar->open_menu_id(), kMenuView);
  EXPECT_FALSE(bar->menu_highlight());
  EXPECT_TRUE(bar->navigate_menu("right"));
  EXPECT_EQ(bar->open_menu_id(), kMenuFile);
  // A submenu: "right" on its entry opens it, escape closes it, then the menu.
  bar->open_menu(kMenuParagraph);
  EXPECT_TRUE(bar->navigate_menu("down"));
  EXPECT_TRUE(bar->navigate_menu("right"));
  EXPECT_EQ(bar->open_submenu_id(), kMenuHeading);
  EXPECT_TRUE(bar->navigate_menu("down"));
  EXPECT_EQ(bar->submenu_highlight(), 0u);
  EXPECT_TRUE(bar->navigate_menu("escape"));
  EXPECT_EQ(bar->open_submenu_id(), kNoMenu);
  EXPECT_EQ(bar->open_menu_id(), kMenuParagraph);
  EXPECT_TRUE(bar->navigate_menu("escape"));
  EXPECT_EQ(bar->open_menu_id(), kNoMenu);
  EXPECT_FALSE(bar->navigate_menu("down"));  // closed: the key goes on
}

TEST_F(ChromeTest, TheMenuBarActionOpensTheMenuItNamesOnlyWithinItsScope) {
  bar->set_state(document_state());
  bar->listen_menu_bar_keys(doc);
  const framework::Action f10{std::string(kOpenMenuBarAction), nullptr};
  EXPECT_FALSE(framework::dispatch_action(bar, f10));  // outside the scope: not taken
  EXPECT_EQ(bar->open_menu_id(), kNoMenu);
  struct Case {
    nlohmann::ordered_json argument;
    MenuId opens;
  } cases[] = {
      {nullptr, kMenuFile},
      {{{"menu", 2}}, kMenuParagraph},
      {{{"menu", 4}}, kMenuView},
      {{{"menu", 9}}, kMenuFile},
  };
  for (const auto& c : cases) {
    bar->close_menu();
    EXPECT_TRUE(framework::dispatch_action(doc, {std::string(kOpenMenuBarAction), c.argument})) << c.argument;
    EXPECT_EQ(bar->open_menu_id(), c.opens) << c.argument;
  }
  bar->close_menu();
}

TEST_F(ChromeTest, AnAllDisabledMenuStillTakesDown) {
  ChromeState home;
  for (std::uint8_t id = 0; id <= 22; ++id) home.available.push_back(id);
  bar->set_state(home);
  bar->open_menu(kMenuFormat);
  EXPECT_TRUE(bar->navigate_menu("down"));
  EXPECT_FALSE(bar->menu_highlight());
}

TEST_F(ChromeTest, TheWindowMenuOpensAtThePointerAndKeepsLeftAndRight) {
  ASSERT_TRUE(test::click_element(window, "chrome-menu-trigger", 1));
  ASSERT_TRUE(test::click_element(window, "chrome-drag", Qt::RightButton));
  EXPECT_EQ(bar->open_menu_id(), kMenuWindow);
  EXPECT_TRUE(bar->opened_at_pointer());
  for (const char* key : {"left", "right"}) {
    EXPECT_TRUE(bar->navigate_menu(key));
    EXPECT_EQ(bar->open_menu_id(), kMenuWindow) << key;
  }
  // Its first row minimizes.
  EXPECT_TRUE(bar->navigate_menu("down"));
  EXPECT_TRUE(bar->navigate_menu("enter"));
  EXPECT_EQ(ops.calls, std::vector<std::string>{"minimize"});
  EXPECT_EQ(bar->open_menu_id(), kNoMenu);
}

// A right press on the bare drag area opens the window menu where the pointer is, also in
// place of another open menu; closing it gives the focus back to the document.
TEST_F(ChromeTest, ARightPressOnTheDragAreaOpensTheWindowMenuAtThePointer) {
  bar->rebuild_hit_boxes();
  const QPoint local(bar->width() / 2 + 40, kBarHeight / 2);
  const auto* under = bar->hit_boxes().at(QPointF(local));
  ASSERT_NE(under, nullptr);
  ASSERT_EQ(under->id, "chrome-drag");
  const QPoint at = bar->mapTo(window, local);
  for (bool other_open : {false, true}) {
    doc->setFocus();
    if (other_open) ASSERT_TRUE(test::click_element(window, "chrome-menu-trigger", 2));
    window_click(at, Qt::RightButton);
    EXPECT_EQ(bar->open_menu_id(), kMenuWindow) << other_open;
    EXPECT_TRUE(bar->opened_at_pointer()) << other_open;
    EXPECT_EQ(bar->pointer_anchor(), QPointF(at)) << other_open;
    ASSERT_TRUE(bar->menu_popover()) << other_open;
    EXPECT_TRUE(bar->hasFocus()) << other_open;
    test::press(bar, "escape");
    EXPECT_EQ(bar->open_menu_id(), kNoMenu) << other_open;
    EXPECT_FALSE(bar->opened_at_pointer()) << other_open;
    EXPECT_TRUE(doc->hasFocus()) << other_open;
  }
}

TEST_F(ChromeTest, EnterRunsTheRowAndGivesTheFocusBack) {
  bar->set_state(document_state());
  ASSERT_TRUE(test::click_element(window, "chrome-menu-trigger", 0));
  test::press(bar, "down enter");
  EXPECT_EQ(actions, std::vector<std::string>{"workspace::NewFile"});
  EXPECT_EQ(bar->open_menu_id(), kNoMenu);
  EXPECT_TRUE(doc->hasFocus());
  // The last row is a command.
  bar->open_menu(kMenuFile);
  test::press(bar, "up enter");
  EXPECT_EQ(commands, std::vector<std::uint8_t>{14});
  // Tab closes the menu.
  bar->open_menu(kMenuFile);
  test::press(bar, "tab");
  EXPECT_EQ(bar->open_menu_id(), kNoMenu);
  EXPECT_TRUE(doc->hasFocus());
}

// A shortcut pressed while a menu is open closes it and runs from where the focus was; left
// open, the menu stood over the window without the keys and swallowed what came next.
TEST_F(ChromeTest, AShortcutWhileAMenuIsOpenClosesItAndGivesTheFocusBack) {
  for (const char* keys : {"ctrl-n", "ctrl-f", "alt-x", "ctrl-shift-z"}) {
    actions.clear();
    bar->open_menu(kMenuView);
    QApplication::processEvents();
    ASSERT_TRUE(bar->hasFocus()) << keys;
    test::press(bar, keys);
    QApplication::processEvents();
    EXPECT_EQ(bar->open_menu_id(), kNoMenu) << keys;
    EXPECT_TRUE(doc->hasFocus()) << keys;
    auto layer = find_element(window, "chrome-dismiss-overlay");
    EXPECT_TRUE(!layer || !static_cast<QWidget*>(layer.object)->isVisible()) << keys;
  }
  // A plain key stays the menu's.
  bar->open_menu(kMenuView);
  test::press(bar, "down");
  EXPECT_EQ(bar->open_menu_id(), kMenuView);
  EXPECT_TRUE(bar->hasFocus());
}

TEST_F(ChromeTest, APressBelowTheBarOnlyClosesTheMenu) {
  bar->open_menu(kMenuEdit);
  QApplication::processEvents();
  auto layer = find_element(window, "chrome-dismiss-overlay");
  ASSERT_TRUE(layer);
  auto* layer_widget = static_cast<QWidget*>(layer.object);
  EXPECT_EQ(layer_widget->geometry(), QRect(0, kBarHeight, window->width(), window->height() - kBarHeight));
  window_click(center_of("document-stand-in"));
  EXPECT_EQ(doc->presses, 0);
  EXPECT_EQ(bar->open_menu_id(), kNoMenu);
  EXPECT_FALSE(layer_widget->isVisible());
  // With no menu the press reaches the document.
  window_click(center_of("document-stand-in"));
  EXPECT_EQ(doc->presses, 1);
}

TEST_F(ChromeTest, CaptionButtons) {
  ASSERT_TRUE(bar->caption_buttons().maximize);
  EXPECT_EQ(bar->caption_buttons().maximize->glyph(), window_chrome::CaptionGlyph::Maximize);
  EXPECT_EQ(bar->caption_buttons().maximize->tooltip_key(), "window.maximize");
  // A right press on a caption button opens no window menu.
  window_click(center_of("window-close"), Qt::RightButton);
  EXPECT_EQ(bar->open_menu_id(), kNoMenu);
  // A double click on maximize toggles once.
  ASSERT_TRUE(test::double_click_element(window, "window-maximize"));
  EXPECT_EQ(ops.calls, std::vector<std::string>{"toggle-maximize"});
  // Minimize's both clicks act; close asks the workspace.
  ops.calls.clear();
  ASSERT_TRUE(test::double_click_element(window, "window-minimize"));
  EXPECT_EQ(ops.calls, (std::vector<std::string>{"minimize", "minimize"}));
  ASSERT_TRUE(test::click_element(window, "window-close"));
  EXPECT_EQ(commands, std::vector<std::uint8_t>{13});
  // Mouse-only: none takes the keyboard, by Tab or by a click.
  for (auto* b : {bar->caption_buttons().minimize.data(), bar->caption_buttons().maximize.data(),
                  bar->caption_buttons().close.data()})
    EXPECT_EQ(b->focusPolicy(), Qt::NoFocus) << b->objectName().toStdString();
}

TEST_F(ChromeTest, MaximizedShowsRestoreAndDropsTheResizeZones) {
  bar->rebuild_hit_boxes();
  EXPECT_TRUE(find_element(window, "window-top-resize-guard"));
  ops.maximized = true;
  bar->rebuild_hit_boxes();
  EXPECT_FALSE(find_element(window, "window-top-resize-guard"));
  EXPECT_EQ(bar->caption_buttons().maximize->glyph(), window_chrome::CaptionGlyph::Restore);
  EXPECT_EQ(bar->caption_buttons().maximize->tooltip_key(), "window.restore");
  window_click(QPoint(window->width() - 3, 200));
  EXPECT_TRUE(ops.calls.empty());
  // A full-screen window is not maximized: the maximize glyph, and no zones either.
  ops.maximized = false;
  ops.full_screen = true;
  EXPECT_EQ(bar->caption_buttons().maximize->glyph(), window_chrome::CaptionGlyph::Maximize);
  window_click(QPoint(window->width() - 3, 200));
  EXPECT_TRUE(ops.calls.empty());
}

TEST_F(ChromeTest, ClicksOnTheDragAreaHandNoMoveToTheWindowManager) {
  // A plain click moves nothing; two within the interval toggle, also when the platform
  // reports the second as a plain press.
  ASSERT_TRUE(test::click_element(window, "chrome-drag"));
  EXPECT_TRUE(ops.calls.empty());
  ASSERT_TRUE(test::click_element(window, "chrome-drag"));
  EXPECT_EQ(ops.calls, std::vector<std::string>{"toggle-maximize"});
  app.advance(framework::Millis(2000));
  ASSERT_TRUE(test::click_element(window, "chrome-drag"));
  EXPECT_EQ(ops.calls, std::vector<std::string>{"toggle-maximize"});
  // The move starts with the pointer's motion, once per press.
  app.advance(framework::Millis(2000));
  ASSERT_TRUE(test::drag_element(window, "chrome-drag", QPoint(60, 30)));
  EXPECT_EQ(ops.calls, (std::vector<std::string>{"toggle-maximize", "move"}));
}

TEST_F(ChromeTest, TheDragAreaMovesAndTheEdgesResize) {
  ASSERT_TRUE(test::drag_element(window, "chrome-drag", QPoint(40, 10)));
  EXPECT_EQ(ops.calls, std::vector<std::string>{"move"});
  ops.calls.clear();
  app.advance(framework::Millis(2000));  // a new run of clicks
  ASSERT_TRUE(test::double_click_element(window, "chrome-drag"));
  EXPECT_EQ(ops.calls, std::vector<std::string>{"toggle-maximize"});
  ops.calls.clear();
  ops.maximized = false;
  window_click(QPoint(window->width() - 3, 200));
  window_click(QPoint(window->width() - 3, window->height() - 3));
  window_click(QPoint(300, 4));
  EXPECT_EQ(ops.calls, (std::vector<std::string>{"resize:right", "resize:bottom-right", "resize:top"}));
  EXPECT_EQ(doc->presses, 0);
  // The guard over the bar resizes when pressed as a box too.
  ops.calls.clear();
  ASSERT_TRUE(test::click_element(window, "window-top-resize-guard"));
  EXPECT_EQ(ops.calls, std::vector<std::string>{"resize:top"});
}

// ---- the drop-down panels ----

// Runs the deletion of closed panels, so lookups see only the live ones.
void flush() {
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QApplication::processEvents();
}

framework::Popover* popover(QWidget* root, const std::string& id, std::size_t index = 0) {
  flush();
  auto found = find_element(root, id, index);
  return found && !found.hit_box ? qobject_cast<framework::Popover*>(static_cast<QWidget*>(found.object)) : nullptr;
}

ChromeState with_recent(bool removable) {
  ChromeState s;
  for (std::uint8_t id = 0; id <= 22; ++id) {
    if (id != 1 || removable) s.available.push_back(id);
  }
  s.recent = {RecentEntry{"/docs/a.md", 3, "a.md"}, RecentEntry{"/docs/b.md", 0, "b.md"}};
  return s;
}

TEST_F(ChromeTest, TheOpenMenuShowsAsAPanelBelowItsTrigger) {
  ASSERT_TRUE(test::click_element(window, "chrome-menu-trigger", 0));
  app.advance(framework::Millis(200));  // the entrance settles
  framework::Popover* file = popover(window, "chrome-menu-enter", 0);
  ASSERT_TRUE(file);
  EXPECT_TRUE(file->isVisible());
  ASSERT_TRUE(bar->menu_panel());
  EXPECT_EQ(bar->menu_panel()->objectName(), "chrome-menu");
  // 6 below the trigger, its left edge on the trigger's.
  const QRectF trigger = bar->trigger_rect(kMenuFile);
  const QRect box = file->box_geometry();
  EXPECT_EQ(box.x(), static_cast<int>(trigger.x()));
  EXPECT_EQ(box.y(), static_cast<int>(trigger.bottom()) + 6);
  EXPECT_EQ(box.width(), 360);
  // One row box per item that is not a separator, by its row index.
  const auto items = bar->open_level_items();
  for (std::size_t i = 0; i < items.size(); ++i) {
    EXPECT_EQ(static_cast<bool>(find_element(window, "chrome-menu-item", i)), !items[i].separator) << i;
  }
  // The panels sit above the dismiss layer.
  const auto stacked = window->overlays().stacked();
  const auto at = [&](QWidget* w) { return std::find(stacked.begin(), stacked.end(), w) - stacked.begin(); };
  auto* layer = static_cast<QWidget*>(find_element(window, "chrome-dismiss-overlay").object);
  EXPECT_LT(at(layer), at(file));
  // Hovering trigger 4 switches to View, with its panel.
  ASSERT_TRUE(test::hover_element(window, "chrome-menu-trigger", 4));
  EXPECT_EQ(bar->open_menu_id(), kMenuView);
  flush();
  EXPECT_FALSE(popover(window, "chrome-menu-enter", 0));
  ASSERT_TRUE(popover(window, "chrome-menu-enter", 4));
  // Closing removes the panel.
  bar->close_menu();
  flush();
  EXPECT_FALSE(popover(window, "chrome-menu-enter", 4));
  EXPECT_FALSE(bar->menu_panel());
}

TEST_F(ChromeTest, HoverOpensSubmenusBesideTheirRow) {
  bar->set_state(with_recent(true));
  ASSERT_TRUE(test::click_element(window, "chrome-menu-trigger", 0));
  ASSERT_TRUE(test::hover_element(window, "chrome-menu-item", 5));  // Open recent
  EXPECT_EQ(bar->open_submenu_id(), kMenuOpenRecent);
  EXPECT_EQ(bar->menu_highlight(), 5u);
  framework::Popover* sub = popover(window, "chrome-submenu-enter", kMenuOpenRecent);
  ASSERT_TRUE(sub);
  ASSERT_TRUE(find_element(window, "chrome-submenu"));
  app.advance(framework::Millis(200));
  // 2 right of the row, 4 above its top.
  const QRect row = bar->menu_panel()->row_rect(5);
  const QPoint row_top_right = bar->menu_panel()->mapTo(window, QPoint(bar->menu_panel()->width(), row.y()));
  EXPECT_EQ(sub->box_geometry().x(), row_top_right.x() + 2);
  EXPECT_EQ(sub->box_geometry().y(), row_top_right.y() - 4);
  // The submenu's highlight, then the same entry again keeps it; a plain row closes the submenu.
  ASSERT_TRUE(test::hover_element(window, "chrome-menu-item", 1));
  EXPECT_EQ(bar->open_submenu_id(), kNoMenu);
  ASSERT_TRUE(test::hover_element(window, "chrome-menu-item", 5));
  ASSERT_TRUE(test::hover_element(bar->submenu_panel(), "chrome-menu-item", 1));
  EXPECT_EQ(bar->submenu_highlight(), 1u);
  bar->hover_menu_item(5, kMenuOpenRecent, MenuLevel::Top);
  EXPECT_EQ(bar->submenu_highlight(), 1u);
  EXPECT_EQ(bar->submenu_popover(), popover(window, "chrome-submenu-enter", kMenuOpenRecent));
  // Another submenu entry switches to its own, with no highlight.
  bar->hover_menu_item(11, kMenuExport, MenuLevel::Top);
  EXPECT_EQ(bar->open_submenu_id(), kMenuExport);
  EXPECT_FALSE(bar->submenu_highlight());
  flush();
  EXPECT_TRUE(popover(window, "chrome-submenu-enter", kMenuExport));
  EXPECT_FALSE(popover(window, "chrome-submenu-enter", kMenuOpenRecent));
}

TEST_F(ChromeTest, ASubmenuAtTheRightEdgeOpensLeftwards) {
  window->resize(760, 500);
  flush();
  ASSERT_EQ(window->width(), 760);
  // View's panel ends near the window's right edge; its rows open submenus.
  bar->open_menu(kMenuView);
  test::press(bar, "down down down down");  // over the rows that need a document: Document
  ASSERT_EQ(bar->menu_highlight(), 8u);
  test::press(bar, "right");
  EXPECT_EQ(bar->open_submenu_id(), kMenuViewText);
  framework::Popover* sub = popover(window, "chrome-submenu-enter", kMenuViewText);
  ASSERT_TRUE(sub);
  app.advance(framework::Millis(200));
  const QRect top = bar->menu_popover()->box_geometry();
  const QRect box = sub->box_geometry();
  // More room on the left: it goes there, its right edge 2 left of the row, kept 8 inside.
  EXPECT_LT(box.x(), top.x());
  EXPECT_GE(box.x(), 8);
  EXPECT_LE(box.right() + 1, bar->menu_panel()->mapTo(window, QPoint(0, 0)).x() - 2);
  // "left" closes it and stays in View.
  test::press(bar, "left");
  EXPECT_EQ(bar->open_submenu_id(), kNoMenu);
  EXPECT_EQ(bar->open_menu_id(), kMenuView);
  EXPECT_FALSE(popover(window, "chrome-submenu-enter", kMenuViewText));
}

TEST_F(ChromeTest, TheRemoveButtonIsLiveOnlyWithTheRemoveCommand) {
  for (bool removable : {false, true}) {
    commands.clear();
    bar->set_state(with_recent(removable));
    bar->open_menu(kMenuFile);
    bar->hover_menu_item(5, kMenuOpenRecent, MenuLevel::Top);
    ASSERT_TRUE(bar->submenu_panel());
    auto button = find_element(bar->submenu_panel(), "chrome-remove-recent", 0);
    ASSERT_TRUE(button);
    EXPECT_EQ(button.hit_box->cursor, removable ? Qt::PointingHandCursor : Qt::ArrowCursor);
    EXPECT_EQ(button.hit_box->tooltip, "Remove from recent items");
    ASSERT_TRUE(test::click_element(bar->submenu_panel(), "chrome-remove-recent", 0));
    // Neither the row beneath nor the menu's closing: only the command, when live.
    if (removable) {
      EXPECT_EQ(commands, std::vector<std::uint8_t>{2});
    } else {
      EXPECT_TRUE(commands.empty());
    }
    EXPECT_EQ(bar->open_menu_id(), kMenuFile);
    EXPECT_EQ(bar->open_submenu_id(), kMenuOpenRecent);
    bar->close_menu();
  }
  // The command names the entry.
  std::vector<WorkspaceCommand> sent;
  bar->subscribe_commands([&](const WorkspaceCommand& c) { sent.push_back(c); });
  bar->set_state(with_recent(true));
  bar->open_menu(kMenuFile);
  bar->hover_menu_item(5, kMenuOpenRecent, MenuLevel::Top);
  ASSERT_TRUE(test::click_element(bar->submenu_panel(), "chrome-remove-recent", 0));
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], WorkspaceCommand(command::ForgetRecent{"/docs/a.md", 3}));
}

TEST_F(ChromeTest, RowsRunOnClickAndDisabledRowsDoNothing) {
  // The home screen: Save is disabled.
  ChromeState home;
  for (std::uint8_t id = 0; id <= 22; ++id) home.available.push_back(id);
  bar->set_state(home);
  ASSERT_TRUE(test::click_element(window, "chrome-menu-trigger", 0));
  const auto items = bar->open_level_items();
  ASSERT_FALSE(items[8].enabled);
  ASSERT_TRUE(test::hover_element(window, "chrome-menu-item", 8));
  EXPECT_EQ(bar->menu_highlight(), 8u);
  auto save = find_element(window, "chrome-menu-item", 8);
  EXPECT_EQ(save.hit_box->tooltip, "Currently unavailable");
  EXPECT_EQ(save.hit_box->cursor, Qt::ArrowCursor);
  EXPECT_FALSE(bar->menu_panel()->layout().rows[8].background);
  ASSERT_TRUE(test::click_element(window, "chrome-menu-item", 8));
  EXPECT_EQ(bar->open_menu_id(), kMenuFile);
  EXPECT_TRUE(actions.empty());
  // An enabled row runs and closes the menu, the focus back where it was.
  ASSERT_TRUE(test::click_element(window, "chrome-menu-item", 0));
  EXPECT_EQ(actions, std::vector<std::string>{"workspace::NewFile"});
  EXPECT_EQ(bar->open_menu_id(), kNoMenu);
  EXPECT_TRUE(doc->hasFocus());
}

TEST_F(ChromeTest, PressesInsideAPanelKeepTheMenuOpen) {
  bar->set_state(document_state());
  bar->open_menu(kMenuFile);
  flush();
  const QRect box = bar->menu_popover()->box_geometry();
  MenuPanel* panel = bar->menu_panel();
  // The top padding and a separator with either button, a row with the right one.
  const QPoint separator = panel->mapTo(window, panel->row_rect(2).center());
  const QPoint row = panel->mapTo(window, panel->row_rect(3).center());
  const std::pair<QPoint, Qt::MouseButton> presses[] = {
      {box.topLeft() + QPoint(40, 2), Qt::LeftButton}, {box.topLeft() + QPoint(40, 2), Qt::RightButton},
      {separator, Qt::LeftButton}, {separator, Qt::RightButton}, {row, Qt::RightButton}};
  for (const auto& [at, button] : presses) {
    window_click(at, button);
    EXPECT_EQ(bar->open_menu_id(), kMenuFile) << at.x() << "," << at.y() << " " << button;
  }
  EXPECT_EQ(doc->presses, 0);
  // Outside it, the dismiss layer closes the menu.
  window_click(QPoint(window->width() - 40, window->height() - 40));
  EXPECT_EQ(bar->open_menu_id(), kNoMenu);
}

// Escape always closes a menu opened from the keyboard: a popover left open in the window (it
// closes on any Escape) never takes the Escape meant for the menu, so Escape Escape closes a
// submenu and then its menu, and the popover closes only with the next one.
TEST_F(ChromeTest, EscapeReachesTheMenuBeforeAnOpenPopover) {
  bar->set_state(document_state());
  QPointer<framework::Popover> other = new framework::Popover(window, doc);
  other->set_content(new QWidget);
  other->open();
  flush();
  bar->open_menu(kMenuParagraph);
  flush();
  ASSERT_TRUE(bar->hasFocus());
  test::press(bar, "down right");
  ASSERT_EQ(bar->open_submenu_id(), kMenuHeading);
  test::press(bar, "escape escape");
  flush();
  EXPECT_EQ(bar->open_menu_id(), kNoMenu);
  EXPECT_FALSE(bar->menu_popover());
  EXPECT_TRUE(doc->hasFocus());
  ASSERT_TRUE(other);
  EXPECT_TRUE(other->isVisible());
  test::press(doc, "escape");
  flush();
  EXPECT_FALSE(other);
}

// A menu whose keyboard is taken elsewhere (a document that finished opening focuses its text)
// closes at once and leaves the keyboard there: it never stays over the window with the keys
// gone, to take them again later and run a row.
TEST_F(ChromeTest, TheKeyboardTakenElsewhereClosesTheMenu) {
  bar->set_state(document_state());
  for (MenuId menu : {kMenuFile, kMenuParagraph}) {
    actions.clear();
    bar->open_menu(menu);
    flush();
    ASSERT_TRUE(bar->hasFocus()) << int(menu);
    test::press(bar, "down");
    if (menu == kMenuParagraph) test::press(bar, "right");
    doc->setFocus(Qt::OtherFocusReason);
    flush();
    EXPECT_EQ(bar->open_menu_id(), kNoMenu) << int(menu);
    EXPECT_FALSE(bar->menu_popover()) << int(menu);
    EXPECT_FALSE(bar->submenu_popover()) << int(menu);
    EXPECT_TRUE(doc->hasFocus()) << int(menu);
    auto layer = find_element(window, "chrome-dismiss-overlay");
    EXPECT_TRUE(!layer || !static_cast<QWidget*>(layer.object)->isVisible()) << int(menu);
    // The keys that follow are the document's: no row runs.
    test::press(doc, "escape enter");
    EXPECT_TRUE(actions.empty()) << int(menu);
    EXPECT_TRUE(doc->hasFocus()) << int(menu);
  }
  // The window losing the keyboard altogether (its activation) leaves the menu open.
  bar->open_menu(kMenuFile);
  flush();
  ASSERT_TRUE(bar->hasFocus());
  QApplication::setActiveWindow(nullptr);
  flush();
  EXPECT_EQ(bar->open_menu_id(), kMenuFile);
  QApplication::setActiveWindow(window);
  flush();
  EXPECT_TRUE(bar->hasFocus());
  test::press(bar, "escape");
  EXPECT_EQ(bar->open_menu_id(), kNoMenu);
}

TEST_F(ChromeTest, ALowWindowCapsThePanelAndTheKeysScrollIt) {
  window->resize(1000, 300);
  flush();
  bar->set_state(document_state());
  bar->open_menu(kMenuParagraph);  // 26 rows
  flush();
  EXPECT_EQ(bar->render_menu(kMenuParagraph, false).max_height, 284);
  EXPECT_TRUE(bar->render_menu(kMenuParagraph, false).compact);
  framework::Popover* pop = bar->menu_popover();
  ASSERT_TRUE(pop);
  EXPECT_LE(pop->box_geometry().height(), 284);
  EXPECT_LE(pop->box_geometry().bottom() + 1, window->height() - 8);
  EXPECT_GT(bar->menu_panel()->height(), pop->box_geometry().height());
  EXPECT_EQ(pop->scroll_value(), 0);
  test::press(bar, "end");
  EXPECT_GT(pop->scroll_value(), 0);
  // The last row is in view.
  const QRect last = bar->menu_panel()->row_rect(*bar->menu_highlight());
  const QPoint bottom = bar->menu_panel()->mapTo(window, last.bottomLeft());
  EXPECT_LE(bottom.y(), pop->box_geometry().bottom());
  test::press(bar, "home");
  EXPECT_LE(pop->scroll_value(), bar->menu_panel()->row_rect(0).top());
  // A window of 701 has full rows.
  window->resize(1000, 701);
  flush();
  EXPECT_FALSE(bar->render_menu(kMenuParagraph, false).compact);
  EXPECT_EQ(bar->render_menu(kMenuParagraph, false).row_height, 31);
}

TEST_F(ChromeTest, AnOpenPanelFollowsAThemeChange) {
  auto& a = framework::App::get();
  a.set_global<Theme>(Theme::builtin(false));
  ThemeTransition::install();
  bar->set_state(document_state());
  bar->open_menu(kMenuFile);
  bar->hover_menu_item(0, std::nullopt, MenuLevel::Top);
  const QColor light = bar->menu_panel()->layout().rows[1].text;
  EXPECT_EQ(light, color::to_qcolor(Theme::builtin(false).foreground));
  // The change runs: the bar's frames bring the panel along, and it ends on the new colours.
  a.set_global<Theme>(Theme::builtin(true));
  ThemeTransition::begin(Theme::builtin(false));
  ASSERT_TRUE(ThemeTransition::is_animating());
  bar->rebuild_hit_boxes();
  flush();
  app.advance(framework::Millis(200));
  bar->rebuild_hit_boxes();
  flush();
  EXPECT_EQ(bar->menu_panel()->layout().rows[1].text, color::to_qcolor(Theme::builtin(true).foreground));
  ThemeTransition::reset();
  a.set_global<Theme>(Theme::builtin(false));
}

TEST_F(ChromeTest, TheWindowMenuPanelOpensAtThePointer) {
  bar->rebuild_hit_boxes();
  const QPointF at(500, 20);
  bar->open_window_menu_at(at);
  app.advance(framework::Millis(200));
  framework::Popover* pop = popover(window, "chrome-window-menu-enter");
  ASSERT_TRUE(pop);
  EXPECT_FALSE(popover(window, "chrome-menu-enter", kMenuWindow));
  EXPECT_EQ(pop->box_geometry().topLeft(), QPoint(500, 26));
  EXPECT_EQ(bar->open_level_items().size(), 4u);
}

// With KOVA_TEST_SHOTS set, the bar in both themes, three languages, with and without a
// document, with each badge and with a focused caption button, for review.
TEST_F(ChromeTest, ShotsOfTheBar) {
  const char* dir = std::getenv("KOVA_TEST_SHOTS");
  if (!dir) GTEST_SKIP() << "KOVA_TEST_SHOTS is not set";
  ChromeState open_doc = document_state();
  open_doc.title = DocumentTitle{"notes.md", true};
  struct Shot {
    std::string name, lang;
    bool dark;
    std::optional<std::uint8_t> update;
    std::uint8_t percent;
    bool document;
    bool focus;
  };
  const Shot shots[] = {
      {"light-en-US-home", "en-US", false, std::nullopt, 0, false, false},
      {"dark-en-US-home", "en-US", true, std::nullopt, 0, false, false},
      {"light-zh-CN-document", "zh-CN", false, std::nullopt, 0, true, false},
      {"dark-zh-CN-document", "zh-CN", true, std::nullopt, 0, true, false},
      {"light-ja-JP-document", "ja-JP", false, std::nullopt, 0, true, false},
      {"light-en-US-badge-found", "en-US", false, 0, 0, true, false},
      {"light-en-US-badge-130", "en-US", false, 1, 130, true, false},
      {"dark-en-US-badge-ready", "en-US", true, 2, 0, true, false},
      {"light-en-US-focused-close", "en-US", false, std::nullopt, 0, true, true},
  };
  for (const auto& s : shots) {
    framework::App::get().set_global<Theme>(Theme::builtin(s.dark));
    i18n::set_interface_language(s.lang);
    ChromeState state = s.document ? open_doc : ChromeState{};
    if (s.update) {
      state.update_state = *s.update;
      state.download_percent = s.percent;
    }
    bar->set_state(state);
    if (s.focus) bar->caption_buttons().close->setFocus(Qt::TabFocusReason);
    else doc->setFocus();
    EXPECT_TRUE(test::grab_png(bar, std::filesystem::path(dir) / ("chrome-" + s.name + ".png")));
  }
  i18n::set_interface_language("");
}

}  // namespace

namespace {

// The theme button is a Tab stop of the bar: the keyboard reaches it, its ring shows, Space and
// Enter switch the theme as a click does, and a click still reaches the bar's own button.
TEST_F(ChromeTest, TheThemeButtonIsATabStop) {
  int toggles = 0;
  framework::App::get().actions().register_action("workspace::ToggleTheme");
  framework::on_action(bar->parentWidget(), "workspace::ToggleTheme", [&](const framework::Action&) {
    ++toggles;
    return true;
  });
  bar->set_state(document_state());
  QApplication::processEvents();
  bar->repaint();
  auto* stop = window->findChild<QWidget*>("chrome-theme-stop");
  ASSERT_TRUE(stop);
  EXPECT_TRUE(stop->isVisible());
  EXPECT_EQ(stop->focusPolicy() & Qt::TabFocus, Qt::TabFocus);
  EXPECT_TRUE(stop->testAttribute(Qt::WA_TransparentForMouseEvents));
  stop->setFocus(Qt::TabFocusReason);
  QApplication::processEvents();
  const QImage focused = bar->grab(stop->geometry()).toImage();
  for (const char* key : {"space", "enter"}) test::press(stop, key);
  EXPECT_EQ(toggles, 2);
  doc->setFocus();
  QApplication::processEvents();
  const QImage plain = bar->grab(stop->geometry()).toImage();
  EXPECT_NE(focused, plain);  // the ring
  window_click(center_of("chrome-theme-stop"));
  QApplication::processEvents();
  EXPECT_EQ(toggles, 3);
}

}  // namespace
