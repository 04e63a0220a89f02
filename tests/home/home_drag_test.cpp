// Home drags: the start (geometry, press and hover off, the preview's card motion), hit
// testing in the grid and the sidebar, the drops and their events, the pending drop, the
// window's answer, the library's idle end, Escape and the card's landing.
#include <gtest/gtest.h>

#include "home/grid_cell.h"
#include "home/home_drag.h"
#include "home_fixture.h"

namespace kova::test {
namespace {

using home::Home;
using home::HomeRowModel;
using home::Path;
using tree_drag::TreeHover;

class HomeDragTest : public HomeFixture {
 protected:
  std::unique_ptr<Home> home;
  std::vector<home::HomeEvent> events;

  // Two folder shortcuts and `documents` recent documents; grid 3 columns of 200 px, 300 px rows.
  void build(int documents, int favorites = 0) {
    add_folder(files.path() / "Archive", 100);
    add_folder(files.path() / "Notes", 99);
    for (int i = 0; i < documents; ++i) add_recent(files.path() / ("d" + std::to_string(i) + ".md"), 50 - i);
    for (int i = 0; i < favorites; ++i) world.favorites.push_back({files.path() / ("f" + std::to_string(i) + ".md"), false});
    home = make_home();
    home->set_event_handler([this](const home::HomeEvent& e) { events.push_back(e); });
    publish();
    settle();
    home->last_grid = {24, 0, 3, 200, 300, 3};
  }
  const std::vector<home::HomeRow>& grid() const { return *home->browser().grid_rows; }
  const std::vector<home::HomeRow>& navigation() const { return *home->browser().navigation_rows; }
  HomeRowModel model(const Path& path, bool folder) { return home::document_row_model(path, Path(), folder); }
  // Starts a drag as the view does after the drag distance.
  home_navigation::PathDragStart start(const HomeRowModel& row, bool from_navigation) {
    return home_navigation::start_path_drag(home.get(), row, from_navigation, QPointF(400, 300), QPointF(20, 10),
                                            QSizeF(200, 281));
  }
  static Home::DragPointer at(float x, float y, float scroll = 0) { return {x, y, true, scroll}; }
  static Home::DragPointer outside() { return {}; }
  const home::MoveEntry* last_move() const {
    return events.empty() ? nullptr : std::get_if<home::MoveEntry>(&events.back());
  }
};

TEST_F(HomeDragTest, StartRecordsTheGeometryAndTakesPressAndHoverOff) {
  build(3);
  const Path hovered = grid()[2].path, never = grid()[3].path;
  home->set_card_hovered(hovered, true);
  home->set_card_pressed(hovered, true);
  auto card = model(hovered, false);
  const auto started = start(card, false);
  ASSERT_TRUE(started.motion);  // the card's own motion goes to the preview
  EXPECT_FALSE(home->card_states[hovered].hovered);
  EXPECT_FALSE(home->card_states[hovered].pressed);
  EXPECT_EQ(home->drag_source, hovered);
  EXPECT_TRUE(home->grid_drag.active());
  EXPECT_FALSE(home->navigation_drag.active());
  const auto g = card.geometry->read();
  EXPECT_EQ(g, (tree_drag::DragGeometryState{380, 290, 200, 284, 0, false, false}));
  EXPECT_EQ(started.spec.card_size, QSizeF(200, 281));
  ASSERT_TRUE(started.spec.document_model);
  // A hovered card stays unhovered while the drag runs.
  home->set_card_hovered(hovered, true);
  EXPECT_FALSE(home->card_states[hovered].hovered);

  // A new drag replaces the old source; a card never hovered gives the preview no motion, and
  // a sidebar row records the row width at 28 px.
  home->grid_drag.end_drag(false);
  auto row = model(never, false);
  const auto second = start(row, true);
  EXPECT_EQ(home->drag_source, never);
  EXPECT_FALSE(second.motion);
  EXPECT_FALSE(home->card_states.contains(never));
  EXPECT_TRUE(home->navigation_drag.active());
  EXPECT_EQ(row.geometry->read(), (tree_drag::DragGeometryState{380, 290, 200, 28, 0, true, false}));
  EXPECT_TRUE(second.spec.row_mode);
}

TEST_F(HomeDragTest, GridHitTestingUsesTheLastLayout) {
  build(5);  // 7 cards: rows of 3
  ASSERT_EQ(grid().size(), 7u);
  const auto card = model(grid()[6].path, false);  // the last card
  start(card, false);
  struct Case {
    float x, y, scroll;
    size_t slot;
    const char* why;
  } cases[] = {
      {22, 3, 0, 0, "above the inset: row 0"},
      {2000, 20, 0, 3, "right of the last column: that column, after"},
      {12 + 216 + 99, 20, 0, 1, "left half of the second card: before it"},
      {12 + 216 + 100, 20, 0, 2, "its right half: after it"},
      {22, 12 + 300 + 5, 0, 3, "second row, first column"},
      {22, 12 + 5, -300, 3, "scrolled one row down"},
  };
  for (const auto& c : cases) {
    // Each from a fresh drag: the gap at the card's own place, the cards before it unmoved.
    home->grid_drag.end_drag(false);
    start(card, false);
    home->on_grid_drag_move(card, at(c.x, c.y, c.scroll));
    EXPECT_EQ(home->grid_drag.hover(), TreeHover::root(c.slot)) << c.why;
  }
  // Far below the last card is the card's own place: no drop there.
  home->on_grid_drag_move(card, at(22, 5000));
  EXPECT_FALSE(home->grid_drag.plan_drop());
  EXPECT_FALSE(home->on_grid_drop(card));
  EXPECT_TRUE(events.empty());
  // Leaving the grid ends its drag; coming back begins it again.
  home->on_grid_drag_move(card, outside());
  EXPECT_FALSE(home->grid_drag.active());
  home->on_grid_drag_move(card, at(22, 20));
  EXPECT_TRUE(home->grid_drag.active());
}

TEST_F(HomeDragTest, AGridDropReordersOnceAndWaitsForTheIdleLibrary) {
  build(2);
  const auto card = model(grid()[3].path, false);
  start(card, false);
  home->on_grid_drag_move(card, at(22, 20));  // before the first card
  ASSERT_TRUE(home->on_grid_drop(card));
  ASSERT_EQ(events.size(), 1u);
  const auto* move = last_move();
  ASSERT_TRUE(move);
  EXPECT_EQ(move->row.path, card.path);
  EXPECT_TRUE(move->plan.target.empty());  // the home root
  EXPECT_EQ(move->plan.before, grid()[0].path);
  EXPECT_EQ(move->plan.siblings.size(), 3u);
  EXPECT_TRUE(home->drop_pending());
  // The card lands from its preview's rectangle.
  ASSERT_TRUE(home->card_positions[card.path].landing);
  EXPECT_EQ(home->card_positions[card.path].landing->target, 1.0f);

  // While the drop waits: no second drop, no hover, no cancel, on either surface.
  EXPECT_FALSE(home->on_grid_drop(card));
  EXPECT_FALSE(home->on_navigation_drop(card));
  EXPECT_FALSE(home->on_grid_drag_move(card, at(2000, 20)));
  EXPECT_FALSE(home->on_navigation_drag_move(card, at(10, 100)));
  home->cancel_drags();
  EXPECT_FALSE(home->cancel_drag_on_escape());
  EXPECT_TRUE(home->drop_pending());
  EXPECT_EQ(events.size(), 1u);

  // A busy library keeps the drop waiting; once idle, both drags end.
  lib->enqueue_request({.kind = library::LibraryRequest::Kind::Refresh});
  publish();
  EXPECT_TRUE(home->drop_pending());
  settle();
  EXPECT_FALSE(home->drop_pending());
  EXPECT_FALSE(home->grid_drag.active());
  EXPECT_FALSE(home->drag_source);
}

TEST_F(HomeDragTest, SidebarDropsOntoFolderRowsAndReorders) {
  build(3, 1);
  // Lines: favourites title, 1 favourite, folders title, Archive, Notes, recent title, d0 d1 d2.
  ASSERT_EQ(navigation().size(), 5u);
  const Path archive = navigation()[0].path;
  const auto doc = model(navigation()[4].path, false);
  start(doc, true);
  struct Case {
    float y;
    std::optional<Path> target;  // inside this folder; none: a reorder or nothing
    bool plan;
    const char* why;
  } cases[] = {
      {30 + 15, std::nullopt, false, "a favourite line takes nothing"},
      {90 + 15, archive, true, "onto the Archive row"},
      {120 + 25, navigation()[1].path, true, "anywhere on the Notes row"},
      {180 + 5, std::nullopt, true, "before the first document"},
      {210 + 20, std::nullopt, false, "after the document above it: its own place"},
  };
  for (const auto& c : cases) {
    home->navigation_drag.end_drag(false);  // each from a fresh drag: the gap at the row's place
    start(doc, true);
    home->on_navigation_drag_move(doc, at(40, c.y));
    const auto plan = home->navigation_drag.plan_drop();
    EXPECT_EQ(plan.has_value(), c.plan) << c.why;
    EXPECT_EQ(home->navigation_drag.is_drop_target(archive), c.target == archive) << c.why;
    if (plan && c.target) EXPECT_EQ(plan->target, *c.target) << c.why;
  }
  // Scrolled by one line the Archive row sits one line higher.
  home->on_navigation_drag_move(doc, at(40, 60 + 15, -30));
  EXPECT_TRUE(home->navigation_drag.is_drop_target(archive));
  ASSERT_TRUE(home->on_navigation_drop(doc));
  const auto* move = last_move();
  ASSERT_TRUE(move);
  EXPECT_EQ(move->plan.target, archive);
  EXPECT_TRUE(home->drop_pending());
  EXPECT_FALSE(home->navigation_drag.is_drop_target(archive));  // the badge goes at the drop
}

TEST_F(HomeDragTest, AFolderNeverDropsIntoItselfOrAnotherFolder) {
  build(2);
  // Lines: folders title, Archive, Notes, recent title, d0 d1.
  const auto folder = model(navigation()[0].path, true);
  start(folder, true);
  struct Case {
    float y;
    bool reorder;
  } cases[] = {{30 + 5, false}, {30 + 20, false}, {60 + 20, true}, {150 + 15, false}};
  for (const auto& c : cases) {
    home->on_navigation_drag_move(folder, at(40, c.y));
    const auto plan = home->navigation_drag.plan_drop();
    EXPECT_EQ(plan.has_value(), c.reorder) << c.y;
    if (plan) EXPECT_TRUE(plan->target.empty()) << c.y;  // among the folders, never inside one
    EXPECT_FALSE(home->navigation_drag.is_drop_target(navigation()[1].path)) << c.y;
  }
  home->on_navigation_drag_move(folder, at(40, 30 + 5));
  EXPECT_FALSE(home->on_navigation_drop(folder));
  EXPECT_TRUE(events.empty());
}

TEST_F(HomeDragTest, TheWindowsAnswerShowsTheFailureAndRereadsBothFolders) {
  build(2);
  const Path archive = navigation()[0].path, notes = navigation()[1].path;
  const auto doc = model(navigation()[2].path, false);
  const Path moved = notes / "x.md";  // as the window reports it: out of Notes
  home->apply_visible_items({archive, notes}, {});
  settle();
  struct Case {
    std::optional<LocalizedMessage> failure;
    bool still_pending;
  } cases[] = {
      {LocalizedMessage::with_cause("home.moveFailed", LocalizedMessage::raw("exists")), false},
      {LocalizedMessage::make("tree.busy"), false},
      {std::nullopt, true},  // success: the library's new rows end it
  };
  for (const auto& c : cases) {
    home->cancel_drags();
    home_navigation::end_home_drags(*home);
    start(doc, true);
    home->on_navigation_drag_move(doc, at(40, 30 + 15));
    ASSERT_TRUE(home->on_navigation_drop(doc));
    home->finish_navigation_drag(moved, archive, c.failure);
    ASSERT_EQ(home->browser().tree_notice.has_value(), c.failure.has_value());
    if (c.failure)
      EXPECT_EQ(i18n_message::render(*home->browser().tree_notice, "en-US"), i18n_message::render(*c.failure, "en-US"));
    EXPECT_EQ(home->drop_pending(), c.still_pending);
    EXPECT_TRUE(home->browser().is_load_pending(archive));
    EXPECT_TRUE(home->browser().is_load_pending(notes));
    settle();
  }
}

TEST_F(HomeDragTest, EscapeEndsTheDragAndTheCardFliesBackOnce) {
  for (bool reduced : {false, true}) {
    SCOPED_TRACE(reduced);
    events.clear();
    world = {};
    build(3);
    home->set_reduce_motion_override(reduced);
    const auto card = model(grid()[4].path, false);
    start(card, false);
    home->on_grid_drag_move(card, at(22, 20));
    EXPECT_TRUE(home->cancel_drag_on_escape());
    EXPECT_FALSE(home->grid_drag.active());
    EXPECT_FALSE(home->drag_source);
    EXPECT_FALSE(home->grid_drag.is_animating());
    const auto& landing = home->card_positions[card.path].landing;
    ASSERT_TRUE(landing);
    EXPECT_EQ(landing->target, 0.0f);
    EXPECT_EQ(landing->x, 380.0f);
    EXPECT_TRUE(events.empty());
    // The landing is taken once per drag.
    home->card_positions[card.path].landing.reset();
    EXPECT_FALSE(home_navigation::drag_row_geometry(*home, card, false));
    EXPECT_FALSE(home->card_positions[card.path].landing);
  }
}

TEST_F(HomeDragTest, NoLandingWithoutARecordedCardGeometry) {
  build(1);
  const Path path = grid()[2].path;
  auto untouched = model(path, false);
  EXPECT_FALSE(home_navigation::drag_row_geometry(*home, untouched, true));  // never dragged
  EXPECT_FALSE(home->card_positions.contains(path));
  auto row = model(path, false);
  start(row, true);  // a sidebar row's geometry is no card's
  EXPECT_FALSE(home_navigation::drag_row_geometry(*home, row, true));
  EXPECT_FALSE(home->card_positions.contains(path));
}

}  // namespace
}  // namespace kova::test
