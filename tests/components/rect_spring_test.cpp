// The rectangle spring: its frame cap, the rest snap and the moving answer, checked against
// a plain model of four semi-implicit sub-steps per component.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "components/rect_spring.h"

namespace {

namespace mo = kova::components::motion;

mo::RectSpring rect_spring_sample() {
  mo::RectSpring s;
  s.position = {0, 10, 100, 40};
  s.velocity = {0, -30, 5, 0};
  s.target = {50, 10, 80, 44};
  s.rest_distance = 0.5f;
  s.rest_speed = 0.5f;
  s.stiffness = 700;
  s.damping = 52;
  return s;
}

// The step as written out: clamp, four sub-steps, then the snap of each component.
void rect_spring_model(mo::RectSpring& s, float elapsed) {
  const float h = std::min(std::max(elapsed, 0.0f), 0.032f) / 4;
  for (int c = 0; c < 4; ++c) {
    for (int k = 0; k < 4; ++k) {
      s.velocity[c] += h * (s.stiffness * (s.target[c] - s.position[c]) - s.damping * s.velocity[c]);
      s.position[c] += h * s.velocity[c];
    }
    if (std::fabs(s.target[c] - s.position[c]) < s.rest_distance && std::fabs(s.velocity[c]) < s.rest_speed) {
      s.position[c] = s.target[c];
      s.velocity[c] = 0;
    }
  }
}

void expect_same_spring(const mo::RectSpring& a, const mo::RectSpring& b, const char* what) {
  for (int c = 0; c < 4; ++c) {
    EXPECT_FLOAT_EQ(a.position[c], b.position[c]) << what << " component " << c;
    EXPECT_FLOAT_EQ(a.velocity[c], b.velocity[c]) << what << " component " << c;
  }
}

TEST(RectSpring, FramesFollowTheModelUntilRest) {
  mo::RectSpring s = rect_spring_sample(), model = s;
  const float frames[] = {0, 1.0f / 60, 0.004f, 0.5f, 1.0f / 144, -0.01f};
  int frame = 0;
  bool moving = true;
  for (; moving && frame < 2000; ++frame) {
    const float dt = frames[frame % std::size(frames)];
    moving = mo::step_spring(s, dt);
    rect_spring_model(model, dt);
    expect_same_spring(s, model, "frame");
    if (HasFailure()) return;
  }
  EXPECT_FALSE(moving);
  EXPECT_LT(frame, 2000);
  EXPECT_EQ(s.position, s.target);  // exactly, not nearly
  EXPECT_EQ(s.velocity, (std::array<float, 4>{}));
}

TEST(RectSpring, EdgeCases) {
  struct Case {
    const char* name;
    mo::RectSpring start;
    float elapsed;
    float same_as;  // the step must equal one of this length
    bool moving;
  };
  mo::RectSpring resting = rect_spring_sample();
  resting.position = resting.target;
  resting.velocity = {};
  mo::RectSpring near_fast = resting;  // within the rest distance, still too fast
  near_fast.position[0] += 0.1f;
  near_fast.velocity[0] = 40;
  mo::RectSpring near_slow = resting;  // within both thresholds
  near_slow.position[2] -= 0.2f;
  near_slow.velocity[2] = 0.1f;
  const Case cases[] = {
      {"a long frame counts 32 ms", rect_spring_sample(), 0.5f, 0.032f, true},
      {"a negative frame moves nothing", rect_spring_sample(), -0.25f, 0, true},
      {"at rest", resting, 1.0f / 60, 1.0f / 60, false},
      {"near but fast keeps moving", near_fast, 0, 0, true},
      {"near and slow snaps without time", near_slow, -1, 0, false},
  };
  for (const auto& c : cases) {
    mo::RectSpring got = c.start, want = c.start;
    EXPECT_EQ(mo::step_spring(got, c.elapsed), c.moving) << c.name;
    rect_spring_model(want, c.same_as);
    expect_same_spring(got, want, c.name);
  }
  // Time that runs backwards changes nothing that is not at rest.
  mo::RectSpring back = rect_spring_sample();
  mo::step_spring(back, -0.25f);
  EXPECT_EQ(back.position, rect_spring_sample().position);
  EXPECT_EQ(back.velocity, rect_spring_sample().velocity);
  // The fast component is untouched by the snap; its position moves with its speed.
  mo::RectSpring fast = near_fast;
  mo::step_spring(fast, 0.016f);
  EXPECT_NE(fast.position[0], fast.target[0]);
  EXPECT_NE(fast.velocity[0], 0);
}

}  // namespace
