// The outline panel's rules without a window: the default level, the saved place and its
// completion, the card's placement and heights, the row hit test and drop validity, section
// numbers, hover fades, the culling of departing rows, the scroll near the edges while a heading
// is dragged and the message texts.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/settings.h"
#include "components/motion.h"
#include "drivers.h"
#include "i18n/interface_texts.h"
#include "language_scope.h"
#include "workspace_panels/outline_panel.h"
#include "workspace_panels/outline_view.h"

namespace kova::workspace_panels {
namespace {

using nlohmann::ordered_json;

// Builds settings in the stored document's shape: each value sits under app.settings as JSON text
// inside a value_json string, so 2.7 goes in as the string "2.7". Tests therefore go through the
// same reading and clamping as a stored document.
Settings settings_with(const ordered_json& values) {
  ordered_json records = ordered_json::object();
  for (auto it = values.begin(); it != values.end(); ++it) records[it.key()] = {{"value_json", it->dump()}};
  return Settings::from_document(ordered_json{{"app", {{"settings", records}}}});
}

// A heading whose section covers the bytes from byte up to, but not including, to_byte. The block
// id follows from the position, so two headings made with the same position stand for the same
// block. The title stays empty, which the tooltip test relies on.
OutlineHeading heading(uint64_t position, uint64_t byte, uint64_t to_byte, uint8_t level) {
  OutlineHeading h;
  h.position = position;
  h.block_id = "b" + std::to_string(position);
  h.byte = byte;
  h.to_byte = to_byte;
  h.level = level;
  return h;
}

// The stored number loses its fraction and is held to the heading levels 1 to 6: 2.7 gives 2, 0
// gives 1 and 9 gives 6.
TEST(OutlineRules, DefaultExpandLevelIsClampedAndTruncated) {
  const struct {
    double stored;
    uint8_t used;
  } cases[] = {{0, 1}, {1, 1}, {6, 6}, {9, 6}, {2.7, 2}};
  for (const auto& c : cases) {
    EXPECT_EQ(settings_with({{"outlineDefaultExpandLevel", c.stored}}).outline_expand_level, c.used) << c.stored;
  }
}

TEST(OutlineRules, ReadsOnlyAPositionedRecordWithFiniteNumbers) {
  const struct {
    const char* json;
    bool read;
  } cases[] = {
      {R"({"positioned":true,"left":10,"top":20})", true},
      {R"({"positioned":true,"left":10,"top":20,"right":5,"other":"x"})", true},
      {R"({"positioned":false,"left":10,"top":20})", false},
      {R"({"positioned":1,"left":10,"top":20})", false},
      {R"({"left":10,"top":20})", false},
      {R"({"positioned":true,"left":"10","top":20})", false},
      {R"({"positioned":true,"top":20})", false},
      {R"({"positioned":true,"left":10,"top":20,"right":"x"})", false},
      {R"([1,2])", false},
  };
  // The flag must be the boolean true, so the number 1 is refused. A missing right is accepted,
  // but one of the wrong type rejects the whole record, while unknown keys are ignored.
  for (const auto& c : cases) {
    EXPECT_EQ(outline::read_saved_position(ordered_json::parse(c.json)).has_value(), c.read) << c.json;
  }
}

TEST(OutlineRules, SavedPlaceWithoutRightIsCompletedWhenTheCardFits) {
  test::TestApp app;
  // {left 500, top 40} in a 1000 px container: right = 1000 - 220 - 500, written back.
  Settings s = settings_with({{"outlinePanelPosition", {{"positioned", true}, {"left", 500}, {"top", 40}}}});
  // The card counts as fitting when left plus 228 (its 220 px and an 8 px margin) stays within the
  // width. Here 500 + 228 = 728 is within 1000, so right becomes 1000 - 220 - 500 = 280.
  auto p = SavedOutlinePosition::load(s, QRectF(0, 0, 1000, 600), std::nullopt);
  ASSERT_TRUE(p);
  ASSERT_TRUE(p->right);
  EXPECT_FLOAT_EQ(*p->right, 280);
  // Comparing the dumped text also pins the key order and shows the record was rewritten: the
  // integers 500 and 40 come back as 500.0 and 40.0.
  EXPECT_EQ(s.value("outlinePanelPosition").dump(), R"({"positioned":true,"left":500.0,"top":40.0,"right":280.0})");
  // left 900: 900 + 228 > 1000, used as it is and not written.
  const ordered_json far = {{"positioned", true}, {"left", 900}, {"top", 40}};
  Settings t = settings_with({{"outlinePanelPosition", far}});
  auto q = SavedOutlinePosition::load(t, QRectF(0, 0, 1000, 600), std::nullopt);
  ASSERT_TRUE(q);
  EXPECT_FLOAT_EQ(q->left, 900);
  EXPECT_FALSE(q->right);
  EXPECT_EQ(t.value("outlinePanelPosition"), far);
  // A wide window counts instead of the container when the card fits in it.
  Settings u = settings_with({{"outlinePanelPosition", far}});
  // The same place that was too far right for the container fits the 1400 px window, as 900 + 228
  // = 1128, so right is completed from the window's width and becomes 280.
  auto r = SavedOutlinePosition::load(u, QRectF(0, 0, 1000, 600), 1400.0f);
  ASSERT_TRUE(r && r->right);
  EXPECT_FLOAT_EQ(*r->right, 1400 - 220 - 900);
}

// In the result, x is the distance from the edge the card is anchored to: from the right edge when
// right_side is set, otherwise from the left. The top is relative to the container, not to the
// window.
TEST(OutlineRules, PlacementAnchorsAndClamps) {
  const float margin = 16;
  // No saved place: 16 px from the right edge, 168 px below the window's top.
  auto a = outline::panel_width(QRectF(0, 100, 1000, 700), 156, std::nullopt, std::nullopt, margin);
  EXPECT_TRUE(a.right_side);
  EXPECT_FLOAT_EQ(a.x, 16);
  // The container begins 100 px down the window, so 168 px from the window's top is 68 px inside
  // the container.
  EXPECT_FLOAT_EQ(a.top, 68);
  // right 30 and left 700: anchored at the right, and 30 px from the edge after a shrink.
  const SavedOutlinePosition saved{700, 40, 30.0f};
  for (float width : {1000.0f, 800.0f}) {
    auto b = outline::panel_width(QRectF(0, 0, width, 700), 156, saved, std::nullopt, margin);
    EXPECT_TRUE(b.right_side) << width;
    EXPECT_FLOAT_EQ(b.x, 30) << width;
  }
  // right not below left: anchored at the left.
  auto c = outline::panel_width(QRectF(0, 0, 1000, 700), 156, SavedOutlinePosition{100, 40, 680.0f}, std::nullopt,
                                margin);
  EXPECT_FALSE(c.right_side);
  EXPECT_FLOAT_EQ(c.x, 100);
  // A 200 px container: a 184 px card and max left 8.
  EXPECT_FLOAT_EQ(outline::card_width(200), 184);
  auto d = outline::panel_width(QRectF(0, 0, 200, 700), 156, SavedOutlinePosition{50, 40, std::nullopt},
                                std::nullopt, margin);
  EXPECT_FLOAT_EQ(d.x, 8);
  // While dragging the live place wins, clamped; the top stays 8 px inside.
  auto e = outline::panel_width(QRectF(0, 0, 1000, 300), 156, saved, QPointF(-40, 500), margin);
  EXPECT_FALSE(e.right_side);
  EXPECT_FLOAT_EQ(e.x, 8);
  EXPECT_FLOAT_EQ(e.top, 300 - 156 - 8);
  // Split view: 3.5 % of the width within 32..160.
  EXPECT_FLOAT_EQ(outline::right_margin(600, true), 32);
  EXPECT_FLOAT_EQ(outline::right_margin(2000, true), 70);
  EXPECT_FLOAT_EQ(outline::right_margin(9000, true), 160);
  EXPECT_FLOAT_EQ(outline::right_margin(2000, false), 16);
}

TEST(OutlineRules, MotionsFollowTheStandardCurveAndStopAtTheirEnd) {
  // The functions take the current time as an argument, so any fixed instant serves as the start
  // and the test needs neither a clock nor waiting. Times before the start give 0 and times past
  // the end give 1.
  const framework::Instant start{};
  const framework::Millis d{200};
  struct Case {
    int at_ms;
    float value;
  } cases[] = {
      {0, 0.0f},
      {100, components::motion::solve_easing_curve(0.5f)},  // the CSS "ease" curve, about 0.8024
      {200, 1.0f},
      {300, 1.0f},
      {-50, 0.0f},
  };
  for (const auto& c : cases)
    EXPECT_FLOAT_EQ(outline::eased(start, d, start + framework::Millis(c.at_ms)), c.value) << c.at_ms;
  // The 100 ms case compares against the curve's own solver, so this line checks the solver
  // against a fixed number. Without it a wrong curve could pass.
  EXPECT_NEAR(components::motion::solve_easing_curve(0.5f), 0.8024f, 0.001f);
  // A motion of zero length is finished at its own start, which also keeps the elapsed share from
  // being a division by zero.
  EXPECT_FLOAT_EQ(outline::eased(start, framework::Millis(0), start), 1.0f);
}

// Rows are 32 px high and the panel adds 60 px around the list: three rows give 96 and 156. An
// incomplete outline counts one item more, giving 128 and 188. Without rows the list is 24 px and
// the panel 92. An error or a partial result adds a 40 px footer, as in 64 + 60 + 40 = 164.
TEST(OutlineRules, Heights) {
  const struct {
    const char* name;
    uint64_t rows;
    bool complete, error, partial;
    uint64_t items;
    float list, panel, footer;
  } cases[] = {
      {"three headings", 3, true, false, false, 3, 96, 156, 0},
      {"more pages to load", 3, false, false, false, 4, 128, 188, 0},
      {"no headings", 0, true, false, false, 0, 24, 92, 0},
      {"error without rows", 0, true, true, false, 0, 24, 132, 40},
      {"partial with rows", 2, true, false, true, 2, 64, 164, 40},
  };
  for (const auto& c : cases) {
    OutlineHeightsInput in;
    in.total_rows = c.rows;
    in.complete = c.complete;
    in.error = c.error;
    in.partial = c.partial;
    in.container_height = 800;
    const OutlineHeights h = outline::panel_heights(in);
    EXPECT_EQ(h.items, c.items) << c.name;
    EXPECT_FLOAT_EQ(h.list, c.list) << c.name;
    EXPECT_FLOAT_EQ(h.panel, c.panel) << c.name;
    EXPECT_FLOAT_EQ(h.footer, c.footer) << c.name;
  }
  // A long outline is held to the room: container - 16 - 54 - 6.
  OutlineHeightsInput many;
  many.total_rows = 5000;
  many.container_height = 800;
  // 5000 rows would need 160000 px, so the room decides and the list gets 724.
  EXPECT_FLOAT_EQ(outline::panel_heights(many).list, 800 - 16 - 54 - 6);
  many.content_limit = 500;
  // A content limit takes the place of the container height less its 16 px, so only the 54 and 6
  // px are still taken off: 440.
  EXPECT_FLOAT_EQ(outline::panel_heights(many).list, 500 - 54 - 6);
  // The sidebar fills its region.
  OutlineHeightsInput side;
  side.variant = OutlineVariant::Sidebar;
  side.container_height = 400;
  // No rows are given, yet the list takes 390 of the 400 px: the sidebar's height follows from its
  // region and not from its content.
  EXPECT_FLOAT_EQ(outline::panel_heights(side).list, 400 - 4 - 6);
}

// The floating card without rows grows for the lines its message wraps to: laid out at the
// card's width, the whole message lies above the card's bottom padding, in every language and
// at widths down to a narrow editor's.
TEST(OutlineRules, CardHoldsItsWrappedMessage) {
  struct State {
    const char* name;
    bool error, loading, partial;
  } states[] = {{"empty", false, false, false}, {"unavailable", true, false, false},
                {"loading", false, true, false}, {"incomplete", false, false, true}};
  bool wrapped = false;
  for (const char* language : {"ja-JP", "zh-CN", "zh-TW", "en-US"}) {
    test::LanguageScope scope(language);
    for (const auto& st : states) {
      for (const float container : {800.0f, 160.0f, 120.0f}) {
        host::OutlineSnapshot snapshot;
        if (st.error) snapshot.error = "broken";
        snapshot.loading = st.loading;
        snapshot.projection_complete = !st.loading;
        snapshot.incomplete = st.partial;
        const float width = outline::card_width(container);
        OutlineHeightsInput in;
        in.error = st.error;
        in.partial = st.partial;
        in.complete = snapshot.projection_complete;
        in.container_height = 800;
        // The message must be measured at the same width the card gets below, because its line
        // count depends on the width. The measured height then goes into panel_heights, which
        // makes the card tall enough.
        in.message_height = outline_message_list_height(snapshot, width);
        OutlineFrame frame;
        frame.snapshot = snapshot;
        frame.heights = outline::panel_heights(in);
        OutlineView card(nullptr, OutlineVariant::Floating, nullptr);
        card.resize(static_cast<int>(width), static_cast<int>(frame.heights.panel));
        card.set_frame(frame);
        const QRectF laid = card.message_rect();
        const QRectF list = card.list_rect();
        const std::string where = std::string(language) + " " + st.name + " " + std::to_string(width);
        EXPECT_GE(laid.top(), list.top()) << where;
        EXPECT_LE(laid.bottom(), list.bottom()) << where;
        // The card's height was cut to whole pixels when it was resized, so half a pixel of slack
        // is allowed. The message, the spacing and the footer must fit one below the other.
        EXPECT_LE(laid.bottom() + frame.heights.spacing + frame.heights.footer, card.height() + 0.5) << where;
        // 24 px is the list height of a card without rows in the Heights test, so a taller message
        // shows that at least one combination made the card grow.
        wrapped = wrapped || laid.height() > 24;
      }
    }
  }
  // Some message wraps, or the test shows nothing.
  EXPECT_TRUE(wrapped);
}

// The distance below the list's top plus the scroll offset, divided by the 32 px row height, gives
// the row as its whole part and the zone as its fraction. A fraction of 0.25 is still Before,
// 0.3125 is Inside and 0.9375 is After.
TEST(OutlineRules, HitTestFindsRowAndZone) {
  const QRectF list(14, 54, 192, 300);
  const struct {
    double below_top;
    uint64_t row;
    OutlineDropZone zone;
  } cases[] = {
      {10, 2, OutlineDropZone::Inside},   // (10 + 64) / 32 = 2.3125
      {30, 2, OutlineDropZone::After},    // 2.9375
      {72, 4, OutlineDropZone::Before},   // 4.25
  };
  for (const auto& c : cases) {
    auto hit = outline::hit_row(list, 64, QPointF(50, list.top() + c.below_top), false);
    ASSERT_TRUE(hit) << c.below_top;
    EXPECT_EQ(hit->row, c.row) << c.below_top;
    EXPECT_EQ(hit->zone, c.zone) << c.below_top;
  }
  EXPECT_FALSE(outline::hit_row(list, 64, QPointF(5, 100), false));        // left of the list
  EXPECT_FALSE(outline::hit_row(list, 0, QPointF(50, list.top() - 1), false));
  // The sidebar's 4 px top padding: 5 px below the top is row 0.
  auto side = outline::hit_row(QRectF(0, 0, 200, 300), 0, QPointF(10, 5), true);
  ASSERT_TRUE(side);
  EXPECT_EQ(side->row, 0u);
  EXPECT_EQ(side->zone, OutlineDropZone::Before);
}

// A section cannot be dropped into itself, so a target starting within 100..400 is refused. The
// end is exclusive: the heading at byte 400 is the next one and is accepted. Dropping inside an H6
// would need a seventh level, while before and after it stay possible.
TEST(OutlineRules, DropValidity) {
  const OutlineHeading source = heading(1, 100, 400, 2);  // its section is 100..400
  const struct {
    const char* name;
    OutlineHeading target;
    OutlineDropZone zone;
    bool valid;
  } cases[] = {
      {"own sub-heading", heading(2, 200, 300, 3), OutlineDropZone::After, false},
      {"itself", heading(1, 100, 400, 2), OutlineDropZone::Before, false},
      {"before the section", heading(0, 0, 100, 1), OutlineDropZone::Inside, true},
      {"right after the section", heading(3, 400, 500, 2), OutlineDropZone::Before, true},
      {"inside an H6", heading(4, 500, 520, 6), OutlineDropZone::Inside, false},
      {"before an H6", heading(4, 500, 520, 6), OutlineDropZone::Before, true},
      {"after an H6", heading(4, 500, 520, 6), OutlineDropZone::After, true},
  };
  for (const auto& c : cases) EXPECT_EQ(outline::drop_valid(source, c.target, c.zone), c.valid) << c.name;
}

// The number takes the white space after it along, so number and rest joined give the title back
// unchanged. It must stand at the very start, needs no space after it (2024年总结 splits after the
// digits) and may be the whole title.
TEST(OutlineRules, SectionNumberSplit) {
  const struct {
    std::string title, number, rest;
  } cases[] = {
      {"1.2.3 Results", "1.2.3 ", "Results"},
      {"2024年总结", "2024", "年总结"},
      {"Intro 1.2", "", "Intro 1.2"},
      {"3.\t\r\nTail", "3.\t\r\n", "Tail"},
      {"12", "12", ""},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    auto [number, rest] = outline::split_section_number(c.title);
    EXPECT_EQ(number, c.number) << c.title;
    EXPECT_EQ(rest, c.rest) << c.title;
  }
}

// At most four fades are kept, in order of entry. Hovering a new row turns the others towards 0
// and, when the list is full, removes the front one, here a:0.
TEST(OutlineRules, AFifthHoveredRowDropsTheOldest) {
  const framework::Instant t0{};
  std::vector<OutlineRowFade> fades;
  for (const char* key : {"a:0", "b:0", "c:0", "d:0"}) outline::set_row_hover(fades, key, true, false, t0);
  ASSERT_EQ(fades.size(), 4u);
  outline::set_row_hover(fades, "e:0", true, false, t0 + framework::Millis(10));
  ASSERT_EQ(fades.size(), 4u);
  EXPECT_EQ(fades.front().key, "b:0");
  EXPECT_EQ(fades.back().key, "e:0");
  EXPECT_FLOAT_EQ(fades.back().fade.target, 1);
  for (size_t i = 0; i + 1 < fades.size(); ++i) EXPECT_FLOAT_EQ(fades[i].fade.target, 0) << fades[i].key;
  // Re-entering a row keeps one entry; leaving fades it out over 160 ms, 90 ms reduced.
  outline::set_row_hover(fades, "e:0", false, true, t0 + framework::Millis(20));
  EXPECT_EQ(fades.back().fade.duration, framework::Millis(90));
  // Ended fades at 0 are pruned, the hovered one stays.
  outline::set_row_hover(fades, "c:0", true, false, t0 + framework::Millis(30));
  // The last fade starts at 30 ms and none lasts longer than 160 ms, so by 1000 ms they have all
  // ended. Only c:0, which was entered again and rests at 1, has something left to show.
  outline::prune_row_fades(fades, t0 + framework::Millis(1000));
  ASSERT_EQ(fades.size(), 1u);
  EXPECT_EQ(fades.front().key, "c:0");
}

// A row is built when any part of it shows: its bottom must lie below the list's top and its top
// above the list's bottom. A 32 px row at -32 ends exactly at 0 and is skipped, while one at -31
// still shows a pixel.
TEST(OutlineRules, RowsOutsideTheListAreNotBuilt) {
  const struct {
    float top;
    bool built;
  } cases[] = {{-32, false}, {-31, true}, {0, true}, {299, true}, {300, false}};
  for (const auto& c : cases) EXPECT_EQ(outline::row_built(c.top, 32, 300), c.built) << c.top;
  // A departing row rises 3 px as it fades; the sidebar adds its padding and centring.
  EXPECT_FLOAT_EQ(outline::departing_row_top(2, outline_row_metrics(OutlineVariant::Floating), -10, 1), 64 - 10 - 3);
  // Sidebar rows are 30 px apart, so slot 2 starts at 60, then come 4 px of padding and 1 px of
  // centring. With no fade progress there is no rise.
  EXPECT_FLOAT_EQ(outline::departing_row_top(2, outline_row_metrics(OutlineVariant::Sidebar), 0, 0), 60 + 4 + 1);
}

// The heading being left (10) and the one being entered (20) swap strengths over 160 ms, from 1
// and 0 to 0 and 1. A heading that is neither stays at 0 even halfway through.
TEST(OutlineRules, ActiveHighlightCrossFades) {
  const framework::Instant t0{};
  const ActiveHeadingTransition t{10, 20, t0, framework::Millis(160)};
  EXPECT_FLOAT_EQ(outline::active_highlight(t, 20, t0), 0);
  EXPECT_FLOAT_EQ(outline::active_highlight(t, 10, t0), 1);
  EXPECT_FLOAT_EQ(outline::active_highlight(t, 20, t0 + framework::Millis(160)), 1);
  EXPECT_FLOAT_EQ(outline::active_highlight(t, 10, t0 + framework::Millis(160)), 0);
  EXPECT_FLOAT_EQ(outline::active_highlight(t, 30, t0 + framework::Millis(80)), 0);
}

// The fade is one minus the Mini progress. Without a progress there is no fade value at all, which
// differs from a fade of 1.
TEST(OutlineRules, MiniFade) {
  EXPECT_FALSE(outline::mini_fade(std::nullopt));
  EXPECT_FLOAT_EQ(*outline::mini_fade(0.0f), 1);
  EXPECT_FLOAT_EQ(*outline::mini_fade(0.5f), 0.5f);
  EXPECT_FLOAT_EQ(*outline::mini_fade(1.0f), 0);
}

TEST(OutlineRules, EmptyTitleAndItsTooltip) {
  const struct {
    const char* language;
    const char* tooltip;
  } cases[] = {{"en-US", "(Empty heading) · Line 12"}, {"zh-CN", "（空标题） · 第 12 行"}};
  for (const auto& c : cases) {
    i18n::set_interface_language(c.language);
    OutlineHeading h = heading(0, 0, 10, 2);
    h.line = 12;
    EXPECT_EQ(outline::heading_tooltip(h), c.tooltip) << c.language;
  }
  // The interface language outlives this test, so zh-CN is set again whatever language the last
  // case used.
  i18n::set_interface_language("zh-CN");
}

}  // namespace
}  // namespace kova::workspace_panels

namespace kova::workspace_panels {
namespace {

TEST(OutlineRules, ContextMenuRows) {
  // Joins the commands in menu order, each followed by a space, so one string comparison checks
  // both which rows are there and their order. The expected strings therefore end in a space.
  auto commands = [](std::optional<OutlineHeading> heading, bool floating) {
    OutlineMenuState menu{true, std::move(heading), {}};
    std::string out;
    for (const auto& item : outline::menu_items(menu, floating)) out += std::string(item.command) + " ";
    return out;
  };
  OutlineHeading parent;
  parent.level = 1;
  parent.has_children = true;
  OutlineHeading leaf = parent;
  leaf.has_children = false;
  OutlineHeading sub = parent;
  sub.level = 2;
  struct Row {
    std::optional<OutlineHeading> heading;
    bool floating;
    const char* expected;
  } rows[] = {
      {std::nullopt, true, "expand collapse default reset hide "},
      {std::nullopt, false, "expand collapse default hide "},
      {parent, true, "jump copy fold expand collapse default reset hide "},
      // The sidebar keeps its top level open: no fold row there.
      {parent, false, "jump copy expand collapse default hide "},
      {sub, false, "jump copy fold expand collapse default hide "},
      {leaf, true, "jump copy expand collapse default reset hide "},
  };
  // Without a heading the jump, copy and fold rows are missing. Fold also needs children and, in
  // the sidebar, a level below the first. Reset appears for the floating card alone.
  for (const auto& row : rows) EXPECT_EQ(commands(row.heading, row.floating), row.expected);
  EXPECT_EQ(outline::menu_width("zh-CN"), 190);
  EXPECT_EQ(outline::menu_width("zh-TW"), 190);
  EXPECT_EQ(outline::menu_width("en-US"), 280);
  EXPECT_EQ(outline::menu_width("ja-JP"), 280);
}

// A heading dragged near the list's top or bottom edge scrolls it, clamped to its range.
TEST(OutlineAutoScroll, ScrollsNearTheEdgesOnly) {
  // The list spans y 100 to 400. Within 36 px of an edge the step grows towards it, up to 12 px: 9
  // px below the top gives (36 - 9) / 36 * 12 = 9, so -30 becomes -21. At 135 the step is 1 / 36 *
  // 12 = 0.33, under half a pixel, and nothing moves.
  const QRectF bounds(0, 100, 200, 300);
  struct Case {
    const char* name;
    QPointF pointer;
    double offset;
    double max_offset;
    std::optional<double> expected;
  } cases[] = {
      {"9 px below the top scrolls 9 px up", {50, 109}, -30, 500, -21},
      {"at the top edge a full step", {50, 100}, -30, 500, -18},
      {"clamped at 0", {50, 109}, -3, 500, 0},
      {"at 0 nothing moves", {50, 109}, 0, 500, std::nullopt},
      {"the middle never scrolls", {50, 250}, -30, 500, std::nullopt},
      {"near the bottom scrolls down", {50, 391}, -30, 500, -30 - 27.0 / 36 * 12},
      {"the bottom clamps at the maximum", {50, 399}, -499, 500, -500},
      {"a non-positive maximum gives [0, 0]", {50, 399}, 0, -5, std::nullopt},
      {"on the right edge", {200, 109}, -30, 500, std::nullopt},
      {"on the bottom edge", {50, 400}, -30, 500, std::nullopt},
      {"left of the list", {-1, 109}, -30, 500, std::nullopt},
      {"less than half a pixel", {50, 135}, -30, 500, std::nullopt},
  };
  for (const auto& c : cases) {
    // Offsets are zero or negative, from 0 at the top of the content down to minus the maximum at
    // its end. Scrolling up therefore adds to the offset and scrolling down subtracts from it.
    OutlineScrollHandle h{QPointF(0, c.offset), bounds, c.max_offset};
    auto got = outline_autoscroll_offset(h, c.pointer);
    // No result means that no scroll is due, which differs from a result equal to the old offset.
    // This has to be a fatal check, as the comparison below reads the expected value whenever
    // there is a result.
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.name;
    if (got) {
      EXPECT_NEAR(*got, *c.expected, 1e-9) << c.name;
    }
  }
}

}  // namespace
}  // namespace kova::workspace_panels
