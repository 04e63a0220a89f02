// The pane records of the viewport: one `WindowPane` per pane of a document host (at most two),
// the windows of its run (`WindowSlot`: loaded windows and the placeholder for the unlisted
// rest), the views it mounts (`MountedWindow`) and its scroll request (`ScrollState`).
//
//   auto pane = viewport::WindowPane::make(&view, viewport::ViewSubscription(end_sink), true, clock.now());
//   pane.generation += 1;                 // every reset, start and install retires old answers
//   pane.viewport_timer = framework::after(16ms, host, step);   // dropping it cancels the step
//
// The records are plain data on the UI thread; views are the host's (`host::HostedView*`), and a
// mounted entry's subscription decides how long the host hears from (and keeps) its view.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "framework/clock.h"
#include "framework/task.h"
#include "framework/unique_function.h"
#include "viewport/resident_budget.h"
#include "viewport/scroll_state.h"
#include "viewport/viewport_model.h"

namespace kova::host {
class HostedView;
}

namespace kova::viewport {

using resident_budget::ResidentBudgetHandle;
using resident_budget::ResidentUsage;
using viewport_model::ScrollModel;
using viewport_model::ViewportModel;

// Pixels above the first window of a pane: window i starts at 32 + the model offset of i.
inline constexpr float kPaneTopPadding = 32.0f;
// The height of a view that has not reported one yet.
inline constexpr float kProvisionalHeight = 32.0f;

// One window of a pane's run. A placeholder (`loaded` 0) stands for the unlisted rest of the
// document: empty key, `start` at the end of the last real slot, `end` at the document length.
struct WindowSlot {
  std::string key;
  double layout_units = 0.0;
  uint64_t start = 0;
  uint64_t end = 0;
  uint64_t loaded = 0;
  float estimated_height = 0.0f;
  uint8_t flag = 0;  // set: the window is built as a full editable window

  bool placeholder() const { return loaded == 0; }
  static WindowSlot make_placeholder(uint64_t start, uint64_t end, float height) {
    return WindowSlot{{}, 0.0, start, end, 0, height, 0};
  }
  bool operator==(const WindowSlot&) const = default;
};

// Ends the host's subscription to a view's events when dropped, and with it whatever the host
// keeps for that view (a view the pane created dies with its entry).
class ViewSubscription {
 public:
  ViewSubscription() = default;
  explicit ViewSubscription(framework::UniqueFunction<void()> end) : end_(std::move(end)) {}
  ViewSubscription(ViewSubscription&& other) noexcept : end_(std::exchange(other.end_, nullptr)) {}
  ViewSubscription& operator=(ViewSubscription&& other) noexcept {
    if (this != &other) {
      reset();
      end_ = std::exchange(other.end_, nullptr);
    }
    return *this;
  }
  ViewSubscription(const ViewSubscription&) = delete;
  ViewSubscription& operator=(const ViewSubscription&) = delete;
  ~ViewSubscription() { reset(); }

  void reset() {
    if (!end_) return;
    auto end = std::exchange(end_, nullptr);
    end();
  }
  bool active() const { return static_cast<bool>(end_); }

 private:
  framework::UniqueFunction<void()> end_;
};

// A view mounted in a pane. Its window (range, revision) is always read from the view.
struct MountedWindow {
  host::HostedView* view = nullptr;
  ViewSubscription subscription;
  float height = kProvisionalHeight;
};

// A rectangle in window coordinates.
struct PaneRect {
  float x = 0.0f;
  float y = 0.0f;
  float width = 0.0f;
  float height = 0.0f;
  float bottom() const { return y + height; }
  float right() const { return x + width; }
  bool operator==(const PaneRect&) const = default;
};

// The pane's scroll container: offset 0 at the top, negative when scrolled down, never below
// -max_offset; `bounds` is the container's rectangle (its size is the pane's measured size).
struct ScrollHandle {
  float offset = 0.0f;
  float max_offset = 0.0f;
  PaneRect bounds;
  // The scroll distance (px scrolled down), the form the models work in.
  float distance() const { return -offset; }
  bool operator==(const ScrollHandle&) const = default;
};

// A press on a part of the pane no view showed yet (the band still being listed or loaded):
// the column's x, the content's y (0 = the top of the first window's padding) and the byte the
// pane's heights put there. The caret goes to that line, at that x, once a view shows it.
struct PendingPress {
  float x = 0.0f;
  float y = 0.0f;
  uint64_t offset = 0;
  bool operator==(const PendingPress&) const = default;
};

// A press on a view that could not take over yet (the edited view's edit still on its way, the
// pane reading its windows again): the view's number, the point in its own coordinates and
// when it was pressed. It lands once the view can take over.
struct PendingActivation {
  uint64_t view_id = 0;
  float x = 0.0f;
  float y = 0.0f;
  framework::Instant at{};
  bool operator==(const PendingActivation&) const = default;
};

struct WindowPane {
  ScrollModel scroll_model;
  std::vector<MountedWindow> mounted;
  std::vector<WindowSlot> slots;
  ViewportModel model;
  framework::Instant last_reset{};
  framework::Instant idle_deadline{};
  framework::Instant clock_start{};
  framework::Timer idle_timer;
  framework::Timer viewport_timer;
  ResidentBudgetHandle budget;
  std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
  ResidentUsage reserved;
  uint64_t generation = 0;
  std::map<uint64_t, std::string> window_errors;
  float last_scroll_position = 0.0f;
  bool busy = false;
  bool repaging = false;
  bool repage_failed = false;
  bool needs_measure = true;
  bool complete = false;
  ScrollState scroll_state;
  std::optional<std::string> load_error;
  std::optional<float> scrollbar_grab;
  std::optional<float> scrollbar_offset;
  std::optional<framework::Instant> scrollbar_until;
  framework::Timer scrollbar_timer;
  std::optional<float> width;
  host::HostedView* view = nullptr;
  ScrollHandle scroll_handle;
  uint64_t id = 0;
  bool semantic = true;
  bool follow_caret = false;
  bool stale = false;
  bool scroll_leader = false;
  std::optional<PendingPress> pending_press;
  std::optional<PendingActivation> pending_activation;
  framework::Timer activation_timer;  // looks again whether the waiting press can land
  // While a wheel zoom settles: the zoom the views keep laying out at, and the point the
  // settled layout keeps in place.
  std::optional<float> held_zoom;
  std::optional<std::pair<float, float>> zoom_anchor;
  // The revision the slots list the document at; a run listed at the current revision is kept
  // when the pane's own view is mounted anew (a jump), so nothing is listed twice.
  std::optional<uint64_t> listed_revision;

  // A new pane around `view` (mounted with a provisional height), with the next pane id.
  static WindowPane make(host::HostedView* view, ViewSubscription subscription, bool semantic,
                         framework::Instant now);

  // Sets the cancel flag handed to the running work and puts a fresh one in its place.
  void renew_cancel();
  // The mounted entry of `view`; none when the pane does not mount it.
  MountedWindow* find_mounted(const host::HostedView* view);
  const MountedWindow* find_mounted(const host::HostedView* view) const;
  // The slot that starts at `start` (binary search); none when there is none.
  std::optional<size_t> slot_at(uint64_t start) const;
};

// A model over the slots' estimated heights (each floored at 1.0), in linear time.
ViewportModel pane_layout(std::span<const WindowSlot> slots);
// Splits the listed slot that holds `at` strictly inside it in two, sharing its height by bytes,
// so that a window mounted from `at` has a slot of its own; nothing for a placeholder.
void split_slot_at(WindowPane& pane, uint64_t at);
// Gives a window mounted over [start, end) one slot: split at `start`, and when `end` ends a
// listed slot, the slots it covers merged into one, so the pane counts its height once.
void give_window_its_slot(WindowPane& pane, uint64_t start, uint64_t end);

// The content insets of the compact layout (px); none outside it.
struct ContentInsets {
  float top = 0.0f;
  float right = 0.0f;
  float bottom = 0.0f;
  float left = 0.0f;
  bool operator==(const ContentInsets&) const = default;
};

// Where the floating outline goes: 0 beside the text column moved left by `shift` (a fraction
// of the surface width), 1 hidden for want of room, 2 opened by the user anyway.
struct OutlineClearance {
  uint32_t mode = 0;
  float shift = 0.0f;
  bool operator==(const OutlineClearance&) const = default;
};

}  // namespace kova::viewport
