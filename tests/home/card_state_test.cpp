// The home screen's rules and card interaction: the grid geometry and its memo, the header's
// and the status line's rules, the sidebar's items, the favourites' name clash, the row
// model, hover and press with their motions, the favourite star and the library requests.
#include <gtest/gtest.h>

#include <cmath>

#include "home/home_layout.h"
#include "home_fixture.h"
#include "language_scope.h"

namespace kova::test {
namespace {

using home::GridGeometry;
using K = library::LibraryRequest::Kind;
using home::Path;

TEST(HomeGrid, GeometryFollowsTheWindowAndTheSidebar) {
  struct Case {
    float viewport, sidebar, presence;
    bool visible;
    float padding;
    uint64_t columns;
  } cases[] = {
      {849, 250, 1, true, 18, 2},      // narrow: 18 px sides
      {850, 250, 1, true, 24, 2},      // from 850: 24
      {1280, 250, 1, true, 24, 3},     //
      {1280, 250, 0, false, 24, 4},    // hidden and at rest: the full width counts
      {1280, 500, 0, false, 24, 4},    // however wide the sidebar would be
      {1280, 500, 1, true, 24, 2},     //
      {1280, 500, 0.2f, false, 24, 2}, // still closing: it still counts
      {400, 250, 1, true, 18, 1},      // one column even when nothing fits
      {3000, 250, 1, true, 24, 9},
  };
  for (const auto& c : cases) {
    const GridGeometry g = home::grid_geometry(c.viewport, c.sidebar, c.presence, c.visible, 10);
    SCOPED_TRACE(testing::Message() << c.viewport << " " << c.sidebar << " " << c.presence);
    EXPECT_EQ(g.side_padding, c.padding);
    EXPECT_EQ(g.columns, c.columns);
    EXPECT_LE(g.card_width, 300.0f);
    if (g.columns > 1 || c.viewport >= 600) EXPECT_GE(g.card_width, 240.0f);
    EXPECT_EQ(g.rows, (10 + g.columns - 1) / g.columns);
    EXPECT_FLOAT_EQ(g.row_pitch, home::card_height(g.card_width) + 3 + 16);
  }
  // A 258 px card is 308 px high.
  EXPECT_FLOAT_EQ(home::card_height(258), 308);
}

TEST(HomeGrid, CardsStayWithinTheirWidthsAcrossWindowSizes) {
  for (float w = 700; w <= 3200; w += 7) {
    for (float presence : {0.0f, 0.5f, 1.0f}) {
      const GridGeometry g = home::grid_geometry(w, 250, presence, presence > 0, 40);
      ASSERT_LE(g.card_width, 300.0f) << w;
      ASSERT_GE(g.card_width, 240.0f) << w << " " << presence;
    }
  }
}

TEST(HomeGrid, AColumnChangeKeepsTheTopRowInView) {
  const float pitch = home::card_height(300) + 19;
  // Row 5 of three columns at the top: item 15, which is row 3 of five columns.
  const float y = -(12 + 5 * pitch);
  const auto kept = home::kept_row_offset(y, pitch, 3, 5, 40, 800);
  ASSERT_TRUE(kept);
  const float top = -*kept - 12;  // the content's first visible pixel below the padding
  const float item_row_top = 3 * pitch;
  EXPECT_LT(top, item_row_top + pitch);  // item 15's row is still on screen
  EXPECT_GE(top + 800, item_row_top);
  // Near the top nothing scrolls; the end of the content limits it.
  EXPECT_FALSE(home::kept_row_offset(-5, pitch, 3, 5, 40, 800));
  EXPECT_FLOAT_EQ(*home::kept_row_offset(-(12 + 30 * pitch), pitch, 2, 1, 10, 800), -(10 * pitch - 800));
}

TEST_F(HomeFixture, TheMemoKeepsTheTopRowOrClearsTheMotions) {
  for (int i = 0; i < 40; ++i) add_recent(files.path() / ("d" + std::to_string(i) + ".md"), 100 - i);
  publish();
  auto h = make_home();
  // The sidebar starts to open: the columns count it, the cards not yet (they stay at 300).
  h->set_workspace_inputs({.sidebar_width = 250, .sidebar_presence = 0, .sidebar_visible = true});
  home::FrameInput in{.viewport_width = 1200, .grid_scroll = -2000.0f, .grid_viewport_height = 700};
  auto first = h->frame_upkeep(in);
  ASSERT_EQ(first.grid.columns, 3u);
  ASSERT_EQ(first.grid.card_width, 300.0f);
  h->card_positions[files.path() / "d0.md"].stamp = h->frame_counter;
  // Wider at the same card width: more columns, the scroll keeps the row.
  in.viewport_width = 1500;
  auto wider = h->frame_upkeep(in);
  ASSERT_EQ(wider.grid.columns, 4u);
  EXPECT_EQ(wider.grid.card_width, 300.0f);
  EXPECT_TRUE(wider.move_animation);
  ASSERT_TRUE(wider.scroll_to);
  EXPECT_GT(*wider.scroll_to, -2000.0f);
  ASSERT_EQ(h->card_positions.size(), 1u);
  h->card_positions.begin()->second.stamp = h->frame_counter;
  // A frame without a change sets no flag.
  EXPECT_FALSE(h->frame_upkeep(in).move_animation);
  h->card_positions.begin()->second.stamp = h->frame_counter;
  // Both change: the motions go.
  h->set_workspace_inputs({.sidebar_width = 250, .sidebar_presence = 0, .sidebar_visible = false});
  in.viewport_width = 1000;
  auto narrow = h->frame_upkeep(in);
  EXPECT_EQ(narrow.grid.columns, 3u);
  EXPECT_NE(narrow.grid.card_width, 300.0f);
  EXPECT_FALSE(narrow.move_animation);
  EXPECT_TRUE(h->card_positions.empty());
}

TEST(HomeHeader, ButtonsFollowTheLibraryAndTheWindow) {
  library::LibrarySnapshot empty, with_folder, with_recent, favorites_only;
  with_folder.folders.push_back({"/f", 1, 0});
  with_recent.recent.push_back({"/d.md", 1, 0});
  favorites_only.favorites.push_back({"/d.md", 1, false});
  struct Case {
    const library::LibrarySnapshot* state;
    home::WorkspaceInputs in;
    bool clear, restore, resume;
  } cases[] = {
      {&empty, {}, false, false, false},
      {&favorites_only, {}, false, false, false},  // favourites are not cleared
      {&with_folder, {}, true, false, false},
      {&with_recent, {.open_tab_count = 2}, true, false, true},
      {&empty, {.can_restore_layout = true}, false, true, false},
  };
  for (const auto& c : cases) {
    const auto h = home::header_state(*c.state, c.in);
    EXPECT_EQ(h.clear, c.clear);
    EXPECT_EQ(h.restore_layout, c.restore);
    EXPECT_EQ(h.resume, c.resume);
  }
}

TEST(HomeHeader, StatusLineAndEmptyTitle) {
  const auto notice = LocalizedMessage::make("home.favoriteFolderUnavailable");
  const auto message = LocalizedMessage::make("home.queueFull");
  EXPECT_EQ(home::status_message(notice, message)->key(), notice.key());
  EXPECT_EQ(home::status_message(std::nullopt, message)->key(), message.key());
  EXPECT_FALSE(home::status_message(std::nullopt, std::nullopt));
  EXPECT_EQ(home::empty_title_key(false), "home.loading");
  EXPECT_EQ(home::empty_title_key(true), "home.start");
}

TEST(HomeSidebar, ItemsRunFavouritesFoldersThenRecentDocuments) {
  using Kind = home::SidebarItem::Kind;
  // Two favourites, two folder rows, three documents.
  const std::vector<home::SidebarItem> expected = {
      {Kind::FavoritesTitle, 0}, {Kind::Favorite, 0}, {Kind::Favorite, 1}, {Kind::FoldersTitle, 0},
      {Kind::TreeRow, 0},        {Kind::TreeRow, 1},  {Kind::RecentTitle, 0}, {Kind::TreeRow, 2},
      {Kind::TreeRow, 3},        {Kind::TreeRow, 4},
  };
  ASSERT_EQ(home::sidebar_item_count(2, 5), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(home::sidebar_item(i, 2, 2), expected[i]) << i;
  // Without favourites the folders' title comes first.
  EXPECT_EQ(home::sidebar_item_count(0, 1), 3u);
  EXPECT_EQ(home::sidebar_item(0, 0, 0), (home::SidebarItem{Kind::FoldersTitle, 0}));
  EXPECT_EQ(home::sidebar_item(1, 0, 0), (home::SidebarItem{Kind::RecentTitle, 0}));
  EXPECT_EQ(home::sidebar_item(2, 0, 0), (home::SidebarItem{Kind::TreeRow, 0}));
}

TEST(HomeSidebar, FavouritesWithTheSameNameShowTheirParent) {
  using F = library::FavoriteEntry;
  struct Case {
    std::vector<F> all;
    std::optional<std::string> first_label;
  } cases[] = {
      {{{"/a/Notes.md", 1, false}, {"/b/notes.md", 2, false}}, std::nullopt},  // bytes differ
      {{{"/a/Notes.md", 1, false}, {"/b/Notes.markdown", 2, false}}, "a"},     // both lose the extension
      {{{"/a/Notes.md", 1, false}, {"/b/Notes", 2, true}}, "a"},               // a folder of that name
      {{{"/a/Notes.md", 1, false}}, std::nullopt},                             // alone
      {{{"/a/Notes.md", 1, false}, {"/a/Notes.md", 2, true}}, std::nullopt},   // the same path
  };
  for (const auto& c : cases) {
    EXPECT_EQ(home::favorite_parent_label(c.all[0], c.all), c.first_label) << c.all.back().path;
  }
  const std::vector<F> pair = {{"/a/Notes.md", 1, false}, {"/b/Notes.markdown", 2, false}};
  EXPECT_EQ(home::favorite_parent_label(pair[1], pair), "b");
}

TEST(HomeSidebar, TheRowModelTakesItsFolderFromTheRoot) {
  auto own = home::document_row_model("/lib/notes", "/lib/notes", true);
  EXPECT_EQ(own.folder, "/lib");
  EXPECT_EQ(*own.label, "notes");
  EXPECT_TRUE(own.is_folder);
  ASSERT_TRUE(own.geometry);
  EXPECT_EQ(own.geometry->read(), tree_drag::DragGeometryState{});
  auto inside = home::document_row_model("/lib/notes/a/Plan.md", "/lib/notes", false);
  EXPECT_EQ(inside.folder, "/lib/notes");
  EXPECT_EQ(*inside.label, "Plan");
  EXPECT_EQ(home::document_row_model("/", "/", true).folder, "/");
}

// ---- card interaction -----------------------------------------------------------------

TEST_F(HomeFixture, HoveringBClearsAAndNoHoverStartsDuringADrag) {
  auto h = make_home();
  h->set_card_hovered("/a.md", true);
  h->set_card_pressed("/a.md", true);
  h->set_card_hovered("/b.md", true);
  EXPECT_FALSE(h->card_states["/a.md"].hovered);
  EXPECT_FALSE(h->card_states["/a.md"].pressed);
  EXPECT_TRUE(h->card_states["/b.md"].hovered);
  EXPECT_EQ(h->card_states["/b.md"].motion->emphasis().target, 1.0f);
  EXPECT_EQ(h->card_states["/a.md"].motion->emphasis().target, 0.0f);
  h->drag_source = Path("/b.md");
  h->set_card_hovered("/c.md", true);
  EXPECT_FALSE(h->card_states.contains("/c.md"));
  // Leaving always works.
  h->set_card_hovered("/b.md", false);
  EXPECT_FALSE(h->card_states["/b.md"].hovered);
}

TEST_F(HomeFixture, PressingAPressedCardDoesNotRedraw) {
  auto h = make_home();
  h->set_card_hovered("/a.md", true);
  h->set_card_pressed("/a.md", true);
  EXPECT_FLOAT_EQ(h->card_states["/a.md"].motion->emphasis().target, 1.0f / 3.0f);
  h->sync_now();
  h->set_card_pressed("/a.md", true);
  EXPECT_FALSE(h->sync_pending());
  h->set_card_pressed("/a.md", false);
  EXPECT_TRUE(h->sync_pending());
  EXPECT_FLOAT_EQ(h->card_states["/a.md"].motion->emphasis().target, 1.0f);
  // A release without a press changes nothing.
  h->sync_now();
  h->set_card_pressed("/z.md", false);
  EXPECT_FALSE(h->sync_pending());
  EXPECT_FALSE(h->card_states.contains("/z.md"));
}

TEST_F(HomeFixture, ReducedMotionPutsTheEmphasisAtItsTargetAtOnce) {
  auto h = make_home();
  h->set_reduce_motion_override(true);
  h->set_card_hovered("/a.md", true);
  const auto& m = *h->card_states["/a.md"].motion;
  EXPECT_EQ(m.emphasis().position, 1.0f);
  EXPECT_EQ(m.hover.value(app.clock().now()), 1.0f);
  // A folder's hover style stays at rest.
  auto& folder = h->card_states["/f"];
  folder.hover_style = std::make_shared<components::motion::SpringSet>();
  h->set_card_hovered("/f", true);
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(folder.hover_style->springs[i].target, 0.0f);
  // Without reduced motion the emphasis springs toward its target over frames.
  h->set_reduce_motion_override(false);
  h->set_card_hovered("/b.md", true);
  EXPECT_LT(h->card_states["/b.md"].motion->emphasis().position, 1.0f);
  EXPECT_TRUE(h->card_states["/b.md"].is_animating(app.clock().now()));
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(folder.hover_style->springs[i].target, 0.0f);  // calmed by b
}

TEST_F(HomeFixture, PruningDropsCalmCardsButKeepsTheDragSource) {
  auto h = make_home();
  h->set_card_hovered("/a.md", true);
  h->set_card_hovered("/a.md", false);
  h->card_states["/drag.md"];
  h->drag_source = Path("/drag.md");
  h->prune_card_states(app.clock().now(), false);
  EXPECT_TRUE(h->card_states.contains("/a.md"));  // still fading out
  app.advance(framework::Millis(2000));
  h->prune_card_states(app.clock().now(), false);
  EXPECT_FALSE(h->card_states.contains("/a.md"));
  EXPECT_TRUE(h->card_states.contains("/drag.md"));
}

TEST_F(HomeFixture, ToggledStarHoldsUntilTheNextNotification) {
  auto doc = files.path() / "a.md";
  add_recent(doc);
  publish();
  auto h = make_home();
  EXPECT_FALSE(h->favorite_state(doc, false).first);
  h->toggle_favorite(doc, false);
  auto [shown, scale] = h->favorite_state(doc, false);
  EXPECT_TRUE(shown);
  EXPECT_FLOAT_EQ(scale, 0.9f);
  EXPECT_EQ(h->card_states[doc].favorite_override, 1);
  settle();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.back().kind, K::SetDocumentFavorite);
  EXPECT_TRUE(requests.back().favorite);
  // The library answered with its own state (the fixture's world has no favourite): the star
  // follows it again.
  EXPECT_EQ(h->card_states[doc].favorite_override, 2);
  EXPECT_FALSE(h->favorite_state(doc, false).first);
  // A folder star asks for the folder favourite; with reduced motion the star stays at 1.0.
  h->set_reduce_motion_override(true);
  h->toggle_favorite(files.path(), true);
  EXPECT_FLOAT_EQ(h->favorite_state(files.path(), true).second, 1.0f);
  settle();
  EXPECT_EQ(requests.back().kind, K::SetFolderFavorite);
  EXPECT_EQ(requests.back().path, files.path());
}

TEST_F(HomeFixture, RefreshTwiceQueuesOneAndClearKeepsFavourites) {
  auto h = make_home();
  settle();
  const int before = refreshes;
  h->refresh();
  h->refresh();
  settle();
  EXPECT_EQ(refreshes, before + 1);
  h->clear_entries();
  h->remove_entry("/f", true);
  h->unfavorite("/d.md", false);
  settle();
  ASSERT_GE(requests.size(), 3u);
  const auto n = requests.size();
  EXPECT_EQ(requests[n - 3].kind, K::ClearEntries);
  EXPECT_EQ(requests[n - 2].kind, K::RemoveEntry);
  EXPECT_TRUE(requests[n - 2].folder);
  EXPECT_EQ(requests[n - 1].kind, K::SetDocumentFavorite);
  EXPECT_FALSE(requests[n - 1].favorite);
}

TEST_F(HomeFixture, EscapeWithoutADragPassesOn) {
  auto h = make_home();
  EXPECT_FALSE(h->cancel_drag_on_escape());
  h->drag_source = Path("/a.md");
  EXPECT_TRUE(h->cancel_drag_on_escape());
  EXPECT_FALSE(h->drag_source);
}

TEST_F(HomeFixture, AThemeOrLanguageChangeDropsEveryPreview) {
  auto doc = files.path() / "a.md";
  add_recent(doc);
  publish();
  auto h = make_home();
  h->apply_visible_items({}, {doc});
  store(*h, doc);
  ASSERT_EQ(h->previews().size(), 1u);
  h->frame_upkeep({.viewport_width = 1200});
  EXPECT_EQ(h->previews().size(), 1u);  // nothing changed
  {
    LanguageScope chinese("zh-CN");
    h->frame_upkeep({.viewport_width = 1200});
    EXPECT_TRUE(h->previews().empty());
  }
}

TEST_F(HomeFixture, NoFrameIsRequestedWhileNothingMoves) {
  auto h = make_home();
  const uint64_t before = h->frames_requested();
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(h->frame_upkeep({.viewport_width = 1200}).animate);
  h->set_card_hovered("/a.md", true);
  uint64_t moving = 0;
  while (h->frame_upkeep({.viewport_width = 1200}).animate && moving < 200) {
    ++moving;
    app.advance(framework::Millis(16));
  }
  EXPECT_GT(moving, 0u);
  EXPECT_LT(moving, 200u);  // the hover settles
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(h->frame_upkeep({.viewport_width = 1200}).animate);
  EXPECT_EQ(h->frames_requested(), before + moving);
}

}  // namespace
}  // namespace kova::test
