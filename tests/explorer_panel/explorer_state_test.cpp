// The explorer's plain rules: the context menu's items and widths, and the scrollbar thumb.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "explorer_panel/explorer_state.h"

namespace kova {
namespace {

// Pins three pure functions of the explorer by value, with no widget or folder involved:
// tree_menu_items, tree_menu_width and tree_thumb. Plain arguments go in and the full result is
// compared, so a reordered menu entry fails just as a missing one does.
TEST(ExplorerRules, MenuItemsAndWidths) {
  using explorer_panel::tree_menu_items;
  auto keys = [](bool folder, bool root, bool favorite) {
    std::vector<std::string> out;
    for (const auto& i : tree_menu_items(folder, root, favorite)) out.push_back(i.key);
    return out;
  };
  EXPECT_EQ(keys(false, false, false), (std::vector<std::string>{"tree.preview", "tree.pin", "tree.rename", "tree.copyFile",
                                                                  "tree.copyPath", "tree.reveal", "tree.delete"}));
  EXPECT_EQ(keys(true, false, false),
            (std::vector<std::string>{"tree.newFile", "tree.newFolder", "home.favoriteFolder", "tree.rename",
                                      "tree.copyPath", "tree.reveal", "tree.refresh", "tree.delete"}));
  // Against the plain folder above, this one loses tree.rename and tree.delete, ends with
  // tree.collapseAll and has its favourite key swapped.
  EXPECT_EQ(keys(true, true, true),
            (std::vector<std::string>{"tree.newFile", "tree.newFolder", "home.unfavoriteFolder", "tree.copyPath",
                                      "tree.reveal", "tree.refresh", "tree.collapseAll"}));
  for (auto [language, width] : std::vector<std::pair<std::string, float>>{
           {"zh-CN", 198}, {"zh-TW", 198}, {"en-US", 252}, {"ja-JP", 252}}) {
    EXPECT_EQ(explorer_panel::tree_menu_width(language), width) << language;
  }
}

TEST(ExplorerRules, ThumbGeometry) {
  struct Case {
    float h, c, offset;
    std::optional<std::pair<float, float>> thumb;  // length, top
  };
  // In proportion, 400 px of 100000 would give a thumb of 1.6 px, raised to 20; a 10 px viewport
  // caps that at 10. In the last case 400 * 400 / 800 gives 200, and scrolling by the whole
  // overflow of 400 puts the top at 400 - 200 = 200.
  const std::vector<Case> cases = {
      {400, 300, 0, std::nullopt},          // fits: no scrollbar
      {400, 100000, 0, {{20, 0}}},          // never shorter than 20 px
      {10, 100000, 0, {{10, 0}}},           // or the viewport when smaller
      {400, 800, -400, {{200, 200}}},       // at the end
  };
  for (const auto& c : cases) {
    auto t = explorer_panel::tree_thumb(c.h, c.c, c.offset);
    // A mismatch ends the test here, so the reads of c.thumb below never meet an empty optional.
    ASSERT_EQ(t.has_value(), c.thumb.has_value()) << c.c;
    if (t) {
      EXPECT_FLOAT_EQ(t->length, c.thumb->first);
      EXPECT_FLOAT_EQ(t->top, c.thumb->second);
    }
  }
}

}  // namespace
}  // namespace kova
