// A table's controls in a workspace window, each with what it shows over the window open (a
// tooltip of a toolbar button or an edge button, the size picker and its cell's tooltip, the
// table's context menu), then a save, a quit, a closed tab, another tab or another window
// taking over: no view of the overlays is deleted while the window paints or closes, and the
// text typed before the overlay opened is saved.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>

#include <functional>

#include "components/tooltip.h"
#include "drivers.h"
#include "editor_window_fixture.h"
#include "editor_view/table_controls.h"
#include "framework/element.h"
#include "framework/overlay.h"
#include "framework/surface.h"
#include "framework/window.h"
#include "workspace/lifecycle.h"

namespace kova::workspace {
namespace {

class TableOverlayCloseTest : public test::EditorWindowFixture {
 public:  // the cases' steps reach in
  using EditorWindowFixture::editor;
  using EditorWindowFixture::keys;
  using WorkspaceFixture::open;
  test::TempDir& dir() { return dir_; }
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
  // Every shown view stacked in the window's overlays.
  static std::vector<QPointer<QWidget>> stacked(framework::Window* window) {
    std::vector<QPointer<QWidget>> out;
    for (QWidget* w : window->overlays().stacked())
      if (w->isVisible()) out.emplace_back(w);
    return out;
  }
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
      {"close the tab", [](TableOverlayCloseTest&, Workspace* ws) { ws->close_tab(ws->model().active_tab); }},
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
      ASSERT_EQ(ws->model().tabs.size(), 2u) << name;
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
