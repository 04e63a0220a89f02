// The compact window's native side: the window holding a document shrinks into a small window,
// optionally above the others and without its taskbar entry, and later gets back its rectangle,
// maximised state, stacking and taskbar entry exactly as they were. Everything goes through
// `platform::window_ops()`, so tests run it on the recording fake; the change of rectangle is
// animated on the application's clock. UI thread only.
//
//   auto mini = mini_native::enter_mini_mode(window, last_bounds, pinned, animate);
//   if (!mini) show(mini.error());
//   while (mini_native::step_transition(**mini, false, false)->phase == Phase::Running) wait_frame();
//   last_bounds = mini_native::current_bounds(**mini);
//   mini_native::leave_mini_mode(**mini);
#pragma once

#include <QPointer>
#include <QWindow>

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "common/result.h"
#include "framework/clock.h"
#include "i18n/i18n_message.h"
#include "platform/window_ops.h"

namespace kova::mini_native {

using platform::PixelRect;

// Logical size of the compact window, and the least a user can resize it to.
inline constexpr int kDefaultWidth = 460, kDefaultHeight = 560;
inline constexpr int kMinimumWidth = 320, kMinimumHeight = 240;
// From the main window's rectangle to the compact one.
inline constexpr double kTransitionSeconds = 0.18;

// Where the compact window was, in screen pixels, with the scale it was measured at: the
// workspace keeps the last one and hands it back the next time.
struct MiniBounds {
  PixelRect rect;
  float scale = 1;
  bool operator==(const MiniBounds&) const = default;
};

enum class TransitionState : std::uint8_t { None, Started, Running };

// 0: no transition or it ended at the compact rectangle; 1: the way back reached the main
// window's rectangle; 2: still running.
enum class Phase : std::uint8_t { Done = 0, Returned = 1, Running = 2 };

struct Step {
  Phase phase = Phase::Done;
  bool changed = false;  // moved by this step, or dropped because someone else moved the window
};

using Status = BasicResult<void, LocalizedMessage>;

// One run of the compact mode, owned by the workspace; dropping it gives the window back.
struct MiniNativeWindow {
  MiniNativeWindow() = default;
  MiniNativeWindow(const MiniNativeWindow&) = delete;
  MiniNativeWindow& operator=(const MiniNativeWindow&) = delete;
  ~MiniNativeWindow();

  TransitionState transition = TransitionState::None;
  framework::Instant clock{};
  PixelRect from, to;
  // The rectangle read back after this layer's last move, and the one before it: the window
  // manager's answer to an earlier move may still arrive after a later request.
  PixelRect last_applied, previous_applied;
  float progress = 0;
  bool reverse = false;
  QPointer<QWindow> window;
  PixelRect main_rect;     // the window's rectangle before
  PixelRect normal_rect;   // what a maximised window went back to when made normal
  bool was_maximized = false;
  std::pair<int, int> saved_minimum{0, 0};
  MiniBounds bounds;
  bool was_above = false;
  bool was_skipping_taskbar = false;
  bool pinned = false;
  bool freed = false;
  // What this window system leaves out (on Wayland: pinning, the taskbar entry, placement),
  // for the workspace to show once.
  std::vector<LocalizedMessage> limits;
};

// Switches `window` into the compact window. `bounds` is where it was last time; `pinned`
// keeps it above other windows; `animate` is false when the user asked for reduced motion.
BasicResult<std::unique_ptr<MiniNativeWindow>, LocalizedMessage> enter_mini_mode(QWindow* window,
                                                                                std::optional<MiniBounds> bounds,
                                                                                bool pinned, bool animate);
// Step of `enter_mini_mode`: sizes and places the compact window inside the work area.
Status apply_work_area_constraints(std::optional<MiniBounds> bounds, QWindow* window, MiniNativeWindow& mini,
                                   bool pinned, bool animate);
// Moves the window one frame along the transition.
BasicResult<Step, LocalizedMessage> step_transition(MiniNativeWindow& mini, bool finish_now, bool hold_at_midpoint);
// Starts (or turns around) the way back to the main window's rectangle when `reverse`, towards
// the compact one otherwise. True while a transition runs.
BasicResult<bool, LocalizedMessage> begin_exit_transition(MiniNativeWindow& mini, bool reverse, bool animate);
// Where the compact window stands, to remember for next time.
MiniBounds current_bounds(const MiniNativeWindow& mini);
// Keeps the compact window above the others or not.
Status set_pinned(MiniNativeWindow& mini, bool pinned);
// Gives the window back as it was; stops at the first failing step, so it can be tried again.
// Does nothing once the window was given back.
Status leave_mini_mode(MiniNativeWindow& mini);
// Gives the window back unless that happened already; a failure is logged.
void release_window(MiniNativeWindow& mini);

}  // namespace kova::mini_native
