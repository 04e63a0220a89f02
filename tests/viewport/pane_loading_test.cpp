#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>

#include "document_host/records.h"
#include "pane_rig.h"

namespace kova::viewport::testing {
namespace {

constexpr uint64_t kQuiet = 300;

// Lists the run (first step after 16 ms) and applies the answer.
void list_run(PaneRig& rig) { rig.advance(16); }

TEST(PaneScheduling, APendingTimerKeepsItsDelay) {
  PaneRig rig(50, 100, 100.0f, 100);
  // Attaching the primary view started the run and scheduled the step in 16 ms.
  rig.run_foreground(15);
  rig.panes.schedule_pane_viewport(rig.host(), 0, 0);  // a shorter delay is dropped
  rig.pump();
  EXPECT_TRUE(rig.service->tails.empty());
  rig.advance(1);
  EXPECT_EQ(rig.service->tails.size(), 1u);
}

TEST(PaneScheduling, NothingIsScheduledInSourceModeOrBeforeTheSession) {
  struct Case {
    bool source_mode;
    bool ready;
  } cases[] = {{true, true}, {false, false}};
  for (const auto& c : cases) {
    PaneRig rig(10, 100, 100.0f, 100);
    rig.pane().viewport_timer.stop();
    rig.host().session().source_mode = c.source_mode;
    rig.host().session().session_ready = c.ready;
    rig.panes.schedule_pane_viewport(rig.host(), 0, 16);
    EXPECT_FALSE(rig.pane().viewport_timer.active());
    rig.panes.schedule_pane_idle_check(rig.host(), 0);
    EXPECT_EQ(rig.pane().idle_timer.active(), !c.source_mode);
  }
}

TEST(PaneLoading, AnAnswerAfterARestartIsDroppedAndBusyStaysAsTheNewRunSetIt) {
  PaneRig rig(20, 100, 100.0f, 100);
  rig.service->ignore_cancel = true;  // the old answer comes back complete
  rig.run_foreground(16);
  ASSERT_TRUE(rig.pane().busy);
  rig.panes.start_pane_viewport_update(rig.host(), 0);
  EXPECT_FALSE(rig.pane().busy);
  rig.run_io();
  rig.deliver();
  EXPECT_TRUE(rig.pane().slots.empty());
  EXPECT_TRUE(rig.pane().needs_measure);
  EXPECT_FALSE(rig.pane().busy);
  // The new run lists the document itself.
  rig.advance(16);
  EXPECT_EQ(rig.pane().slots.size(), 20u);
  EXPECT_FALSE(rig.pane().needs_measure);
}

TEST(PaneLoading, TheListedRunReplacesTheSlotsAndEndsWithAPlaceholder) {
  struct Case {
    float window_height;
    float placeholder;
  } cases[] = {{10.0f, 2250.0f}, {100.0f, 15000.0f}};
  for (const auto& c : cases) {
    PaneRig rig(200, 100, c.window_height, 100);
    rig.service->listed_to = 5000;  // windows ending at 5000 of 20000 bytes
    list_run(rig);
    const WindowPane& p = rig.pane();
    ASSERT_EQ(p.slots.size(), 51u);
    const WindowSlot& last = p.slots.back();
    EXPECT_TRUE(last.placeholder());
    EXPECT_EQ(last.start, 5000u);
    EXPECT_EQ(last.end, 20000u);
    EXPECT_GE(p.model.height(50), 2250.0f);
    EXPECT_EQ(p.model.height(50), c.placeholder);
    EXPECT_FALSE(p.complete);
    EXPECT_EQ(p.model.count(), p.slots.size());
  }
}

TEST(PaneLoading, TheIdleCheckExtendsTheTailOnceTheIndexGoesOn) {
  PaneRig rig(200, 100, 10.0f, 100);
  rig.service->listed_to = 5000;
  list_run(rig);
  rig.service->listed_to.reset();
  const size_t tails = rig.service->tails.size();
  rig.advance(kQuiet + 400);
  ASSERT_GT(rig.service->tails.size(), tails);
  EXPECT_EQ(rig.service->tails.back().from, 5000u);
  const WindowPane& p = rig.pane();
  EXPECT_EQ(p.slots.size(), 200u);
  EXPECT_FALSE(p.slots.back().placeholder());
  EXPECT_TRUE(p.complete);
  EXPECT_EQ(p.model.count(), 200u);
  EXPECT_FLOAT_EQ(p.model.offset_of(200), 2000.0f);
}

// Between the chunks of a listing the pane waits its quiet time, which leaves the processor to
// the user and to the index being written; a finished index with nobody typing is listed on
// without it, in the same chunks.
TEST(PaneLoading, AFinishedIndexIsListedWithoutTheQuietTimeWhileNobodyTypes) {
  struct Case {
    const char* name;
    bool index_ready;
    bool typing;
    bool waits;
  } cases[] = {
      {"finished index", true, false, false},
      {"index still written", false, false, true},
      {"finished index, typed text pending", true, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PaneRig rig(200, 100, 100.0f, 100);  // a chunk is four screens: no pull-in
    rig.service->chunk = 20;
    rig.service->index_ready = c.index_ready;
    list_run(rig);
    ASSERT_EQ(rig.service->tails.size(), 1u);
    rig.primary.pending = c.typing;
    uint64_t ms = 0;
    while (!rig.pane().complete && ms < 20 * kQuiet) {
      rig.advance(10);
      ms += 10;
    }
    if (c.typing) {
      rig.primary.pending = false;
      rig.advance(20 * kQuiet);
    }
    ASSERT_TRUE(rig.pane().complete);
    ASSERT_EQ(rig.service->tails.size(), 10u);
    for (size_t i = 0; i < rig.service->tails.size(); ++i) EXPECT_EQ(rig.service->tails[i].from, i * 2000);
    EXPECT_EQ(rig.pane().slots.size(), 200u);
    EXPECT_FLOAT_EQ(rig.pane().model.offset_of(200), 20000.0f);
    // Nine waits of the quiet time after the first answer, or one and then a step's 16 ms and
    // the batch time each.
    if (c.waits)
      EXPECT_GE(ms, 9 * kQuiet);
    else
      EXPECT_LE(ms, kQuiet + 9 * 30u);
  }
}

TEST(PaneLoading, VisibleWindowsLoadFirstThenTheNearestWithinTheBudget) {
  PaneRig rig(60, 100, 100.0f, 100);
  list_run(rig);
  rig.scroll_to(2032.0f);  // the band starts at window 20
  rig.panes.schedule_pane_viewport(rig.host(), 0, 0);
  rig.advance(2000);
  std::vector<uint64_t> order;
  for (const auto& l : rig.service->loads) order.push_back(l.start / 100);
  ASSERT_GE(order.size(), 8u);
  EXPECT_EQ(std::vector<uint64_t>(order.begin(), order.begin() + 6), (std::vector<uint64_t>{20, 21, 22, 23, 24, 25}));
  EXPECT_EQ(order[6], 19u);
  EXPECT_EQ(order[7], 18u);
  // Never more views than the shared limit, and each window once.
  EXPECT_LE(resident_budget::ResidentBudget::shared()->totals().views, 32u);
  std::sort(order.begin(), order.end());
  EXPECT_EQ(std::adjacent_find(order.begin(), order.end()), order.end());
  EXPECT_TRUE(rig.panes.visible_windows_ready(rig.host(), 0) == false);  // views report no height yet
}

TEST(PaneLoading, ScrollingAwayUnmountsWhatLeftTheRetainedRange) {
  PaneRig rig(200, 100, 100.0f, 100);
  list_run(rig);
  rig.advance(2000);
  ASSERT_GT(rig.pane().mounted.size(), 5u);
  rig.scroll_to(15032.0f);  // window 150
  rig.panes.schedule_pane_viewport(rig.host(), 0, 0);
  rig.advance(2000);
  for (const auto& m : rig.pane().mounted) {
    const auto* w = mounted_window(m);
    ASSERT_TRUE(w);
    if (m.view == &rig.primary) continue;  // the pane's own view stays
    EXPECT_GE(w->window_start, 100u * 100) << w->window_start;
  }
  EXPECT_TRUE(rig.pane().find_mounted(&rig.primary));
}

TEST(PaneLoading, FailedStaleAndMovedWindows) {
  PaneRig rig(30, 100, 20.0f, 100);
  rig.service->load_failures.emplace(300, EditWindowError::host("boom"));
  rig.service->load_failures.emplace(500, EditWindowError::stale());
  rig.service->widen.insert(400);
  list_run(rig);
  rig.advance(200);
  const WindowPane& p = rig.pane();
  // A failed window keeps its record and at least 96 px, and is not asked for again.
  ASSERT_TRUE(p.window_errors.contains(300));
  EXPECT_GE(p.model.height(3), 96.0f);
  ASSERT_TRUE(p.window_errors.contains(400));
  EXPECT_EQ(p.window_errors.at(400), host::display_text(EditWindowError::context("结构窗口边界已变化")));
  EXPECT_EQ(rig.service->loads_of(300), 1u);
  // A stale answer is retried later and never recorded.
  EXPECT_FALSE(p.window_errors.contains(500));
  const size_t stale_loads = rig.service->loads_of(500);
  rig.advance(kQuiet + 50);
  EXPECT_GT(rig.service->loads_of(500), stale_loads);
  EXPECT_EQ(rig.service->loads_of(300), 1u);
  // Real failures were shown as notices.
  EXPECT_NE(rig.host().session().status_text.find("结构窗口边界已变化"), std::string::npos);
}

TEST(PaneLoading, AViewThatRefusesItsWindowLeavesAFailedWindow) {
  PaneRig rig(10, 100, 20.0f, 100);
  rig.advance(16);
  // Every view the driver makes from now on refuses its window as busy.
  rig.panes = PaneViewport(rig.service, [](bool, bool) {
    auto v = std::make_unique<FakePaneView>(99);
    v->refuse_install = true;
    return v;
  });
  rig.advance(100);
  ASSERT_TRUE(rig.pane().window_errors.contains(100));
  EXPECT_EQ(rig.pane().window_errors.at(100), host::display_text(EditWindowError::busy()));
  EXPECT_EQ(rig.pane().mounted.size(), 1u);  // only the pane's own view
}

TEST(PaneLoading, TailEntriesWithinTheMetadataBudget) {
  // (entries + 1) x 120 bytes within 32 MiB.
  struct Case {
    size_t entries;
    bool refused;
  } cases[] = {{279619, false}, {279620, true}};
  for (const auto& c : cases) {
    PaneRig rig(1, 100, 10.0f, 100);
    TailWindows answer;
    answer.windows.resize(c.entries);
    for (size_t i = 0; i < c.entries; ++i) answer.windows[i] = WindowSlot{{}, 1.0, i, i + 1, 1, 1.0f, 1};
    answer.end_reached = true;
    answer.document_length = c.entries;
    rig.service->tail_answer = std::move(answer);
    list_run(rig);
    if (c.refused) {
      EXPECT_EQ(rig.pane().load_error, host::display_text(EditWindowError::context("窗口元数据超过宿主缓存预算")));
      EXPECT_TRUE(rig.pane().slots.empty());
    } else {
      EXPECT_FALSE(rig.pane().load_error);
      EXPECT_EQ(rig.pane().slots.size(), c.entries);
    }
  }
}

TEST(PaneLoading, AFailedTailStopsThePaneUntilRetried) {
  PaneRig rig(10, 100, 10.0f, 100);
  rig.service->tail_failure = EditWindowError::host("no index");
  list_run(rig);
  ASSERT_TRUE(rig.pane().load_error);
  const size_t tails = rig.service->tails.size();
  rig.panes.schedule_pane_viewport(rig.host(), 0, 0);
  rig.advance(1000);
  EXPECT_EQ(rig.service->tails.size(), tails);
  rig.service->tail_failure.reset();
  rig.panes.retry_pane(rig.host(), 0);
  EXPECT_FALSE(rig.pane().load_error);
  // The retry remounts the pane around the caret: one jump load (its answer is mounted by the
  // host, which needs a real session; the pane tests with one cover that).
  ASSERT_EQ(rig.service->jumps.size(), 0u);
  rig.run_io();
  ASSERT_EQ(rig.service->jumps.size(), 1u);
  EXPECT_EQ(rig.service->jumps[0].start, 0u);
  EXPECT_TRUE(rig.pane().busy);
}

float primary_top(PaneRig& rig) {
  const auto& m = rig.pane().mounted;
  const auto k = std::find_if(m.begin(), m.end(), [&](const MountedWindow& e) { return e.view == &rig.primary; });
  return k == m.end() ? -1.0f : mounted_tops(rig.pane())[static_cast<size_t>(k - m.begin())];
}

// A jump ahead of the listing keeps what is listed: the run goes on from where it ended, never
// again from the document start, and jumping back into the listed part lists nothing anew.
TEST(PaneLoading, AJumpKeepsTheListedRunAndListsOnFromItsEnd) {
  PaneRig rig(200, 100, 10.0f, 100);
  rig.service->listed_to = 5000;
  list_run(rig);
  ASSERT_EQ(rig.pane().slots.size(), 51u);
  const std::vector<WindowSlot> listed(rig.pane().slots.begin(), rig.pane().slots.end() - 1);
  rig.service->tails.clear();

  rig.primary.show(15000, 15100, 1);  // the window a far jump mounted
  rig.panes.attach_primary_view(rig.host());
  rig.advance(kQuiet + 400);
  ASSERT_FALSE(rig.service->tails.empty());
  for (const TailLoad& t : rig.service->tails) EXPECT_EQ(t.from, 5000u);
  EXPECT_TRUE(std::equal(listed.begin(), listed.end(), rig.pane().slots.begin()));

  rig.service->listed_to.reset();
  rig.advance(kQuiet + 400);
  ASSERT_TRUE(rig.pane().complete);
  ASSERT_EQ(rig.pane().slots.size(), 200u);
  rig.service->tails.clear();
  // Back into the listed part, to a window that starts inside a listed slot: the slot is split
  // there and nothing is listed again.
  rig.primary.show(2050, 2100, 1);
  rig.panes.attach_primary_view(rig.host());
  rig.advance(kQuiet + 400);
  EXPECT_TRUE(rig.service->tails.empty());
  EXPECT_TRUE(rig.pane().complete);
  ASSERT_EQ(rig.pane().slots.size(), 201u);
  ASSERT_TRUE(rig.pane().slot_at(2050));
  EXPECT_FLOAT_EQ(rig.pane().model.offset_of(201), 2000.0f);
  EXPECT_FLOAT_EQ(primary_top(rig), 32.0f + 205.0f);
}

// While the listing refines the heights above a window jumped to, the scrollbar's thumb moves by
// at most one screen per answer, however far off the placeholder's estimate was.
TEST(PaneLoading, RefinedHeightsMoveTheThumbByAtMostAScreen) {
  for (unsigned seed : {1u, 2u, 3u, 4u}) {
    SCOPED_TRACE(seed);
    PaneRig rig(400, 100, 10.0f, 100);
    std::srand(seed);
    // Short windows first, which set the placeholder's estimate; the rest are far taller.
    for (size_t i = 0; i < rig.service->windows.size(); ++i)
      rig.service->windows[i].estimated_height = i < 40 ? 2.0f : 200.0f + static_cast<float>(std::rand() % 200);
    rig.service->listed_to = 4000;
    list_run(rig);
    rig.primary.show(30000, 30100, 1);
    rig.panes.attach_primary_view(rig.host());
    rig.advance(16);
    WindowPane& p = rig.pane();
    const float screen = p.scroll_handle.bounds.height;
    rig.scroll_to(primary_top(rig) + 100.0f);
    auto total = [&] { return p.model.offset_of(p.model.count()); };
    auto thumb = [&] { return (p.scroll_handle.distance() - 32.0f) / (total() - screen); };
    uint64_t to = 4000;
    // Until the listing reaches the window jumped to; what is listed after it is exact.
    while (to < 29000) {
      to = std::min<uint64_t>(to + 100 * (1 + std::rand() % 100), 29000);
      const float before = thumb(), before_total = total();
      rig.service->listed_to = to;
      rig.advance(kQuiet + 100);
      ASSERT_FALSE(p.load_error);
      EXPECT_LE(std::abs(thumb() - before), screen / before_total + 1e-4f)
          << "listed to " << to << ": " << before << " -> " << thumb() << ", total " << total();
    }
    rig.service->listed_to.reset();
    rig.advance(kQuiet + 100);
    EXPECT_TRUE(p.complete);
  }
}

}  // namespace
}  // namespace kova::viewport::testing
