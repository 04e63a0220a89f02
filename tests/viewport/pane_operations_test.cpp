#include <gtest/gtest.h>

#include <limits>

#include "document_host/records.h"
#include "pane_rig.h"

namespace kova::viewport::testing {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

host::WindowGeometry geometry_of(const FakePaneView& v) { return host::WindowGeometry{v.identity(), 0, 0, 800, 0}; }

// Ten windows of 100 bytes at 100 px, listed; the primary shows the first.
struct ListedRig : PaneRig {
  ListedRig(float pane_height = 500.0f) : PaneRig(10, 100, 100.0f, 100, pane_height) { advance(16); }
  // Mounts a view of the test's showing [from, to) at `revision` (kept by the test).
  FakePaneView& mount(uint64_t from, uint64_t to, uint64_t revision = 1) {
    extra.push_back(std::make_unique<FakePaneView>(50 + extra.size()));
    extra.back()->show(from, to, revision);
    pane().mounted.push_back(MountedWindow{extra.back().get(), {}, kProvisionalHeight});
    return *extra.back();
  }
  std::vector<std::unique_ptr<FakePaneView>> extra;
};

TEST(PaneHeights, MeasuredHeightsMoveTheModelAndKeepTheContentStill) {
  struct Case {
    const char* name;
    uint64_t start;
    float value;
    uint64_t revision;
    float want_height;
    float want_distance;
    bool render;
  } cases[] = {
      {"half a pixel", 400, 0.5f, 1, 100.0f, 1000.0f, false},
      {"not a number", 400, kNaN, 1, 100.0f, 1000.0f, false},
      {"infinite", 400, kInf, 1, 100.0f, 1000.0f, false},
      {"another revision", 400, 140.0f, 0, 100.0f, 1000.0f, false},
      {"a tenth", 400, 100.1f, 1, 100.1f, 1000.0f, false},
      // Bottom at 500 (plus the 32 px padding) above a scroll distance of 1000.
      {"grows above", 400, 140.0f, 1, 140.0f, 1040.0f, true},
      {"grows in the band", 900, 140.0f, 1, 140.0f, 1000.0f, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ListedRig rig;
    rig.scroll_to(1000.0f);
    FakePaneView& v = rig.mount(c.start, c.start + 100, c.revision);
    const uint64_t renders = rig.host().render_requests();
    rig.panes.update_window_height(rig.host(), 0, v, geometry_of(v), c.value);
    const size_t i = c.start / 100;
    EXPECT_FLOAT_EQ(rig.pane().model.height(i), c.want_height);
    EXPECT_FLOAT_EQ(rig.pane().scroll_handle.distance(), c.want_distance);
    EXPECT_EQ(rig.host().render_requests() > renders, c.render);
  }
}

TEST(PaneHeights, VisibleWindowsReadyOnlyWhenEveryVisibleSlotIsShownAtItsHeight) {
  {
    PaneRig fresh(10, 100, 100.0f, 100);
    EXPECT_FALSE(fresh.panes.visible_windows_ready(fresh.host(), 0));  // still measuring
  }
  {
    PaneRig empty(0, 100, 100.0f, 0);
    empty.advance(16);
    EXPECT_TRUE(empty.pane().slots.empty());
    EXPECT_TRUE(empty.panes.visible_windows_ready(empty.host(), 0));
  }
  ListedRig rig(250.0f);  // windows 0..2 are visible
  rig.advance(500);
  EXPECT_FALSE(rig.panes.visible_windows_ready(rig.host(), 0));
  std::vector<host::HostedView*> views;
  for (const auto& m : rig.pane().mounted) views.push_back(m.view);
  for (auto* v : views) {
    auto& fake = static_cast<FakePaneView&>(*v);
    rig.panes.update_window_height(rig.host(), 0, fake, geometry_of(fake), 100.0f);
  }
  EXPECT_TRUE(rig.panes.visible_windows_ready(rig.host(), 0));
  rig.primary.layout_valid = false;
  EXPECT_FALSE(rig.panes.visible_windows_ready(rig.host(), 0));
}

TEST(PaneEdits, AnInstallMovesTheSlotsAndWaitsTheQuietTime) {
  ListedRig rig;
  FakePaneView& below = rig.mount(500, 600);
  FakePaneView& refusing = rig.mount(700, 800);
  refusing.follows = false;
  const uint64_t generation = rig.pane().generation;
  rig.panes.install_pane_window(rig.host(), 0, {host::Replacement{"0123456789", 150, 150}});
  const WindowPane& p = rig.pane();
  EXPECT_GT(p.generation, generation);
  EXPECT_EQ(std::pair(p.slots[0].start, p.slots[0].end), std::pair(uint64_t{0}, uint64_t{100}));
  EXPECT_EQ(std::pair(p.slots[1].start, p.slots[1].end), std::pair(uint64_t{100}, uint64_t{210}));
  EXPECT_EQ(std::pair(p.slots[2].start, p.slots[2].end), std::pair(uint64_t{210}, uint64_t{310}));
  // Views that can follow the edits stay; the one that cannot goes.
  EXPECT_TRUE(p.find_mounted(&below));
  EXPECT_FALSE(p.find_mounted(&refusing));
  // The moved run is kept; the next step comes after the quiet time and loads around it.
  EXPECT_FALSE(p.needs_measure);
  const size_t tails = rig.service->tails.size(), loads = rig.service->loads.size();
  rig.advance(299);
  EXPECT_EQ(rig.service->loads.size(), loads);
  rig.advance(1);
  EXPECT_GT(rig.service->loads.size(), loads);
  EXPECT_EQ(rig.service->tails.size(), tails);
}

TEST(PaneEdits, AChangeInTheLeftPaneRefreshesOnlyTheRightOne) {
  ListedRig rig;
  FakePaneView right_view(2);
  right_view.show(0, 100, 1);
  auto& panes = rig.host().session().panes;
  panes.push_back(WindowPane::make(&right_view, {}, false, rig.clock().now()));
  panes[1].scroll_handle.bounds = PaneRect{808, 0, 800, 500};
  const uint64_t left_generation = rig.pane(0).generation;
  rig.panes.refresh_all_panes(rig.host());
  EXPECT_EQ(rig.pane(0).generation, left_generation);
  EXPECT_FALSE(rig.pane(0).stale);
  ASSERT_TRUE(rig.pane(1).stale);
  // It keeps its place through the anchor it had: the top.
  EXPECT_TRUE(rig.pane(1).scroll_state.is_anchor());
  EXPECT_EQ(rig.pane(1).scroll_state.target, ScrollTarget::Top);
  rig.advance(149);
  EXPECT_TRUE(rig.pane(1).stale);
  rig.advance(1);
  EXPECT_FALSE(rig.pane(1).stale);
  panes.pop_back();
}

TEST(PaneViews, ActivatingAView) {
  struct Case {
    const char* name;
    bool mounted;
    bool host_busy;
    bool primary_pending;
    uint64_t revision;
    bool want;
  } cases[] = {
      {"not in a pane", false, false, false, 1, false},
      {"host busy", true, true, false, 1, false},
      {"primary has input", true, false, true, 1, false},
      {"older revision", true, false, false, 0, false},
      {"ready", true, false, false, 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ListedRig rig;
    FakePaneView loose(9);
    loose.show(300, 400, c.revision);
    FakePaneView& v = c.mounted ? rig.mount(300, 400, c.revision) : loose;
    rig.host().session().busy = c.host_busy;
    rig.primary.pending = c.primary_pending;
    EXPECT_EQ(rig.panes.activate_view(rig.host(), v), c.want);
    EXPECT_EQ(&rig.host().primary() == &v, c.want);
    if (c.primary_pending) {
      EXPECT_EQ(rig.host().session().status_text, host::display_text(EditWindowError::busy()));
    }
    rig.host().session().primary_view = &rig.primary;
    rig.host().session().busy = false;
  }
}

// The gutter's question: the block of a mounted view that a press would make the editing
// target, only while pane and host are free, never for the view already being edited.
TEST(PaneViews, TheBlockAGutterPressWouldActivate) {
  struct Case {
    const char* name;
    bool primary;
    bool host_busy;
    bool grabbed;
    bool primary_pending;
    uint64_t revision;
    bool answers;
  } cases[] = {
      {"a mounted window view", false, false, false, false, 1, true},
      {"the view being edited", true, false, false, false, 1, false},
      {"host busy", false, true, false, false, 1, false},
      {"scrollbar held", false, false, true, false, 1, false},
      {"the edited view has input", false, false, false, true, 1, false},
      {"an older revision", false, false, false, false, 0, false},
  };
  const host::BlockAt block{300, 320, 40, 80};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ListedRig rig;
    FakePaneView& v = rig.mount(300, 400, c.revision);
    v.block = block;
    rig.primary.block = block;
    rig.host().session().busy = c.host_busy;
    if (c.grabbed) rig.pane().scrollbar_grab = 0.5f;
    rig.primary.pending = c.primary_pending;
    const uint64_t asked = c.primary ? rig.primary.view_id() : v.view_id();
    const auto answer = rig.panes.activate_window_view(rig.host(), 0, rig.pane().id, asked, 50);
    EXPECT_EQ(answer, c.answers ? std::optional(block) : std::nullopt);
    // Another pane id is never answered.
    EXPECT_FALSE(rig.panes.activate_window_view(rig.host(), 0, rig.pane().id + 1, v.view_id(), 50));
    rig.host().session().busy = false;
  }
}

TEST(PaneLayout, OutlineClearance) {
  struct Case {
    size_t panes;
    float width;
    float column;
    uint32_t from;  // the mode before
    uint32_t mode;
    float shift;
  } cases[] = {
      // A wanted outline: the column gives up the overlap 248 - 200 = 48 (against 30).
      {1, 1000.0f, 0.6f, 0, 2, 48.0f / 1000.0f},
      {1, 480.0f, 0.6f, 0, 1, 0.0f},    // the column would be shorter than its shortest
      {1, 1400.0f, 0.6f, 0, 0, 0.0f},   // overlap -32
      {1, 1200.0f, 0.6f, 0, 0, 8.0f / 1200.0f},  // overlap 8 within 36
      // Two panes: the card stands over the right pane, which keeps 280 px of text beside it
      // at 1400 px (696 px wide) but not at 1000 px (496 px wide).
      {2, 1400.0f, 0.6f, 0, 0, 0.0f},
      {2, 1000.0f, 0.6f, 0, 1, 0.0f},
      {2, 800.0f, 0.6f, 0, 1, 0.0f},
      // Opened although it does not fit: with one pane the whole overlap is the shift.
      {1, 820.0f, 0.6f, 2, 2, (248.0f - 164.0f) / 820.0f},
      {1, 1000.0f, 0.6f, 2, 2, 48.0f / 1000.0f},
      // With two panes it would stand over the right pane's text (396 px wide): hidden.
      {2, 800.0f, 0.6f, 2, 1, 0.0f},
      {2, 1400.0f, 0.6f, 2, 0, 0.0f},
  };
  for (const auto& c : cases) {
    ListedRig rig;
    FakePaneView second(2);
    second.show(0, 100, 1);
    if (c.panes == 2) rig.host().session().panes.push_back(WindowPane::make(&second, {}, false, {}));
    rig.host().session().outline_clearance = {c.from, c.from == 0 ? 0.5f : 0.0f};
    rig.panes.update_outline_clearance(rig.host(), c.width, c.column);
    EXPECT_EQ(rig.host().session().outline_clearance.mode, c.mode) << c.width;
    if (c.mode != 1) {
      EXPECT_FLOAT_EQ(rig.host().session().outline_clearance.shift, c.shift) << c.width;
    }
    if (c.panes == 2) rig.host().session().panes.pop_back();
  }
}

TEST(PaneLayout, CompactInsets) {
  struct Case {
    float width;
    float compact;
    ContentInsets want;
  } cases[] = {
      {400.0f, 1.0f, {48, 20, 56, 20}},
      {1000.0f, 1.0f, {48, 30, 56, 30}},
      {1000.0f, 0.0f, {32, 200, 32, 200}},  // the default column of 60% centred
  };
  for (const auto& c : cases) {
    ListedRig rig;
    rig.panes.set_viewport_bounds(rig.host(), std::pair(c.width, c.compact));
    ASSERT_TRUE(rig.host().session().content_insets);
    const ContentInsets& got = *rig.host().session().content_insets;
    EXPECT_FLOAT_EQ(got.top, c.want.top) << c.width;
    EXPECT_FLOAT_EQ(got.right, c.want.right) << c.width;
    EXPECT_FLOAT_EQ(got.bottom, c.want.bottom) << c.width;
    EXPECT_FLOAT_EQ(got.left, c.want.left) << c.width;
    rig.panes.set_viewport_bounds(rig.host(), std::nullopt);
    EXPECT_FALSE(rig.host().session().content_insets);
  }
}

TEST(PaneLayout, PanesAtTheEndsStayThereWhenTheInsetsFirstAppear) {
  struct Case {
    const char* name;
    float distance;
    bool end_view;
    ScrollState::Kind kind;
    std::optional<ScrollTarget> target;
    float want_distance;
  } cases[] = {
      {"top", 0.3f, false, ScrollState::Kind::Idle, std::nullopt, 0.0f},
      {"end", 532.0f, true, ScrollState::Kind::Anchor, ScrollTarget::End, 532.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ListedRig rig;  // 1000 px of windows below 32 px of padding in a 500 px pane
    rig.pane().scroll_handle.max_offset = 532.0f;
    rig.scroll_to(c.distance);
    if (c.end_view) rig.mount(900, 1000);
    // A second pane scrolled into the middle makes the first appearance re-lay out.
    FakePaneView second(2);
    second.show(0, 100, 1);
    rig.host().session().panes.push_back(WindowPane::make(&second, {}, false, {}));
    rig.pane(1).scroll_handle = ScrollHandle{-300.0f, 532.0f, PaneRect{808, 0, 800, 500}};
    rig.panes.set_viewport_bounds(rig.host(), std::pair(1000.0f, 1.0f));
    // A pane elsewhere keeps the text at its middle.
    EXPECT_TRUE(rig.pane(1).scroll_state.is_anchor());
    EXPECT_EQ(rig.pane(1).scroll_state.target, ScrollTarget::Offset);
    EXPECT_FLOAT_EQ(rig.pane(1).scroll_handle.distance(), 300.0f);
    rig.host().session().panes.pop_back();
    EXPECT_EQ(rig.pane().scroll_state.kind, c.kind);
    if (c.target) {
      EXPECT_EQ(rig.pane().scroll_state.target, *c.target);
    }
    EXPECT_FLOAT_EQ(rig.pane().scroll_handle.distance(), c.want_distance);
  }
}

TEST(PaneLayout, ARelayoutKeepsTheTextUnderThePointerOrAtTheMiddle) {
  struct Case {
    std::optional<std::pair<float, float>> point;
    uint64_t offset;
    float fraction;
  } cases[] = {
      {std::pair(100.0f, 100.0f), 100 - 32 + 200, 0.2f},  // content y 300 lies 268 px into the run
      {std::pair(900.0f, 100.0f), 250 - 32 + 200, 0.5f},  // outside the pane: its middle
      {std::nullopt, 250 - 32 + 200, 0.5f},
  };
  for (const auto& c : cases) {
    ListedRig rig;
    rig.scroll_to(200.0f);
    rig.pane().follow_caret = true;
    for (uint64_t s = 100; s < 600; s += 100) rig.mount(s, s + 100);
    rig.panes.relayout_panes(rig.host(), c.point);
    const ScrollState& st = rig.pane().scroll_state;
    ASSERT_TRUE(st.is_anchor());
    EXPECT_EQ(st.offset, c.offset);
    EXPECT_NEAR(st.fraction, c.fraction, 0.021f);  // the caret line starts up to 10 px above
    EXPECT_TRUE(st.settle);
    EXPECT_FALSE(rig.pane().follow_caret);
  }
}

TEST(PanePointer, APressBesideAWindowGoesToItsView) {
  struct Case {
    const char* name;
    float x, y;
    bool right;
    bool modifiers;
    bool load_error;
    int presses;
    bool menu;
  } cases[] = {
      // The window [100, 200) is laid out at 132..232 px with its text from x 100 to 700.
      {"left beside", 50, 182, false, false, false, 1, false},
      {"right beside", 750, 182, true, false, false, 1, true},
      {"inside is the view's own", 300, 182, false, false, false, 0, false},
      {"below a window that is not the last", 300, 240, false, false, false, 0, false},
      {"a modifier held", 50, 182, false, true, false, 0, false},
      {"a pane showing a load error", 50, 182, false, false, true, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ListedRig rig;
    FakePaneView& v = rig.mount(100, 200);
    v.rect = host::LayoutBox{100, 0, 600, 100};
    if (c.load_error) rig.pane().load_error = "boom";
    rig.panes.pane_pointer_down(rig.host(), 0, PanePress{c.x, c.y, c.right, c.modifiers});
    ASSERT_EQ(static_cast<int>(v.presses.size()), c.presses);
    EXPECT_EQ(&rig.host().primary() == &v, c.presses > 0);
    if (c.presses > 0) {
      EXPECT_EQ(v.presses[0].menu, c.menu);
      EXPECT_FLOAT_EQ(v.presses[0].x, c.x);
      EXPECT_FLOAT_EQ(v.presses[0].y, 50.0f);
    }
    rig.host().session().primary_view = &rig.primary;
  }
}

TEST(PaneRetention, ViewsWithUnfinishedWorkStayMountedWhenScrolledAway) {
  ListedRig rig;
  FakePaneView& editing = rig.mount(100, 200);
  editing.pending = true;
  FakePaneView& idle = rig.mount(200, 300);
  rig.service->make_windows(200, 100, 100.0f);
  rig.panes.start_pane_viewport_update(rig.host(), 0);
  rig.advance(16);
  rig.scroll_to(15032.0f);
  rig.panes.schedule_pane_viewport(rig.host(), 0, 0);
  rig.advance(50);
  EXPECT_TRUE(rig.pane().find_mounted(&editing));
  EXPECT_FALSE(rig.pane().find_mounted(&idle));
}

TEST(PaneLayout, RetryWindowOnlyForTheSamePaneRun) {
  ListedRig rig;
  WindowPane& p = rig.pane();
  p.window_errors[300] = "boom";
  rig.panes.retry_window(rig.host(), 0, p.id, p.generation + 1, 300);
  EXPECT_TRUE(p.window_errors.contains(300));
  rig.panes.retry_window(rig.host(), 0, p.id + 1, p.generation, 300);
  EXPECT_TRUE(p.window_errors.contains(300));
  rig.panes.retry_window(rig.host(), 0, p.id, p.generation, 300);
  EXPECT_FALSE(p.window_errors.contains(300));
}

TEST(PaneLayout, TheScrollbarStaysForNineTenthsOfASecondAfterTheLastMove) {
  ListedRig rig;
  EXPECT_TRUE(rig.panes.hold_scrollbar_visible(rig.host(), 0, -10.0f));
  rig.run_foreground(500);
  EXPECT_TRUE(rig.panes.hold_scrollbar_visible(rig.host(), 0, -10.0f));
  const uint64_t renders = rig.host().render_requests();
  rig.run_foreground(400);
  EXPECT_GT(rig.host().render_requests(), renders);  // the timer re-rendered to hide it
  EXPECT_FALSE(rig.pane().scrollbar_timer.active());
  EXPECT_FALSE(rig.panes.hold_scrollbar_visible(rig.host(), 0, -10.0f));
  EXPECT_TRUE(rig.panes.hold_scrollbar_visible(rig.host(), 0, -20.0f));
}

}  // namespace
}  // namespace kova::viewport::testing

namespace kova::viewport::testing {
namespace {

TEST(PaneViews, AResetKeepsTheViewThatBecamePrimaryAlive) {
  PaneRig rig(10, 100, 100.0f, 100);
  rig.advance(16);
  rig.advance(100);  // the windows around the first are mounted as views of the pane's own
  ASSERT_FALSE(rig.made.empty());
  FakePaneView* made = rig.made.front();
  ASSERT_TRUE(rig.pane().find_mounted(made));
  ASSERT_TRUE(rig.panes.activate_view(rig.host(), *made));
  ASSERT_TRUE(rig.host().reset_windows(true));
  EXPECT_EQ(&rig.host().primary(), made);
  EXPECT_TRUE(rig.pane().find_mounted(made));
  EXPECT_EQ(rig.pane().mounted.size(), 1u);
  EXPECT_EQ(rig.host().primary().view_id(), made->view_id());  // still a live view
}

}  // namespace
}  // namespace kova::viewport::testing

namespace kova::viewport::testing {
namespace {

TEST(PaneViews, AViewBeyondTheListedRunStaysInViewWhileTheRunGrows) {
  // 20000 bytes in windows of 100 bytes and 10 px; the index has listed the first 1000 bytes.
  PaneRig rig(200, 100, 10.0f, 100);
  rig.service->listed_to = 1000;
  rig.primary.show(4000, 4100, 1);
  rig.panes.attach_primary_view(rig.host());
  rig.advance(16);
  ASSERT_TRUE(rig.pane().slots.back().placeholder());
  // The placeholder is 0.15 px a byte: the view's start lies 450 px into it, below 100 px of windows.
  auto top_in_pane = [&] { return mounted_tops(rig.pane())[0] - rig.pane().scroll_handle.distance(); };
  ASSERT_EQ(rig.pane().mounted[0].view, &rig.primary);
  EXPECT_FLOAT_EQ(mounted_tops(rig.pane())[0], 32.0f + 100.0f + 450.0f);
  EXPECT_NEAR(top_in_pane(), 32.0f, 0.5f);
  // The rest is listed: the view now has its slot and stays near its place (the held anchor is
  // the byte the placeholder put at the band's top, an estimate).
  rig.service->listed_to.reset();
  rig.advance(1000);
  ASSERT_TRUE(rig.pane().complete);
  ASSERT_TRUE(rig.pane().slot_at(4000));
  EXPECT_NEAR(top_in_pane(), 32.0f, 50.0f);
}

}  // namespace
}  // namespace kova::viewport::testing
