// One step per animation frame: asked twice before the frame it runs once, a step may ask for
// the next frame's, and a gone owner's step never runs.
#include <gtest/gtest.h>

#include <QWidget>

#include <memory>

#include "drivers.h"
#include "framework/animator.h"
#include "framework/frame_step.h"

namespace kova::framework {
namespace {

TEST(FrameStep, OneStepPerFrameHoweverOftenAskedAndAStepMayAskForTheNext) {
  test::TestApp app;
  QWidget owner;
  FrameStep step;
  int runs = 0;
  int chained = 0;
  EXPECT_TRUE(step.request(&owner, [&] { ++runs; }));
  EXPECT_FALSE(step.request(&owner, [&] { runs += 100; }));
  EXPECT_TRUE(step.waiting());
  app.advance(Animator::kFrame);
  EXPECT_EQ(runs, 1);
  EXPECT_FALSE(step.waiting());
  app.advance(Animator::kFrame);
  EXPECT_EQ(runs, 1);  // nothing asked, nothing runs

  // A step that renders asks again from inside: the next frame runs it.
  std::function<void()> again = [&] {
    ++chained;
    if (chained < 3) EXPECT_TRUE(step.request(&owner, again));
  };
  ASSERT_TRUE(step.request(&owner, again));
  for (int frame = 0; frame < 5; ++frame) app.advance(Animator::kFrame);
  EXPECT_EQ(chained, 3);
}

TEST(FrameStep, AGoneOwnersStepNeverRuns) {
  test::TestApp app;
  FrameStep step;
  int runs = 0;
  auto owner = std::make_unique<QWidget>();
  EXPECT_FALSE(step.request(nullptr, [&] { ++runs; }));
  ASSERT_TRUE(step.request(owner.get(), [&] { ++runs; }));
  owner.reset();
  app.advance(Animator::kFrame);
  EXPECT_EQ(runs, 0);
}

}  // namespace
}  // namespace kova::framework
