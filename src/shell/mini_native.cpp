/*
 * Shrinks a document window into the compact one and gives it back, through `ops()`.
 * `enter_mini_mode` records the window's state in a `MiniNativeWindow`, then
 * `apply_work_area_constraints` sizes and places the window and may start a transition. The caller
 * advances that transition with `step_transition` and can turn it round with
 * `begin_exit_transition`. `leave_mini_mode` restores from the record and sets `freed`, after
 * which `release_window` and the destructor do nothing.
 */
#include "shell/mini_native.h"

#include <QWindow>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iostream>

#include "framework/app.h"
#include "i18n/interface_texts.h"

namespace kova::mini_native {

namespace {

using platform::MonitorArea;
using platform::WindowKind;

platform::WindowOps& ops() { return platform::window_ops(); }

// The platform's error text under the step's context.
LocalizedMessage failed(std::string_view key, std::string error) {
  return LocalizedMessage::make(key).with_arg("error", std::move(error));
}

using platform::saturate_pixel;

// Logical size to screen pixels: 460 at a scale of 1.25 gives 575.
std::int32_t scaled(int logical, double scale) { return saturate_pixel(std::round(logical * scale)); }

// Gates the stacking and taskbar steps, both on the way in and on the way back.
bool can_place() { return ops().kind() != WindowKind::Wayland; }

// A rectangle that resolves to no monitor counts as being on another one, so nothing is animated
// towards or from it.
bool same_monitor(const PixelRect& a, const PixelRect& b) {
  const auto first = ops().monitor_for(a, false), second = ops().monitor_for(b, false);
  return first && second && first->index == second->index;
}

// The floor of 0.1 keeps a scale of zero out of stored bounds, which later serve as a divisor.
float window_scale(const QWindow* window) { return static_cast<float>(std::max(ops().scale(window), 0.1)); }

// Eases in and out: p = 0.25 gives t = 0.0625 * 2.5 = 0.156, so an edge going from 0 to 1000
// stands at 156. The difference is taken in double because two far apart 32-bit edges could
// overflow.
PixelRect interpolate(const PixelRect& from, const PixelRect& to, double p) {
  const double t = p * p * (3 - 2 * p);
  auto edge = [t](std::int32_t a, std::int32_t b) { return saturate_pixel(std::round(a + (double(b) - a) * t)); };
  return {edge(from.left, to.left), edge(from.top, to.top), edge(from.right, to.right), edge(from.bottom, to.bottom)};
}

BasicResult<PixelRect, LocalizedMessage> read_rect(const QWindow* window) {
  if (auto rect = ops().frame_rect(window)) return *rect;
  return failed("mini.readSizeFailed", "no native window");
}

// Moves the window within a transition and reads back where it went.
Status move_window(MiniNativeWindow& mini, const PixelRect& target) {
  // The rectangle is read back because the window manager may grant something other than what was
  // asked. When the move or the reading fails, both remembered rectangles stay as they were.
  if (auto moved = ops().set_frame_rect(mini.window, target); !moved) return failed("mini.transitionMoveFailed", moved.error());
  auto rect = read_rect(mini.window);
  if (!rect) return std::move(rect).error();
  mini.previous_applied = mini.last_applied;
  mini.last_applied = *rect;
  return {};
}

// Whether the window stands where this layer left it: a user's move, or the window manager
// putting it elsewhere, ends the transition.
bool still_ours(const MiniNativeWindow& mini, const PixelRect& rect) {
  return rect == mini.last_applied || rect == mini.previous_applied;
}

// Progress 0 is `from` and 1 is `to` in both directions; `reverse` only makes it run down. The
// caller sets `last_applied` and `previous_applied` itself, otherwise the first step would take
// the window for moved by someone else.
void start_transition(MiniNativeWindow& mini, const PixelRect& from, const PixelRect& to, float progress, bool reverse) {
  mini.transition = TransitionState::Started;
  mini.clock = framework::App::get().clock().now();
  mini.from = from;
  mini.to = to;
  mini.progress = progress;
  mini.reverse = reverse;
}

}  // namespace

MiniNativeWindow::~MiniNativeWindow() { release_window(*this); }

// Nothing is changed until the checks have passed and the old state is recorded. Every failure
// after that either restores the window here or leaves it to no one, with `freed` set.
BasicResult<std::unique_ptr<MiniNativeWindow>, LocalizedMessage> enter_mini_mode(QWindow* window,
                                                                                std::optional<MiniBounds> bounds,
                                                                                bool pinned, bool animate) {
  if (window && ops().is_full_screen(window)) return LocalizedMessage::make("mini.fullscreen");
  if (!window || !ops().frame_rect(window)) return LocalizedMessage::make("mini.windowUnavailable");
  if (ops().kind() == WindowKind::Other) return LocalizedMessage::make("mini.backendUnavailable");
  auto rect = read_rect(window);
  if (!rect) return std::move(rect).error();

  // From here on, dropping `mini` runs the destructor, which tries to restore the window unless
  // `freed` is set.
  auto mini = std::make_unique<MiniNativeWindow>();
  mini->window = window;
  mini->main_rect = *rect;
  mini->was_maximized = ops().is_maximized(window);
  mini->normal_rect = ops().normal_rect(window).value_or(*rect);
  mini->saved_minimum = ops().minimum_size(window);
  // A first value for `current_bounds` to fall back on; it is replaced as soon as the compact
  // rectangle is known.
  mini->bounds = MiniBounds{*rect, window_scale(window)};
  mini->was_above = ops().is_above(window);
  mini->was_skipping_taskbar = ops().skips_taskbar(window);
  mini->pinned = pinned;

  if (ops().kind() == WindowKind::Wayland) {
    if (pinned) mini->limits.push_back(LocalizedMessage::make("mini.waylandPin"));
    mini->limits.push_back(LocalizedMessage::make("mini.noTaskbarHide"));
    mini->limits.push_back(LocalizedMessage::make("mini.waylandLimits"));
  } else if (auto hidden = ops().set_skip_taskbar(window, true); !hidden) {
    mini->freed = true;  // nothing changed yet
    return failed("mini.taskbarFailed", hidden.error());
  }

  if (auto placed = apply_work_area_constraints(bounds, window, *mini, pinned, animate); !placed) {
    LocalizedMessage first = std::move(placed).error();
    auto back = leave_mini_mode(*mini);
    if (back) {
      return first;
    }
    // The second error travels as an argument of the first, so it is rendered to text now, in the
    // interface language of this moment.
    const std::string second = i18n_message::render(back.error(), i18n::interface_language());
    mini->freed = true;  // tried twice; dropping it must not try again
    return LocalizedMessage::with_cause("tray.restoreFailed", std::move(first)).with_arg("restore", second);
  }
  return mini;
}

// Works out the target rectangle first and only then touches the window. It undoes nothing on
// failure: `enter_mini_mode` does that through `leave_mini_mode`.
Status apply_work_area_constraints(std::optional<MiniBounds> bounds, QWindow* window, MiniNativeWindow& mini,
                                   bool pinned, bool animate) {
  const std::optional<MonitorArea> monitor =
      bounds ? ops().monitor_for(bounds->rect, true) : ops().monitor_of(window);
  if (!monitor) return failed("mini.workAreaFailed", "no screen");
  const PixelRect work = monitor->work;
  const double scale = std::max(monitor->scale > 0 ? monitor->scale : ops().scale(window), 0.1);

  // The window draws its own frame, so none is added around the compact size.
  auto side = [&](std::optional<std::int32_t> measured, int fallback, int least, std::int32_t room) {
    // The available room is applied last, so it wins over the minimum: at scale 2 the least width
    // is 640, but a work area 600 wide gives 600.
    std::int32_t v = measured ? *measured : scaled(fallback, scale);
    v = std::max(v, scaled(least, scale));
    return std::min(v, room);
  };
  std::optional<std::int32_t> measured_w, measured_h;
  if (bounds) {
    // Remembered sizes follow the scale: 460 pixels measured at 1.0 become 690 on a screen at 1.5.
    // The remembered position is not rescaled, only clamped below.
    const double ratio = scale / std::max(double(bounds->scale), 0.1);
    measured_w = saturate_pixel(std::round(bounds->rect.width() * ratio));
    measured_h = saturate_pixel(std::round(bounds->rect.height() * ratio));
  }
  const std::int32_t width = side(measured_w, kDefaultWidth, kMinimumWidth, work.width());
  const std::int32_t height = side(measured_h, kDefaultHeight, kMinimumHeight, work.height());
  auto place = [](std::optional<std::int32_t> edge, std::int32_t low, std::int32_t room, std::int32_t size) {
    // Without a remembered edge the window is centred: room 1920 and size 460 give 730. A
    // remembered edge of 1800 is pulled back to 1460. The inner max keeps the upper bound from
    // falling below `low`, which `std::clamp` does not allow, and 64 bits keep the sums from
    // overflowing.
    const std::int64_t v = edge ? *edge : low + (std::int64_t(room) - size) / 2;
    return saturate_pixel(std::clamp<std::int64_t>(v, low, std::max<std::int64_t>(low, std::int64_t(low) + room - size)));
  };
  const std::int32_t x = place(bounds ? std::optional(bounds->rect.left) : std::nullopt, work.left, work.width(), width);
  const std::int32_t y = place(bounds ? std::optional(bounds->rect.top) : std::nullopt, work.top, work.height(), height);
  const PixelRect target{x, y, saturate_pixel(double(x) + width), saturate_pixel(double(y) + height)};
  // Set before the window moves, so that `current_bounds` reports the final place while the
  // animation is still on its way.
  mini.bounds = MiniBounds{target, static_cast<float>(scale)};

  // Animated, the window starts from where it is when that lies on the same screen.
  const bool keep = animate && mini.main_rect != target && same_monitor(mini.main_rect, target);
  const PixelRect start = keep ? mini.main_rect : target;

  // The minimum is lowered before resizing, since the main window's larger one could stop the
  // window from shrinking. The values are logical, not scaled.
  ops().set_minimum_size(window, kMinimumWidth, kMinimumHeight);
  if (ops().is_maximized(window)) {
    if (auto normal = ops().show_normal(window); !normal) return failed("mini.unmaximizeFailed", normal.error());
  }
  if (auto moved = ops().set_frame_rect(window, start); !moved) return failed("mini.resizeFailed", moved.error());
  if (can_place() && pinned != mini.was_above) {
    if (auto above = ops().set_above(window, pinned); !above) return failed("mini.pinFailed", above.error());
  }

  // Both remembered rectangles start at what the window really got, so the first step recognises
  // it. The animation also starts there rather than at the requested `start`.
  auto now = read_rect(window);
  if (!now) return std::move(now).error();
  mini.last_applied = mini.previous_applied = *now;
  if (keep) start_transition(mini, *now, target, 0, false);
  return {};
}

// Reads the window first, then advances the progress by the time since the last step and moves the
// window only if it is not yet at the new rectangle. A window found elsewhere ends the transition
// with `Done` and `changed` set, in either direction.
BasicResult<Step, LocalizedMessage> step_transition(MiniNativeWindow& mini, bool finish_now, bool hold_at_midpoint) {
  if (mini.transition == TransitionState::None) return Step{Phase::Done, false};
  auto rect = read_rect(mini.window);
  if (!rect) return std::move(rect).error();
  if (!still_ours(mini, *rect)) {
    mini.transition = TransitionState::None;
    return Step{Phase::Done, true};
  }
  const framework::Instant now = framework::App::get().clock().now();
  // The first step counts no time, so a delay before the first frame does not skip part of the
  // animation.
  const double elapsed =
      mini.transition == TransitionState::Started ? 0 : std::chrono::duration<double>(now - mini.clock).count();
  mini.clock = now;
  mini.transition = TransitionState::Running;

  // 0.018 seconds are a tenth of the way. A delta of 1 covers the whole range from any progress,
  // so `finish_now` ends in one step.
  double delta = finish_now ? 1 : elapsed / kTransitionSeconds;
  if (mini.reverse) delta = -delta;
  const double old = mini.progress;
  const double next = std::clamp(old + delta, 0.0, 1.0);
  PixelRect target;
  bool ended = false;
  // A step that would jump over the midpoint stops on it: from 0.45 with a delta of 0.1 it shows
  // 0.5 instead of 0.55. Starting at exactly 0.5, neither comparison holds, so the next step goes
  // on.
  if (hold_at_midpoint && !finish_now && ((old < 0.5 && next > 0.5) || (old > 0.5 && next < 0.5))) {
    mini.progress = 0.5f;
    target = interpolate(mini.from, mini.to, 0.5);
  } else {
    mini.progress = static_cast<float>(next);
    if (next <= 0) {
      // The way back ends without a last move and with the transition still set; `leave_mini_mode`
      // then places the window and clears it.
      if (mini.reverse) return Step{Phase::Returned, false};
      target = mini.from;
    } else if (next >= 1) {
      target = mini.to;
      // In reverse, progress 1 is the first frame of the way back, not its end.
      ended = !mini.reverse;
    } else {
      target = interpolate(mini.from, mini.to, next);
    }
  }
  bool changed = false;
  if (target != *rect) {
    if (auto moved = move_window(mini, target); !moved) return std::move(moved).error();
    changed = true;
  }
  if (ended) {
    mini.transition = TransitionState::None;
    return Step{Phase::Done, changed};
  }
  return Step{Phase::Running, changed};
}

// False tells the caller that there is nothing to animate. A running transition is turned round in
// place; with none running, only an animated way back can start one.
BasicResult<bool, LocalizedMessage> begin_exit_transition(MiniNativeWindow& mini, bool reverse, bool animate) {
  if (mini.transition == TransitionState::None) {
    if (!reverse || !animate) return false;
    auto rect = read_rect(mini.window);
    if (!rect) return std::move(rect).error();
    // Remembers where the user left the compact window before the way back moves it;
    // `current_bounds` answers with this meanwhile.
    mini.bounds = MiniBounds{*rect, window_scale(mini.window)};
    if (*rect == mini.main_rect || !same_monitor(mini.main_rect, *rect)) return false;
    // Starts at the far end of the same main-to-compact path, so that the way back can itself be
    // turned round later.
    start_transition(mini, mini.main_rect, *rect, 1, true);
    mini.last_applied = mini.previous_applied = *rect;
    return true;
  }
  // Progress is kept, so the window turns where it stands: from 0.3, the way back takes 0.054
  // seconds. Restarting the clock keeps time spent in the old direction from counting in the new
  // one.
  if (reverse != mini.reverse) {
    mini.reverse = reverse;
    mini.clock = framework::App::get().clock().now();
  }
  if (animate) return true;
  if (reverse) return false;  // the caller gives the window back directly
  // Going back to compact without animation: the transition is dropped and the window jumps to its
  // compact rectangle.
  mini.transition = TransitionState::None;
  if (auto moved = ops().set_frame_rect(mini.window, mini.bounds.rect); !moved)
    return failed("mini.transitionMoveFailed", moved.error());
  return false;
}

MiniBounds current_bounds(const MiniNativeWindow& mini) {
  const auto rect = ops().frame_rect(mini.window);
  if (!rect) {
    std::cerr << "[Mini] " << failed("mini.readSizeFailed", "no native window").to_zh_cn_text() << "\n";
    return mini.bounds;
  }
  // In the middle of an animation the window is not where the compact window belongs.
  if (mini.transition != TransitionState::None && still_ours(mini, *rect)) return mini.bounds;
  return MiniBounds{*rect, window_scale(mini.window)};
}

// `pinned` changes only once the window has accepted it, so the field never runs ahead of the
// window.
Status set_pinned(MiniNativeWindow& mini, bool pinned) {
  if (!can_place()) return LocalizedMessage::make("mini.waylandPin");
  if (auto above = ops().set_above(mini.window, pinned); !above) return failed("mini.pinFailed", above.error());
  mini.pinned = pinned;
  return {};
}

// Taskbar entry and stacking are compared with the window's present state, so a second try after a
// failure skips what was already restored. `freed` is set last, when every step has succeeded.
Status leave_mini_mode(MiniNativeWindow& mini) {
  if (mini.freed) return {};
  QWindow* window = mini.window;
  // On Wayland neither was changed on the way in, so there is nothing to put back.
  if (can_place()) {
    if (ops().skips_taskbar(window) != mini.was_skipping_taskbar) {
      if (auto shown = ops().set_skip_taskbar(window, mini.was_skipping_taskbar); !shown)
        return failed("mini.taskbarFailed", shown.error());
    }
    if (ops().is_above(window) != mini.was_above) {
      if (auto above = ops().set_above(window, mini.was_above); !above) return failed("mini.pinFailed", above.error());
    }
  }
  // A maximised window first gets its normal rectangle back, so that making it normal later
  // returns there rather than to the compact size.
  if (auto placed = ops().set_frame_rect(window, mini.was_maximized ? mini.normal_rect : mini.main_rect); !placed)
    return failed("mini.restorePlacementFailed", placed.error());
  if (mini.was_maximized && !ops().is_maximized(window)) {
    if (auto maximized = ops().show_maximized(window); !maximized)
      return failed("mini.restorePlacementFailed", maximized.error());
  }
  // Comes after the steps that can fail, so the compact minimum stays in force until the window
  // has its old rectangle.
  ops().set_minimum_size(window, mini.saved_minimum.first, mini.saved_minimum.second);
  mini.transition = TransitionState::None;
  mini.freed = true;
  return {};
}

// The `QPointer` is null once the window has been destroyed, and then there is nothing to restore.
// After a failure `freed` is set all the same, so the destructor does not try a second time.
void release_window(MiniNativeWindow& mini) {
  if (mini.freed || !mini.window) return;
  if (auto back = leave_mini_mode(mini); !back) {
    std::cerr << "[Mini] " << back.error().to_zh_cn_text() << "\n";
    mini.freed = true;
  }
}

}  // namespace kova::mini_native
