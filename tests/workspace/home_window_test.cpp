// The home screen in a window over a real library: cards and rows open their documents, the
// star reaches every window, the remove and clear buttons change the library, and resume goes
// back to the last tab.
#include <gtest/gtest.h>

#include <algorithm>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>

#include "app/open_profile.h"
#include "app/settings.h"
#include "drivers.h"
#include "framework/app.h"
#include "library/library.h"
#include "temp_dir.h"
#include "workspace/workspace.h"
#include "workspace_fixture.h"

using namespace kova;
using workspace::Workspace;
namespace fs = std::filesystem;

namespace {

using K = library::LibraryRequest::Kind;

class HomeWindowTest : public test::WorkspaceFixture {
 protected:
  void SetUp() override {
    WorkspaceFixture::SetUp();
    framework::App::get().start();
    library_ = std::make_shared<library::Library>(library::run_request, blocking(), foreground());
    framework::App::get().set_global<std::shared_ptr<library::Library>>(library_);
    // 3 folder shortcuts, 12 recent documents, 2 favourites.
    for (int i = 0; i < 3; ++i) {
      dir_.write("folder" + std::to_string(i) + "/inside.md", "# inside\n");
      folders_.push_back(dir_ / ("folder" + std::to_string(i)));
      library_->enqueue_request({.kind = K::AddFolderShortcut, .path = folders_.back()});
    }
    for (int i = 0; i < 12; ++i) {
      const std::string name = "note" + std::to_string(i) + ".md";
      dir_.write(name, "# Note " + std::to_string(i) + "\n\ntext\n");
      docs_.push_back(dir_ / name);
      library_->enqueue_request({.kind = K::RecordOpened, .path = docs_.back()});
    }
    library_->enqueue_request({.kind = K::SetDocumentFavorite, .path = docs_[0], .favorite = true});
    library_->enqueue_request({.kind = K::SetFolderFavorite, .path = folders_[1], .favorite = true});
    idle();
  }
  void TearDown() override {
    idle();
    WorkspaceFixture::TearDown();
  }
  // Runs until the library has no request left (window closes wait for it).
  void idle() {
    for (int i = 0; i < 200 && !library_->idle(); ++i) settle();
    settle();
  }
  static home::HomeView* view_of(Workspace* ws) {
    return qobject_cast<home::HomeView*>(framework::find_element(ws, "document-home").object);
  }
  // The view as the next paint draws it.
  home::HomeView* fresh_view(Workspace* ws) {
    idle();
    ws->identity().home->sync_now();
    auto* v = view_of(ws);
    v->rebuild_hit_boxes();
    return v;
  }
  bool click(Workspace* ws, const std::string& id, const fs::path& path) {
    auto* v = fresh_view(ws);
    auto i = v->index_of(id, path);
    if (!i) return false;
    return test::click_element(ws, id, *i);
  }
  void wait_for_tabs(Workspace* ws, size_t n) {
    for (int i = 0; i < 300 && ws->tabs_record().tabs.size() < n; ++i) {
      settle();
      foreground().advance(framework::Millis(20));
    }
  }

  test::TempDir dir_{"kova-home-window"};
  std::shared_ptr<library::Library> library_;
  std::vector<fs::path> folders_, docs_;
};

TEST_F(HomeWindowTest, ACardOpensItsDocumentWhichComesFirstBackHome) {
  Workspace* ws = open({});
  ws->window()->resize(1280, 820);
  settle();
  ASSERT_TRUE(ws->tabs_record().home_shown);
  ASSERT_TRUE(view_of(ws));
  // The painted home screen records the start-up profile's home-ready mark, once.
  ws->window()->grab();
  const auto ready = open_profile::home_ready_at();
  ASSERT_TRUE(ready);
  ws->window()->grab();
  EXPECT_EQ(open_profile::home_ready_at(), ready);
  ASSERT_TRUE(click(ws, "home-card", docs_[11]));
  wait_for_tabs(ws, 1);
  ASSERT_EQ(ws->tabs_record().tabs.size(), 1u);
  EXPECT_FALSE(ws->tabs_record().home_shown);
  EXPECT_EQ(ws->window()->windowTitle().toStdString().find("note11"), 0u);
  ws->show_home();
  idle();
  const auto& rows = *ws->identity().home->browser().grid_rows;
  auto first_document = std::find_if(rows.begin(), rows.end(), [](const home::HomeRow& r) { return !r.folder; });
  ASSERT_NE(first_document, rows.end());
  EXPECT_EQ(fs::canonical(first_document->path), fs::canonical(docs_[11]));
  // Continue editing goes back to it.
  ASSERT_TRUE(test::click_element(ws, "home-resume"));
  settle();
  EXPECT_FALSE(ws->tabs_record().home_shown);
}

// The window's root draws no focus: Tab never stops on it, it goes on to a control that does.
TEST_F(HomeWindowTest, TabNeverStopsOnTheWindowsRoot) {
  Workspace* ws = open({});
  ws->window()->resize(1280, 820);
  ws->window()->activateWindow();
  settle();
  ASSERT_TRUE(ws->tabs_record().home_shown);
  std::vector<QWidget*> stops;
  for (int i = 0; i < 24; ++i) {
    QWidget* from = QApplication::focusWidget() ? QApplication::focusWidget() : ws->window();
    QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
    QApplication::sendEvent(from, &tab);
    settle();
    stops.push_back(QApplication::focusWidget());
  }
  EXPECT_EQ(std::count(stops.begin(), stops.end(), static_cast<QWidget*>(ws)), 0);
  // The cycle still reaches the home screen's own stops.
  EXPECT_TRUE(std::any_of(stops.begin(), stops.end(), [ws](QWidget* w) { return w && w != ws && ws->isAncestorOf(w); }));
}

TEST_F(HomeWindowTest, TheStarMakesAFavouriteInEveryWindow) {
  Workspace* one = open({});
  Workspace* two = open({});
  settle();
  auto* v = fresh_view(one);
  ASSERT_TRUE(v->index_of("home-card", docs_[10]));
  const size_t card = *v->index_of("home-card", docs_[10]);
  ASSERT_TRUE(test::hover_element(one, "home-card", card));
  ASSERT_TRUE(click(one, "home-favorite-toggle", docs_[10]));
  idle();
  EXPECT_TRUE(one->identity().home->favorite_state(docs_[10], false).first);
  EXPECT_TRUE(two->identity().home->favorite_state(docs_[10], false).first);
  // The sidebar of the other window lists it among the favourites.
  EXPECT_TRUE(fresh_view(two)->index_of("home-favorite-row", docs_[10]));
}

TEST_F(HomeWindowTest, RemoveAndClearChangeTheLibraryButNotTheFiles) {
  Workspace* ws = open({});
  settle();
  auto* v = fresh_view(ws);
  const auto row = v->index_of("home-tree-row", docs_[7]);
  ASSERT_TRUE(row);
  ASSERT_TRUE(test::hover_element(ws, "home-tree-row", *row));
  ASSERT_TRUE(click(ws, "home-remove", docs_[7]));
  idle();
  const auto& state = *library_->snapshot();
  EXPECT_TRUE(std::none_of(state.recent.begin(), state.recent.end(),
                           [&](const library::LibraryEntry& e) { return e.path == docs_[7]; }));
  ASSERT_TRUE(test::click_element(ws, "home-clear"));
  idle();
  EXPECT_TRUE(library_->snapshot()->recent.empty());
  EXPECT_TRUE(library_->snapshot()->folders.empty());
  EXPECT_EQ(library_->snapshot()->favorites.size(), 2u);
  EXPECT_TRUE(fs::exists(docs_[7]));
  fresh_view(ws);
  auto* title = qobject_cast<QLabel*>(framework::find_element(ws, "home-empty-title").object);
  ASSERT_TRUE(title);
  EXPECT_TRUE(title->isVisible());
}

TEST_F(HomeWindowTest, ASidebarDocumentOpensWithTheExplorerOnItsFolder) {
  Workspace* ws = open({});
  settle();
  const fs::path inside = folders_[2] / "inside.md";
  library_->enqueue_request({.kind = K::RecordOpened, .path = inside});
  idle();
  ASSERT_TRUE(click(ws, "home-tree-row", inside));
  wait_for_tabs(ws, 1);
  ASSERT_EQ(ws->tabs_record().tabs.size(), 1u);
  ASSERT_TRUE(ws->folder_record().explorer_root);
  EXPECT_EQ(*ws->folder_record().explorer_root, folders_[2]);
}

// The home view draws its sidebar and grid from the width the window's sidebar rule gives for
// the window's present width, and from the sidebar's presence. (The window is at least 640 px
// wide; the rule's own floor of 180 is tested with the rule.)
TEST_F(HomeWindowTest, TheHomeViewGetsTheSidebarWidthForTheWindow) {
  struct Case {
    Json stored;
    int window_width;
    float width;
  };
  const Case cases[] = {{Json(500), 1000, 500}, {Json(500), 800, 380}, {Json(500), 640, 220},
                        {Json(90), 1000, 180},  {Json("wide"), 1000, 250}, {Json(), 1000, 250},
                        {Json(), 840, 208}};
  use_settings({});
  auto& settings = framework::App::get().global<Settings>();
  Workspace* ws = open({});
  settle();
  ASSERT_TRUE(ws->tabs_record().home_shown);
  for (const auto& c : cases) {
    settings.set_value("documentSidebarWidth", c.stored, false);
    ws->window()->resize(c.window_width, 700);
    ws->redraw();
    settle();
    const auto& in = ws->identity().home->workspace_inputs();
    EXPECT_FLOAT_EQ(in.sidebar_width, c.width) << c.stored.dump() << " in " << c.window_width;
    EXPECT_TRUE(in.sidebar_visible);
    EXPECT_FLOAT_EQ(in.sidebar_presence, 1.0f);
  }
  // Hidden, the presence springs down to 0 and the width stays for the grid's columns.
  settings.set_value("homeSidebarHidden", Json(true), false);
  ws->redraw();
  for (int i = 0; i < 100 && ws->identity().home->workspace_inputs().sidebar_presence > 0; ++i) {
    settle();
    foreground().advance(framework::Millis(16));
  }
  const auto& in = ws->identity().home->workspace_inputs();
  EXPECT_FALSE(in.sidebar_visible);
  EXPECT_FLOAT_EQ(in.sidebar_presence, 0.0f);
  EXPECT_FLOAT_EQ(in.sidebar_width, 208);
}

}  // namespace
