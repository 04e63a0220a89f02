// The neighbour services of the open road: tab groups, the idle check, the layout save, the
// pending transition, the library's write queue, the home screen's first form and the title.
#include <gtest/gtest.h>

#include "home/home.h"
#include "i18n/toolbar_i18n.h"
#include "library/library.h"
#include "chrome/chrome.h"
#include "workspace/comparison.h"
#include "workspace/document_transition.h"

namespace kova {
namespace {

using comparison::ComparisonGroup;
using comparison::GroupList;

ComparisonGroup pair_of(uint64_t left, uint64_t right, uint64_t focused) {
  return {ComparisonGroup::Kind::Pair, left, right, focused, 0.5f};
}

TEST(TabGroupsTest, NewTabsAppendAsSingles) {
  GroupList groups;
  comparison::add_tab_group(groups, 1);
  comparison::add_tab_group(groups, 2);
  comparison::add_tab_group(groups, 1);  // already held
  EXPECT_EQ(groups, (GroupList{ComparisonGroup::single(1), ComparisonGroup::single(2)}));
  EXPECT_EQ(comparison::group_index(groups, 2), 1u);
  EXPECT_EQ(comparison::group_containing(groups, 3), std::nullopt);
  EXPECT_EQ(comparison::find_group_entry(groups, 3), nullptr);
}

TEST(TabGroupsTest, DetachingATab) {
  struct Case {
    const char* name;
    GroupList before;
    uint64_t tab;
    GroupList after;
  };
  const Case cases[] = {
      {"single goes", {ComparisonGroup::single(1), ComparisonGroup::single(2)}, 1, {ComparisonGroup::single(2)}},
      {"pair keeps the other member in place",
       {ComparisonGroup::single(1), pair_of(2, 3, 3), ComparisonGroup::single(4)}, 3,
       {ComparisonGroup::single(1), ComparisonGroup::single(2), ComparisonGroup::single(4)}},
      {"left member", {pair_of(2, 3, 2)}, 2, {ComparisonGroup::single(3)}},
      {"unknown tab", {ComparisonGroup::single(1)}, 9, {ComparisonGroup::single(1)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GroupList groups = c.before;
    comparison::detach_tab(groups, c.tab);
    EXPECT_EQ(groups, c.after);
  }
}

TEST(TabGroupsTest, GroupEquality) {
  EXPECT_EQ(ComparisonGroup::single(1), ComparisonGroup::single(1));
  EXPECT_NE(pair_of(1, 2, 1), pair_of(1, 2, 2));
  auto moved = pair_of(1, 2, 1);
  moved.ratio = 0.6f;
  EXPECT_NE(pair_of(1, 2, 1), moved);
  EXPECT_EQ(pair_of(1, 2, 1).current_tab(), 1u);
}

// Hosts as the idle check sees them, with a log of the park switches.
struct IdleFixture {
  std::vector<std::string> log;
  std::vector<comparison::IdleCheckTab> tabs;
  void add(uint64_t id, bool parked, bool holds_live, std::optional<EditWindowError> blocker = std::nullopt,
           std::optional<EditWindowError> switch_error = std::nullopt) {
    comparison::IdleCheckTab t;
    t.tab_id = id;
    t.parked = parked;
    t.holds_live = holds_live;
    t.blocker = [blocker] { return blocker; };
    t.set_shown = [this, id, switch_error](bool shown) -> std::optional<EditWindowError> {
      if (switch_error) return switch_error;
      log.push_back(std::to_string(id) + (shown ? ":live" : ":park"));
      return std::nullopt;
    };
    tabs.push_back(std::move(t));
  }
};

TEST(CheckTabsIdleTest, WhichHostsChange) {
  struct Case {
    const char* name;
    std::vector<uint64_t> shown;
    std::vector<std::string> log;
  };
  // Tab 1 live, tab 2 parked, tab 3 live and holding itself live.
  const Case cases[] = {
      {"show 2", {2}, {"1:park", "2:live"}},
      {"show 1", {1}, {}},
      {"home screen parks every host", {}, {"1:park"}},
      {"show 3", {3}, {"1:park", "3:live"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    IdleFixture f;
    f.add(1, false, false);
    f.add(2, true, false);
    f.add(3, false, true);
    std::vector<EditWindowError> notices;
    EXPECT_TRUE(comparison::check_tabs_idle(f.tabs, c.shown, [&](const EditWindowError& e) { notices.push_back(e); }));
    EXPECT_EQ(f.log, c.log);
    EXPECT_TRUE(notices.empty());
  }
}

TEST(CheckTabsIdleTest, ABlockedHostStopsBeforeAnythingChanges) {
  IdleFixture f;
  f.add(1, true, false);
  f.add(2, false, false, EditWindowError::busy());
  std::vector<EditWindowError> notices;
  const uint64_t shown[] = {1};
  EXPECT_FALSE(comparison::check_tabs_idle(f.tabs, shown, [&](const EditWindowError& e) { notices.push_back(e); }));
  EXPECT_TRUE(f.log.empty());
  EXPECT_EQ(notices, std::vector<EditWindowError>{EditWindowError::busy()});
}

TEST(CheckTabsIdleTest, AFailedSwitchKeepsTheEarlierChanges) {
  IdleFixture f;
  f.add(1, false, false);
  f.add(2, true, false, std::nullopt, EditWindowError::host("park failed"));
  std::vector<EditWindowError> notices;
  const uint64_t shown[] = {2};
  EXPECT_FALSE(comparison::check_tabs_idle(f.tabs, shown, [&](const EditWindowError& e) { notices.push_back(e); }));
  EXPECT_EQ(f.log, std::vector<std::string>{"1:park"});
  EXPECT_EQ(notices, std::vector<EditWindowError>{EditWindowError::host("park failed")});
}

TEST(LayoutSaveTest, GateAndDelay) {
  struct Case {
    const char* name;
    comparison::LayoutSaveGate gate;
    int saves;
  };
  const Case cases[] = {
      {"allowed", {}, 1},
      {"window closing", {true, false, true, false}, 0},
      {"application dialog", {false, true, true, false}, 0},
      {"no session", {false, false, false, false}, 0},
      {"folder open pending", {false, false, true, true}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    framework::ManualClock clock;
    framework::ManualExecutor fg(&clock);
    int saves = 0;
    comparison::LayoutSaveScheduler scheduler(fg, [&] { ++saves; });
    scheduler.schedule(c.gate);
    scheduler.schedule(c.gate);  // a pending save takes no second one
    fg.advance(framework::Millis(159));
    EXPECT_EQ(saves, 0);
    fg.advance(framework::Millis(1));
    EXPECT_EQ(saves, c.saves);
    EXPECT_FALSE(scheduler.pending());
  }
}

TEST(LayoutSaveTest, CancelledOrDroppedSavesNothing) {
  framework::ManualClock clock;
  framework::ManualExecutor fg(&clock);
  int saves = 0;
  {
    comparison::LayoutSaveScheduler scheduler(fg, [&] { ++saves; });
    scheduler.schedule({});
    scheduler.cancel();
    EXPECT_FALSE(scheduler.pending());
    scheduler.schedule({});  // a new one after the cancel
    fg.advance(framework::Millis(200));
    EXPECT_EQ(saves, 1);
    scheduler.schedule({});
  }
  fg.advance(framework::Millis(200));
  EXPECT_EQ(saves, 1);
}

TEST(PendingTransitionTest, ANewTransitionDropsTheOldOneUnrun) {
  workspace::PendingTransitionSlot slot;
  EXPECT_EQ(slot.kind(), workspace::TransitionKind::None);
  std::vector<std::string> ran;
  auto dropped = std::make_shared<int>(0);
  workspace::PendingTransition first;
  first.kind = workspace::TransitionKind::Closing;
  first.request = [&ran, dropped] { ran.push_back("first"); };
  slot.store(std::move(first));
  EXPECT_EQ(slot.kind(), workspace::TransitionKind::Closing);
  EXPECT_EQ(dropped.use_count(), 2);
  workspace::PendingTransition second;
  second.request = [&ran] { ran.push_back("second"); };
  slot.store(std::move(second));
  EXPECT_EQ(dropped.use_count(), 1);  // the first request is gone
  auto taken = slot.take();
  ASSERT_TRUE(taken);
  taken->request();
  EXPECT_EQ(ran, std::vector<std::string>{"second"});
  EXPECT_FALSE(slot.pending());
}

TEST(PendingTransitionTest, CancelForItsHostOnly) {
  QObject host, other;
  workspace::PendingTransitionSlot slot;
  workspace::PendingTransition t;
  t.observed_host = &host;
  slot.store(std::move(t));
  EXPECT_FALSE(slot.cancel_for(&other));
  EXPECT_TRUE(slot.pending());
  EXPECT_TRUE(slot.cancel_for(&host));
  EXPECT_FALSE(slot.pending());
}

using library::Library;
using library::LibraryRequest;

LibraryRequest library_request(LibraryRequest::Kind kind, std::string path = {}) {
  LibraryRequest r;
  r.kind = kind;
  r.path = std::move(path);
  return r;
}

TEST(LibraryQueueTest, WritesInOrderOneAtATime) {
  framework::ManualExecutor pool, fg;
  std::vector<std::string> written;
  std::mutex mutex;
  Library lib(
      [&](const LibraryRequest& r) {
        std::lock_guard lock(mutex);
        written.push_back(r.path);
        return std::optional<std::string>();
      },
      pool, fg);
  EXPECT_TRUE(lib.idle());
  lib.enqueue_request(library_request(LibraryRequest::Kind::RecordOpened, "a.md"));
  lib.enqueue_request(library_request(LibraryRequest::Kind::RecordOpened, "b.md"));
  EXPECT_FALSE(lib.idle());
  EXPECT_EQ(pool.pending(), 1u);  // one write at a time
  while (pool.pending() || fg.pending()) {
    pool.run_until_idle();
    fg.run_until_idle();
  }
  EXPECT_EQ(written, (std::vector<std::string>{"a.md", "b.md"}));
  EXPECT_TRUE(lib.idle());
  EXPECT_FALSE(lib.error());
}

TEST(LibraryQueueTest, ReloadOnceAndAFullQueue) {
  toolbar_i18n::set_interface_language("en-US");
  framework::ManualExecutor pool, fg;
  Library lib([](const LibraryRequest&) { return std::optional<std::string>(); }, pool, fg);
  lib.enqueue_request(library_request(LibraryRequest::Kind::RecordOpened, "busy.md"));  // being written
  lib.enqueue_request(library_request(LibraryRequest::Kind::Reload));
  lib.enqueue_request(library_request(LibraryRequest::Kind::Reload));
  EXPECT_EQ(lib.queued(), 1u);
  for (size_t i = lib.queued(); i < library::kLibraryQueueLimit; ++i) {
    lib.enqueue_request(library_request(LibraryRequest::Kind::RecordOpened, std::to_string(i)));
  }
  EXPECT_EQ(lib.queued(), 255u);
  EXPECT_FALSE(lib.error());
  lib.enqueue_request(library_request(LibraryRequest::Kind::RecordOpened, "one too many"));
  EXPECT_EQ(lib.queued(), 255u);
  EXPECT_EQ(lib.error(), std::string(toolbar_i18n::app_text("en-US", "home.queueFull")));
  toolbar_i18n::set_interface_language("");
}

TEST(LibraryQueueTest, AWriteErrorIsKept) {
  framework::ManualExecutor pool, fg;
  Library lib([](const LibraryRequest&) { return std::optional<std::string>("disk full"); }, pool, fg);
  lib.enqueue_request(library_request(LibraryRequest::Kind::ClearRecent));
  pool.run_until_idle();
  fg.run_until_idle();
  EXPECT_EQ(lib.error(), "disk full");
  EXPECT_TRUE(lib.idle());
}

TEST(HomeTest, StartAndLibraryMode) {
  home::Home h(library::shared_library());
  h.refresh_home_sections(true);
  h.set_library_mode(true);
  h.set_library_mode(true);
  EXPECT_TRUE(h.starts_on_home());
  EXPECT_TRUE(h.library_mode());
  EXPECT_EQ(h.library(), library::shared_library());
}

TEST(ChromeTest, WindowTitle) {
  EXPECT_EQ(chrome::window_title(std::nullopt), "Kova");
  EXPECT_EQ(chrome::window_title("notes.md"), "notes.md — Kova");
  chrome::Chrome chrome;
  EXPECT_EQ(chrome.title(), "Kova");
  chrome.set_document_title("a.md");
  EXPECT_EQ(chrome.title(), "a.md — Kova");
  chrome.set_document_title(std::nullopt);
  EXPECT_EQ(chrome.title(), "Kova");
}

}  // namespace
}  // namespace kova
