// The home grid cell's rules: placement with travel or jump-and-enter, the folder springs,
// the star's visibility and the folder card's item line.
#include <gtest/gtest.h>

#include "home/grid_cell.h"
#include "home_fixture.h"

namespace kova::test {
namespace {

using framework::Instant;
using framework::Millis;
using home::CardPosition;
using home::CellSlot;
using home::place_cell;

constexpr float kPitch = 258 + 16;

TEST(GridCellSize, A258PxCardIs308HighInA311PxCell) {
  EXPECT_FLOAT_EQ(home::card_height(258), 308);
  EXPECT_FLOAT_EQ(home::card_height(258) + 3, 311);
}

TEST(GridCellPlacement, ColumnChangeTravelsOneColumnAndJumpsRows) {
  const Instant t0{};
  // One row of the table: a move from one point to another under two flags; jumps says whether it
  // must arrive at once or travel.
  struct Case {
    const char* what;
    float from_x, from_y, to_x, to_y;
    bool move_animation, animations;
    bool jumps;
  };
  // A jump takes both flags and a move other than one column along the same row. The second and
  // third cases jump; the fourth and fifth repeat the second's move with one flag off and travel
  // instead.
  const Case cases[] = {
      {"one column in its row", 12, 0, 12 + kPitch, 0, true, true, false},
      {"to another row", 12 + 3 * kPitch, 0, 12, 330, true, true, true},
      {"two columns", 12, 0, 12 + 2 * kPitch, 0, true, true, true},
      {"another row, other frame", 12 + 3 * kPitch, 0, 12, 330, false, true, false},
      {"another row, during a drag", 12 + 3 * kPitch, 0, 12, 330, true, false, false},
  };
  for (const Case& c : cases) {
    CardPosition pos;
    // The first call, with false as its second argument, puts the fresh position at the start
    // point, so the next call has somewhere to move from.
    place_cell(pos, false, {c.from_x, c.from_y, kPitch, false, true, false}, t0);
    const auto placed = place_cell(pos, true, {c.to_x, c.to_y, kPitch, c.move_animation, c.animations, false},
                                   t0 + Millis(16));
    if (c.jumps) {
      // A jump is at its destination in the very frame that starts it, while the entrance is still
      // at its first values: 8 px of drop and 0.65 opacity.
      EXPECT_FLOAT_EQ(placed.x, c.to_x) << c.what;
      EXPECT_FLOAT_EQ(placed.y, c.to_y) << c.what;
      ASSERT_TRUE(pos.entrance) << c.what;
      EXPECT_FLOAT_EQ(placed.drop, 8) << c.what;
      EXPECT_FLOAT_EQ(placed.opacity, 0.65f) << c.what;
    } else {
      EXPECT_FALSE(pos.entrance) << c.what;
      EXPECT_FLOAT_EQ(placed.opacity, 1) << c.what;
      // Fails only when both coordinates have arrived. In the one-column case y is 0 throughout,
      // so x has to be short of 286 after 16 ms.
      EXPECT_NE(placed.x == c.to_x && placed.y == c.to_y, true) << c.what << ": travels, not there yet";
      EXPECT_TRUE(home::cell_animating(pos, t0 + Millis(16))) << c.what;
    }
  }
}

TEST(GridCellPlacement, EntranceSettlesIn150MsAndTravelArrives) {
  const Instant t0{};
  CardPosition pos;
  place_cell(pos, false, {12, 0, kPitch, false, true, false}, t0);
  // The row change starts an entrance at t0. The later calls keep the same target and pass
  // move_animation as false, so they draw that entrance further without starting another.
  place_cell(pos, true, {12, 330, kPitch, true, true, false}, t0);
  const auto mid = place_cell(pos, true, {12, 330, kPitch, false, true, false}, t0 + Millis(75));
  EXPECT_GT(mid.drop, 0);
  EXPECT_LT(mid.drop, 8);
  EXPECT_GT(mid.opacity, 0.65f);
  EXPECT_LT(mid.opacity, 1);
  const auto end = place_cell(pos, true, {12, 330, kPitch, false, true, false}, t0 + Millis(150));
  EXPECT_FLOAT_EQ(end.drop, 0);
  EXPECT_FLOAT_EQ(end.opacity, 1);
  EXPECT_FALSE(pos.entrance);
  EXPECT_FALSE(home::cell_animating(pos, t0 + Millis(150)));

  // Travel by a column arrives and rests within a second of frames.
  CardPosition travel;
  place_cell(travel, false, {12, 0, kPitch, false, true, false}, t0);
  Instant t = t0;
  // t advances before each call, so the 60 frames run from 16 ms to 960 ms. Repeating the same
  // target must not restart the travel, or it would never rest.
  for (int i = 0; i < 60; ++i) place_cell(travel, true, {12 + kPitch, 0, kPitch, true, true, false}, t += Millis(16));
  EXPECT_FLOAT_EQ(travel.x, 12 + kPitch);
  EXPECT_FALSE(travel.moving());
}

TEST(GridCellPlacement, RecordedEntranceFinishesDuringADragAndReducedMotionSnaps) {
  const Instant t0{};
  CardPosition pos;
  place_cell(pos, false, {12, 0, kPitch, false, true, false}, t0);
  place_cell(pos, true, {12, 330, kPitch, true, true, false}, t0);
  ASSERT_TRUE(pos.entrance);
  // A drag begins: no new entrance, the recorded one still draws from its start.
  const auto during = place_cell(pos, true, {12, 330, kPitch, false, false, false}, t0 + Millis(200));
  EXPECT_FLOAT_EQ(during.drop, 0);
  EXPECT_FLOAT_EQ(during.opacity, 1);

  CardPosition reduced;
  place_cell(reduced, false, {12, 0, kPitch, false, false, true}, t0);
  // With reduced motion a change of row is at 330 in its first frame and records no entrance,
  // though move_animation is on.
  const auto snapped = place_cell(reduced, true, {12, 330, kPitch, true, false, true}, t0 + Millis(16));
  EXPECT_FLOAT_EQ(snapped.y, 330);
  EXPECT_FALSE(reduced.entrance);
  EXPECT_FLOAT_EQ(snapped.opacity, 1);
}

TEST(GridCellStar, VisibilityByFavouriteHoverAndMotion) {
  struct Case {
    bool favorite, hovered, reduced;
    float progress, want;
  };
  // A favourite shows its star whatever the progress. Otherwise reduced motion lets hover decide
  // alone, so progress 0.2 gives 1 and 0.8 gives 0; with motion on the progress itself is the
  // answer, held to 1 when it overshoots to 1.3.
  const Case cases[] = {
      {true, false, false, 0, 1}, {true, false, true, 0, 1},    {false, true, true, 0.2f, 1},
      {false, false, true, 0.8f, 0}, {false, true, false, 0.4f, 0.4f}, {false, false, false, 0, 0},
      {false, true, false, 1.3f, 1},
  };
  for (const Case& c : cases)
    EXPECT_FLOAT_EQ(home::star_visibility(c.favorite, c.hovered, c.reduced, c.progress), c.want);
}

TEST(GridCellSprings, FolderHoverStyleTableAndReducedMotionRests) {
  auto set = home::folder_hover_style();
  const float table[6][2] = {{320, 31}, {340, 27}, {260, 24}, {210, 23}, {360, 30}, {480, 24}};
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(set.springs[i].stiffness, table[i][0]);
    EXPECT_EQ(set.springs[i].damping, table[i][1]);
    EXPECT_EQ(set.springs[i].rest_distance, 0.002f);
    EXPECT_EQ(set.springs[i].rest_speed, 0.02f);
  }
  // Only the first five targets go to 1 and back; the sixth stays as folder_hover_style set it and
  // still has to read 0 at the end.
  for (size_t i = 0; i < 5; ++i) set.springs[i].target = 1;
  Instant t{};
  std::array<float, 6> v{};
  for (int i = 0; i < 30; ++i) v = components::motion::step_spring_set(set, t += Millis(16), false);
  EXPECT_NEAR(v[0], 1, 0.01);  // lifted within half a second
  for (size_t i = 0; i < 5; ++i) set.springs[i].target = 0;
  // One step with true must rest the springs on their targets, although 480 ms of stepping had
  // just carried the first one near 1.
  v = components::motion::step_spring_set(set, t += Millis(16), true);
  for (float x : v) EXPECT_EQ(x, 0);
}

class GridCellInfo : public HomeFixture {};

TEST_F(GridCellInfo, ItemLineWhileUnlistedEmptyAndCounted) {
  const fs::path full = files.path() / "full";
  const fs::path empty = files.path() / "empty";
  const fs::path unread = files.path() / "unread";
  fs::create_directories(full);
  fs::create_directories(empty);
  fs::create_directories(unread);
  for (int i = 0; i < 12; ++i) files.write("full/n" + std::to_string(i) + ".md", "# N\n");
  add_folder(full);
  add_folder(empty);
  add_folder(unread);
  publish();
  auto h = make_home();
  // The unread folder is in the library but not among the visible ones, so its card keeps the
  // ellipsis. The second pass runs after the first round has settled, so it can ask for what
  // depends on the listings.
  h->apply_visible_items({full, empty}, {});
  settle();
  h->apply_visible_items({full, empty}, {});
  settle();
  struct Case {
    fs::path folder;
    std::string language, want;
    uint64_t documents;
  };
  // The full folder holds twelve documents: the item line counts them all, while document_count is
  // 3 and so is not the folder's total.
  const Case cases[] = {
      {unread, "en-US", "\u2026", 0},
      {empty, "en-US", "This folder is empty", 0},
      {empty, "zh-CN", "文件夹为空", 0},
      {full, "en-US", "Items: 12", 3},
      {full, "zh-CN", "12 个项目", 3},
  };
  for (const Case& c : cases) {
    const auto info = home::folder_card_info(*h, c.folder, c.language);
    EXPECT_EQ(info.item_text, c.want) << c.folder;
    EXPECT_EQ(info.document_count, c.documents) << c.folder;
    EXPECT_EQ(info.name, c.folder.filename().string());
  }
  // The first document's preview came in with the listing: its title and page.
  const auto info = home::folder_card_info(*h, full, "en-US");
  EXPECT_EQ(info.preview_title, "N");
  EXPECT_TRUE(info.preview_image);
}

TEST_F(GridCellInfo, DocumentModelTakesThePreviewTitleAndImage) {
  const fs::path d = doc("plan.md");
  add_recent(d);
  publish();
  auto h = make_home();
  auto before = home::document_card_model(*h, d, Instant{}, false, "en-US");
  EXPECT_EQ(before.label, "plan");
  EXPECT_EQ(before.action_label, "Open document");
  EXPECT_FALSE(before.show_star);
  EXPECT_FALSE(before.preview_image);
  EXPECT_FLOAT_EQ(before.preview_fade, 1);
  h->apply_visible_items({}, {d});
  // The preview is handed over directly, after d became a target. The file's own heading is
  // "Title", so the label "The plan" can only come from the stored preview.
  store(*h, d, "The plan");
  const auto after = home::document_card_model(*h, d, app.clock().now(), true, "zh-CN");
  EXPECT_EQ(after.label, "The plan");
  EXPECT_EQ(after.action_label, "打开文档");
  EXPECT_TRUE(after.preview_image);
  EXPECT_FLOAT_EQ(after.preview_fade, 1);  // reduced motion: no fade
}

}  // namespace
}  // namespace kova::test
