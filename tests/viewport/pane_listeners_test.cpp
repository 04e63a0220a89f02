// The pane's listeners over a real host: the scrollbar grab, drag end and release, zoom by
// Ctrl+wheel, the container's wheel, and the rule they share: a listener drawn for a pane that
// is no longer at its index, or that arrives in source mode or during a reset, does nothing.
#include <gtest/gtest.h>

#include "pane_view_fixture.h"
#include "pane_view/pane_listeners.h"

namespace kova::window_panes {
namespace {

using testing::numbered_lines;
using testing::PaneViewHost;

// The track starts at y 0, like the thumb in its top position, so a pointer y in these tests is
// also the distance from the track's top.
const viewport::PaneRect kPaneTrack{0, 0, 12, 400};

// A pane 400 px high with 1000 px to scroll: its thumb is 400 x 400 / 1400 px high.
void lay_out_scrolling_pane(PaneViewHost& f) {
  // The offset starts at 0, the pane's top, and goes negative on scrolling down, to -1000 here.
  // The content is therefore 1000 + 400 = 1400 px high.
  f.pane(0).scroll_handle = viewport::ScrollHandle{0, 1000, {0, 0, 600, 400}};
}
// About 114.29 px high, which leaves the thumb 400 - 114.29 = 285.71 px of track to travel for the
// 1000 px of scrolling.
viewport::PaneRect thumb_at_top() { return {0, 0, 12, 400.0f * 400.0f / 1400.0f}; }

TEST(PaneListeners, AScrollbarPressGrabsWhereThePointerHoldsTheThumb) {
  struct Case {
    float y;
    // The share of the thumb's height above the pointer: 57.14 / 114.29 = 0.5. A press outside the
    // thumb takes 0.5 as well.
    float grab;
    // For y 300 the thumb's top lands at 300 - 57.14 = 242.86 px, and 242.86 / 285.71 x 1000 gives
    // an offset of -850.
    float offset;
  } cases[] = {
      {0, 0.0f, 0.0f},                                           // the thumb's top
      {57.142857f, 0.5f, 0.0f},                                  // its middle
      {300, 0.5f, -(300 - 57.142857f) / (400 - 114.285714f) * 1000},  // the track: the middle jumps there
  };
  for (const Case& c : cases) {
    // A fresh host for each case, so that no grab or offset carries over from the one before.
    PaneViewHost f(numbered_lines(10));
    ASSERT_TRUE(f.h->ok()) << f.h->error();
    lay_out_scrolling_pane(f);
    const PaneRef ref{0, f.pane(0).id};
    EXPECT_TRUE(scrollbar_press(f.services, ref, thumb_at_top(), c.y, kPaneTrack));
    // Fatal on failure, because the next line dereferences the optional.
    ASSERT_TRUE(f.pane(0).scrollbar_grab) << c.y;
    EXPECT_NEAR(*f.pane(0).scrollbar_grab, c.grab, 1e-4) << c.y;
    EXPECT_NEAR(f.pane(0).scroll_handle.offset, c.offset, 0.05) << c.y;
    EXPECT_TRUE(scrollbar_up(f.services, ref));
    EXPECT_FALSE(f.pane(0).scrollbar_grab);
    EXPECT_FALSE(scrollbar_up(f.services, ref));  // nothing held: the event goes on
  }
}

TEST(PaneListeners, APressLeavesARunningRequestAndAMoveWithoutTheButtonEndsTheDrag) {
  PaneViewHost f(numbered_lines(10));
  ASSERT_TRUE(f.h->ok()) << f.h->error();
  lay_out_scrolling_pane(f);
  const PaneRef ref{0, f.pane(0).id};
  // Gives the pane a scroll request in progress, so that the press has something to drop.
  f.pane(0).scroll_state = ScrollState::anchor(5, 0.5f, viewport::ScrollTarget::Offset, true);
  // Read before the press, so that resets made while the host was set up don't count.
  const uint64_t resets = f.driver.resets[ref.id];
  scrollbar_press(f.services, ref, thumb_at_top(), 0, kPaneTrack);
  EXPECT_EQ(f.driver.resets[ref.id], resets + 1);
  EXPECT_TRUE(f.pane(0).scroll_state.is_idle());
  // The press at y 0 holds the thumb by its top, so y 100 asks for 100 / 285.71 x 1000 = 350 px of
  // scrolling.
  EXPECT_TRUE(scrollbar_move(f.services, ref, 100, true, kPaneTrack, thumb_at_top().height));
  const float dragged = f.pane(0).scroll_handle.offset;
  EXPECT_LT(dragged, 0.0f);
  // The button went up elsewhere: the grab ends and nothing scrolls.
  EXPECT_FALSE(scrollbar_move(f.services, ref, 300, false, kPaneTrack, thumb_at_top().height));
  EXPECT_FALSE(f.pane(0).scrollbar_grab);
  EXPECT_FLOAT_EQ(f.pane(0).scroll_handle.offset, dragged);
  // The button is down again, but the grab is gone: only a new press can start another drag.
  EXPECT_FALSE(scrollbar_move(f.services, ref, 350, true, kPaneTrack, thumb_at_top().height));
  EXPECT_FLOAT_EQ(f.pane(0).scroll_handle.offset, dragged);
}

TEST(PaneListeners, CtrlWheelZoomsWithinItsLimitsAndConsumesTheEvent) {
  struct Case {
    const char* name;
    float zoom;
    bool enabled;
    bool ctrl;
    float delta;
    // At a zoom limit the event is still consumed although nothing is stored.
    bool consumed;
    // The zooms handed to the services, in whole percent: one wheel step of 120 at 1.0 stores 105.
    // Empty means that none was stored.
    std::vector<uint32_t> stored;
  } cases[] = {
      {"up at 100 %", 1.0f, true, true, 120, true, {105}},
      {"down at 100 %", 1.0f, true, true, -120, true, {95}},
      {"up at 160 %: consumed, unchanged", 1.6f, true, true, 120, true, {}},
      {"down at 80 %: consumed, unchanged", 0.8f, true, true, -120, true, {}},
      {"setting off: the wheel only scrolls", 1.0f, false, true, 120, false, {}},
      {"no Ctrl", 1.0f, true, false, 120, false, {}},
  };
  for (const Case& c : cases) {
    PaneViewHost f(numbered_lines(10));
    ASSERT_TRUE(f.h->ok()) << f.h->error();
    f.settings().zoom = c.zoom;
    f.settings().ctrl_wheel_zoom = c.enabled;
    const PaneRef ref{0, f.pane(0).id};
    EXPECT_EQ(ctrl_wheel_zoom(f.services, ref, 30, 40, c.delta, false, c.ctrl), c.consumed) << c.name;
    EXPECT_EQ(f.services.stored_zoom, c.stored) << c.name;
    if (!c.stored.empty()) {
      // The views keep the zoom they show until it settles; the layout then keeps the document
      // position under the pointer in place.
      EXPECT_TRUE(f.services.relayouts.empty()) << c.name;
      // The held value is the old zoom, 1.0, while 105 or 95 is already stored.
      EXPECT_EQ(f.pane(0).held_zoom, std::optional<float>(c.zoom)) << c.name;
      EXPECT_EQ(f.pane(0).zoom_anchor, (std::optional<std::pair<float, float>>{{30.0f, 40.0f}})) << c.name;
    }
  }
}

TEST(PaneListeners, TheContainerWheelMakesThisPaneTheOnlyLeader) {
  PaneViewHost f(numbered_lines(10));
  ASSERT_TRUE(f.h->ok()) << f.h->error();
  ASSERT_TRUE(f.host().set_pane_layout(2));
  // Each flag starts as the opposite of what is expected after the wheel, so a wheel that did
  // nothing would fail the checks.
  f.pane(0).scroll_leader = true;
  f.pane(1).follow_caret = true;
  f.pane(1).scroll_state = ScrollState::anchor(5, 0.5f, viewport::ScrollTarget::Offset, true);
  pane_wheel(f.services, PaneRef{1, f.pane(1).id});
  EXPECT_FALSE(f.pane(0).scroll_leader);
  EXPECT_TRUE(f.pane(1).scroll_leader);
  EXPECT_FALSE(f.pane(1).follow_caret);
  EXPECT_TRUE(f.pane(1).scroll_state.is_idle());
  // The wheel also schedules a viewport update for the pane.
  EXPECT_TRUE(f.pane(1).viewport_timer.active());
}

TEST(PaneListeners, AStalePaneIdSourceModeOrAResetLeaveEverythingAsItWas) {
  enum class When { StaleId, SourceMode, Resetting };
  for (When when : {When::StaleId, When::SourceMode, When::Resetting}) {
    PaneViewHost f(numbered_lines(10));
    ASSERT_TRUE(f.h->ok()) << f.h->error();
    lay_out_scrolling_pane(f);
    auto& p = f.pane(0);
    PaneRef ref{0, p.id};
    // The index stays valid and only the id is off, so a listener that checked the index alone
    // would act on the wrong pane.
    if (when == When::StaleId) ref.id += 1000;
    if (when == When::SourceMode) f.host().session().source_mode = true;
    if (when == When::Resetting) f.host().session().resetting = true;
    const uint64_t length = f.host().session().document_length;
    // One unloaded window over the whole document, with the window and load errors set below,
    // gives the retry listeners something they could act on.
    p.slots = {viewport::WindowSlot::make_placeholder(0, length, 100)};
    p.window_errors[0] = "x";
    p.load_error = "y";
    const int trace = static_cast<int>(when);
    // At y 300 an accepted press would jump to -850, so the offset of 0 checked below shows that
    // it was ignored.
    EXPECT_FALSE(scrollbar_press(f.services, ref, thumb_at_top(), 300, kPaneTrack)) << trace;
    EXPECT_FALSE(p.scrollbar_grab) << trace;
    EXPECT_FLOAT_EQ(p.scroll_handle.offset, 0) << trace;
    zoom_change(f.services, ref, 1, 1, 120);
    // Only the stale id has its return value checked; for source mode and a reset, the checks
    // below require that no zoom is stored, laid out or held.
    EXPECT_FALSE(ctrl_wheel_zoom(f.services, ref, 1, 1, 120, false, true) && when == When::StaleId) << trace;
    EXPECT_TRUE(f.services.stored_zoom.empty()) << trace;
    EXPECT_TRUE(f.services.relayouts.empty()) << trace;
    EXPECT_FALSE(p.held_zoom) << trace;
    if (when == When::StaleId) {
      // The generation is the pane's current one, which leaves the stale id as the only reason to
      // refuse.
      retry_window(f.services, ref, p.generation, 0);
      EXPECT_TRUE(f.services.window_retries.empty());
    }
    if (when == When::StaleId) {
      // Set by hand, since the press above was refused. A release, or a move without the button,
      // would end this grab if the id matched.
      p.scrollbar_grab = 0.5f;
      EXPECT_FALSE(scrollbar_up(f.services, ref));
      EXPECT_FALSE(scrollbar_move(f.services, ref, 10, false, kPaneTrack, 100));
      EXPECT_TRUE(p.scrollbar_grab);
      p.follow_caret = true;
      pane_wheel(f.services, ref);
      EXPECT_TRUE(p.follow_caret);
      retry_pane(f.services, ref);
      EXPECT_TRUE(f.services.pane_retries.empty());
      // A layout drawn for the pane that was at this index scrolls nothing.
      p.scroll_state = ScrollState::anchor(5, 0.5f, viewport::ScrollTarget::Offset, true);
      EXPECT_FALSE(after_pane_layout(f.services, ref));
      EXPECT_FALSE(p.scroll_state.is_idle());
      EXPECT_FLOAT_EQ(p.scroll_handle.offset, 0);
    }
  }
}

}  // namespace
}  // namespace kova::window_panes
