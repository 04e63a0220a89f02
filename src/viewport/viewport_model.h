// The two models of a pane: the heights of its structure windows in a Fenwick tree, so the y of
// any window and the window under any y take logarithmic time, and the scroll model, which
// turns the recent scroll speed and load latencies into pixel margins around the visible band.
// Also the rule that carries a window's byte range through a batch of edits.
//
//   viewport_model::ViewportModel model;
//   model.push_height(120.0f);                       // window 0
//   size_t top = model.window_at(scroll - 32.0f);     // the window under a y
//   auto m = scroll_model.load_margins(viewport_height, now_ms);
//   auto [from, to] = viewport_model::shift_range(100, 200, edits, false);
//
// Both models belong to one pane and are touched only on the UI thread.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <utility>
#include <vector>

#include "app/policies.h"

namespace kova::viewport_model {

using ViewportPolicy = policies::ViewportPolicy;

class ViewportModel {
 public:
  // A model over measured heights in linear time; each stored height is floored at 1.0.
  static ViewportModel from_heights(std::span<const float> heights);
  // A model over windows (anything with a `height`), each counted as at least 1 pixel.
  template <class Window>
  static ViewportModel from_windows(std::span<const Window> windows) {
    std::vector<float> heights;
    heights.reserve(windows.size());
    for (const Window& w : windows) heights.push_back(std::max(w.height, 1.0f));
    return from_heights(heights);
  }

  size_t count() const { return heights_.size(); }
  bool empty() const { return heights_.empty(); }
  float height(size_t i) const { return heights_[i]; }
  const std::vector<float>& heights() const { return heights_; }

  // Sum of the heights of the first n windows (n clamped to the count).
  float offset_of(size_t n) const;
  // Appends a window of max(height, 1.0).
  void push_height(float height);
  // Removes the last window (nothing for an empty model).
  void pop_height();
  // Replaces the height of window i; a height that is not finite or below 1.0, or an index past
  // the end, is ignored.
  void set_height(size_t i, float height);
  // The window that holds y: a y on a boundary belongs to the lower window, a y below 0 to the
  // first, a y past the end to the last; 0 for an empty model.
  size_t window_at(float y) const;

 private:
  double prefix(size_t n) const;

  std::vector<float> heights_;
  // 1-based; node j holds the heights of windows j - lowbit(j) .. j - 1; node 0 is 0.0.
  std::vector<double> tree_;
};

// Stored height of a measured window and what the pane does about it.
struct MeasuredHeight {
  float delta = 0.0f;            // new height minus old, 0 when the height was ignored
  float scroll_distance = 0.0f;  // unchanged unless the window lies wholly above the visible band
  bool rerender = false;         // the change is above 0.1 px
};

// Stores a window's measured height; when the window lies wholly above the visible band (its
// bottom plus the 32 px top padding at or above the scroll distance), the scroll distance moves
// by the change so the content on screen stays where it is.
MeasuredHeight apply_measured_height(ViewportModel& model, size_t i, float height, float scroll_distance);

struct LoadMargins {
  float load_before = 0.0f;
  float load_after = 0.0f;
  float retain_before = 0.0f;
  float retain_after = 0.0f;
  bool scrolling = false;
};

class ScrollModel {
 public:
  static constexpr size_t kMaxLatencies = 32;

  explicit ScrollModel(const ViewportPolicy& policy = policies::shared_viewport_policy());

  bool has_sample = false;
  float last_position = 0.0f;
  double last_sample_ms = 0.0;
  std::deque<double> latencies;  // oldest first
  double velocity = 0.0;         // px per ms, negative while moving up
  double before_screens = 0.0;
  double after_screens = 0.0;
  double last_activity_ms = 0.0;

  // Records a load's duration; values at or below 0 count as 0; keeps the newest 32.
  void push_latency(double ms);
  // Takes a scroll sample at `position` (content px): a smoothed speed, reset to 0 after a
  // quiet period or a jump of more than forwardScreens viewport heights.
  void record_sample(float position, double now_ms, float viewport_height);
  // The load and retain margins in px; resets speed and margins after quietMs without a sample,
  // otherwise lets the margin in the direction of travel grow with speed and load latency.
  LoadMargins load_margins(float viewport_height, double now_ms);

 private:
  ViewportPolicy policy_;  // a copy: seven numbers, no lifetime to track
};

// One edit of a batch against the old text: [old_start, old_end) replaced by new_length bytes.
struct RangeEdit {
  uint64_t old_start = 0;
  uint64_t old_end = 0;
  uint64_t new_length = 0;
};

// Carries [start, end) through edits given in document order. Each boundary moves as a point:
// one strictly inside an edited span goes to the span's start (the window start) or to the end
// of its replacement (the window end); otherwise it moves by the length changes before it. An
// insertion exactly at a boundary lies outside the window unless `owns_boundaries` is set.
std::pair<uint64_t, uint64_t> shift_range(uint64_t start, uint64_t end, std::span<const RangeEdit> edits,
                                          bool owns_boundaries);

}  // namespace kova::viewport_model
