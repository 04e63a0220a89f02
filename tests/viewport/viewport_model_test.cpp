/*
 * Checks the arithmetic that decides which windows of a long document are loaded. ViewportModel
 * holds a stack of window heights and is compared with plain prefix sums after pushes, pops and
 * height changes. apply_measured_height replaces an estimated height in that model and corrects
 * the scroll distance so that visible content does not move. ScrollModel turns scroll samples into
 * a smoothed speed, then speed and recorded latencies into load and retain margins. It carries
 * state from call to call, so cases that need a clean start build a new model.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "viewport/viewport_model.h"

namespace kova::viewport_model {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Heights go through push_height, so its floor of 1 applies here too: pushed({0.4f, -3.0f}) is 2
// px tall.
ViewportModel pushed(std::initializer_list<float> heights) {
  ViewportModel m;
  for (float h : heights) m.push_height(h);
  return m;
}

// Every offset and the window under a grid of y, compared with plain prefix sums.
void expect_matches_prefix_sums(const ViewportModel& m, const std::vector<float>& heights) {
  // A failed ASSERT leaves only this helper, not the calling test. It has to come first, because
  // the loop below takes its bounds from the expected heights.
  ASSERT_EQ(m.heights(), heights);
  double sum = 0.0;
  // The loop runs one past the last window, since the offset at index count is the total height.
  for (size_t n = 0; n <= heights.size(); ++n) {
    EXPECT_FLOAT_EQ(m.offset_of(n), static_cast<float>(sum)) << "n=" << n;
    if (n < heights.size()) {
      // The top edge belongs to the window that starts there, not to the one that ends there.
      EXPECT_EQ(m.window_at(static_cast<float>(sum)), n) << "top of " << n;
      EXPECT_EQ(m.window_at(static_cast<float>(sum + heights[n] / 2)), n) << "middle of " << n;
      sum += heights[n];
    }
  }
  // An index past the end gives the total height.
  EXPECT_EQ(m.offset_of(heights.size() + 5), static_cast<float>(sum));
}

// An empty model answers 0 for any of these offsets and positions, and setting a height does not
// create a window.
TEST(ViewportModel, EmptyModel) {
  ViewportModel m;
  for (size_t n : {0u, 1u, 100u}) EXPECT_EQ(m.offset_of(n), 0.0f);
  for (float y : {-1.0f, 0.0f, 50.0f}) EXPECT_EQ(m.window_at(y), 0u);
  m.set_height(0, 10.0f);
  EXPECT_TRUE(m.empty());
}

// A push always adds a window, so an unusable height is replaced by 1 rather than dropped; both
// infinities and NaN take that path. Dropping one would shift the index of each later window.
TEST(ViewportModel, PushedHeightsAreFlooredAtOne) {
  struct Case {
    float pushed;
    float stored;
  } cases[] = {{0.4f, 1.0f}, {-3.0f, 1.0f}, {1.0f, 1.0f}, {0.0f, 1.0f}, {kNaN, 1.0f}, {-kInf, 1.0f}, {kInf, 1.0f},
               {2.5f, 2.5f}};
  ViewportModel m;
  std::vector<float> expected;
  for (const Case& c : cases) {
    m.push_height(c.pushed);
    expected.push_back(c.stored);
    EXPECT_EQ(m.height(m.count() - 1), c.stored) << c.pushed;
  }
  expect_matches_prefix_sums(m, expected);
  EXPECT_EQ(pushed({0.4f, -3.0f}).offset_of(2), 2.0f);
}

// Unlike push_height, set_height ignores a bad value instead of raising it: pushing 0.5 stores 1,
// while setting 0.5 on window 1 leaves its 20.
TEST(ViewportModel, IgnoredHeightsLeaveTheModelUnchanged) {
  struct Case {
    size_t index;
    float height;
  } cases[] = {{1, kNaN}, {1, kInf}, {1, -kInf}, {1, 0.5f}, {1, 0.999f}, {3, 40.0f}, {99, 40.0f}};
  for (const Case& c : cases) {
    ViewportModel m = pushed({10.0f, 20.0f, 30.0f});
    m.set_height(c.index, c.height);
    expect_matches_prefix_sums(m, {10.0f, 20.0f, 30.0f});
  }
  // Exactly 1 is the smallest height accepted, so the total falls from 60 to 41.
  ViewportModel m = pushed({10.0f, 20.0f, 30.0f});
  m.set_height(1, 1.0f);
  expect_matches_prefix_sums(m, {10.0f, 1.0f, 30.0f});
}

// The windows start at 0, 10, 30 and 60 and the last ends at 100. A position above the top, or
// NaN, gives the first window; one at or past the end gives the last.
TEST(ViewportModel, WindowAt) {
  const ViewportModel m = pushed({10.0f, 20.0f, 30.0f, 40.0f});
  struct Case {
    float y;
    size_t window;
  } cases[] = {{-5.0f, 0}, {-kInf, 0}, {kNaN, 0}, {0.0f, 0}, {9.99f, 0}, {10.0f, 1}, {29.9f, 1}, {30.0f, 2},
               {59.9f, 2}, {60.0f, 3}, {99.9f, 3}, {100.0f, 3}, {1e9f, 3}, {kInf, 3}};
  for (const Case& c : cases) EXPECT_EQ(m.window_at(c.y), c.window) << c.y;
  EXPECT_EQ(pushed({5.0f}).window_at(100.0f), 0u);
}

// Random pushes and height changes against plain prefix sums, for counts on both sides of the
// powers of two, and the linear build against the pushed one.
TEST(ViewportModel, AgreesWithPrefixSums) {
  std::mt19937 rng(40);
  std::uniform_real_distribution<float> height(1.0f, 400.0f);
  for (size_t count : {1u, 2u, 3u, 7u, 8u, 9u, 31u, 64u, 100u, 257u}) {
    ViewportModel m;
    std::vector<float> heights;
    for (size_t i = 0; i < count; ++i) {
      // Whole heights keep the float sums exact: 257 windows of at most 400 px stay far below
      // 2^24. With fractions, a rounded sum could fall just short of a window's top and name the
      // window before it.
      heights.push_back(std::round(height(rng)));
      m.push_height(heights.back());
    }
    for (int k = 0; k < 20; ++k) {
      const size_t i = rng() % count;
      heights[i] = std::round(height(rng));
      m.set_height(i, heights[i]);
    }
    // The helper's failures point at its own lines, so the trace is what tells which count failed.
    SCOPED_TRACE(count);
    expect_matches_prefix_sums(m, heights);
    expect_matches_prefix_sums(ViewportModel::from_heights(heights), heights);
  }
  EXPECT_TRUE(ViewportModel::from_heights({}).empty());
  // The linear build applies the same floor as push_height.
  const std::vector<float> raw = {0.4f, kNaN, 7.0f};
  expect_matches_prefix_sums(ViewportModel::from_heights(raw), {1.0f, 1.0f, 7.0f});
}

// A push after a pop reuses an index, so nothing of the removed height may remain in the sums that
// cover it.
TEST(ViewportModel, PoppingThenPushingAgreesWithPrefixSums) {
  std::mt19937 rng(41);
  std::uniform_real_distribution<float> height(1.0f, 400.0f);
  ViewportModel m;
  std::vector<float> heights;
  for (int step = 0; step < 300; ++step) {
    // The empty test comes first: there is nothing to pop, and the modulo by the size further down
    // would divide by zero.
    if (!heights.empty() && rng() % 3 == 0) {
      heights.pop_back();
      m.pop_height();
    } else {
      heights.push_back(std::round(height(rng)));
      m.push_height(heights.back());
    }
    if (!heights.empty() && rng() % 4 == 0) {
      const size_t i = rng() % heights.size();
      heights[i] = std::round(height(rng));
      m.set_height(i, heights[i]);
    }
  }
  expect_matches_prefix_sums(m, heights);
  // Draining to empty and pushing again shows that no earlier height is left in the sums.
  while (!heights.empty()) {
    heights.pop_back();
    m.pop_height();
  }
  EXPECT_TRUE(m.empty());
  m.pop_height();  // nothing to remove
  m.push_height(5.0f);
  expect_matches_prefix_sums(m, {5.0f});
}

// Window 1 ends at 500 and the band begins 32 px above the scroll distance, so 532 is the first
// distance that gets corrected. There, growing from 300 to 340 moves the scroll to 572; at 531 the
// height changes but the scroll stays.
TEST(ViewportModel, MeasuredHeightsKeepTheVisibleContentStill) {
  struct Case {
    const char* name;
    size_t index;
    float height;
    float scroll;
    float delta;
    float scroll_after;
    bool rerender;
  } cases[] = {
      // Window 1 spans 200..500; it lies wholly above the band once the distance reaches 532.
      {"grows 40 above the viewport", 1, 340.0f, 1000.0f, 40.0f, 1040.0f, true},
      {"shrinks above the viewport", 1, 100.0f, 1000.0f, -200.0f, 800.0f, true},
      {"bottom exactly at the padded top", 1, 340.0f, 532.0f, 40.0f, 572.0f, true},
      {"visible", 1, 340.0f, 531.0f, 40.0f, 531.0f, true},
      {"0.1 px or less", 1, 300.05f, 1000.0f, 0.05f, 1000.0f, false},
      {"NaN", 1, kNaN, 1000.0f, 0.0f, 1000.0f, false},
      {"below 1", 1, 0.5f, 1000.0f, 0.0f, 1000.0f, false},
      {"past the end", 2, 340.0f, 1000.0f, 0.0f, 1000.0f, false},
  };
  for (const Case& c : cases) {
    ViewportModel m = pushed({200.0f, 300.0f});
    const MeasuredHeight r = apply_measured_height(m, c.index, c.height, c.scroll);
    EXPECT_NEAR(r.delta, c.delta, 1e-4) << c.name;
    EXPECT_NEAR(r.scroll_distance, c.scroll_after, 1e-3) << c.name;
    EXPECT_EQ(r.rerender, c.rerender) << c.name;
    // The total follows the delta even when no rerender is asked for: a measured 300.05 is stored
    // and gives 500.05.
    EXPECT_NEAR(m.offset_of(2), 500.0f + c.delta, 1e-3) << c.name;
  }
}

// The values are positional, so their order must follow the struct's fields. The tests below rely
// on margins between 3 and 6 screens.
ViewportPolicy test_policy() { return ViewportPolicy{3, 6, 3, 300, 4, 32768, 64}; }

TEST(ScrollModel, StartsWithBaseMarginsAndNoSample) {
  const ScrollModel s;
  EXPECT_FALSE(s.has_sample);
  EXPECT_EQ(s.velocity, 0.0);
  EXPECT_EQ(s.before_screens, 3.0);
  EXPECT_EQ(s.after_screens, 3.0);
  EXPECT_TRUE(s.latencies.empty());
}

// Speed widens only the margin in the direction of travel. For 6 px/ms and a 400 px viewport, 300
// x 6 / 400 gives 4.5 screens ahead, while the other side keeps 3. The retain margins are 3
// screens larger than the load margins.
TEST(ScrollModel, MarginsFollowSpeedWithinBaseAndForwardScreens) {
  struct Case {
    double velocity;
    float viewport;
    double before_screens;
    double after_screens;
  } cases[] = {
      {2.0, 500.0f, 3.0, 3.0},    // 300 x 2 / 500 = 1.2, raised to 3
      {10.0, 500.0f, 3.0, 6.0},   // exactly 6
      {40.0, 500.0f, 3.0, 6.0},   // capped at 6
      {-10.0, 500.0f, 6.0, 3.0},  // moving up widens the margin above
      {6.0, 400.0f, 3.0, 4.5},
      {0.0, 500.0f, 3.0, 3.0},
      {0.01, 0.0f, 3.0, 3.0},     // a zero viewport counts as 1 px: 3 screens of 0 px
  };
  for (const Case& c : cases) {
    // Each case needs its own model, because margins reached by one speed would be kept for the
    // next.
    ScrollModel s(test_policy());
    s.velocity = c.velocity;
    s.last_activity_ms = 1000.0;
    // The call is 100 ms after the last activity, inside the quiet period, so the speed set above
    // survives. load_margins also stores the screens in the model, which the next checks read.
    const LoadMargins m = s.load_margins(c.viewport, 1100.0);
    EXPECT_DOUBLE_EQ(s.before_screens, c.before_screens) << c.velocity;
    EXPECT_DOUBLE_EQ(s.after_screens, c.after_screens) << c.velocity;
    EXPECT_FLOAT_EQ(m.load_before, static_cast<float>(c.viewport * c.before_screens));
    EXPECT_FLOAT_EQ(m.load_after, static_cast<float>(c.viewport * c.after_screens));
    EXPECT_FLOAT_EQ(m.retain_before, static_cast<float>(c.viewport * (c.before_screens + 3)));
    EXPECT_FLOAT_EQ(m.retain_after, static_cast<float>(c.viewport * (c.after_screens + 3)));
    // Recent activity makes this true, not speed: the case with velocity 0 expects it as well.
    EXPECT_TRUE(m.scrolling);
  }
}

// With a 100 px viewport at 1 px/ms the after-margin in px equals the latency in ms.
float latency_of(ScrollModel& s) {
  s.velocity = 1.0;
  // Clearing the margin keeps an earlier, larger one from hiding this result. The limits of 3 and
  // 6 screens still apply, so only latencies from 300 to 600 ms can be read this way.
  s.after_screens = 0.0;
  s.last_activity_ms = 0.0;
  return s.load_margins(100.0f, 0.0).load_after;
}

TEST(ScrollModel, LatencyIsTheNearestRank95thPercentilePlus150) {
  ScrollModel s(test_policy());
  EXPECT_FLOAT_EQ(latency_of(s), 300.0f);  // empty ring
  for (int ms = 200; ms >= 10; ms -= 10) s.push_latency(ms);  // order does not matter
  EXPECT_FLOAT_EQ(latency_of(s), 340.0f);                     // index 18 of 20: 190 + 150
  ScrollModel one(test_policy());
  one.push_latency(250.0);
  EXPECT_FLOAT_EQ(latency_of(one), 400.0f);
}

// The oldest entry is at the front. The 33rd push drops the 1, and the negative one, stored as 0,
// drops the 2.
TEST(ScrollModel, RingKeepsTheNewest32AndStoresNegativesAsZero) {
  ScrollModel s(test_policy());
  for (int i = 1; i <= 33; ++i) s.push_latency(i);
  ASSERT_EQ(s.latencies.size(), 32u);
  EXPECT_EQ(s.latencies.front(), 2.0);
  EXPECT_EQ(s.latencies.back(), 33.0);
  s.push_latency(-7.0);
  EXPECT_EQ(s.latencies.back(), 0.0);
  EXPECT_EQ(s.latencies.front(), 3.0);
}

// The sample sets the last activity to 1000. At 1299 the wider margin is kept, even for a slower
// speed or one in the other direction; at 1300, 300 ms later, load_margins itself clears the speed
// and returns both margins to 3 screens.
TEST(ScrollModel, MarginsOnlyGrowUntilAQuietPeriodResetsThem) {
  ScrollModel s(test_policy());
  s.record_sample(0.0f, 1000.0, 500.0f);
  // A first sample leaves the speed at 0, so it is set by hand after it.
  s.velocity = 10.0;
  EXPECT_DOUBLE_EQ(s.load_margins(500.0f, 1000.0).load_after, 3000.0f);
  s.velocity = 2.0;
  EXPECT_FLOAT_EQ(s.load_margins(500.0f, 1299.0).load_after, 3000.0f);  // slower, still 6 screens
  s.velocity = -2.0;
  EXPECT_FLOAT_EQ(s.load_margins(500.0f, 1299.0).load_after, 3000.0f);
  const LoadMargins quiet = s.load_margins(500.0f, 1300.0);
  EXPECT_EQ(s.velocity, 0.0);
  EXPECT_FLOAT_EQ(quiet.load_before, 1500.0f);
  EXPECT_FLOAT_EQ(quiet.load_after, 1500.0f);
  EXPECT_FALSE(quiet.scrolling);
}

// A new speed is 0.65 of the old plus 0.35 of the measured one: 200 px in 100 ms is 2 px/ms,
// giving 0.7, and the same again gives 1.155. Here a gap of exactly 300 ms still counts as
// scrolling, while load_margins already treats it as quiet.
TEST(ScrollModel, SamplesSmoothTheSpeedAndResetOnQuietOrJumps) {
  struct Step {
    float position;
    double now;
    double velocity;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      {"first sample", {{100.0f, 50.0, 0.0}}},
      {"smoothed", {{0.0f, 0.0, 0.0}, {200.0f, 100.0, 0.7}, {400.0f, 200.0, 0.7 * 0.65 + 0.7}}},
      {"upwards", {{1000.0f, 0.0, 0.0}, {800.0f, 100.0, -0.7}}},
      {"no time passed counts 1 ms", {{0.0f, 10.0, 0.0}, {10.0f, 10.0, 3.5}}},
      {"300 ms is not yet quiet", {{0.0f, 0.0, 0.0}, {300.0f, 300.0, 0.35}}},
      {"after 301 ms", {{0.0f, 0.0, 0.0}, {200.0f, 100.0, 0.7}, {400.0f, 401.0, 0.0}}},
      {"a jump of six screens is still a scroll", {{0.0f, 0.0, 0.0}, {3000.0f, 100.0, 10.5}}},
      {"beyond six screens", {{0.0f, 0.0, 0.0}, {200.0f, 100.0, 0.7}, {3201.0f, 200.0, 0.0}}},
  };
  for (const Case& c : cases) {
    ScrollModel s(test_policy());
    for (const Step& step : c.steps) {
      // With a 500 px viewport six screens are 3000 px, so the move from 200 to 3201 is one pixel
      // too far and resets the speed.
      s.record_sample(step.position, step.now, 500.0f);
      EXPECT_NEAR(s.velocity, step.velocity, 1e-9) << c.name;
      EXPECT_TRUE(s.has_sample);
      // A sample that resets the speed is still recorded, so the next one is measured from it and
      // not from before the jump.
      EXPECT_EQ(s.last_position, step.position);
      EXPECT_EQ(s.last_sample_ms, step.now);
      EXPECT_EQ(s.last_activity_ms, step.now);
    }
  }
}

// The base is 6 screens and the forward limit 3, which leaves no valid range. The constructor
// accepts such a policy; the process ends at the first load_margins call.
TEST(ScrollModelDeathTest, ForwardBelowBaseIsAProgrammingError) {
  const ViewportPolicy bad{6, 3, 3, 300, 4, 32768, 64};
  ScrollModel s(bad);
  EXPECT_DEATH(s.load_margins(500.0f, 0.0), "shared viewport policy");
}

}  // namespace
}  // namespace kova::viewport_model
