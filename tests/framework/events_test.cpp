// Typed events: values reach subscribers in order, nested emits, owner death.
#include <gtest/gtest.h>

#include <QObject>

#include <memory>
#include <string>
#include <vector>

#include "framework/events.h"

using namespace kova::framework;

namespace {

TEST(Events, SubscribersSeeEachValueNestedEmitsIncluded) {
  Events<std::string> events;
  std::vector<std::string> seen;
  auto a = events.subscribe([&](const std::string& s) {
    seen.push_back("a:" + s);
    // This send runs to its end inside the first subscriber's callback, so both subscribers see
    // "inner" before the second gets "outer". "inner" fails the comparison, which stops the
    // recursion.
    if (s == "outer") events.send("inner");
  });
  auto b = events.subscribe([&](const std::string& s) { seen.push_back("b:" + s); });
  events.send("outer");
  EXPECT_EQ(seen, (std::vector<std::string>{"a:outer", "a:inner", "b:inner", "b:outer"}));
}

TEST(Events, SubscriptionEndsWithItsOwnerOrWhenDropped) {
  Events<int> events;
  int sum = 0;
  auto owner = std::make_unique<QObject>();
  // Detaching gives up the handle, leaving only the owner to end this subscription. The sum is 1 +
  // 100 from the first send, and the 5 reaches nobody.
  events.subscribe(owner.get(), [&](int v) { sum += v; }).detach();
  {
    auto s = events.subscribe([&](int v) { sum += 100 * v; });
    events.send(1);
  }
  owner.reset();
  events.send(5);
  EXPECT_EQ(sum, 101);
  EXPECT_EQ(events.subscriber_count(), 0u);
}

}  // namespace
