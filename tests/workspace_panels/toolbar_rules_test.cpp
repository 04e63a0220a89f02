// The toolbar's and the navigation sidebar's rules as tables: width budgets, keys, popup rows,
// the easing curve, sidebar widths, split heights and the tab indicator's motion.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "common/easing.h"
#include "components/motion.h"
#include "shortcuts/shortcut_table.h"
#include "workspace_panels/navigation.h"
#include "workspace_panels/toolbar.h"

namespace kova::workspace_panels {
namespace {

using framework::Instant;
using framework::Millis;

TEST(ToolbarRules, ToolsThatFitTheEditorArea) {
  struct Case {
    float width;
    bool right_outline, pair, split;
    size_t count;
    bool compact, margin;
  };
  const Case cases[] = {
      {1200, false, false, false, 21, false, true},  // 814 px left: the whole set
      {800, true, false, true, 10, true, true},      // 422 px: floor(386 / 36)
      {820, true, false, false, 12, true, true},     // the compact control up to 820 px
      {821, true, false, false, 10, false, true},    // then the slider, 80 px wider
      {620, false, false, false, 8, true, false},    // no margin up to 620 px
      {621, false, false, false, 7, true, true},     // 16 px less
      {1200, true, true, false, 21, false, true},    // a pair's segment has two buttons
      {0, true, false, false, 0, true, false},       // before the first layout
  };
  for (const auto& c : cases) {
    const auto fit = toolbar::fit_tools({c.width, c.right_outline, c.pair, c.split});
    EXPECT_EQ(fit.count, c.count) << c.width;
    EXPECT_EQ(fit.compact, c.compact) << c.width;
    EXPECT_EQ(fit.group_margin, c.margin) << c.width;
  }
}

TEST(ToolbarRules, EaseFollowsTheCurveAndClamps) {
  const std::pair<float, float> cases[] = {{0.1f, 0.0259f}, {0.35f, 0.4998f}, {0.5f, 0.7754f},
                                           {0.75f, 0.9593f}, {-1.0f, 0.0f},    {2.0f, 1.0f}};
  for (auto [x, y] : cases) EXPECT_NEAR(components::motion::ease(x), y, 0.0001) << x;
}

TEST(ToolbarRules, WidthKeysStayBetween45And90) {
  struct Case {
    int percent;
    const char* key;
    std::optional<int> control, popup;
  };
  const Case cases[] = {
      {30, "up", 45, std::nullopt},   // a stored 30 % writes at least 45
      {30, "down", 45, std::nullopt}, //
      {60, "right", 61, 61},          //
      {60, "left", 59, 59},           //
      {45, "left", 45, 45},           // stays
      {60, "home", 45, 45},           //
      {60, "end", 90, 90},            //
      {90, "up", 90, std::nullopt},   //
      {60, "enter", std::nullopt, std::nullopt},
      {60, "tab", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(toolbar::width_control_key(c.percent, c.key), c.control) << c.percent << " " << c.key;
    EXPECT_EQ(toolbar::width_popup_key(c.percent, c.key), c.popup) << c.percent << " " << c.key;
  }
}

TEST(ToolbarRules, PopupsOpenOnTheirFirstRow) {
  EXPECT_EQ(toolbar::initial_row(toolbar::kDiagramPopup, true, "gantt", 21), 6u);
  EXPECT_EQ(toolbar::initial_row(toolbar::kDiagramPopup, true, "mindmap", 21), 1u);
  EXPECT_EQ(toolbar::initial_row(toolbar::kDiagramPopup, true, "", 21), 1u);
  EXPECT_EQ(toolbar::initial_row(toolbar::kDiagramPopup, true, "sequenceDiagram", 21), 2u);
  EXPECT_EQ(toolbar::initial_row(toolbar::kFormulaPopup, true, "", 21), 0u);
  EXPECT_EQ(toolbar::initial_row(toolbar::kFormulaPopup, false, "", 21), 1u);
  EXPECT_EQ(toolbar::initial_row(toolbar::kMoreToolsPopup, true, "", 12), 12u);
  EXPECT_EQ(toolbar::initial_row(toolbar::kWidthPopup, true, "", 12), 0u);
}

TEST(ToolbarRules, UpAndDownWrapInsideThePopupsRows) {
  struct Case {
    uint8_t kind;
    bool inline_allowed;
    uint32_t from;
    bool down;
    uint32_t row, scroll;
  };
  const Case cases[] = {
      {toolbar::kFormulaPopup, false, 1, true, 1, 0},   // without inline math row 1 stays
      {toolbar::kFormulaPopup, false, 1, false, 1, 0},  //
      {toolbar::kFormulaPopup, true, 1, true, 0, 0},    //
      {toolbar::kDiagramPopup, true, 7, true, 0, 1},    // the blank row under the first title
      {toolbar::kDiagramPopup, true, 0, false, 7, 9},   // both titles counted
      {toolbar::kDiagramPopup, true, 2, true, 3, 5},    //
      {toolbar::kMoreToolsPopup, true, 20, true, 12, 0},
      {toolbar::kMoreToolsPopup, true, 12, false, 20, 8},
      {toolbar::kMoreToolsPopup, true, 14, true, 15, 3},
  };
  for (const auto& c : cases) {
    ToolbarPopup popup(c.kind);
    popup.inline_allowed = c.inline_allowed;
    popup.highlighted = c.from;
    auto step = toolbar::step_highlight(popup, 12, c.down);
    ASSERT_TRUE(step) << int(c.kind) << " " << c.from;
    EXPECT_EQ(step->row, c.row) << int(c.kind) << " " << c.from << " " << c.down;
    EXPECT_EQ(step->scroll_row, c.scroll) << int(c.kind) << " " << c.from << " " << c.down;
  }
  EXPECT_FALSE(toolbar::step_highlight(ToolbarPopup(toolbar::kWidthPopup), 12, true));
}

TEST(ToolbarRules, TheModeIndicatorSlidesFromWhereItStands) {
  toolbar::ModeIndicator m;
  const Instant t0{};
  m.update(0, t0, false);
  EXPECT_FLOAT_EQ(m.offset(t0), 0);
  m.update(68, t0, false);
  EXPECT_TRUE(m.running());
  EXPECT_NEAR(m.offset(t0 + Millis(70)), 68 * easing::ease_out_cubic(0.5), 0.01);
  // Back to 34 half-way: the slide starts from the current place.
  const float here = m.offset(t0 + Millis(70));
  m.update(34, t0 + Millis(70), false);
  EXPECT_NEAR(m.offset(t0 + Millis(70)), here, 0.01);
  EXPECT_FLOAT_EQ(m.offset(t0 + Millis(70 + 140)), 34);
  EXPECT_FALSE(m.running());
  // Reduced motion jumps.
  m.update(0, t0 + Millis(300), true);
  EXPECT_FALSE(m.running());
  EXPECT_FLOAT_EQ(m.offset(t0 + Millis(300)), 0);
}

TEST(NavigationRules, SidebarWidthUnderTheWindowAndTheSetting) {
  struct Case {
    std::optional<float> live;
    Json stored;
    float window, width;
  };
  const Case cases[] = {
      {std::nullopt, Json(300), 500, 180},     // the limit is max(180, 80)
      {std::nullopt, Json(900), 1000, 500},    //
      {std::nullopt, Json(100), 1000, 180},    //
      {std::nullopt, Json("auto"), 1000, 250}, //
      {std::nullopt, Json("auto"), 849, 208},  //
      {std::nullopt, Json(), 1000, 250},       //
      {std::nullopt, Json(500), 800, 380},     // 800 - 420
      {320.0f, Json(200), 1000, 320},          // the window's own drag wins
  };
  for (const auto& c : cases) {
    EXPECT_FLOAT_EQ(navigation::sidebar_width(c.live, c.stored, c.window), c.width) << c.stored << " " << c.window;
  }
  // Every drag in a 500 px window yields 180.
  for (float x : {0.0f, 150.0f, 400.0f}) EXPECT_FLOAT_EQ(navigation::dragged_width(500, x, 0), 180);
  EXPECT_FLOAT_EQ(navigation::dragged_width(1000, 333, 10), 323);
  EXPECT_FLOAT_EQ(navigation::dragged_width(1000, 900, 0), 500);
}

TEST(NavigationRules, SplitRatioAndHeights) {
  const std::pair<Json, float> ratios[] = {{Json(2), 0.9f},    {Json(-1), 0.1f},     {Json("0.3"), 0.55f},
                                           {Json(0.3), 0.3f},  {Json(true), 0.55f},  {Json(), 0.55f},
                                           {Json(1u), 0.9f}};
  for (const auto& [value, ratio] : ratios) EXPECT_FLOAT_EQ(navigation::read_split_ratio(value), ratio) << value;
  // a = 100, m = M = 50.
  for (float r : {0.1f, 0.55f, 0.9f}) EXPECT_FLOAT_EQ(navigation::split_top_height(r, 106.0f), 50) << r;
  EXPECT_FLOAT_EQ(navigation::split_top_height(0.55f, 6.0f), 0);
  EXPECT_FLOAT_EQ(navigation::split_top_height(0.55f, 3.0f), 0);
  // Unknown: 394 px.
  EXPECT_FLOAT_EQ(navigation::split_top_height(0.5f, std::nullopt), 197);
  EXPECT_FLOAT_EQ(navigation::split_top_height(0.1f, std::nullopt), 128);
  EXPECT_FLOAT_EQ(navigation::split_top_height(0.5f, 606.0f), 300);
}

TEST(NavigationRules, DividerKeysAndMoves) {
  struct Case {
    float stored;
    const char* key;
    bool shift;
    std::optional<float> ratio;
  };
  const Case cases[] = {{0.55f, "end", false, 0.9f},   {0.55f, "home", false, 0.1f}, {0.85f, "down", true, 0.9f},
                        {0.5f, "down", false, 0.52f},  {0.5f, "up", true, 0.4f},     {0.5f, "left", false, std::nullopt},
                        {0.5f, "enter", false, std::nullopt}};
  for (const auto& c : cases) {
    auto r = navigation::divider_key(c.stored, c.key, c.shift);
    ASSERT_EQ(r.has_value(), c.ratio.has_value()) << c.key;
    if (r) EXPECT_NEAR(*r, *c.ratio, 1e-6) << c.key;
  }
  // A 606 px split at the top of the window: the pointer 300 px down, pressed at the divider's top.
  auto moved = navigation::dragged_ratio(0, 606, 300, 0, 0.55f);
  ASSERT_TRUE(moved);
  EXPECT_NEAR(*moved, 0.5f, 1e-6);
  // Under 0.01 px of the files pane: nothing.
  EXPECT_FALSE(navigation::dragged_ratio(0, 606, 300.005f, 0, 0.5f));
  // A 106 px split cannot move at all.
  EXPECT_FALSE(navigation::dragged_ratio(0, 106, 90, 0, 0.55f));
}

TEST(NavigationRules, TabIndicatorRestsThenSpringsAndPulses) {
  TabIndicatorMotion m;
  const Instant t0{};
  // The first frame rests on the selected tab.
  auto s = navigation::step_tab_indicator(m, true, false, t0);
  EXPECT_FLOAT_EQ(s.position, 1);
  EXPECT_FLOAT_EQ(s.pulse, 1);
  EXPECT_FALSE(s.animating);
  // A switch starts the pulse; the spring moves from the next frame.
  s = navigation::step_tab_indicator(m, false, false, t0 + Millis(16));
  EXPECT_FLOAT_EQ(s.position, 1);
  EXPECT_TRUE(s.animating);
  ASSERT_TRUE(m.pulse_start);
  const Instant first = *m.pulse_start;
  s = navigation::step_tab_indicator(m, false, false, t0 + Millis(32));
  EXPECT_LT(s.position, 1);
  EXPECT_LT(s.pulse, 1);
  // A second switch within 160 ms keeps the first pulse.
  navigation::step_tab_indicator(m, true, false, t0 + Millis(100));
  EXPECT_EQ(m.pulse_start, first);
  for (int i = 0; i < 200; ++i) s = navigation::step_tab_indicator(m, true, false, t0 + Millis(116 + 16 * i));
  EXPECT_FLOAT_EQ(s.position, 1);
  EXPECT_FALSE(s.animating);
  // Reduced motion jumps and runs no pulse.
  s = navigation::step_tab_indicator(m, false, true, t0 + Millis(5000));
  EXPECT_FLOAT_EQ(s.position, 0);
  EXPECT_FLOAT_EQ(s.pulse, 1);
  EXPECT_FALSE(m.pulse_start);
}

namespace kova::workspace_panels {
namespace {

TEST(SidebarSpring, StartsAtRestOpensWithoutAJumpReversesAndJumpsUnderReducedMotion) {
  const framework::Instant t0{};
  auto ms = [&](int n) { return t0 + std::chrono::milliseconds(n); };
  SidebarSpring s;
  // The first frame starts at rest at the target.
  EXPECT_FALSE(navigation::step_sidebar_spring(s, false, false, ms(0)));
  EXPECT_EQ(s.spring.position, 0.0f);
  // A new target: velocity 0, and the closed sidebar opens from where it stands.
  EXPECT_TRUE(navigation::step_sidebar_spring(s, true, false, ms(16)));
  EXPECT_EQ(s.spring.position, 0.0f);
  float last = 0;
  int frame = 16;
  for (; frame < 16 * 8; frame += 16) {
    ASSERT_TRUE(navigation::step_sidebar_spring(s, true, false, ms(frame + 16)));
    EXPECT_GT(s.spring.position, last);  // moving on every frame
    EXPECT_LT(s.spring.position - last, 0.5f);  // never a jump
    last = s.spring.position;
  }
  // Mid-way, a second toggle turns it round from its position.
  const float turned_at = s.spring.position;
  ASSERT_GT(turned_at, 0.05f);
  ASSERT_LT(turned_at, 1.2f);
  frame += 16;
  navigation::step_sidebar_spring(s, false, false, ms(frame));
  EXPECT_FLOAT_EQ(s.spring.position, turned_at);
  EXPECT_EQ(s.spring.velocity, 0.0f);
  frame += 16;
  navigation::step_sidebar_spring(s, false, false, ms(frame));
  EXPECT_LT(s.spring.position, turned_at);
  // It settles closed and stops asking for frames.
  bool moving = true;
  for (int i = 0; i < 200 && moving; ++i) moving = navigation::step_sidebar_spring(s, false, false, ms(frame += 16));
  EXPECT_FALSE(moving);
  EXPECT_EQ(s.spring.position, 0.0f);
  // Reduced motion shows and hides at once.
  EXPECT_FALSE(navigation::step_sidebar_spring(s, true, true, ms(frame += 16)));
  EXPECT_EQ(s.spring.position, 1.0f);
  EXPECT_FALSE(navigation::step_sidebar_spring(s, false, true, ms(frame += 16)));
  EXPECT_EQ(s.spring.position, 0.0f);
}

}  // namespace
}  // namespace kova::workspace_panels

// A tool's tooltip names the keys of its shortcut command: a name the shortcut table lacks
// would leave the keys out without a word.
TEST(ToolbarRules, EveryToolsShortcutIsACommandOfTheShortcutTable) {
  const auto commands = shortcuts::commands();
  for (const auto& tool : toolbar::kTools) {
    if (tool.shortcut.empty()) continue;
    const bool known = std::any_of(commands.begin(), commands.end(),
                                   [&](const auto& command) { return command.id == tool.shortcut; });
    EXPECT_TRUE(known) << tool.key << " → " << tool.shortcut;
  }
  EXPECT_EQ(toolbar::tool_index("bold"), 1u);
  EXPECT_EQ(toolbar::tool_index("toc"), toolbar::kToolCount - 1);
  EXPECT_EQ(toolbar::tool_index("search"), std::nullopt);  // a button, not a tool
}

}  // namespace
}  // namespace kova::workspace_panels
