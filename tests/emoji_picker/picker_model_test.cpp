/*
 * Checks the picker's state without a window: results, selection, tabs, captions, panel size, and
 * the events that a submit, a cancel or a press yields. A small in-memory index goes in through
 * finish_load(), and begin_load() and fail_load() stand around it for the loading and failure
 * states. Queries, tabs and arrow keys then act on the results of that index. The expected counts
 * rest on index_of(n) holding n smileys plus two flags, so a change to that helper shifts the
 * numbers throughout.
 */
#include "emoji_picker/picker_model.h"

#include <gtest/gtest.h>

#include <string>

namespace kova::emoji_picker {
namespace {

using emoji_index::EmojiEntry;
using emoji_index::EmojiIndex;

// Keywords stay empty whatever the caller passes, so a non-empty query finds none of these
// entries; the tests of empty results depend on that.
EmojiEntry entry(std::string text, std::uint8_t group, std::string label, std::string zh,
                 std::vector<std::string> aliases, std::uint64_t order) {
  EmojiEntry e;
  e.key = std::move(text);
  e.group = group;
  e.label = std::move(label);
  e.localized_label = std::move(zh);
  e.names = std::move(aliases);
  e.keywords = {};
  e.order = order;
  return e;
}

// n smileys, then two flags.
std::shared_ptr<const EmojiIndex> index_of(std::size_t smileys) {
  auto index = std::make_shared<EmojiIndex>();
  for (std::size_t i = 0; i < smileys; ++i)
    index->entries.push_back(
        entry("s" + std::to_string(i), 0, "smile " + std::to_string(i), "笑" + std::to_string(i),
              {"smile_" + std::to_string(i)}, i));
  index->entries.push_back(entry("🏁", 9, "chequered flag", "方格旗", {"checkered_flag"}, 1000));
  index->entries.push_back(entry("🚩", 9, "triangular flag", "三角旗", {}, 1001));
  return index;
}

// 15 smileys and 2 flags make 17 results: two full rows of eight and one result over. Row 2
// therefore starts at 2 * 8 = 16, and its seven other cells hold -1 for no result.
TEST(PickerModel, RowsOfEightWithFillers) {
  PickerModel m;
  m.begin_load();
  EXPECT_EQ(m.content_state(), ContentState::Loading);
  m.finish_load(index_of(15));
  ASSERT_EQ(m.results().size(), 17u);
  EXPECT_EQ(m.content_state(), ContentState::Results);
  EXPECT_EQ(m.row_count(), 3u);
  const auto last = m.row(2);
  EXPECT_EQ(last[0], 16);
  for (int k = 1; k < kCellsPerRow; ++k) EXPECT_EQ(last[static_cast<std::size_t>(k)], -1) << k;
}

TEST(PickerModel, UpAndDownMoveByARowWithinTheResults) {
  PickerModel a;
  // Seven results, so the last index is 6. From there "up" would give 6 - 8, which stops at 0.
  a.finish_load(index_of(5));
  EXPECT_TRUE(a.move_selection("down", false));
  EXPECT_EQ(a.selected(), 6u);  // 0 + 8 is past the end: the last result
  EXPECT_TRUE(a.move_selection("up", false));
  EXPECT_EQ(a.selected(), 0u);
  EXPECT_FALSE(a.move_selection("down", true));  // ignored during a composition
  EXPECT_EQ(a.selected(), 0u);
  // The return value tells the caller whether the picker used the key; false lets it go on
  // elsewhere.
  EXPECT_FALSE(a.move_selection("left", false));  // left to the search field
  PickerModel b;
  b.finish_load(index_of(30));
  EXPECT_TRUE(b.move_selection("down", false));
  EXPECT_TRUE(b.move_selection("down", false));
  EXPECT_EQ(b.selected(), 16u);
  EXPECT_EQ(b.selected_row(), 2u);
  EXPECT_TRUE(b.move_selection("up", false));
  EXPECT_EQ(b.selected(), 8u);
  // No results at all: count - 1 would wrap around here, so the move has to be refused before any
  // clamping.
  PickerModel empty;
  EXPECT_FALSE(empty.move_selection("down", false));
}

// "down" is min(selection + 8, count - 1); "up" is selection - 8, or 0 below 8.
TEST(PickerModel, RowsOfEightClampAtBothEnds) {
  struct Case {
    std::size_t count;
    std::vector<const char*> keys;
    // selections[i] is the selection after keys[i], so both lists need the same length. With 20
    // results, three "down" give 8, 16 and min(24, 19) = 19; "up" then gives 11, 3, 0 and 0.
    std::vector<std::size_t> selections;
  } cases[] = {
      {20, {"down", "down", "down", "down"}, {8, 16, 19, 19}},
      {20, {"down", "down", "down", "up", "up", "up", "up"}, {8, 16, 19, 11, 3, 0, 0}},
      {6, {"down", "up"}, {5, 0}},
      {8, {"down", "down"}, {7, 7}},
      {2, {"down", "up"}, {1, 0}},
  };
  for (const auto& c : cases) {
    PickerModel m;
    // The count is unsigned, so a case below 2 would wrap around in this subtraction.
    m.finish_load(index_of(c.count - 2));  // n smileys and two flags
    ASSERT_EQ(m.results().size(), c.count);
    for (std::size_t i = 0; i < c.keys.size(); ++i) {
      // A clamped key still counts as used: with 8 results the second "down" stays at 7 and
      // returns true.
      EXPECT_TRUE(m.move_selection(c.keys[i], false));
      EXPECT_EQ(m.selected(), c.selections[i]) << c.count << " key " << i;
      EXPECT_EQ(m.selected_row(), c.selections[i] / kCellsPerRow);
    }
  }
}

// Before any load the state is Empty, not Loading or Failed. A query set while there is no index
// is kept and applied by finish_load().
TEST(PickerModel, WithoutAnIndexEveryQueryFindsNothing) {
  PickerModel m;
  for (const char* q : {"", "smile", ":flag:"}) {
    m.set_query(q);
    EXPECT_TRUE(m.results().empty()) << q;
    EXPECT_EQ(m.content_state(), ContentState::Empty) << q;
  }
  m.begin_load();
  m.fail_load("offline");
  m.set_query("smile");
  EXPECT_TRUE(m.results().empty());
  // The index arrives: the query typed meanwhile is what it searches (these entries have no
  // keywords, so only the empty query lists them).
  m.finish_load(index_of(3));
  EXPECT_TRUE(m.has_index());
  EXPECT_TRUE(m.results().empty());
  EXPECT_EQ(m.query(), "smile");
  m.set_query("");
  EXPECT_EQ(m.results().size(), 5u);
}

TEST(PickerModel, TabsFilterByGroupAndResetTheSelection) {
  PickerModel m;
  m.finish_load(index_of(20));
  // Puts the selection at 8, which would lie past the end of the two flags the next tab leaves.
  m.move_selection("down", false);
  m.select_tab(9);  // Flags
  EXPECT_EQ(m.current_tab(), 9u);
  EXPECT_EQ(m.group_filter(), std::optional<std::uint8_t>(9));
  ASSERT_EQ(m.results().size(), 2u);
  EXPECT_EQ(m.selected(), 0u);
  EXPECT_EQ(m.submit(false), std::optional<EmojiPickerEvent>(Picked{"🏁"}));
  // Tab 0 has no group, so the filter is gone and all 20 + 2 entries are back.
  m.select_tab(0);
  EXPECT_EQ(m.group_filter(), std::nullopt);
  EXPECT_EQ(m.results().size(), 22u);
  // Activities comes before Travel & places; group 2 has no tab.
  EXPECT_EQ(kGroupTabs[5].group, std::optional<std::uint8_t>(6));
  // A tab's position is not its group number: position 5 holds group 6 and position 6 holds group
  // 5. Code that filters has to read the group from the table.
  EXPECT_EQ(kGroupTabs[6].group, std::optional<std::uint8_t>(5));
  for (const auto& t : kGroupTabs) EXPECT_NE(t.group, std::optional<std::uint8_t>(2));
}

TEST(PickerModel, CaptionsFollowTheLanguage) {
  // With no smileys the two flags are entries 0 and 1. The references below point into this index,
  // so it has to stay alive for the whole test.
  const auto index = index_of(0);
  const EmojiEntry& flag = index->entries[0];
  const EmojiEntry& plain = index->entries[1];
  EXPECT_EQ(entry_caption("zh-CN", flag), (std::pair<std::string, std::string>{"方格旗", "checkered_flag"}));
  EXPECT_EQ(entry_caption("zh-TW", flag).first, "方格旗");
  EXPECT_EQ(entry_caption("ja-JP", flag).first, "chequered flag");  // English outside Chinese
  EXPECT_EQ(entry_caption("en-US", plain).second, "");
  EXPECT_EQ(cell_tooltip("en-US", flag), "chequered flag \u00B7 :checkered_flag:");
  EXPECT_EQ(cell_tooltip("en-US", plain), "triangular flag \u00B7 ::");  // no alias: the colons alone
}

// Both sides are the window less 16, never below 0, with the width capped at 352. A window 368
// wide is just where the cap is reached; a height of 10 gives -6 and so 0.
TEST(PickerModel, PanelWidthAndHeight) {
  EXPECT_EQ(panel_size_limits({300, 500}), QSize(284, 484));
  EXPECT_EQ(panel_size_limits({368, 500}), QSize(352, 484));
  EXPECT_EQ(panel_size_limits({1200, 10}), QSize(352, 0));
  EXPECT_EQ(panel_size_limits({4, 4}), QSize(0, 0));
}

// While a composition is open, Enter and Escape belong to the input method, so neither may yield
// an event.
TEST(PickerModel, SubmitAndCancelWaitForTheComposition) {
  PickerModel m;
  m.finish_load(index_of(3));
  EXPECT_EQ(m.submit(true), std::nullopt);
  EXPECT_EQ(m.submit(false), std::optional<EmojiPickerEvent>(Picked{"s0"}));
  EXPECT_EQ(m.cancel(true), std::nullopt);
  EXPECT_EQ(m.cancel(false), std::optional<EmojiPickerEvent>(Dismissed{}));
  m.set_query("nothing matches this");
  EXPECT_EQ(m.content_state(), ContentState::Empty);
  EXPECT_EQ(m.submit(false), std::nullopt);  // a submit without results picks nothing
}

TEST(PickerModel, PressesOutsideThePanel) {
  framework::PopoverAnchor tracked;
  tracked.kind = framework::PopoverAnchor::Kind::Tracked;
  PickerModel t(tracked);
  t.set_tracked_bounds(QRect(100, 50, 20, 10));
  struct Case {
    // The tracked rectangle spans x 100 to 119 and y 50 to 59. The point (119, 59) is its last one
    // inside; x = 120 or y = 60 is already out and dismisses.
    QPoint at;
    bool dismissed;
  } cases[] = {{{100, 50}, false}, {{119, 59}, false}, {{120, 55}, true}, {{110, 60}, true}, {{10, 10}, true}};
  for (const auto& c : cases)
    EXPECT_EQ(t.press_outside(c.at).has_value(), c.dismissed) << c.at.x() << "," << c.at.y();
  PickerModel fixed({framework::PopoverAnchor::Kind::Fixed, QRect(100, 50, 20, 10), std::nullopt, {}});
  EXPECT_TRUE(fixed.press_outside({105, 55}).has_value());  // a fixed anchor keeps nothing
}

TEST(PickerModel, AFailedLoadShowsTheFailureAndKeepsAnEarlierIndex) {
  PickerModel m;
  m.begin_load();
  m.fail_load("Emoji load timed out");
  EXPECT_EQ(m.content_state(), ContentState::Failed);
  m.begin_load();  // retry
  EXPECT_EQ(m.content_state(), ContentState::Loading);
  EXPECT_EQ(m.error(), std::nullopt);
  m.finish_load(index_of(2));
  // A reload that fails leaves the 2 + 2 entries of the first load in place, yet the state is
  // Failed rather than Results: the failure takes precedence over what can still be listed.
  m.begin_load();
  m.fail_load("Emoji download timed out");
  EXPECT_EQ(m.content_state(), ContentState::Failed);
  EXPECT_TRUE(m.has_index());
  EXPECT_EQ(m.results().size(), 4u);
}

}  // namespace
}  // namespace kova::emoji_picker
