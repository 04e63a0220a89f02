// The window's one pending transition and the open queue: a new transition drops the old one
// unrun, the queue's limits, its drain and its blockers.
#include <gtest/gtest.h>

#include <QObject>

#include <memory>
#include <string>
#include <vector>

#include "document_transitions/document_transition.h"
#include "document_transitions/open_queue.h"

namespace kova::document_transitions {
namespace {

namespace fs = std::filesystem;

// Exercises a slot that holds at most one transition and a bounded queue of open requests that
// keeps their order. Storing into the slot replaces what it held, and take hands the transition to
// the caller, who runs its request. The queue's drain asks a predicate whether it is blocked and
// passes requests to a handler. In the drain tests the predicate reads an OpenQueueBlockers value,
// so a handler that starts an open can stop the drain by setting a flag there.
TEST(PendingTransitionTest, ANewTransitionDropsTheOldOneUnrun) {
  PendingTransitionSlot slot;
  EXPECT_EQ(slot.kind(), TransitionKind::None);
  std::vector<std::string> ran;
  // The use count shows whether the first closure still exists: 2 while the slot holds its
  // captured copy, 1 once the closure is destroyed.
  auto dropped = std::make_shared<int>(0);
  PendingTransition first;
  first.kind = TransitionKind::Closing;
  first.request = [&ran, dropped] { ran.push_back("first"); };
  slot.store(std::move(first));
  EXPECT_EQ(slot.kind(), TransitionKind::Closing);
  EXPECT_EQ(dropped.use_count(), 2);
  PendingTransition second;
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
  PendingTransitionSlot slot;
  PendingTransition t;
  // A call for another object must leave the transition pending, or one host could cancel a
  // transition that waits on a different one.
  t.observed_host = &host;
  slot.store(std::move(t));
  EXPECT_FALSE(slot.cancel_for(&other));
  EXPECT_TRUE(slot.pending());
  EXPECT_TRUE(slot.cancel_for(&host));
  EXPECT_FALSE(slot.pending());
}

// The limits are inclusive: with 63 requests queued a 64th is accepted and the next refused, and a
// path of kOpenPathLimit bytes passes where one byte more does not. A refused push leaves the size
// unchanged.
TEST(OpenQueueTest, LimitsOfTheRing) {
  struct Case {
    const char* name;
    size_t queued_before;
    size_t path_bytes;
    size_t link_bytes;
    bool accepted;
  };
  const Case cases[] = {
      {"room", 63, 10, 0, true},
      {"full", 64, 10, 0, false},
      {"longest path", 0, kOpenPathLimit, 0, true},
      {"path too long", 0, kOpenPathLimit + 1, 0, false},
      {"longest link target", 0, 10, kOpenLinkTargetLimit, true},
      {"link target too long", 0, 10, kOpenLinkTargetLimit + 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OpenQueue queue;
    for (size_t i = 0; i < c.queued_before; ++i) ASSERT_TRUE(queue.push(OpenRequest{fs::path("/a.md")}));
    OpenRequest r;
    // The slash counts as a byte too, so path_bytes - 1 letters make a path of exactly path_bytes.
    r.path = fs::path("/" + std::string(c.path_bytes - 1, 'a'));
    if (c.link_bytes) r.link_target = std::string(c.link_bytes, '#');
    EXPECT_EQ(queue.push(r), c.accepted);
    EXPECT_EQ(queue.size(), c.queued_before + (c.accepted ? 1 : 0));
  }
}

TEST(OpenQueueTest, DrainHandsOutInOrderUntilSomethingBlocks) {
  OpenQueue queue;
  for (uint64_t i = 1; i <= 3; ++i) {
    OpenRequest r;
    r.path = fs::path("/" + std::to_string(i) + ".md");
    r.sequence = i;
    ASSERT_TRUE(queue.push(r));
  }
  OpenQueueBlockers blockers;
  std::vector<uint64_t> handed;
  // The first request starts an open, which blocks the rest.
  queue.drain([&] { return blockers.any(); },
              [&](OpenRequest r) {
                // The flag is set while a request is being handled and must be seen before the
                // next one leaves, so 2 and 3 stay queued for the second drain.
                handed.push_back(r.sequence);
                blockers.open_in_flight = true;
              });
  EXPECT_EQ(handed, std::vector<uint64_t>{1});
  blockers.open_in_flight = false;
  queue.drain([&] { return blockers.any(); }, [&](OpenRequest r) { handed.push_back(r.sequence); });
  EXPECT_EQ(handed, (std::vector<uint64_t>{1, 2, 3}));
  EXPECT_TRUE(queue.empty());
}

TEST(OpenQueueTest, EveryBlockerHoldsTheQueue) {
  bool OpenQueueBlockers::*fields[] = {
      &OpenQueueBlockers::open_in_flight, &OpenQueueBlockers::pending_transition,
      &OpenQueueBlockers::dialog_open,    &OpenQueueBlockers::prompt_shown,
      &OpenQueueBlockers::window_closing, &OpenQueueBlockers::application_dialog,
      &OpenQueueBlockers::path_check_running,
  };
  // One flag is set per round, so a flag that any() forgets lets the request through and fails
  // here. The list is kept by hand: a new blocker is covered once its field is added to it.
  for (auto field : fields) {
    OpenQueue queue;
    ASSERT_TRUE(queue.push(OpenRequest{fs::path("/a.md")}));
    OpenQueueBlockers blockers;
    blockers.*field = true;
    int handed = 0;
    queue.drain([&] { return blockers.any(); }, [&](OpenRequest) { ++handed; });
    EXPECT_EQ(handed, 0);
    EXPECT_EQ(queue.size(), 1u);
  }
}

}  // namespace
}  // namespace kova::document_transitions
