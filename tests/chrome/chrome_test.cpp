// The title bar in a custom-chrome window over the recording window ops: its elements, the
// menu state machine and its keys, the dismiss layer, the caption buttons and the resize zones.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <QWindow>

#include <cstdlib>
#include <filesystem>

#include "chrome/chrome.h"
#include "drivers.h"
#include "framework/actions.h"
#include "framework/app.h"
#include "i18n/toolbar_i18n.h"
#include "themes/theme.h"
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
  // Tab stops with the ring on the focused one.
  bar->caption_buttons().minimize->setFocus(Qt::TabFocusReason);
  EXPECT_TRUE(bar->caption_buttons().minimize->ring_shown());
  test::press(bar->caption_buttons().minimize, "tab");
  EXPECT_FALSE(bar->caption_buttons().minimize->ring_shown());
  EXPECT_TRUE(bar->caption_buttons().maximize->ring_shown());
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
    toolbar_i18n::set_interface_language(s.lang);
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
  toolbar_i18n::set_interface_language("");
}

}  // namespace
