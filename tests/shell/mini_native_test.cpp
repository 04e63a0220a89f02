#include <gtest/gtest.h>

#include <QWindow>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>

#include "framework/app.h"
#include "framework/clock.h"
#include "i18n/i18n_message.h"
#include "platform/window_ops.h"
#include "shell/mini_native.h"

namespace kova {
namespace {

using mini_native::MiniBounds;
using mini_native::Phase;
using platform::MonitorArea;
using platform::PixelRect;
using platform::WindowKind;

PixelRect at(int left, int top, int width, int height) { return {left, top, left + width, top + height}; }

std::string text(const LocalizedMessage& m) { return i18n_message::render(m, "en-US"); }

class MiniNative : public ::testing::Test {
 protected:
  void SetUp() override {
    ops.window_kind = WindowKind::Xcb;
    platform::set_window_ops(&ops);
    framework::App::get().set_clock(&clock);
  }
  void TearDown() override {
    framework::App::get().set_clock(nullptr);
    platform::set_window_ops(nullptr);
  }
  // One monitor of `scale` whose work area leaves a 40-pixel panel at the bottom.
  void one_monitor(int width, int height, double scale) {
    ops.monitors = {MonitorArea{0, at(0, 0, width, height), at(0, 0, width, height - 40), scale}};
    ops.window_scale = scale;
  }
  std::unique_ptr<mini_native::MiniNativeWindow> enter(std::optional<MiniBounds> bounds = std::nullopt,
                                                       bool pinned = false, bool animate = false) {
    auto mini = mini_native::enter_mini_mode(&window, bounds, pinned, animate);
    if (!mini) {
      ADD_FAILURE() << text(mini.error());
      return nullptr;
    }
    return std::move(mini).value();
  }
  // Steps at 16 ms until the transition ends; the number of steps that moved the window.
  int run(mini_native::MiniNativeWindow& mini, Phase until = Phase::Done) {
    int moved = 0;
    for (int i = 0; i < 200; ++i) {
      auto step = mini_native::step_transition(mini, false, false);
      EXPECT_TRUE(step.ok());
      if (!step) return moved;
      moved += step->changed ? 1 : 0;
      if (step->phase == until) return moved;
      clock.advance(std::chrono::milliseconds(16));
    }
    ADD_FAILURE() << "the transition never ended";
    return moved;
  }

  platform::RecordingWindowOps ops;
  framework::ManualClock clock;
  QWindow window;
};

// Size and place of the compact window, from the screen's scale, the last bounds and the work area.
TEST_F(MiniNative, SizesAndPlacesTheCompactWindowInsideTheWorkArea) {
  struct Case {
    const char* name;
    int screen_w, screen_h;
    double scale;
    std::optional<MiniBounds> bounds;
    PixelRect expected;
  };
  const Case cases[] = {
      // 460 x 560 logical at 1.5, centred in a 2880 x 1580 work area.
      {"default size at 1.5", 2880, 1620, 1.5, std::nullopt, at(1095, 370, 690, 840)},
      // Measured at scale 1, the same logical size on a scale-2 screen: twice the pixels.
      {"bounds rescaled", 3840, 2160, 2, MiniBounds{at(100, 100, 460, 560), 1}, at(100, 100, 920, 1120)},
      // Partly off the right and bottom edges: moved inside, size kept.
      {"bounds clamped", 1920, 1080, 1, MiniBounds{at(1700, 900, 460, 560), 1}, at(1460, 480, 460, 560)},
      // Smaller than the least size: raised to 320 x 240.
      {"bounds below the minimum", 1920, 1080, 1, MiniBounds{at(10, 10, 100, 50), 1}, at(10, 10, 320, 240)},
      // A work area smaller than the least size: exactly the work area.
      {"tiny work area", 300, 240, 1, std::nullopt, at(0, 0, 300, 200)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    one_monitor(c.screen_w, c.screen_h, c.scale);
    ops.rect = at(0, 0, std::min(1280, c.screen_w), std::min(820, c.screen_h - 40));
    auto mini = enter(c.bounds);
    ASSERT_TRUE(mini);
    EXPECT_EQ(*ops.rect, c.expected);
    EXPECT_EQ(mini->bounds.rect, c.expected);
    EXPECT_EQ(mini->transition, mini_native::TransitionState::None);
    ASSERT_TRUE(mini_native::leave_mini_mode(*mini));
  }
}

TEST_F(MiniNative, AMaximisedWindowBecomesNormalAndIsMaximisedAgainOnLeave) {
  one_monitor(2880, 1620, 1.5);
  ops.rect = at(200, 100, 1920, 1230);
  ops.show_maximized(nullptr);
  ASSERT_EQ(*ops.rect, at(0, 0, 2880, 1580));
  ops.min_size = {800, 600};
  ops.calls.clear();

  auto mini = enter(std::nullopt, /*pinned=*/true);
  ASSERT_TRUE(mini);
  EXPECT_FALSE(ops.maximized);
  EXPECT_EQ(*ops.rect, at(1095, 370, 690, 840));
  EXPECT_TRUE(ops.above);
  EXPECT_TRUE(ops.skip_taskbar);
  EXPECT_EQ(ops.min_size, std::make_pair(320, 240));

  ASSERT_TRUE(mini_native::leave_mini_mode(*mini));
  EXPECT_TRUE(ops.maximized);
  EXPECT_EQ(*ops.rect, at(0, 0, 2880, 1580));
  // Made normal later, it goes back to where it was before it was maximised.
  ops.show_normal(nullptr);
  EXPECT_EQ(*ops.rect, at(200, 100, 1920, 1230));
  EXPECT_FALSE(ops.above);
  EXPECT_FALSE(ops.skip_taskbar);
  EXPECT_EQ(ops.min_size, std::make_pair(800, 600));
}

TEST_F(MiniNative, LeavingGivesBackTheStackingAndTaskbarEntryThatWereThere) {
  ops.above = true;  // pinned by the user before
  ops.rect = at(50, 60, 1000, 700);
  auto mini = enter(std::nullopt, /*pinned=*/false);
  ASSERT_TRUE(mini);
  EXPECT_FALSE(ops.above);  // the compact window is not pinned
  ASSERT_TRUE(mini_native::set_pinned(*mini, true));
  EXPECT_TRUE(ops.above);
  ASSERT_TRUE(mini_native::set_pinned(*mini, false));
  ASSERT_TRUE(mini_native::leave_mini_mode(*mini));
  EXPECT_TRUE(ops.above);
  EXPECT_FALSE(ops.skip_taskbar);
  EXPECT_EQ(*ops.rect, at(50, 60, 1000, 700));
  EXPECT_FALSE(ops.maximized);

  // Once given back, leaving and dropping touch nothing.
  const auto calls = ops.calls;
  ASSERT_TRUE(mini_native::leave_mini_mode(*mini));
  mini.reset();
  EXPECT_EQ(ops.calls, calls);
}

TEST_F(MiniNative, DroppingTheStateGivesTheWindowBack) {
  ops.rect = at(50, 60, 1000, 700);
  {
    auto mini = enter();
    ASSERT_TRUE(mini);
    EXPECT_NE(*ops.rect, at(50, 60, 1000, 700));
  }
  EXPECT_EQ(*ops.rect, at(50, 60, 1000, 700));
  EXPECT_FALSE(ops.skip_taskbar);
}

TEST_F(MiniNative, AnimatedEntryMovesFrameByFrameWithSmoothstep) {
  ops.rect = at(100, 100, 1280, 820);
  auto mini = enter(std::nullopt, false, /*animate=*/true);
  ASSERT_TRUE(mini);
  EXPECT_EQ(*ops.rect, at(100, 100, 1280, 820));  // starts where it was
  const PixelRect target = at(730, 240, 460, 560);
  EXPECT_EQ(mini->to, target);
  // The first step only starts the clock.
  auto first = mini_native::step_transition(*mini, false, false);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->phase, Phase::Running);
  EXPECT_FALSE(first->changed);
  // Half the time gives half the way under smoothstep.
  clock.advance(std::chrono::milliseconds(90));
  auto half = mini_native::step_transition(*mini, false, false);
  ASSERT_TRUE(half);
  EXPECT_TRUE(half->changed);
  EXPECT_EQ(*ops.rect, PixelRect({415, 170, 1285, 860}));
  // The rest at 16 ms a frame, ending exactly on the compact rectangle.
  clock.advance(std::chrono::milliseconds(16));
  const int frames = run(*mini);
  EXPECT_GE(frames, 5);
  EXPECT_EQ(*ops.rect, target);
  EXPECT_EQ(mini->transition, mini_native::TransitionState::None);
  EXPECT_EQ(mini_native::current_bounds(*mini).rect, target);
}

TEST_F(MiniNative, HoldAtMidpointStopsAtHalfAndFinishNowJumpsToTheEnd) {
  ops.rect = at(100, 100, 1280, 820);
  auto mini = enter(std::nullopt, false, true);
  ASSERT_TRUE(mini);
  ASSERT_TRUE(mini_native::step_transition(*mini, false, true));
  clock.advance(std::chrono::milliseconds(150));
  auto held = mini_native::step_transition(*mini, false, true);
  ASSERT_TRUE(held);
  EXPECT_EQ(held->phase, Phase::Running);
  EXPECT_FLOAT_EQ(mini->progress, 0.5f);
  auto done = mini_native::step_transition(*mini, true, true);
  ASSERT_TRUE(done);
  EXPECT_EQ(done->phase, Phase::Done);
  EXPECT_EQ(*ops.rect, mini->to);
}

TEST_F(MiniNative, AMoveDuringTheTransitionEndsItWhereTheUserPutTheWindow) {
  ops.rect = at(100, 100, 1280, 820);
  auto mini = enter(std::nullopt, false, true);
  ASSERT_TRUE(mini);
  ASSERT_TRUE(mini_native::step_transition(*mini, false, false));
  clock.advance(std::chrono::milliseconds(40));
  ASSERT_TRUE(mini_native::step_transition(*mini, false, false));
  // While it runs, the bounds to remember are the compact rectangle, not a frame of the way.
  EXPECT_EQ(mini_native::current_bounds(*mini).rect, mini->to);
  ops.rect = at(20, 30, 700, 600);  // the user drags it
  clock.advance(std::chrono::milliseconds(16));
  auto step = mini_native::step_transition(*mini, false, false);
  ASSERT_TRUE(step);
  EXPECT_EQ(step->phase, Phase::Done);
  EXPECT_TRUE(step->changed);
  EXPECT_EQ(*ops.rect, at(20, 30, 700, 600));
  EXPECT_EQ(mini_native::current_bounds(*mini).rect, at(20, 30, 700, 600));
}

TEST_F(MiniNative, TheWayBackRunsToTheMainRectangle) {
  ops.rect = at(100, 100, 1280, 820);
  auto mini = enter(std::nullopt, false, true);
  ASSERT_TRUE(mini);
  run(*mini);
  auto started = mini_native::begin_exit_transition(*mini, true, true);
  ASSERT_TRUE(started);
  EXPECT_TRUE(*started);
  const int frames = run(*mini, Phase::Returned);
  EXPECT_GE(frames, 10);
  // Near the main rectangle; leaving puts it there exactly.
  EXPECT_LE(std::abs(ops.rect->left - 100), 5);
  // A running way back without animation is not finished here: the caller leaves directly.
  auto still = mini_native::begin_exit_transition(*mini, true, false);
  ASSERT_TRUE(still);
  EXPECT_FALSE(*still);
  ASSERT_TRUE(mini_native::leave_mini_mode(*mini));
  EXPECT_EQ(*ops.rect, at(100, 100, 1280, 820));
}

TEST_F(MiniNative, ReducedMotionJumpsInOneStep) {
  ops.rect = at(100, 100, 1280, 820);
  auto mini = enter(std::nullopt, false, /*animate=*/false);
  ASSERT_TRUE(mini);
  EXPECT_EQ(*ops.rect, at(730, 240, 460, 560));
  const auto calls = ops.calls;
  auto step = mini_native::step_transition(*mini, false, false);
  ASSERT_TRUE(step);
  EXPECT_EQ(step->phase, Phase::Done);
  EXPECT_FALSE(step->changed);
  EXPECT_EQ(ops.calls, calls);
}

TEST_F(MiniNative, AFailingStepOfLeaveKeepsTheStateForASecondTry) {
  ops.rect = at(100, 100, 1280, 820);
  auto mini = enter(std::nullopt, /*pinned=*/true);
  ASSERT_TRUE(mini);
  ops.failures["set_above"] = {"BadWindow"};
  auto first = mini_native::leave_mini_mode(*mini);
  ASSERT_FALSE(first);
  EXPECT_EQ(text(first.error()), "Could not change whether the Mini window stays on top: BadWindow");
  EXPECT_FALSE(mini->freed);
  ASSERT_TRUE(mini_native::leave_mini_mode(*mini));
  EXPECT_TRUE(mini->freed);
  EXPECT_FALSE(ops.above);
  EXPECT_EQ(*ops.rect, at(100, 100, 1280, 820));
}

TEST_F(MiniNative, AFailedEntryGivesTheWindowBackOrSaysBothFailures) {
  ops.rect = at(100, 100, 1280, 820);
  ops.failures["set_frame_rect"] = {"refused"};
  auto once = mini_native::enter_mini_mode(&window, std::nullopt, false, false);
  ASSERT_FALSE(once);
  EXPECT_EQ(text(once.error()), "Could not resize the window for Mini: refused");
  EXPECT_FALSE(ops.skip_taskbar);
  EXPECT_EQ(*ops.rect, at(100, 100, 1280, 820));

  ops.failures["set_frame_rect"] = {"refused", "gone"};
  auto twice = mini_native::enter_mini_mode(&window, std::nullopt, false, false);
  ASSERT_FALSE(twice);
  // The second failure is put in words in the interface language of the moment.
  EXPECT_EQ(text(twice.error()),
            "Could not resize the window for Mini: refused; could not restore the window: "
            "Could not restore the main window's position: gone");
}

TEST_F(MiniNative, RefusalsBeforeAnythingChanges) {
  ops.full_screen = true;
  auto full = mini_native::enter_mini_mode(&window, std::nullopt, false, false);
  ASSERT_FALSE(full);
  EXPECT_EQ(i18n_message::render(full.error(), "zh-CN"), "请先退出全屏，再打开 Kova Mini");
  ops.full_screen = false;
  ops.window_kind = WindowKind::Other;
  auto other = mini_native::enter_mini_mode(&window, std::nullopt, false, false);
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().key(), "mini.backendUnavailable");
  EXPECT_TRUE(ops.calls.empty());
}

TEST_F(MiniNative, OnWaylandOnlyTheSizeChanges) {
  ops.window_kind = WindowKind::Wayland;
  ops.rect = at(100, 100, 1280, 820);
  auto mini = enter(std::nullopt, /*pinned=*/true);
  ASSERT_TRUE(mini);
  EXPECT_EQ(*ops.rect, at(100, 100, 460, 560));
  EXPECT_FALSE(ops.above);
  EXPECT_FALSE(ops.skip_taskbar);
  std::vector<std::string> limits;
  for (const auto& m : mini->limits) limits.emplace_back(m.key());
  EXPECT_EQ(limits, (std::vector<std::string>{"mini.waylandPin", "mini.noTaskbarHide", "mini.waylandLimits"}));
  auto pin = mini_native::set_pinned(*mini, true);
  ASSERT_FALSE(pin);
  EXPECT_EQ(pin.error().key(), "mini.waylandPin");
  ASSERT_TRUE(mini_native::leave_mini_mode(*mini));
  EXPECT_EQ(*ops.rect, at(100, 100, 1280, 820));
  for (const std::string& call : ops.calls) EXPECT_EQ(call.find("above"), std::string::npos) << call;
}

}  // namespace
}  // namespace kova
