// A workspace window that quits, closes its tab or closes with a view open in one of its
// overlays (a tooltip, a popover, a menu panel, a context menu, a prompt): nothing outlives
// the close, and the window's children are never deleted under Qt's own walk over them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>

#include <functional>

#include "components/tooltip.h"
#include "drivers.h"
#include "editor_window_fixture.h"
#include "framework/element.h"
#include "framework/keyboard.h"
#include "framework/overlay.h"
#include "framework/surface.h"
#include "framework/window.h"
#include "editor_view/table_controls.h"
#include "i18n/interface_texts.h"
#include "workspace/lifecycle.h"

namespace kova::workspace {
namespace {

class OverlayCloseTest : public test::EditorWindowFixture {
 public:  // the cases' steps reach in
  void SetUp() override {
    EditorWindowFixture::SetUp();
    components::install_tooltip_view();
    use_settings({{"closeWindowBehavior", "close-window"}});
  }
  void TearDown() override {
    framework::set_tooltip_view_factory(nullptr);
    EditorWindowFixture::TearDown();
  }
  void advance(int64_t ms) {
    foreground().advance(framework::Millis(ms));
    settle();
  }
  // Everything that is stacked in the window's overlays now.
  static std::vector<QPointer<QWidget>> stacked(framework::Window* window) {
    std::vector<QPointer<QWidget>> out;
    for (QWidget* w : window->overlays().stacked())
      if (w->isVisible()) out.emplace_back(w);
    return out;
  }
};

TEST_F(OverlayCloseTest, QuittingClosingTheTabOrTheWindowWithAnOverlayOpen) {
  struct Overlay {
    const char* name;
    std::function<void(OverlayCloseTest&, Workspace*)> open;
  };
  const Overlay overlays[] = {
      {"the sidebar button's tooltip",
       [](OverlayCloseTest& t, Workspace* ws) {
         ASSERT_TRUE(test::hover_element(ws->window(), "chrome-sidebar"));
         t.advance(framework::kTooltipRestDelay.count());
         ASSERT_TRUE(ws->identity().chrome->tooltip_view());
       }},
      {"the zoom popup",
       [](OverlayCloseTest& t, Workspace* ws) {
         ASSERT_TRUE(test::click_element(ws->window(), "status-trigger", 0));
         t.advance(200);
         ASSERT_EQ(ws->panels_record().status_bar.popup, 0);
       }},
      {"the File menu",
       [](OverlayCloseTest& t, Workspace* ws) {
         ws->identity().chrome->open_menu(chrome::kMenuFile);
         t.advance(200);
         ASSERT_TRUE(ws->identity().chrome->menu_popover());
       }},
      {"the editor's context menu",
       [](OverlayCloseTest& t, Workspace* ws) {
         ws->tabs_record().tabs.at(0).view->open_context_menu_at(60, 20);
         t.advance(200);
       }},
      {"a prompt",
       [](OverlayCloseTest& t, Workspace* ws) {
         auto* window = qobject_cast<framework::Window*>(ws->window());
         ASSERT_TRUE(window->prompt(framework::PromptRequest{
             framework::PromptLevel::Info, "Keep going?", std::nullopt, {{framework::PromptActionKind::Confirm, "OK"}}}));
         t.advance(200);
         ASSERT_TRUE(window->shows_prompt());
       }},
  };
  struct Ending {
    const char* name;
    std::function<void(Workspace*)> run;
    bool window_goes;
  };
  const Ending endings[] = {
      // The quit's path: every tab closes, then the window.
      {"quit", [](Workspace* ws) { handle_close_request(*ws, *qobject_cast<framework::Window*>(ws->window())); }, true},
      {"close the tab", [](Workspace* ws) { ws->close_tab(ws->tabs_record().active_tab); }, false},
      {"close the window", [](Workspace* ws) { ws->window()->close(); }, true},
  };
  for (const auto& overlay : overlays) {
    for (const auto& ending : endings) {
      const std::string name = std::string(overlay.name) + ", " + ending.name;
      auto* ws = window_with("# A\n\n## B\n\ntext\n");
      QPointer<framework::Window> window(qobject_cast<framework::Window*>(ws->window()));
      window->show();
      settle();
      overlay.open(*this, ws);
      if (HasFatalFailure()) return;
      const auto open = stacked(window);
      EXPECT_FALSE(open.empty()) << name;
      // None of them is deleted inside the close: Qt may be walking the window's children there.
      bool closing = true;
      int deleted_inside = 0;
      for (const auto& view : open) QObject::connect(view, &QObject::destroyed, [&] { deleted_inside += closing; });
      ending.run(ws);
      closing = false;
      EXPECT_EQ(deleted_inside, 0) << name;
      // A prompt holds the close until it is answered.
      if (window && window->shows_prompt()) {
        window->dismiss_prompt();
        ending.run(ws);
      }
      settle();
      QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      settle();
      if (ending.window_goes) {
        EXPECT_TRUE(!window || !window->isVisible()) << name;
      } else {
        ASSERT_TRUE(window) << name;
        EXPECT_TRUE(window->isVisible()) << name;
        EXPECT_TRUE(ws->tabs_record().tabs.empty()) << name;
      }
      // What the overlay showed is gone with the tab's editor or the window, or closed by the
      // close; a menu bar panel may stay only while the window does.
      for (const auto& view : open)
        EXPECT_TRUE(!view || !view->isVisible() || !ending.window_goes) << name;
      close_all();
    }
  }
}

// Alt and a letter as the platform reports it, the letter's text included.
void press_alt(QWidget* focus, char letter) {
  const auto position = framework::us_position(std::string(1, letter));
  ASSERT_TRUE(position);
  test::press_raw(focus, Qt::Key_A + (letter - 'a'), Qt::AltModifier, QString(QChar(letter)), position->native_scan_code);
}

// Alt and a menu's letter opens that menu in every interface language, as F10 opens File; no
// Alt chord types its letter into the document.
TEST_F(OverlayCloseTest, AltAndAMenusLetterOpensItAndNoAltChordTypes) {
  const std::string text = "# A\n\ntext\n";
  for (const char* language : {"en-US", "zh-CN", "zh-TW", "ja-JP"}) {
    i18n::set_interface_language(language);
    auto* ws = window_with(text, 3);
    chrome::Chrome* bar = ws->identity().chrome;
    const struct {
      char letter;
      chrome::MenuId menu;
    } cases[] = {{'f', chrome::kMenuFile},
                 {'e', chrome::kMenuEdit},
                 {'p', chrome::kMenuParagraph},
                 {'o', chrome::kMenuFormat},
                 {'v', chrome::kMenuView},
                 {'z', chrome::kNoMenu},
                 {'q', chrome::kNoMenu}};
    for (const auto& c : cases) {
      editor(ws)->setFocus();
      press_alt(editor(ws), c.letter);
      settle();
      EXPECT_EQ(bar->open_menu_id(), c.menu) << language << " alt-" << c.letter;
      // Escape closes it and gives the editor its focus back.
      if (bar->open_menu_id() != chrome::kNoMenu) test::press(ws->window(), "escape");
      settle();
      EXPECT_EQ(bar->open_menu_id(), chrome::kNoMenu) << language << " alt-" << c.letter;
    }
    // Another open menu switches to the letter's.
    press_alt(editor(ws), 'f');
    press_alt(QApplication::focusWidget(), 'v');
    settle();
    EXPECT_EQ(bar->open_menu_id(), chrome::kMenuView) << language;
    test::press(ws->window(), "escape");
    settle();
    EXPECT_EQ(this->text(ws), text) << language;
    close_all();
  }
  i18n::set_interface_language("zh-CN");
}

// The table's controls show tooltips of their own; the views those open go with the controls
// while the window paints, and the edit before them is saved.
TEST_F(OverlayCloseTest, TableControlTooltipsGoWithTheControlsAndTheEditIsSaved) {
  const std::string table = "| a | b |\n| --- | --- |\n| c | d |\n";
  const struct {
    const char* name;
    const char* tipped;  // the control the pointer rests on
    bool picker;         // the size picker's cell, then a click on it
  } cases[] = {{"a toolbar button, then Ctrl+S", "table-util-3", false},
               {"a column's plus, then Ctrl+S", "table-col-add-1-0", false},
               {"the size picker's 4 x 3 cell, clicked", "table-size-cell", true}};
  for (const auto& c : cases) {
    auto* ws = window_with(table, table.find("c |"));
    ws->window()->show();
    settle();
    keys(ws, "type:Q");
    auto* view = editor(ws);
    view->rebuild_hit_boxes();
    QWidget* tipped_in = view;
    std::size_t index = 0;
    if (c.picker) {
      ASSERT_TRUE(test::click_element(ws->window(), "table-util-8")) << c.name;
      settle();
      auto* grid = qobject_cast<framework::Surface*>(framework::find_element(ws->window(), "table-size-grid").object);
      ASSERT_TRUE(grid) << c.name;
      grid->rebuild_hit_boxes();
      tipped_in = grid;
      index = editor_view::table_controls::size_cell_number(4, 3);
    }
    ASSERT_TRUE(test::hover_element(ws->window(), c.tipped, index)) << c.name;
    advance(framework::kTooltipRestDelay.count());
    QPointer<QWidget> tip = static_cast<framework::Surface*>(tipped_in)->tooltip_view();
    ASSERT_TRUE(tip) << c.name;
    // The tooltip is never deleted inside a paint of the window.
    bool painting = false;
    int deleted_in_paint = 0;
    QObject::connect(tip, &QObject::destroyed, [&] { deleted_in_paint += painting; });
    const auto repaint = [&] {
      painting = true;
      ws->window()->repaint();
      painting = false;
      settle();
    };
    if (c.picker) {
      ASSERT_TRUE(test::click_element(ws->window(), c.tipped, index)) << c.name;
      repaint();
      EXPECT_FALSE(tip && tip->isVisible()) << c.name;
    }
    keys(ws, "ctrl-s");
    repaint();
    EXPECT_EQ(deleted_in_paint, 0) << c.name;
    const std::string saved = test::read_file(dir_.path() / "doc.md");
    EXPECT_NE(saved.find("Qc"), std::string::npos) << c.name << ": " << saved;
    if (c.picker) {
      EXPECT_EQ(std::count(saved.begin(), saved.end(), '\n'), 5) << c.name << ": " << saved;
      EXPECT_NE(saved.find("| Qc | d |  |"), std::string::npos) << c.name << ": " << saved;
    }
    close_all();
  }
}

// Each of a table's controls with what it shows over the window open (a tooltip of a toolbar
// button or an edge button, the size picker and its cell's tooltip, the table's context menu),
// then a save, a quit, a closed tab, another tab or another window taking over: no view of the
// overlays is deleted while the window paints or closes, and the text typed before is saved.
class TableOverlayCloseTest : public OverlayCloseTest {
 public:  // the cases' steps reach in
  using EditorWindowFixture::editor;
  using EditorWindowFixture::keys;
  using WorkspaceFixture::open;
  test::TempDir& dir() { return dir_; }
  // The pointer rests on a control of the editor (or of the size picker) until its tooltip shows.
  void rest_on(Workspace* ws, framework::Surface* surface, const std::string& id, std::size_t index = 0) {
    surface->rebuild_hit_boxes();
    ASSERT_TRUE(test::hover_element(ws->window(), id, index)) << id;
    advance(framework::kTooltipRestDelay.count());
    ASSERT_TRUE(surface->tooltip_view()) << id;
  }
  framework::Surface* size_grid(Workspace* ws) {
    return qobject_cast<framework::Surface*>(framework::find_element(ws->window(), "table-size-grid").object);
  }
  void open_picker(Workspace* ws) {
    editor(ws)->rebuild_hit_boxes();
    ASSERT_TRUE(test::click_element(ws->window(), "table-util-8"));
    settle();
    ASSERT_TRUE(size_grid(ws));
  }
};

TEST_F(TableOverlayCloseTest, EveryTableOverlayOpenThenSaveQuitCloseOrSwitch) {
  const std::string table = "| a | b | c |\n| --- | --- | --- |\n| c | d | e |\n| f | g | h |\n";
  struct Overlay {
    std::string name;
    std::function<void(TableOverlayCloseTest&, Workspace*)> open;
  };
  std::vector<Overlay> overlays;
  // The toolbar's ten buttons and one of each edge button.
  std::vector<std::string> tipped;
  for (int i = 0; i < 10; ++i) tipped.push_back("table-util-" + std::to_string(i));
  for (const char* id : {"table-row-add-1-0", "table-row-delete-1", "table-col-add-1-1", "table-col-delete-2"})
    tipped.emplace_back(id);
  for (const std::string& id : tipped)
    overlays.push_back({id + "'s tooltip", [id](TableOverlayCloseTest& t, Workspace* ws) {
                          t.rest_on(ws, t.editor(ws), id);
                        }});
  overlays.push_back({"the size picker", [](TableOverlayCloseTest& t, Workspace* ws) { t.open_picker(ws); }});
  overlays.push_back({"the size picker's 4 x 3 cell tooltip", [](TableOverlayCloseTest& t, Workspace* ws) {
                        t.open_picker(ws);
                        if (::testing::Test::HasFatalFailure()) return;
                        t.rest_on(ws, t.size_grid(ws), "table-size-cell",
                                  editor_view::table_controls::size_cell_number(4, 3));
                      }});
  overlays.push_back({"the table's context menu", [](TableOverlayCloseTest& t, Workspace* ws) {
                        auto* view = t.editor(ws);
                        view->rebuild_hit_boxes();
                        // The header row, just below the table's toolbar.
                        const auto bar = framework::find_element(view, "table-toolbar");
                        ASSERT_TRUE(bar.hit_box);
                        const QPointF at = bar.hit_box->rect.bottomLeft() + QPointF(24, 24);
                        view->open_context_menu_at(static_cast<float>(at.x()), static_cast<float>(at.y()));
                        t.advance(200);
                        ASSERT_TRUE(view->context_menu());
                      }});
  struct Ending {
    const char* name;
    std::function<void(TableOverlayCloseTest&, Workspace*)> run;
  };
  const Ending endings[] = {
      {"save", [](TableOverlayCloseTest& t, Workspace* ws) { test::press(t.editor(ws), "ctrl-s"); }},
      {"quit", [](TableOverlayCloseTest&, Workspace* ws) {
         handle_close_request(*ws, *qobject_cast<framework::Window*>(ws->window()));
       }},
      {"close the tab", [](TableOverlayCloseTest&, Workspace* ws) { ws->close_tab(ws->tabs_record().active_tab); }},
      {"another tab", [](TableOverlayCloseTest&, Workspace* ws) { ws->activate_adjacent_tab(true); }},
      {"another window", [](TableOverlayCloseTest& t, Workspace*) {
         auto* other = t.open({t.dir().write("third.md", "third\n")});
         other->window()->show();
         other->window()->activateWindow();
         QApplication::setActiveWindow(other->window());
       }},
  };
  for (const auto& overlay : overlays) {
    for (const auto& ending : endings) {
      const std::string name = overlay.name + ", " + ending.name;
      auto* ws = open({dir_.write("doc.md", table), dir_.write("other.md", "other\n")});
      settle();
      ASSERT_EQ(ws->tabs_record().tabs.size(), 2u) << name;
      activate(ws, 0);
      QPointer<framework::Window> window(qobject_cast<framework::Window*>(ws->window()));
      window->show();
      settle();
      auto* view = editor(ws);
      view->setFocus();
      view->ensure_layout();
      view->set_selection_from_host(table.find("c |", 20), table.find("c |", 20));
      settle();
      keys(ws, "type:Q");
      overlay.open(*this, ws);
      if (HasFatalFailure()) return;
      const auto open = stacked(window);
      EXPECT_FALSE(open.empty()) << name;
      bool inside = true;
      int deleted_inside = 0;
      for (const auto& v : open) QObject::connect(v, &QObject::destroyed, [&] { deleted_inside += inside; });
      ending.run(*this, ws);
      if (window) window->repaint();
      inside = false;
      EXPECT_EQ(deleted_inside, 0) << name;
      // The unsaved text holds a close until the prompt is answered.
      if (window && window->shows_prompt()) window->dismiss_prompt();
      settle();
      QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      settle();
      if (window && window->isVisible()) window->repaint();
      settle();
      if (std::string(ending.name) == "save") {
        const std::string saved = test::read_file(dir_.path() / "doc.md");
        EXPECT_NE(saved.find("| Qc |"), std::string::npos) << name << ": " << saved;
      }
      close_all();
    }
  }
}

}  // namespace
}  // namespace kova::workspace
