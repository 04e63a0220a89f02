/*
 * Checks the plain records behind a viewport pane: a new pane's contents, the life of view
 * subscriptions, cancel flags, slot lookup and splitting, and scroll requests. Panes come from
 * WindowPane::make with made-up view addresses, so no test needs a real view. Byte ranges live in
 * the slots and heights in a model that pane_layout derives from them, so code that changes the
 * slots has to keep both in step.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <limits>

#include "viewport/window_pane.h"

namespace kova::viewport {
namespace {

// Gives distinct, 64-byte aligned addresses (1 becomes 64, 2 becomes 128) that the tests only
// compare and never dereference. Zero would give a null pointer.
host::HostedView* fake_view_pointer(uintptr_t n) { return reinterpret_cast<host::HostedView*>(n * 64); }

TEST(WindowPaneRecord, NewPaneTakesTheDefaults) {
  // Nonzero, so a time field left at zero would fail the comparisons below.
  const framework::Instant now = framework::Instant(std::chrono::seconds(7));
  // Declared before the pane so that it outlives it: the subscription's callback writes to it by
  // reference.
  int ended = 0;
  WindowPane p = WindowPane::make(fake_view_pointer(1), ViewSubscription([&] { ++ended; }), false, now);

  EXPECT_EQ(p.view, fake_view_pointer(1));
  EXPECT_FALSE(p.semantic);
  ASSERT_EQ(p.mounted.size(), 1u);
  EXPECT_EQ(p.mounted[0].view, fake_view_pointer(1));
  EXPECT_EQ(p.mounted[0].height, 32.0f);
  EXPECT_TRUE(p.mounted[0].subscription.active());
  EXPECT_TRUE(p.slots.empty());
  EXPECT_TRUE(p.model.empty());
  EXPECT_EQ(p.last_reset, now);
  EXPECT_EQ(p.idle_deadline, now);
  EXPECT_EQ(p.clock_start, now);
  EXPECT_FALSE(p.idle_timer.active());
  EXPECT_FALSE(p.viewport_timer.active());
  EXPECT_FALSE(p.scrollbar_timer.active());
  ASSERT_TRUE(p.cancel);
  EXPECT_FALSE(p.cancel->load());
  EXPECT_EQ(p.reserved, ResidentUsage{});
  EXPECT_EQ(p.generation, 0u);
  EXPECT_TRUE(p.window_errors.empty());
  EXPECT_EQ(p.last_scroll_position, 0.0f);
  EXPECT_FALSE(p.busy || p.repaging || p.repage_failed || p.complete);
  EXPECT_TRUE(p.needs_measure);
  EXPECT_TRUE(p.scroll_state.is_idle());
  EXPECT_FALSE(p.load_error || p.scrollbar_grab || p.scrollbar_offset || p.scrollbar_until || p.width);
  EXPECT_FALSE(p.follow_caret || p.stale || p.scroll_leader);
  // The scroll model starts without a sample, margins at baseScreens.
  EXPECT_FALSE(p.scroll_model.has_sample);
  EXPECT_TRUE(p.scroll_model.latencies.empty());
  EXPECT_EQ(p.scroll_model.velocity, 0.0);
  EXPECT_EQ(p.scroll_model.before_screens, 3.0);
  EXPECT_EQ(p.scroll_model.after_screens, 3.0);
  // Still zero while the pane lives, so handing the subscription through make into the mounted
  // entry did not end it.
  EXPECT_EQ(ended, 0);
}

TEST(WindowPaneRecord, IdsAreUniqueAndBudgetEntriesDistinct) {
  WindowPane a = WindowPane::make(fake_view_pointer(1), {}, true, {});
  WindowPane b = WindowPane::make(fake_view_pointer(2), {}, true, {});
  EXPECT_NE(a.id, 0u);
  // Greater, not just different: a pane made later gets a larger id.
  EXPECT_GT(b.id, a.id);
  EXPECT_NE(a.budget.key(), b.budget.key());
}

TEST(WindowPaneRecord, DroppingAMountedEntryEndsItsSubscriptionOnce) {
  int ended = 0;
  WindowPane p = WindowPane::make(fake_view_pointer(1), {}, true, {});
  // Entry 0, mounted by make, has an empty subscription, so only this second entry can raise the
  // count.
  p.mounted.push_back(MountedWindow{fake_view_pointer(2), ViewSubscription([&] { ++ended; }), 40.0f});
  std::vector<WindowPane> panes;
  panes.push_back(std::move(p));  // moving the pane keeps the subscription alive
  EXPECT_EQ(ended, 0);
  panes[0].mounted.pop_back();
  EXPECT_EQ(ended, 1);
  // Destroys the pane and its remaining entry; a second ending of the popped subscription would
  // make the count 2.
  panes.clear();
  EXPECT_EQ(ended, 1);
}

TEST(WindowPaneRecord, RenewingTheCancelFlagCancelsTheOldRunOnly) {
  WindowPane p = WindowPane::make(fake_view_pointer(1), {}, true, {});
  // Keeps a handle to the flag as an earlier run would, so it can still be read after the pane
  // takes a new one.
  const auto old = p.cancel;
  p.renew_cancel();
  EXPECT_TRUE(old->load());
  EXPECT_FALSE(p.cancel->load());
  EXPECT_NE(old, p.cancel);
}

TEST(WindowPaneRecord, FindsSlotsByStartAndViewsByPointer) {
  WindowPane p = WindowPane::make(fake_view_pointer(1), {}, true, {});
  p.slots = {WindowSlot{"a", 1.0, 0, 100, 1, 40.0f, 1}, WindowSlot{"b", 1.0, 100, 250, 1, 60.0f, 1},
             WindowSlot::make_placeholder(250, 1000, 300.0f)};
  struct Case {
    uint64_t start;
    std::optional<size_t> want;
  } cases[] = {{0, 0}, {100, 1}, {250, 2}, {50, std::nullopt}, {1000, std::nullopt}};
  // Only an exact start matches: 50 lies inside the first slot and 1000 is just the end of the
  // last one, so neither finds a slot.
  for (const auto& c : cases) EXPECT_EQ(p.slot_at(c.start), c.want) << c.start;
  EXPECT_TRUE(p.slots[2].placeholder());
  EXPECT_TRUE(p.slots[2].key.empty());
  EXPECT_NE(p.find_mounted(fake_view_pointer(1)), nullptr);
  EXPECT_EQ(p.find_mounted(fake_view_pointer(3)), nullptr);
}

// A window mounted over listed slots gets one slot of its own, its height counted once; where
// it ends inside a slot or over the unlisted rest, only its start is split.
TEST(WindowPaneRecord, AWindowOverSeveralSlotsGetsOneSlot) {
  struct Case {
    uint64_t start, end;
    std::vector<std::pair<uint64_t, uint64_t>> want;
    float total;
  } cases[] = {
      {150, 400, {{0, 100}, {100, 150}, {150, 400}, {400, 1000}}, 460.0f},  // split, then merged
      {100, 400, {{0, 100}, {100, 400}, {400, 1000}}, 460.0f},
      {100, 250, {{0, 100}, {100, 250}, {250, 400}, {400, 1000}}, 460.0f},  // one slot already
      {150, 300, {{0, 100}, {100, 150}, {150, 250}, {250, 400}, {400, 1000}}, 460.0f},  // ends inside a slot
      {300, 1000, {{0, 100}, {100, 250}, {250, 300}, {300, 400}, {400, 1000}}, 460.0f},  // over the placeholder
  };
  for (const auto& c : cases) {
    WindowPane p = WindowPane::make(fake_view_pointer(1), {}, true, {});
    // Heights add up to 40 + 60 + 60 + 300 = 460, the total that every case must preserve. For
    // 150..400, the second slot is cut at 150 and its rear part joins 250..400.
    p.slots = {WindowSlot{"a", 1.0, 0, 100, 1, 40.0f, 1}, WindowSlot{"b", 1.0, 100, 250, 1, 60.0f, 1},
               WindowSlot{"c", 1.0, 250, 400, 1, 60.0f, 1}, WindowSlot::make_placeholder(400, 1000, 300.0f)};
    p.model = pane_layout(p.slots);
    give_window_its_slot(p, c.start, c.end);
    std::vector<std::pair<uint64_t, uint64_t>> got;
    for (const auto& s : p.slots) got.emplace_back(s.start, s.end);
    EXPECT_EQ(got, c.want) << c.start << ".." << c.end;
    // The counts must agree first, because the offset at index count() is read next as the sum of
    // all heights.
    ASSERT_EQ(p.model.count(), p.slots.size());
    EXPECT_NEAR(p.model.offset_of(p.model.count()), c.total, 0.01f) << c.start << ".." << c.end;
  }
}

TEST(ScrollStateRecord, RequestsCarryTheirPayload) {
  const ScrollState a = ScrollState::anchor(500, 0.25f, ScrollTarget::Offset, true);
  EXPECT_TRUE(a.is_anchor());
  EXPECT_FALSE(a.started_animation());
  EXPECT_EQ(a.offset, 500u);
  EXPECT_EQ(a.fraction, 0.25f);
  EXPECT_TRUE(a.settle);

  ScrollState m = ScrollState::animate(9, 1200, 0.0f, ScrollTarget::Offset, true);
  EXPECT_TRUE(m.is_animate());
  EXPECT_EQ(m.revision, 9u);
  EXPECT_FALSE(m.started_animation());
  // Having a start time is what counts as started, whatever its value, so a default instant is
  // enough.
  m.started = framework::Instant{};
  EXPECT_TRUE(m.started_animation());
  // No duration was passed in; animate sets the 260 ms itself.
  EXPECT_EQ(m.duration, std::chrono::milliseconds(260));
  EXPECT_TRUE(ScrollState::idle().is_idle());
  EXPECT_EQ(static_cast<int>(ScrollTarget::End), 1);
}

}  // namespace
}  // namespace kova::viewport
