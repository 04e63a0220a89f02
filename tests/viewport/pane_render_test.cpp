// The pane view's rules as tables: insets and the text column, the virtual list of a pane,
// Ctrl+wheel zoom, the scrollbar grab and thumb, the divider, the details height, the text
// width and the jump of an unstarted scroll request.
#include <gtest/gtest.h>

#include <QRectF>

#include <memory>

#include "../editor_view/hand_window.h"
#include "document_host/headless_view.h"
#include "pane_view/pane_render.h"
#include "viewport/pane_layout.h"

namespace kova::window_panes {
namespace {

using viewport::WindowSlot;
using Kind = PaneItem::Kind;

// Padding reads top, right, bottom, left. With the outline suspended the side insets are 5 % of
// the width held within 18 to 30 px: 500 gives 25, 200 would give 10 and becomes 18, 1200 would
// give 60 and becomes 30. Explicit content insets replace the padding in both modes, yet
// suspension still lifts the column limit, so the last row has a width of 1.0 where the row before
// it keeps 0.6.
TEST(PaneRender, InsetsAndColumnByLayout) {
  struct Case {
    const char* name;
    PaneRenderEnv env;
    float width;
    ContentInsets padding;
    bool limited;
    float column;
  } cases[] = {
      {"one pane", {.pane_count = 1}, 800, {32, 0, 32, 0}, true, 0.6f},
      {"two panes", {.pane_count = 2}, 800, {32, 32, 32, 32}, true, 1.0f},
      // The split's right pane keeps its text clear of the floating outline card, while it
      // keeps its shortest line.
      {"right pane beside the card", {.pane_count = 2, .card_room = 292}, 800, {32, 292, 32, 32}, true, 1.0f},
      {"right pane too narrow for the card", {.pane_count = 2, .card_room = 292}, 500, {32, 32, 32, 32}, true, 1.0f},
      {"suspended, 5 %", {.pane_count = 1, .outline_suspended = true}, 500, {48, 25, 56, 25}, false, 1.0f},
      {"suspended, at least 18", {.outline_suspended = true}, 200, {48, 18, 56, 18}, false, 1.0f},
      {"suspended, at most 30", {.outline_suspended = true}, 1200, {48, 30, 56, 30}, false, 1.0f},
      {"content insets", {.content_insets = ContentInsets{40, 10, 50, 20}}, 800, {40, 10, 50, 20}, true, 0.6f},
      {"content insets, suspended",
       {.content_insets = ContentInsets{40, 10, 50, 20}, .outline_suspended = true},
       800,
       {40, 10, 50, 20},
       false,
       1.0f},
  };
  for (const Case& c : cases) {
    const PaneInsets insets = pane_insets(c.env, c.width);
    EXPECT_EQ(insets.padding, c.padding) << c.name;
    EXPECT_EQ(insets.limited_column, c.limited) << c.name;
    // The box is computed from the insets just checked, because the limited flag decides whether
    // the content width applies at all. The result is a fraction, not pixels.
    EXPECT_FLOAT_EQ(column_box(c.env, insets).width, c.column) << c.name;
  }
}

// The column moves left by the shift; a shift larger than the left margin narrows it, so its
// right edge always ends the shift short of the centred one (where the card begins).
TEST(PaneRender, TheClearanceShiftMovesTheColumnLeftAndNarrowsItPastTheEdge) {
  // Builds a one-pane environment with the outline on its default right side. Content width and
  // shift are fractions of the available width. The table uses mode 0 for an outline that fits, 1
  // for one that does not and stays hidden, and 2 for one opened although it does not fit.
  auto env_with = [](float content, float shift, uint32_t mode) {
    PaneRenderEnv env;
    env.outline_shown = true;
    env.content_width = content;
    env.clearance = OutlineClearance{mode, shift};
    return env;
  };
  // An empty margin means the column stays centred, which is different from a margin of 0, where
  // it touches the left edge.
  struct Case {
    PaneRenderEnv env;
    std::optional<float> margin;
    float width;
  } cases[] = {
      {env_with(0.6f, 0.1f, 0), 0.1f, 0.6f},            // (1 - 0.6) / 2 - 0.1
      {env_with(0.6f, 0.5f, 0), 0.0f, 0.3f},            // clamped at 0; the rest narrows it
      {env_with(1.0f, 0.1f, 0), 0.0f, 0.9f},            // full width with a shift: 0, not negative
      {env_with(0.6f, 0.25f, 2), 0.03f, 0.52f},         // opened although it does not fit: 3 % kept
      {env_with(0.6f, 0.0f, 0), std::nullopt, 0.6f},    // no shift: centred
      {env_with(0.6f, 0.1f, 1), std::nullopt, 0.6f},    // the outline does not fit: hidden, centred
  };
  for (const Case& c : cases) {
    const ColumnBox box = column_box(c.env, pane_insets(c.env, 800));
    // Stops the test on a mismatch, so the margin is only dereferenced below when it exists.
    ASSERT_EQ(box.left_margin.has_value(), c.margin.has_value());
    EXPECT_NEAR(box.width, c.width, 1e-6);
    if (c.margin) {
      EXPECT_NEAR(*box.left_margin, *c.margin, 1e-6);
      // Ties margin and width together: a centred column ends at (1 + content) / 2. For content
      // 0.6 and shift 0.5 that is 0.8 - 0.5 = 0.3, which the clamped margin 0 and the narrowed
      // width 0.3 add up to.
      EXPECT_NEAR(*box.left_margin + box.width, (1.0f + c.env.content_width) / 2 - c.env.clearance.shift, 1e-6);
    }
  }
  // Starts from the first row's values, which do give a margin of 0.1, so only the changed field
  // can explain its absence. An outline that is not on the right needs no clearance, and neither
  // does a split, checked next.
  PaneRenderEnv left_tabs = env_with(0.6f, 0.1f, 0);
  left_tabs.right_outline = false;
  EXPECT_FALSE(column_box(left_tabs, pane_insets(left_tabs, 800)).left_margin);
  PaneRenderEnv two = env_with(0.6f, 0.1f, 0);
  two.pane_count = 2;
  EXPECT_FALSE(column_box(two, pane_insets(two, 800)).left_margin);
}

// A pane of three 100-byte slots of heights 100, 200 and 300 and its views.
struct PaneOfSlots {
  viewport::WindowPane pane;
  // Owns the views; the pane holds plain pointers to them. Each view is allocated on its own, so
  // those pointers stay valid when this vector grows.
  std::vector<std::unique_ptr<host::HeadlessView>> views;

  PaneOfSlots() {
    // Slot i covers bytes [100 i, 100 i + 100) with height 100 (i + 1), so the slot tops are 0,
    // 100 and 300 and the total is 600.
    for (uint64_t i = 0; i < 3; ++i) pane.slots.push_back(WindowSlot{"w" + std::to_string(i), 1.0, i * 100, i * 100 + 100, 1, 100.0f * (i + 1), 0});
    // These must equal the slot heights set above: the model is built from them separately, and
    // the expected tops and spacer heights in the tests rely on both agreeing.
    const float heights[] = {100, 200, 300};
    pane.model = viewport_model::ViewportModel::from_heights(heights);
  }
  // A view showing [from, from + length) at `revision`, laid out unless `measured` is false.
  host::HeadlessView* mount(uint64_t from, uint64_t length, uint64_t revision, bool measured = true) {
    auto v = std::make_unique<host::HeadlessView>(views.size() + 1);
    EXPECT_TRUE(v->install_host_window(editor_view::hand_window(std::string(length, 'a'), from, revision), 1, true,
                                       std::nullopt));
    // Dropping the geometry is what makes a view count as not laid out; its text and revision stay
    // installed.
    if (!measured) v->projection().geometry.reset();
    pane.mounted.push_back(viewport::MountedWindow{v.get(), {}, 32.0f});
    // The first view mounted becomes the pane's own and later ones do not replace it. Tests depend
    // on this order, since the pane's own view is exempt from the rule that a window must end with
    // its slot.
    if (!pane.view) pane.view = v.get();
    views.push_back(std::move(v));
    return views.back().get();
  }
};

TEST(PaneRender, APaneWithoutMountedWindowsIsOneSpacerOfTheTotalHeight) {
  PaneOfSlots f;
  // A PaneItem lists kind, slot index, view, failure text, top and height. Spacers carry index 0
  // whichever slots they stand for.
  EXPECT_EQ(pane_items(f.pane, 1), (std::vector<PaneItem>{{Kind::Spacer, 0, nullptr, {}, 0, 600}}));
}

TEST(PaneRender, ViewsSitAtTheirSlotTopsWithSpacersBetween) {
  PaneOfSlots f;
  // Bytes 100 to 200 are exactly slot 1, so the view sits at top 100 with the slot's height of
  // 200, leaving spacers of 100 above and 300 below.
  auto* middle = f.mount(100, 100, 1);
  EXPECT_EQ(pane_items(f.pane, 1), (std::vector<PaneItem>{{Kind::Spacer, 0, nullptr, {}, 0, 100},
                                                           {Kind::View, 1, middle, {}, 100, 200},
                                                           {Kind::Spacer, 0, nullptr, {}, 300, 300}}));
  // A window that does not end where its slot ends is not shown there (unless it is the pane's own).
  PaneOfSlots g;
  // Mounted first so that it, and not the short window, is the pane's own view. The second window
  // ends at byte 150 while slot 1 ends at 200, so slots 1 and 2 merge into one spacer of 200 + 300
  // = 500.
  g.mount(0, 100, 1);
  g.mount(100, 50, 1);
  const auto items = pane_items(g.pane, 1);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].kind, Kind::View);
  EXPECT_EQ(items[1], (PaneItem{Kind::Spacer, 0, nullptr, {}, 100, 500}));
}

TEST(PaneRender, OfTwoViewsForOneSlotTheBestRankedWinsAndTheEarlierOnATie) {
  // The current revision is 2 in every row, so revision 1 is the older one. Being current outranks
  // being laid out, and mounting order decides only between equals.
  struct Case {
    const char* name;
    uint64_t first_revision;
    bool first_measured;
    uint64_t second_revision;
    bool second_measured;
    int winner;  // 0 first, 1 second
  } cases[] = {
      {"current and laid out beats an older revision", 1, true, 2, true, 1},
      {"current and laid out beats current unmeasured", 2, false, 2, true, 1},
      {"current unmeasured beats an older revision", 1, true, 2, false, 1},
      {"equal rank: the earlier stays", 2, true, 2, true, 0},
      {"equal rank, both old: the earlier stays", 1, true, 1, true, 0},
  };
  for (const Case& c : cases) {
    PaneOfSlots f;
    f.mount(0, 100, 3);  // the pane's own view, elsewhere
    f.pane.view = f.views[0].get();
    // Leaves only the two candidates mounted. The pane's own view remains set, so mounting the
    // first candidate does not promote it.
    f.pane.mounted.clear();
    auto* a = f.mount(100, 100, c.first_revision, c.first_measured);
    auto* b = f.mount(100, 100, c.second_revision, c.second_measured);
    const auto items = pane_items(f.pane, 2);
    // Slot 0 has no mounted window and becomes a spacer, as does slot 2, which puts the contested
    // slot at index 1.
    ASSERT_EQ(items.size(), 3u) << c.name;
    EXPECT_EQ(items[1].view, c.winner == 0 ? a : b) << c.name;
  }
}

TEST(PaneRender, AFailedSlotShowsItsFailureAtExactlyTheSlotHeightNotAStaleView) {
  PaneOfSlots f;
  f.mount(0, 100, 1);
  f.mount(100, 100, 1);
  // Errors are keyed by the slot's start byte, not its index. Slot 1 has a matching, laid-out view
  // as well, and the failure still takes its place at the full 200 px, so nothing below it moves.
  f.pane.window_errors[100] = "磁盘错误";
  EXPECT_EQ(pane_items(f.pane, 1),
            (std::vector<PaneItem>{{Kind::View, 0, f.views[0].get(), {}, 0, 100},
                                   {Kind::Failure, 1, nullptr, "磁盘错误", 100, 200},
                                   {Kind::Spacer, 0, nullptr, {}, 300, 300}}));
  EXPECT_EQ(window_failure_text("zh-CN", "磁盘错误"), "此处内容加载失败：磁盘错误");
}

TEST(PaneRender, AFailedSlotReadsInTheInterfaceLanguage) {
  struct Case {
    const char* language;
    const char* error;
    const char* shown;
  };
  // The frame and the error are translated separately. An error with no known translation, such as
  // the system's English text, passes through unchanged inside the translated frame, and a message
  // made of a prefix and a detail has both parts translated.
  const Case cases[] = {
      {"zh-CN", "文档会话已关闭", "此处内容加载失败：文档会话已关闭"},
      // The lower layer's Chinese text is put into the language with the frame around it.
      {"en-US", "文档会话已关闭", "Could not load this part: The document session is closed."},
      {"ja-JP", "文档会话已关闭", "この部分を読み込めませんでした：文書セッションは閉じられています"},
      {"zh-TW", "Input/output error", "此處內容載入失敗：Input/output error"},
      {"en-US", "窗口上下文未就绪：结构窗口边界已变化", "Could not load this part: Window context is not ready: The structure window's bounds have changed"},
  };
  for (const auto& c : cases) EXPECT_EQ(window_failure_text(c.language, c.error), c.shown) << c.language;
}

TEST(PaneRender, WithoutSlotsThePaneShowsItsOwnView) {
  viewport::WindowPane pane;
  host::HeadlessView view;
  pane.view = &view;
  // The view is shown although it is not in the mounted list, and with height 0, since there is no
  // slot to take a height from.
  EXPECT_EQ(pane_items(pane, 1), (std::vector<PaneItem>{{Kind::View, 0, &view, {}, 0, 0}}));
}

TEST(PaneRender, CtrlWheelZoomStepsFivePercentWithinEightyToOneSixty) {
  // Only the direction of the delta counts, not its size: one line and 120 px both step 5 %. Lines
  // are converted at 16 px each before the 0.5 px threshold. The step is clamped afterwards, so
  // 158 % goes to 160 and 200 % minus 5 also lands on 160. An empty result means there is nothing
  // to change.
  struct Case {
    float zoom, delta;
    bool lines;
    std::optional<uint32_t> percent;
  } cases[] = {
      {1.0f, 120, false, 105u},   {1.0f, -120, false, 95u},   {1.0f, 1, true, 105u},
      {1.0f, 0.04f, true, 105u},  // 0.64 px: above 0.5
      {1.0f, 0.4f, false, std::nullopt},
      {1.6f, 120, false, std::nullopt},  // at the top: unchanged
      {0.8f, -120, false, std::nullopt}, {1.58f, 120, false, 160u}, {2.0f, -120, false, 160u},
  };
  for (const Case& c : cases)
    EXPECT_EQ(wheel_zoom_percent(c.zoom, c.delta, c.lines), c.percent) << c.zoom << " " << c.delta;
}

TEST(PaneRender, ScrollbarGrabAndThumb) {
  // The thumb spans 100 to 150, both edges included. A press on it keeps its relative place, 125
  // giving 25 / 50 = 0.5, while a press anywhere else takes the thumb by its middle.
  struct Case {
    float y, grab;
  } cases[] = {{100, 0.0f}, {125, 0.5f}, {150, 1.0f}, {99, 0.5f}, {151, 0.5f}, {10, 0.5f}};
  for (const Case& c : cases) EXPECT_FLOAT_EQ(scrollbar_grab_at(c.y, 100, 50), c.grab) << c.y;
  EXPECT_FALSE(scrollbar_thumb(400, 0, 0));
  // The thumb's share is the visible part of the whole: 400 x 400 / (400 + 400) = 200. At the end
  // its top is the track left over, 400 - 200.
  auto top = scrollbar_thumb(400, 0, 400);
  ASSERT_TRUE(top);
  EXPECT_FLOAT_EQ(top->top, 0);
  EXPECT_FLOAT_EQ(top->height, 200);
  auto end = scrollbar_thumb(400, -400, 400);
  EXPECT_FLOAT_EQ(end->top, 200);
  EXPECT_FLOAT_EQ(scrollbar_thumb(400, 0, 1e9f)->height, kMinThumbHeight);
}

TEST(PaneRender, ScrollbarLayerTrackAndThumb) {
  // The track loses 2 px at both ends, so a height of 404 gives 400 and thumb positions start at
  // 2. Offsets are zero or negative. At the end the thumb sits at 2 + (400 - 200) = 202. The 24 px
  // minimum yields to a shorter track, or the thumb would stick out of it.
  struct Case {
    const char* name;
    float height, scrollable, viewport, offset;
    float track, thumb_y, thumb_length;
  } cases[] = {
      {"under 4 px: no track, no thumb", 3, 500, 3, 0, 0, 2, 0},
      {"exactly 4 px", 4, 500, 4, 0, 0, 2, 0},
      {"no scrolling: a full thumb at the top", 404, 0, 404, 0, 400, 2, 400},
      {"half the content shows, at the top", 404, 400, 400, 0, 400, 2, 200},
      {"half the content shows, at the end", 404, 400, 400, -400, 400, 202, 200},
      {"past the end counts as the end", 404, 400, 400, -900, 400, 202, 200},
      {"a very long document: never under 24 px", 404, 1e9f, 400, 0, 400, 2, 24},
      {"a track under 24 px: the thumb fills it", 20, 1e6f, 20, -500, 16, 2, 16},
  };
  for (const Case& c : cases) {
    const auto l = scrollbar_layer(c.height, c.scrollable, c.viewport, c.offset);
    EXPECT_FLOAT_EQ(l.track_y, 2) << c.name;
    EXPECT_FLOAT_EQ(l.track_length, c.track) << c.name;
    EXPECT_FLOAT_EQ(l.thumb_y, c.thumb_y) << c.name;
    EXPECT_FLOAT_EQ(l.thumb_length, c.thumb_length) << c.name;
    EXPECT_FLOAT_EQ(l.thumb_x, 3) << c.name;
    EXPECT_FLOAT_EQ(l.thumb_width, 6) << c.name;
  }
}

TEST(PaneRender, TheWindowGutterAndItsBar) {
  // The gutter needs a visible width of at least 10 px times the zoom, so 12 px is too little at
  // 1.25 and 12.5 is just enough. A rectangle without height does not register however wide it is.
  struct Reg {
    QRectF visible;
    float zoom;
    bool registers;
  } regs[] = {{{0, 0, 9.9, 100}, 1, false}, {{0, 0, 10, 100}, 1, true}, {{0, 0, 12, 100}, 1.25f, false},
              {{0, 0, 12.5, 100}, 1.25f, true}, {{0, 0, 40, 0}, 1, false}, {{}, 1, false}};
  for (const auto& r : regs) EXPECT_EQ(gutter_registers(r.visible, r.zoom), r.registers) << r.visible.width();
  const QRectF box(100, 0, 20, 400);
  // At zoom z the bar is 2 z wide and starts 4 z left of the box's right edge: 120 - 4 = 116, or
  // 120 - 6 = 114 at 1.5. It is 16 z long unless the range is shorter, and is centred before being
  // clamped: pointer 299 wants 291 but is held at 300 - 16 = 284.
  struct Bar {
    const char* name;
    float zoom, pointer, top, bottom;
    std::optional<QRectF> bar;
  } bars[] = {
      {"centred on the pointer", 1, 200, 100, 300, QRectF(116, 192, 2, 16)},
      {"held inside the range's top", 1, 101, 100, 300, QRectF(116, 100, 2, 16)},
      {"held inside the range's bottom", 1, 299, 100, 300, QRectF(116, 284, 2, 16)},
      {"a short range: range - 4 zoom", 1, 110, 100, 112, QRectF(116, 104, 2, 8)},
      {"a range of 4 zoom or less: none", 1, 110, 100, 104, std::nullopt},
      {"the range is cut to the area", 1, 395, 350, 900, QRectF(116, 384, 2, 16)},
      {"zoom 1.5", 1.5f, 200, 0, 400, QRectF(114, 188, 3, 24)},
  };
  for (const auto& b : bars) EXPECT_EQ(gutter_bar(box, b.zoom, b.pointer, b.top, b.bottom), b.bar) << b.name;
}

TEST(PaneRender, TheDividerStopsAtAQuarterAndThreeQuarters) {
  struct Case {
    float x;
    float ratio;
  } drags[] = {{0, 0.25f}, {100, 0.25f}, {500, 0.5f}, {700, 0.7f}, {950, 0.75f}, {2000, 0.75f}};
  for (const Case& c : drags) EXPECT_FLOAT_EQ(*divider_drag_ratio(c.x, 0, 1000), c.ratio) << c.x;
  // With both bounds equal the answer is empty, not a clamped ratio, so callers have to check it
  // before use.
  EXPECT_FALSE(divider_drag_ratio(10, 100, 100));
  // An arrow moves the divider by 0.02, or 0.1 with shift, and the result is clamped to the drag
  // limits: 0.3 - 0.1 becomes 0.25. Home and end go straight to the limits, and an unhandled key
  // gives no value.
  struct Key {
    float ratio;
    const char* key;
    bool shift;
    std::optional<float> next;
  } keys[] = {{0.5f, "right", true, 0.6f},  {0.5f, "right", false, 0.52f}, {0.5f, "left", true, 0.4f},
              {0.3f, "left", true, 0.25f},  {0.7f, "right", true, 0.75f},  {0.5f, "home", false, 0.25f},
              {0.5f, "end", true, 0.75f},   {0.5f, "up", false, std::nullopt}};
  for (const Key& k : keys) {
    auto next = divider_key_ratio(k.ratio, k.key, k.shift);
    ASSERT_EQ(next.has_value(), k.next.has_value()) << k.key;
    if (next) EXPECT_NEAR(*next, *k.next, 1e-6) << k.key;
  }
}

// The card's room in a split: its width, its margin from the edge (3.5 % within 32..160 px)
// and a gap.
TEST(PaneRender, TheCardsRoomInASplit) {
  // 3.5 % of 1600 is 56, within the limits; 600 would give 21 and is raised to 32, and 6000 would
  // give 210 and is cut to 160. The first sum, 292, is the card room used by the inset and text
  // width tables.
  EXPECT_FLOAT_EQ(split_outline_room(1600), 220 + 56 + 16);
  EXPECT_FLOAT_EQ(split_outline_room(600), 220 + 32 + 16);
  EXPECT_FLOAT_EQ(split_outline_room(6000), 220 + 160 + 16);
}

TEST(PaneRender, DetailsHeightAndTextWidth) {
  // Both values fit a quarter of the height capped at 120: 900 would give 225, while 400 gives
  // 100.
  EXPECT_FLOAT_EQ(edit_details_max_height(900), 120);
  EXPECT_FLOAT_EQ(edit_details_max_height(400), 100);
  // The text width is what the side insets leave, times the column fraction, rounded to whole
  // device pixels. At scale 1.5, 600.6 px is 900.9 device pixels, rounded to 901 and divided back
  // to 600.6667. Beside the card, 800 - 292 - 32 leaves 476.
  struct Case {
    const char* name;
    PaneRenderEnv env;
    float width;
    double scale;
    float text;
  } cases[] = {
      {"one pane", {.content_width = 0.6f}, 1001, 1.0, 601},       // 600.6 rounded
      {"one pane at 1.5x", {.content_width = 0.6f}, 1001, 1.5, 600.6667f},
      {"two panes", {.pane_count = 2}, 500, 1.0, 436},
      {"right pane beside the card", {.pane_count = 2, .card_room = 292}, 800, 1.0, 476},
      {"right pane too narrow for the card", {.pane_count = 2, .card_room = 292}, 500, 1.0, 436},
      {"suspended", {.outline_suspended = true}, 500, 1.0, 450},
      {"insets, split", {.content_insets = ContentInsets{0, 30, 0, 20}, .pane_count = 2}, 500, 1.0, 450},
      {"no width", {}, 0, 1.0, 0},
  };
  for (const Case& c : cases) EXPECT_NEAR(pane_text_width(c.env, c.width, c.scale), c.text, 1e-3) << c.name;
}

TEST(PaneRender, AnUnstartedRequestJumpsToItsTarget) {
  using viewport::ScrollTarget;
  // The calls below use a maximum scroll of 900, a top inset of 32 and a pane height of 400.
  // Results are negative scroll offsets clamped to that maximum: an anchor at 100 wants 32 + 100 -
  // 200 = -68 px of scrolling and stays at the top. Top and End need no anchor, but an Offset
  // target without one has no answer.
  struct Case {
    ScrollTarget target;
    std::optional<float> anchor_y;
    float fraction;
    std::optional<float> offset;
  } cases[] = {
      {ScrollTarget::Top, std::nullopt, 0, 0.0f},
      {ScrollTarget::End, std::nullopt, 0, -900.0f},
      {ScrollTarget::Offset, 500.0f, 0.5f, -332.0f},  // 32 + 500 - 0.5 x 400
      {ScrollTarget::Offset, 100.0f, 0.5f, -0.0f},    // above the first screen: the top
      {ScrollTarget::Offset, 5000.0f, 0.0f, -900.0f},  // past the end: the maximum
      {ScrollTarget::Offset, std::nullopt, 0.5f, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(jump_offset(c.target, 900, 32, c.anchor_y, c.fraction, 400), c.offset);
}

}  // namespace
}  // namespace kova::window_panes
