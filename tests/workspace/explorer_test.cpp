// The explorer inside a whole window over real folders: the window's on-screen gate, reveal, the
// panel's rows, favourites across windows, moved documents, row drags, keys and focus, the
// scrollbar's zone and the repaints. The explorer's own reads and search run against a stand-in
// window in tests/explorer_panel.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QWheelEvent>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <thread>

#include "drivers.h"
#include "temp_dir.h"
#include "components/text_field_view.h"
#include "explorer_panel/explorer_panel.h"
#include "editing/key_bindings.h"
#include "editor_view/kova_mark.h"
#include "framework/actions.h"
#include "i18n/interface_texts.h"
#include "library/library.h"
#include "themes/theme.h"
#include "workspace_fixture.h"

namespace kova {
namespace {

namespace fs = std::filesystem;
using workspace::Workspace;

class ExplorerTest : public test::WorkspaceFixture {
 protected:
  Workspace* open_folder(const fs::path& root) {
    Workspace* ws = open({});
    ws->tabs_record().home_shown = false;
    ws->explorer().set_root(root);
    return ws;
  }
  // The folder's root read and its panel painted once.
  Workspace* show_folder(const fs::path& root) {
    Workspace* ws = open_folder(root);
    settle();
    ws->redraw();
    pump();
    return ws;
  }
  static std::vector<std::string> names(const Workspace* ws) {
    std::vector<std::string> out;
    for (const auto& r : *ws->folder_record().explorer.tree->rows) out.push_back(r.node->name);
    return out;
  }
  // The speed search's match runs on a real pool; its result comes back through the UI thread.
  void wait_search(Workspace* ws) {
    for (int i = 0; i < 400 && ws->folder_record().explorer.tree_search_task.valid() &&
                    ws->folder_record().explorer.tree_search_matches.empty();
         ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      pump();
    }
  }
};

TEST_F(ExplorerTest, PauseEmptiesTheQueueAndResumeRereads) {
  test::TempDir dir("kova-explorer-pause");
  dir.write("a/x.md", "");
  dir.write("b/x.md", "");
  Workspace* ws = open_folder(dir.path());
  settle();
  auto& e = ws->folder_record().explorer;
  ws->explorer().toggle_tree_folder(dir / "a");
  ws->explorer().toggle_tree_folder(dir / "b");
  // Hiding the side bar pauses on the next frame.
  use_settings({{"sidebarHidden", true}});
  ws->redraw();
  pump();
  EXPECT_TRUE(e.load_queue.empty());
  EXPECT_TRUE(e.tree->pending.empty());
  EXPECT_FALSE(e.refresh_task.active());
  settle();
  EXPECT_FALSE(e.tree->listing(dir / "b"));
  // Showing it again re-reads every expanded folder.
  use_settings({{"sidebarHidden", false}});
  ws->redraw();
  settle();
  EXPECT_TRUE(e.tree->listing(dir / "a"));
  EXPECT_TRUE(e.tree->listing(dir / "b"));
  EXPECT_TRUE(e.refresh_task.active());
}

TEST_F(ExplorerTest, RevealWaitsForEachUnreadParent) {
  test::TempDir dir("kova-explorer-reveal");
  dir.write("a/b/c/x.md", "");
  Workspace* ws = open_folder(dir.path());
  settle();
  auto& e = ws->folder_record().explorer;
  const uint64_t before = e.load_count;
  ws->reveal_folder_in_explorer(dir / "a" / "b" / "c");
  settle();
  EXPECT_EQ(e.reveal.kind, explorer_panel::TreeReveal::Kind::Shown);
  EXPECT_EQ(e.reveal.target, dir / "a" / "b" / "c");
  EXPECT_GE(e.load_count, before + 2);  // a, then b (then c's own listing)
  EXPECT_TRUE(e.tree->is_expanded_visible(dir / "a" / "b"));

  // A missing target ends with the notice once its parent was read again.
  ws->reveal_folder_in_explorer(dir / "a" / "missing");
  settle();
  EXPECT_EQ(e.reveal.kind, explorer_panel::TreeReveal::Kind::None);
  ASSERT_TRUE(primary_notice(ws));
  EXPECT_NE(primary_notice(ws)->find("missing"), std::string::npos);
}

TEST_F(ExplorerTest, PanelRowsClickAndMenu) {
  test::TempDir dir("kova-explorer-panel");
  dir.write("a/x.md", "");
  dir.write("b.md", "");
  Workspace* ws = show_folder(dir.path());
  QWidget* win = ws->window();
  auto& e = ws->folder_record().explorer;
  // Item 1 is folder a: a click toggles it.
  ASSERT_TRUE(test::click_element(win, "tree", 1));
  settle();
  EXPECT_TRUE(e.tree->expanded.count(folder_tree::path_key(dir / "a")));
  EXPECT_EQ(names(ws), (std::vector<std::string>{"a", "x.md", "b.md"}));
  // A right press on the root row opens its menu; its third item marks it a favourite.
  ASSERT_TRUE(test::click_element(win, "tree-root", 0, Qt::RightButton));
  pump();
  ASSERT_TRUE(e.tree_menu);
  EXPECT_TRUE(e.tree_menu->is_root);
  ASSERT_TRUE(test::click_element(win, "tree-menu-item", 2));
  pump();
  EXPECT_FALSE(e.tree_menu);
  EXPECT_TRUE(ws->explorer_host().is_favorite_folder(dir.path()));
}

// Favourite folders are the library's: one set in a window shows in every window.
TEST_F(ExplorerTest, AFavouriteFolderShowsInEveryWindow) {
  framework::App::get().set_global<std::shared_ptr<library::Library>>(
      std::make_shared<library::Library>(library::run_request, blocking(), foreground()));
  test::TempDir dir("kova-explorer-favourite");
  dir.write("a/x.md", "");
  Workspace* one = show_folder(dir.path());
  Workspace* two = show_folder(dir.path());
  EXPECT_FALSE(two->explorer_host().is_favorite_folder(dir.path()));
  ASSERT_TRUE(test::click_element(one->window(), "tree-root", 0, Qt::RightButton));
  pump();
  ASSERT_TRUE(test::click_element(one->window(), "tree-menu-item", 2));
  settle();
  EXPECT_TRUE(one->explorer_host().is_favorite_folder(dir.path()));
  EXPECT_TRUE(two->explorer_host().is_favorite_folder(dir.path()));
  // A window opened later starts with it too.
  Workspace* three = open({});
  EXPECT_TRUE(three->explorer_host().is_favorite_folder(dir.path()));
  // Removed from the other window's menu, where the item now reads so.
  ASSERT_TRUE(test::click_element(two->window(), "tree-root", 0, Qt::RightButton));
  pump();
  ASSERT_TRUE(two->folder_record().explorer.tree_menu);
  ASSERT_TRUE(test::click_element(two->window(), "tree-menu-item", 2));
  settle();
  EXPECT_FALSE(one->explorer_host().is_favorite_folder(dir.path()));
  EXPECT_FALSE(two->explorer_host().is_favorite_folder(dir.path()));
  EXPECT_FALSE(three->explorer_host().is_favorite_folder(dir.path()));
}

// An open document, and a folder holding one, move with their tabs.
TEST_F(ExplorerTest, MovedDocumentsKeepTheirTabs) {
  test::TempDir dir("kova-explorer-move-open");
  dir.write("a/x.md", "");
  dir.write("b.md", "# b\n");
  dir.write("d/c.md", "# c\n");
  use_settings({{"filePreviewEnabled", true}});
  Workspace* ws = show_folder(dir.path());
  ws->open_paths({dir / "b.md", dir / "d" / "c.md"});
  for (int i = 0; i < 200 && ws->tabs_record().tabs.size() < 2; ++i) {
    settle();
    foreground().advance(framework::Millis(20));
  }
  ASSERT_EQ(ws->tabs_record().tabs.size(), 2u);
  auto into = [](const fs::path& folder) {
    tree_drag::DropPlan plan;
    plan.target = plan.target_key = folder;
    return plan;
  };
  EXPECT_TRUE(ws->explorer().move_tree_entry(dir / "b.md", into(dir / "a")));
  settle();
  EXPECT_TRUE(ws->explorer().move_tree_entry(dir / "d", into(dir / "a")));
  settle();
  EXPECT_EQ(test::read_file(dir / "a" / "b.md"), "# b\n");
  EXPECT_EQ(test::read_file(dir / "a" / "d" / "c.md"), "# c\n");
  std::set<std::string> paths;
  for (const auto& tab : ws->tabs_record().tabs) paths.insert(tab.host->status().path.value_or(""));
  const fs::path a = fs::canonical(dir / "a");
  EXPECT_EQ(paths, (std::set<std::string>{(a / "b.md").string(), (a / "d" / "c.md").string()}));
  EXPECT_TRUE(ws->folder_record().explorer.busy_paths.empty());
}

TEST_F(ExplorerTest, RowDragMovesIntoFolderAndEscapeKeepsIt) {
  test::TempDir dir("kova-explorer-drag");
  dir.write("a/x.md", "");
  dir.write("b.md", "# b\n");
  dir.write("c.md", "# c\n");
  Workspace* ws = show_folder(dir.path());
  QWidget* win = ws->window();
  ASSERT_EQ(names(ws), (std::vector<std::string>{"a", "b.md", "c.md"}));
  auto row_spot = [&](std::size_t item) {
    auto found = framework::find_element(win, "tree", item);
    EXPECT_TRUE(found && found.hit_box);
    return std::pair{static_cast<QWidget*>(found.object), found.hit_box ? found.hit_box->rect.center() : QPointF()};
  };
  auto mouse = [](QWidget* w, QEvent::Type type, QPointF at, Qt::MouseButtons held) {
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, at, w->mapToGlobal(at), button, held, Qt::NoModifier);
    QApplication::sendEvent(w, &event);
  };
  // Press on a row, then move in steps onto the middle of folder a's line (item 1).
  auto drag_onto_a = [&](std::size_t item) {
    auto [panel, from] = row_spot(item);
    const QPointF to = row_spot(1).second;
    mouse(panel, QEvent::MouseButtonPress, from, Qt::LeftButton);
    for (int step = 1; step <= 6; ++step) mouse(panel, QEvent::MouseMove, from + (to - from) * step / 6.0, Qt::LeftButton);
    pump();
    return std::pair{panel, to};
  };
  auto& drag = ws->explorer().tree_drag();

  // Escape while c.md (item 3) hangs over folder a: the row goes back, nothing opens or moves.
  {
    auto [panel, to] = drag_onto_a(3);
    ASSERT_TRUE(drag.active());
    EXPECT_TRUE(drag.is_drop_target(dir / "a"));
    EXPECT_TRUE(drag.gap_shown());
    test::press(win, "escape");
    EXPECT_FALSE(drag.active());
    mouse(panel, QEvent::MouseButtonRelease, to, Qt::NoButton);
    settle();
    EXPECT_TRUE(fs::exists(dir / "c.md"));
    EXPECT_FALSE(fs::exists(dir / "a" / "c.md"));
    EXPECT_TRUE(ws->tabs_record().tabs.empty());
  }

  // b.md (item 2) dropped on folder a lands in it on disk, and the tree follows.
  {
    auto [panel, to] = drag_onto_a(2);
    ASSERT_TRUE(drag.active());
    EXPECT_TRUE(drag.is_drop_target(dir / "a"));
    mouse(panel, QEvent::MouseButtonRelease, to, Qt::NoButton);
    settle();
    ws->redraw();
    pump();
    EXPECT_FALSE(fs::exists(dir / "b.md"));
    EXPECT_TRUE(fs::exists(dir / "a" / "b.md"));
    EXPECT_EQ(test::read_file(dir / "a" / "b.md"), "# b\n");
    EXPECT_TRUE(ws->tabs_record().tabs.empty());
    EXPECT_EQ(names(ws).back(), "c.md");
    // The rows that show the landing end the drop; no step of the library's is waited for.
    EXPECT_FALSE(drag.frozen());
    EXPECT_FALSE(drag.active());
  }
}

TEST_F(ExplorerTest, ADropWhoseFolderCannotBeReadEndsTheDrag) {
  test::TempDir dir("kova-explorer-drop-fail");
  dir.write("a/x.md", "");
  dir.write("b.md", "# b\n");
  Workspace* ws = show_folder(dir.path());
  QWidget* win = ws->window();
  ws->explorer().toggle_tree_folder(dir / "a");
  settle();
  ws->redraw();
  pump();
  ASSERT_EQ(names(ws), (std::vector<std::string>{"a", "x.md", "b.md"}));
  // From now on every read of folder a fails, and at once.
  ASSERT_EQ(::mkfifo((dir / "a" / ".gitignore").c_str(), 0600), 0);
  auto row_spot = [&](std::size_t item) {
    auto found = framework::find_element(win, "tree", item);
    EXPECT_TRUE(found && found.hit_box);
    return std::pair{static_cast<QWidget*>(found.object), found.hit_box ? found.hit_box->rect.center() : QPointF()};
  };
  auto mouse = [](QWidget* w, QEvent::Type type, QPointF at, Qt::MouseButtons held) {
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, at, w->mapToGlobal(at), button, held, Qt::NoModifier);
    QApplication::sendEvent(w, &event);
  };
  auto [panel, from] = row_spot(3);  // b.md
  const QPointF to = row_spot(1).second;  // the middle of folder a's line
  mouse(panel, QEvent::MouseButtonPress, from, Qt::LeftButton);
  for (int step = 1; step <= 6; ++step) mouse(panel, QEvent::MouseMove, from + (to - from) * step / 6.0, Qt::LeftButton);
  pump();
  auto& drag = ws->explorer().tree_drag();
  ASSERT_TRUE(drag.active());
  ASSERT_TRUE(drag.is_drop_target(dir / "a"));
  mouse(panel, QEvent::MouseButtonRelease, to, Qt::NoButton);
  settle();
  ws->redraw();
  pump();
  ASSERT_TRUE(fs::exists(dir / "a" / "b.md"));
  // The reload after the move cannot list a: the drop ends instead of waiting for rows that never come.
  ASSERT_TRUE(primary_notice(ws));
  EXPECT_NE(primary_notice(ws)->find((dir / "a").string()), std::string::npos);
  EXPECT_FALSE(drag.frozen());
  EXPECT_FALSE(drag.active());
}

// The window starts the tree drag when a row's drag begins, over the rows shown then, and
// leaves a drag already under way alone.
TEST_F(ExplorerTest, DragStartIsTheWindowsAndTakesTheRowsShown) {
  test::TempDir dir("kova-explorer-drag-start");
  dir.write("a/x.md", "");
  dir.write("b.md", "");
  dir.write("c.md", "");
  Workspace* ws = show_folder(dir.path());
  auto& drag = ws->explorer().tree_drag();
  auto payload = [&](const char* name) {
    return tree_drag::PathDragPayload{dir / name, dir / name, std::make_shared<const std::string>(name), nullptr, false};
  };
  struct Case {
    const char* entry;
    const char* source_after;
  } const cases[] = {{"b.md", "b.md"}, {"c.md", "b.md"}};  // the second start finds the first drag running
  for (const auto& c : cases) {
    ws->explorer_host().refresh_tree_rows(payload(c.entry));
    ASSERT_TRUE(drag.active()) << c.entry;
    EXPECT_EQ(drag.source()->path, dir / c.source_after) << c.entry;
    EXPECT_EQ(drag.rows().size(), 3u) << c.entry;
  }
  drag.end_drag(true);
  EXPECT_FALSE(drag.active());

  // A window without a folder tree has no rows to drag: nothing starts.
  Workspace* bare = open({});
  bare->tabs_record().home_shown = false;
  bare->explorer_host().refresh_tree_rows(payload("b.md"));
  EXPECT_FALSE(bare->explorer().tree_drag().active());

  // Through the panel: once the pointer passes the drag distance the drag runs, even while the
  // pointer has already left the tree.
  QWidget* win = ws->window();
  auto found = framework::find_element(win, "tree", 3);
  ASSERT_TRUE(found && found.hit_box);
  auto* panel = static_cast<QWidget*>(found.object);
  const QPointF from = found.hit_box->rect.center();
  auto mouse = [&](QEvent::Type type, QPointF at, Qt::MouseButtons held) {
    QMouseEvent event(type, at, panel->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, held,
                      Qt::NoModifier);
    QApplication::sendEvent(panel, &event);
  };
  mouse(QEvent::MouseButtonPress, from, Qt::LeftButton);
  mouse(QEvent::MouseMove, QPointF(panel->width() + 40, from.y()), Qt::LeftButton);
  pump();
  ASSERT_TRUE(drag.active());
  EXPECT_EQ(drag.source()->path, dir / "c.md");
  EXPECT_EQ(drag.rows().size(), 3u);
  test::press(win, "escape");
  EXPECT_FALSE(drag.active());
  mouse(QEvent::MouseButtonRelease, from, Qt::NoButton);
  settle();
  EXPECT_TRUE(fs::exists(dir / "c.md"));
}

// Drags the row at `item` onto a spot of the row at `onto` and lets it go, as the pointer would.
void drop_row(QWidget* win, std::size_t item, std::size_t onto, double fraction) {
  auto spot = [&](std::size_t i) {
    auto found = framework::find_element(win, "tree", i);
    EXPECT_TRUE(found && found.hit_box);
    const QRectF r = found.hit_box ? found.hit_box->rect : QRectF();
    return std::pair{static_cast<QWidget*>(found.object), QPointF(r.center().x(), r.top() + r.height() * fraction)};
  };
  auto mouse = [](QWidget* w, QEvent::Type type, QPointF at, Qt::MouseButtons held) {
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, at, w->mapToGlobal(at), button, held, Qt::NoModifier);
    QApplication::sendEvent(w, &event);
  };
  auto [panel, from] = spot(item);
  const QPointF to = spot(onto).second;
  mouse(panel, QEvent::MouseButtonPress, from, Qt::LeftButton);
  for (int step = 1; step <= 6; ++step) mouse(panel, QEvent::MouseMove, from + (to - from) * step / 6.0, Qt::LeftButton);
  mouse(panel, QEvent::MouseButtonRelease, to, Qt::NoButton);
}

TEST_F(ExplorerTest, ADropWhoseOrderIsNeverSavedEndsOnceTheLibraryIsIdle) {
  // The library refuses every order write, so the rows never show the dropped place.
  auto& app = framework::App::get();
  app.set_global<std::shared_ptr<library::Library>>(std::make_shared<library::Library>(
      [](const library::LibraryRequest& r) {
        if (r.kind == library::LibraryRequest::Kind::MoveInOrder)
          return library::RequestOutcome::failed(LocalizedMessage::make("home.failed"));
        return library::RequestOutcome{};
      },
      blocking(), foreground()));
  test::TempDir dir("kova-explorer-drop-order");
  dir.write("a/x.md", "");
  dir.write("b.md", "# b\n");
  Workspace* ws = show_folder(dir.path());
  ws->explorer().toggle_tree_folder(dir / "a");
  settle();
  ws->redraw();
  pump();
  ASSERT_EQ(names(ws), (std::vector<std::string>{"a", "x.md", "b.md"}));
  auto& drag = ws->explorer().tree_drag();
  // b.md into folder a, asked to go after x.md; the sorted rows put it first.
  drop_row(ws->window(), 3, 1, 0.5);
  settle();
  ws->redraw();
  pump();
  ASSERT_TRUE(fs::exists(dir / "a" / "b.md"));
  EXPECT_EQ(names(ws), (std::vector<std::string>{"a", "b.md", "x.md"}));
  EXPECT_FALSE(drag.frozen());
  EXPECT_FALSE(drag.active());
}

// A reorder inside one folder moves no file: the dropped row keeps its gap (the drag stays
// frozen) while the library still writes the order, and the rows show the saved order once the
// library is idle.
TEST_F(ExplorerTest, AReorderWithinAFolderWaitsForTheIdleLibrary) {
  auto& app = framework::App::get();
  app.set_global<std::shared_ptr<library::Library>>(std::make_shared<library::Library>(
      [](const library::LibraryRequest& r) {
        library::RequestOutcome out;
        if (r.kind != library::LibraryRequest::Kind::MoveInOrder) return out;
        // The saved order: the visible siblings with the item put before its anchor.
        std::vector<fs::path> order;
        for (const auto& p : r.order.visible) {
          if (p == r.order.item) continue;
          if (r.order.before && p == *r.order.before) order.push_back(r.order.item);
          order.push_back(p);
          if (r.order.after && p == *r.order.after) order.push_back(r.order.item);
        }
        if (std::find(order.begin(), order.end(), r.order.item) == order.end()) order.push_back(r.order.item);
        out.snapshot.tree_order = std::make_shared<const library::TreeOrder>(
            library::TreeOrder{{folder_tree::path_key(r.order.parent), order}});
        return out;
      },
      blocking(), foreground()));
  test::TempDir dir("kova-explorer-reorder");
  dir.write("a/x.md", "");
  dir.write("a/y.md", "");
  dir.write("a/z.md", "");
  Workspace* ws = show_folder(dir.path());
  ws->explorer().toggle_tree_folder(dir / "a");
  settle();
  ws->redraw();
  pump();
  ASSERT_EQ(names(ws), (std::vector<std::string>{"a", "x.md", "y.md", "z.md"}));
  auto& drag = ws->explorer().tree_drag();
  // An earlier request still queued, then z.md onto the top half of x.md: before it, in the
  // same folder.
  auto library = app.global<std::shared_ptr<library::Library>>();
  library->enqueue_request(library::LibraryRequest{.kind = library::LibraryRequest::Kind::Refresh});
  foreground().run_until_idle();  // its job is on the pool
  drop_row(ws->window(), 4, 2, 0.3);
  // The earlier request's publication arrives while the order is still being written: the gap
  // stays, the rows do not move yet.
  blocking().run_until_idle();
  for (int i = 0; i < 5; ++i) {
    foreground().run_until_idle();
    pump();
  }
  ASSERT_FALSE(library->idle());
  EXPECT_TRUE(drag.active());
  EXPECT_TRUE(drag.frozen());
  EXPECT_EQ(names(ws), (std::vector<std::string>{"a", "x.md", "y.md", "z.md"}));
  // The job done and published: the saved order shows and the drag has ended.
  settle();
  ws->redraw();
  pump();
  EXPECT_TRUE(library->idle());
  EXPECT_EQ(names(ws), (std::vector<std::string>{"a", "z.md", "x.md", "y.md"}));
  EXPECT_TRUE(fs::exists(dir / "a" / "z.md"));
  EXPECT_FALSE(drag.frozen());
  EXPECT_FALSE(drag.active());
}

TEST_F(ExplorerTest, AFolderThatCannotBeReadDropsItsOldRows) {
  test::TempDir dir("kova-explorer-read-error");
  dir.write("a/x.md", "");
  dir.write("b.md", "");
  Workspace* ws = show_folder(dir.path());
  ws->explorer().toggle_tree_folder(dir / "a");
  settle();
  ASSERT_EQ(names(ws), (std::vector<std::string>{"a", "x.md", "b.md"}));
  ASSERT_EQ(::mkfifo((dir / "a" / ".gitignore").c_str(), 0600), 0);
  ws->explorer().reload_expanded_folders();
  settle();
  ASSERT_TRUE(primary_notice(ws));
  EXPECT_EQ(names(ws), (std::vector<std::string>{"a", "b.md"}));
  ::unlink((dir / "a" / ".gitignore").c_str());
  ws->explorer().reload_expanded_folders();
  settle();
  ASSERT_EQ(names(ws), (std::vector<std::string>{"a", "x.md", "b.md"}));
  // A pause cancels the reads of folders on screen: their rows stay.
  ws->explorer().reload_expanded_folders();
  ws->explorer().pause();
  settle();
  EXPECT_EQ(names(ws), (std::vector<std::string>{"a", "x.md", "b.md"}));
}

}  // namespace
}  // namespace kova

namespace kova {
namespace {

class ExplorerWindowTest : public ExplorerTest {
 protected:
  void SetUp() override {
    ExplorerTest::SetUp();
    auto& app = framework::App::get();
    app.start();
    components::text_field::register_actions(app.actions());
    components::text_field::add_key_bindings(app.keymap());
  }
  // A test that picks a theme leaves none behind for the next.
  void TearDown() override {
    framework::App::get().remove_global<Theme>();
    ExplorerTest::TearDown();
  }
};

TEST_F(ExplorerWindowTest, ClicksKeysSearchAndMenu) {
  test::TempDir dir("kova-explorer-window");
  dir.write("a/x.md", "# x\n");
  dir.write("b.md", "# b\n");
  dir.write("c.md", "# c\n");
  use_settings({{"filePreviewEnabled", true}});
  Workspace* ws = show_folder(dir.path());
  QWidget* win = ws->window();

  // Item 2 is b.md: one click opens it as a preview once the click stays single.
  ASSERT_TRUE(test::click_element(win, "tree", 2));
  foreground().advance(framework::Millis(300));
  settle();
  ASSERT_EQ(ws->tabs_record().tabs.size(), 1u);
  EXPECT_TRUE(ws->tabs_record().tabs[0].preview);

  // From the panel: Down, Down, Enter opens the cursor row (b.md again: no new tab).
  ASSERT_TRUE(test::click_element(win, "tree-space"));
  pump();
  test::press(static_cast<QWidget*>(framework::find_element(win, "tree-search-field").object), "down down down enter");
  settle();
  foreground().advance(framework::Millis(300));
  settle();
  bool shows_c = false;
  for (const auto& tab : ws->tabs_record().tabs) shows_c = shows_c || tab.host->status().path == (dir / "c.md").string();
  EXPECT_TRUE(shows_c);

  // Typing shows the counter; Escape clears it.
  auto* panel = static_cast<QWidget*>(framework::find_element(win, "tree-search-field").object);
  test::type_text(panel, "B");
  wait_search(ws);
  ws->redraw();
  pump();
  auto counter = framework::find_element(win, "tree-search-counter");
  ASSERT_TRUE(counter && counter.hit_box);
  EXPECT_EQ(counter.hit_box->text, "1/1");
  test::press(panel, "escape");
  settle();  // the panel paints on the loop's turn after the render
  EXPECT_TRUE(ws->folder_record().explorer.tree_search_query.empty());
  EXPECT_FALSE(framework::find_element(win, "tree-search-counter"));

  // A right press on folder a's row, then its seventh item runs the refresh.
  ASSERT_TRUE(test::click_element(win, "tree", 1, Qt::RightButton));
  pump();
  ASSERT_TRUE(ws->folder_record().explorer.tree_menu);
  const uint64_t before = ws->folder_record().explorer.load_count;
  ASSERT_TRUE(test::click_element(win, "tree-menu-item", 6));  // refresh
  settle();
  EXPECT_FALSE(ws->folder_record().explorer.tree_menu);
  EXPECT_GT(ws->folder_record().explorer.load_count, before);
}

// What F6 runs: the keyboard to the window's next pane.
void next_pane(QWidget* from) {
  framework::dispatch_action(from, framework::Action{std::string(editing::kFocusNextPaneAction), nullptr});
}

// WCAG's contrast ratio of two colours.
double contrast(QRgb a, QRgb b) {
  auto lum = [](QRgb c) {
    auto ch = [](int v) {
      const double s = v / 255.0;
      return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * ch(qRed(c)) + 0.7152 * ch(qGreen(c)) + 0.0722 * ch(qBlue(c));
  };
  const double x = lum(a), y = lum(b);
  return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

// The strongest contrast of a pixel that changed from `before` to `after` against what was
// there: a ring shows when it is at least 3.
double strongest_change(const QImage& before, const QImage& after) {
  double best = 1;
  for (int y = 0; y < std::min(before.height(), after.height()); ++y)
    for (int x = 0; x < std::min(before.width(), after.width()); ++x)
      if (before.pixel(x, y) != after.pixel(x, y)) best = std::max(best, contrast(before.pixel(x, y), after.pixel(x, y)));
  return best;
}

// F6 into the explorer draws its ring at once, Down rings the cursor row; both stand out at
// 3:1 at least, in the light and the dark theme. Leaving takes the ring away.
TEST_F(ExplorerWindowTest, TheKeyboardInTheExplorerShowsARing) {
  test::TempDir dir("kova-explorer-ring");
  dir.write("a/x.md", "# x\n");
  dir.write("b.md", "# b\n");
  for (const bool dark : {false, true}) {
    framework::App::get().set_global<Theme>(Theme::builtin(dark));
    Workspace* ws = show_folder(dir.path());
    QWidget* win = ws->window();
    auto* panel = static_cast<QWidget*>(framework::find_element(win, "tree-space").object);
    auto* field = static_cast<QWidget*>(framework::find_element(win, "tree-search-field").object);
    ASSERT_TRUE(panel && field);
    ws->setFocus();
    settle();
    const QImage idle = panel->grab().toImage();
    for (int i = 0; i < 6 && !field->hasFocus(); ++i) {
      next_pane(QApplication::focusWidget() ? QApplication::focusWidget() : win);
      settle();
    }
    ASSERT_TRUE(field->hasFocus()) << dark;
    ws->redraw();
    settle();
    const QImage entered = panel->grab().toImage();
    EXPECT_GE(strongest_change(idle, entered), 3.0) << dark;
    test::press(field, "down");
    ws->redraw();
    settle();
    const QImage row = panel->grab().toImage();
    EXPECT_GE(strongest_change(idle, row), 3.0) << dark;
    EXPECT_NE(row, entered) << dark;
    ws->setFocus();
    ws->redraw();
    settle();
    EXPECT_LT(strongest_change(idle, panel->grab().toImage()), 3.0) << dark;
    ws->window()->close();
    settle();
  }
}

// A click on a file row opens it, and the opened document takes the keyboard: typed letters
// reach its text, none start the tree's speed search.
TEST_F(ExplorerWindowTest, AClickOnAFileRowGivesTheOpenedDocumentTheKeys) {
  struct Case {
    const char* name;
    bool preview;
    bool double_click;
  } cases[] = {
      {"preview, single click", true, false},
      {"preview, double click", true, true},
      {"no preview, single click", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir("kova-explorer-keys");
    dir.write("a.md", "# A\n");
    dir.write("b.md", "# B\n");
    use_settings({{"filePreviewEnabled", c.preview}});
    Workspace* ws = show_folder(dir.path());
    QWidget* win = ws->window();
    win->show();
    win->activateWindow();
    pump();
    // Item 1 is a.md (item 0 is the root's row).
    if (c.double_click) {
      auto row = framework::find_element(win, "tree", 1);
      ASSERT_TRUE(row && row.hit_box);
      auto* panel = static_cast<QWidget*>(row.object);
      const QPointF at = row.hit_box->rect.center();
      for (auto type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick,
                        QEvent::MouseButtonRelease}) {
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, at, panel->mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier);
        QApplication::sendEvent(panel, &event);
      }
    } else {
      ASSERT_TRUE(test::click_element(win, "tree", 1));
    }
    foreground().advance(framework::Millis(300));
    settle();
    ws->redraw();
    pump();

    ASSERT_EQ(ws->tabs_record().tabs.size(), 1u);
    auto* host = ws->tabs_record().tabs[0].host.get();
    ASSERT_EQ(host->status().path, (dir / "a.md").string());
    const uint64_t revision = host->status().revision;
    QWidget* focus = QApplication::focusWidget();
    ASSERT_TRUE(focus);
    EXPECT_EQ(focus, ws->keyboard_view(0));
    test::type_text(focus, "bzz");
    settle();
    EXPECT_TRUE(ws->folder_record().explorer.tree_search_text.empty());
    EXPECT_GT(host->status().revision, revision);
    EXPECT_TRUE(host->status().dirty);
    close_all();
  }
}

// The document's caret is hidden while the explorer has the keyboard and back once the
// document has it again.
TEST_F(ExplorerWindowTest, TheCaretHidesWhileTheExplorerHasTheKeys) {
  test::TempDir dir("kova-explorer-caret");
  dir.write("a.md", "# A\n");
  use_settings({{"filePreviewEnabled", false}});
  Workspace* ws = show_folder(dir.path());
  QWidget* win = ws->window();
  win->show();
  win->activateWindow();
  pump();
  ASSERT_TRUE(test::click_element(win, "tree", 1));
  foreground().advance(framework::Millis(300));
  settle();
  ws->redraw();
  pump();
  auto* view = dynamic_cast<editor_view::KovaMark*>(ws->keyboard_view(0));
  ASSERT_TRUE(view);
  ASSERT_EQ(QApplication::focusWidget(), view);
  EXPECT_TRUE(view->draws_caret());
  auto* field = static_cast<QWidget*>(framework::find_element(win, "tree-search-field").object);
  for (int i = 0; i < 6 && !field->hasFocus(); ++i) {
    next_pane(QApplication::focusWidget());
    settle();
  }
  ASSERT_TRUE(field->hasFocus());
  EXPECT_FALSE(view->draws_caret());
  test::press(field, "escape");
  settle();
  test::press(QApplication::focusWidget(), "escape");
  settle();
  ASSERT_EQ(QApplication::focusWidget(), view);
  EXPECT_TRUE(view->draws_caret());
  close_all();
}

// Escape ends the speed search; a second one, with no search left to end, gives the keyboard
// back to the document, where the next letters are typed.
TEST_F(ExplorerWindowTest, EscapeEndsTheSpeedSearchThenGivesTheDocumentTheKeys) {
  test::TempDir dir("kova-explorer-escape");
  dir.write("a.md", "# A\n");
  use_settings({{"filePreviewEnabled", false}});
  Workspace* ws = show_folder(dir.path());
  QWidget* win = ws->window();
  win->show();
  win->activateWindow();
  pump();
  ASSERT_TRUE(test::click_element(win, "tree", 1));
  foreground().advance(framework::Millis(300));
  settle();

  ASSERT_EQ(ws->tabs_record().tabs.size(), 1u);
  // The opened document has the keys; the tree gets them back as Tab gives them.
  auto* field = static_cast<QWidget*>(framework::find_element(win, "tree-search-field").object);
  ASSERT_TRUE(field);
  field->setFocus(Qt::TabFocusReason);
  settle();
  ASSERT_EQ(QApplication::focusWidget(), field);
  test::type_text(field, "a");
  wait_search(ws);
  settle();
  EXPECT_EQ(ws->folder_record().explorer.tree_search_text, "a");
  test::press(field, "escape");
  settle();
  EXPECT_TRUE(ws->folder_record().explorer.tree_search_text.empty());
  EXPECT_EQ(QApplication::focusWidget(), field);
  test::press(field, "escape");
  settle();
  QWidget* view = ws->tabs_record().tabs[0].view.get();
  EXPECT_EQ(QApplication::focusWidget(), view);
  test::type_text(QApplication::focusWidget(), "Q");
  settle();
  foreground().advance(framework::Millis(300));
  settle();
  EXPECT_TRUE(ws->folder_record().explorer.tree_search_text.empty());
  EXPECT_TRUE(ws->tabs_record().tabs[0].host->status().dirty);
  close_all();
}

// The file menu has the keyboard while it is open: arrows move its highlight, Enter runs the
// row, Escape closes it and gives the keyboard back to the document; no key of the menu's
// reaches the text behind it.
TEST_F(ExplorerWindowTest, TheFileMenuTakesTheKeysAndEscapeGivesThemBack) {
  struct Case {
    const char* name;
    const char* keys;
    bool renames;  // the third row (Rename) ran
  } cases[] = {
      {"Down three times and Enter runs Rename", "down down down enter", true},
      {"Escape closes it", "down escape", false},
      {"Enter with no row highlighted runs nothing", "enter escape", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir("kova-explorer-menu-keys");
    dir.write("a.md", "# A\n");
    use_settings({{"filePreviewEnabled", false}});
    Workspace* ws = show_folder(dir.path());
    QWidget* win = ws->window();
    win->show();
    win->activateWindow();
    pump();
    ASSERT_TRUE(test::click_element(win, "tree", 1));
    foreground().advance(framework::Millis(300));
    settle();

    ASSERT_EQ(ws->tabs_record().tabs.size(), 1u);
    auto* host = ws->tabs_record().tabs[0].host.get();
    QWidget* view = ws->tabs_record().tabs[0].view.get();
    view->setFocus();
    pump();
    const uint64_t revision = host->status().revision;
    ASSERT_TRUE(test::click_element(win, "tree", 1, Qt::RightButton));
    pump();
    ASSERT_TRUE(ws->folder_record().explorer.tree_menu);
    test::press(QApplication::focusWidget(), c.keys);
    settle();
    ws->redraw();
    pump();
    EXPECT_FALSE(ws->folder_record().explorer.tree_menu);
    EXPECT_EQ(ws->folder_record().explorer.inline_edit.has_value(), c.renames);
    if (!c.renames) EXPECT_EQ(QApplication::focusWidget(), view);
    EXPECT_EQ(host->status().revision, revision);
    EXPECT_FALSE(host->status().dirty);
    EXPECT_EQ(test::read_file(dir / "a.md"), "# A\n");
    close_all();
  }
}

// The explorer's scrollbar: it shows while the pointer is within 20 px of the panel's right edge
// and fades 240 ms after the pointer leaves that zone or the panel, 900 ms after a wheel or the
// end of a thumb drag; a press on the thumb keeps the grab offset, a press on the track centres
// the thumb on the pointer.
class ExplorerScrollbarTest : public ExplorerWindowTest {
 protected:
  void SetUp() override {
    ExplorerWindowTest::SetUp();
    for (int i = 0; i < 80; ++i) dir_.write("f" + std::to_string(100 + i) + ".md", "");
    ws_ = show_folder(dir_.path());
    ws_->window()->resize(1200, 700);
    ws_->window()->show();
    pump();
    ws_->redraw();
    pump();
    auto row = framework::find_element(ws_->window(), "tree", 1);
    ASSERT_TRUE(row && row.object);
    panel_ = static_cast<QWidget*>(row.object);
    ASSERT_GT(panel_->height(), 100);
  }
  void move_to(QPointF at) {
    QMouseEvent event(QEvent::MouseMove, at, panel_->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(panel_, &event);
    pump();
  }
  void wait(int ms) {
    foreground().advance(framework::Millis(ms));
    settle();
  }
  bool visible() const { return ws_->folder_record().explorer.scrollbar.visible; }
  float content() const { return static_cast<float>((ws_->folder_record().explorer.tree->rows->size() + 1) * 30 + 26); }
  explorer_panel::ThumbGeometry thumb() const {
    const auto& e = ws_->folder_record().explorer;
    return *explorer_panel::tree_thumb(e.viewport_height, content(), e.scroll_offset);
  }

  test::TempDir dir_{"kova-explorer-scrollbar"};
  Workspace* ws_ = nullptr;
  QWidget* panel_ = nullptr;
};

TEST_F(ExplorerScrollbarTest, TheZoneShowsItAndLeavingFadesIt) {
  const double w = panel_->width();
  struct Step {
    const char* what;
    std::function<void()> act;
    int wait_ms;
    bool visible;
  } steps[] = {
      {"21 px from the edge: outside the zone", [&] { move_to({w - 21, 200}); }, 0, false},
      {"20 px from the edge: inside", [&] { move_to({w - 20, 200}); }, 0, true},
      {"it stays while the pointer is there", [] {}, 2000, true},
      {"out of the zone: still shown 239 ms later", [&] { move_to({w - 60, 200}); }, 239, true},
      {"and gone at 240 ms", [] {}, 2, false},
      {"back in", [&] { move_to({w - 2, 200}); }, 0, true},
      {"leaving the panel: still shown 239 ms later", [&] { test::leave(panel_); }, 239, true},
      {"gone at 240 ms", [] {}, 2, false},
  };
  for (const auto& s : steps) {
    s.act();
    if (s.wait_ms) wait(s.wait_ms);
    EXPECT_EQ(visible(), s.visible) << s.what;
  }
  // A wheel shows it for 900 ms.
  move_to({40, 200});
  QWheelEvent wheel(QPointF(40, 200), panel_->mapToGlobal(QPointF(40, 200)), QPoint(), QPoint(0, -120), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(panel_, &wheel);
  pump();
  EXPECT_TRUE(visible());
  EXPECT_LT(ws_->folder_record().explorer.scroll_offset, 0);
  wait(899);
  EXPECT_TRUE(visible());
  wait(2);
  EXPECT_FALSE(visible());
}

TEST_F(ExplorerScrollbarTest, APressOnTheThumbKeepsItsGrabAndOnTheTrackCentresIt) {
  const double w = panel_->width();
  move_to({w - 4, 200});
  ws_->redraw();
  pump();
  ASSERT_TRUE(framework::find_element(ws_->window(), "tree-scrollbar"));
  auto& e = ws_->folder_record().explorer;
  const float h = e.viewport_height;
  // On the thumb at the top: the list does not jump.
  const auto at_top = thumb();
  ASSERT_FLOAT_EQ(at_top.top, 0);
  ASSERT_TRUE(test::press_element(ws_->window(), "tree-scrollbar"));  // the track's centre, below the thumb
  pump();
  // Below the thumb: the thumb's centre comes under the pointer.
  EXPECT_NEAR(thumb().top + thumb().length / 2, h / 2, 1.0f);
  EXPECT_TRUE(e.scrollbar.thumb_drag);
  EXPECT_NEAR(e.thumb_grab, thumb().length / 2, 1e-3);
  // The release ends the drag.
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(w - 4, h / 2), panel_->mapToGlobal(QPointF(w - 4, h / 2)),
                      Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(panel_, &release);
  pump();
  EXPECT_FALSE(e.scrollbar.thumb_drag);
  const float offset = e.scroll_offset;
  // A press inside the thumb keeps the offset where it is: the grab is the pointer's place in it.
  const auto middle = thumb();
  const QPointF inside(w - 4, middle.top + 3);
  QMouseEvent press(QEvent::MouseButtonPress, inside, panel_->mapToGlobal(inside), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(panel_, &press);
  pump();
  EXPECT_NEAR(e.thumb_grab, 3, 1e-3);
  EXPECT_NEAR(e.scroll_offset, offset, 0.5f);
  QMouseEvent up(QEvent::MouseButtonRelease, inside, panel_->mapToGlobal(inside), Qt::LeftButton, Qt::NoButton,
                 Qt::NoModifier);
  QApplication::sendEvent(panel_, &up);
  pump();
  test::leave(panel_);
  wait(239);
  EXPECT_TRUE(visible());
  wait(2);
  EXPECT_FALSE(visible());
}

// The tree repaints only when what it shows changed: a window render with the tree as it was
// paints nothing of it; each kind of change repaints it; a motion of its own keeps repainting.
using test::PaintCount;
class ExplorerRepaintTest : public ExplorerWindowTest {
 protected:
  void SetUp() override {
    ExplorerWindowTest::SetUp();
    dir_.write("a/x.md", "");
    for (int i = 0; i < 40; ++i) dir_.write("f" + std::to_string(100 + i) + ".md", "");
    ws_ = show_folder(dir_.path());
    ws_->window()->resize(1200, 700);
    ws_->window()->show();
    render();
    auto row = framework::find_element(ws_->window(), "tree", 1);
    ASSERT_TRUE(row && row.object);
    panel_ = static_cast<QWidget*>(row.object);
    panel_->installEventFilter(&count_);
    // The window's first frames settle its layout around the panel.
    ASSERT_TRUE(until_still());
  }
  void TearDown() override {
    if (panel_) panel_->removeEventFilter(&count_);
    framework::App::get().remove_global<Theme>();
    i18n::set_interface_language("en-US");
    ExplorerWindowTest::TearDown();
  }
  // One render of the window; the panel's paints it caused.
  int render() {
    count_.paints = 0;
    return render_more();
  }
  // Renders until a render paints nothing of the panel (its motions run on the app's real clock);
  // false when it still repaints after 5 s.
  bool until_still() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (render() > 0) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }
  // Adds one render's paints to the count.
  int render_more() {
    ws_->redraw();
    settle();  // the paint comes on the turn of the loop after the render
    return count_.paints;
  }

  test::TempDir dir_{"kova-explorer-repaint"};
  Workspace* ws_ = nullptr;
  QWidget* panel_ = nullptr;
  PaintCount count_;
};

TEST_F(ExplorerRepaintTest, RepaintsOnlyOnItsOwnChanges) {
  auto& e = ws_->folder_record().explorer;
  const fs::path b = dir_ / "f105.md";
  struct Case {
    const char* what;
    std::function<void()> change;
  } cases[] = {
      {"scrolled", [&] { e.scroll_offset -= 30; }},
      {"a row hovered", [&] { e.tree_hover = b; }},
      {"the hover gone", [&] { e.tree_hover.reset(); }},
      {"the cursor shown on a row", [&] {
         e.tree_cursor = b;
         e.tree_cursor_shown = true;
       }},
      {"a search query", [&] { ws_->explorer().set_tree_search_text("f11"); }},
      {"the search cleared", [&] { ws_->explorer().clear_tree_search(); }},
      {"a folder collapsed (new rows)", [&] { ws_->explorer().toggle_tree_folder(dir_ / "a"); }},
      {"the theme", [&] { framework::App::get().set_global<Theme>(Theme::builtin(true)); }},
      {"the interface language", [&] { i18n::set_interface_language("ja-JP"); }},
      {"the size", [&] { ws_->window()->resize(1200, 640); }},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(render(), 0) << "nothing changed, before: " << c.what;
    count_.paints = 0;
    c.change();
    settle();
    EXPECT_GT(render_more(), 0) << c.what;
    ASSERT_TRUE(until_still()) << c.what;
  }
  EXPECT_EQ(render(), 0);
}

TEST_F(ExplorerRepaintTest, AMotionOfItsOwnRepaintsEveryFrameUntilItEnds) {
  ASSERT_EQ(render(), 0);
  // The chevron turns for 200 ms after a folder opens: each frame repaints, though the state
  // the panel mirrors stays as it was, until the turn ends.
  ws_->explorer().toggle_tree_folder(dir_ / "a");
  settle();
  auto& e = ws_->folder_record().explorer;
  ASSERT_TRUE(e.chevron_motion);
  int frames = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (e.chevron_motion && std::chrono::steady_clock::now() < end) {
    EXPECT_GT(render(), 0) << frames;
    ++frames;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_FALSE(e.chevron_motion);
  EXPECT_GT(frames, 1);
  EXPECT_TRUE(until_still());
  EXPECT_EQ(render(), 0);
}


// A click on the row of the document already open opens it again, which gives it the keys: the
// next letter reaches its text. A click on the tree's empty area gives the keys to the speed
// search, and Escape twice hands them back to the document.
TEST_F(ExplorerWindowTest, TheOpenDocumentsRowGivesItTheKeysAndTheEmptyAreaSearches) {
  for (bool preview : {true, false}) {
    SCOPED_TRACE(preview ? "preview" : "no preview");
    test::TempDir dir("kova-explorer-again");
    dir.write("a.md", "# A\n");
    dir.write("b.md", "# B\n");
    use_settings({{"filePreviewEnabled", preview}});
    Workspace* ws = show_folder(dir.path());
    QWidget* win = ws->window();
    win->show();
    win->activateWindow();
    pump();
    // Item 1 is a.md (item 0 is the root's row).
    auto click_a_row = [&] {
      ASSERT_TRUE(test::click_element(win, "tree", 1));
      foreground().advance(framework::Millis(300));
      settle();
      ws->redraw();
      pump();
    };
    ASSERT_NO_FATAL_FAILURE(click_a_row());
    ASSERT_EQ(ws->tabs_record().tabs.size(), 1u);
    QWidget* view = ws->keyboard_view(0);
    auto* host = ws->tabs_record().tabs[0].host.get();
    ASSERT_NO_FATAL_FAILURE(click_a_row());
    ASSERT_EQ(ws->tabs_record().tabs.size(), 1u);
    ASSERT_EQ(QApplication::focusWidget(), view);
    const uint64_t opened = host->status().revision;
    test::type_text(QApplication::focusWidget(), "r");
    settle();
    EXPECT_GT(host->status().revision, opened);
    EXPECT_TRUE(ws->folder_record().explorer.tree_search_text.empty());

    ASSERT_TRUE(test::click_element(win, "tree-space"));
    ws->redraw();
    pump();
    auto* field = static_cast<QWidget*>(framework::find_element(win, "tree-search-field").object);
    ASSERT_TRUE(field);
    ASSERT_EQ(QApplication::focusWidget(), field);
    const uint64_t typed = host->status().revision;
    test::type_text(QApplication::focusWidget(), "b");
    wait_search(ws);
    settle();
    EXPECT_EQ(ws->folder_record().explorer.tree_search_text, "b");
    EXPECT_EQ(host->status().revision, typed);
    test::press(QApplication::focusWidget(), "escape");
    settle();
    test::press(QApplication::focusWidget(), "escape");
    settle();
    EXPECT_EQ(QApplication::focusWidget(), view);
    EXPECT_TRUE(ws->folder_record().explorer.tree_search_text.empty());
    close_all();
  }
}

}  // namespace
}  // namespace kova
