/*
 * Maps between window indexes and pixel offsets, sizes the load margins from scroll behaviour, and
 * carries byte ranges across edits. Heights sit in a plain array beside a Fenwick tree of their
 * sums, and each change updates both, so offsets and hit tests take logarithmic time. Scroll
 * samples feed a smoothed velocity, which load_margins combines with recent load latencies.
 */
#include "viewport/viewport_model.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kova::viewport_model {
namespace {

// The lowest set bit of j, such as 4 for 12. Node j sums that many heights, ending with window j -
// 1.
size_t fenwick_lowbit(size_t j) { return j & (~j + 1); }

// A height as the tree stores it: at least 1.0; NaN and infinities count as 1.0 so that no
// sum of the tree is ever poisoned.
float floored_height(float h) { return std::isfinite(h) && h >= 1.0f ? h : 1.0f; }

}  // namespace

ViewportModel ViewportModel::from_heights(std::span<const float> heights) {
  ViewportModel m;
  if (heights.empty()) return m;
  m.heights_.reserve(heights.size());
  m.tree_.reserve(heights.size() + 1);
  m.tree_.push_back(0.0);
  for (float h : heights) {
    m.heights_.push_back(floored_height(h));
    m.tree_.push_back(m.heights_.back());
  }
  const size_t n = m.heights_.size();
  // Builds in linear time: by the time node j is passed to its parent, every lower node has
  // already been added to it.
  for (size_t j = 1; j <= n; ++j) {
    const size_t parent = j + fenwick_lowbit(j);
    if (parent <= n) m.tree_[parent] += m.tree_[j];
  }
  return m;
}

double ViewportModel::prefix(size_t n) const {
  if (tree_.empty()) return 0.0;
  double s = 0.0;
  // Clearing the lowest bit steps to the node that ends where this one begins: for n = 13 the sum
  // is nodes 13, 12 and 8.
  for (size_t j = std::min(n, heights_.size()); j != 0; j &= j - 1) s += tree_[j];
  return s;
}

float ViewportModel::offset_of(size_t n) const { return static_cast<float>(prefix(n)); }

void ViewportModel::push_height(float height) {
  const float h = floored_height(height);
  if (tree_.empty()) tree_.push_back(0.0);
  const size_t count = heights_.size();
  const size_t j = count + 1;
  // The new node holds its own height plus those before it in its span: node 4 gets h + prefix(3)
  // - prefix(0).
  tree_.push_back(h + prefix(count) - prefix(j - fenwick_lowbit(j)));
  heights_.push_back(h);
}

void ViewportModel::pop_height() {
  if (heights_.empty()) return;
  // Node n covers windows up to n - 1 only, so no other node holds the last height.
  heights_.pop_back();
  tree_.pop_back();
  // An empty model has no root slot either, the same state as a new one.
  if (heights_.empty()) tree_.clear();
}

void ViewportModel::set_height(size_t i, float height) {
  // Unlike push_height, which stores 1.0 for an unusable height, this keeps the old one.
  if (!std::isfinite(height) || height < 1.0f || i >= heights_.size()) return;
  const double delta = static_cast<double>(height) - heights_[i];
  heights_[i] = height;
  for (size_t j = i + 1; j < tree_.size(); j += fenwick_lowbit(j)) tree_[j] += delta;
}

// Descends the tree by halving steps, taking a node while its sum still fits. With heights 10, 20,
// 30, y = 10 gives window 1, since a boundary belongs to the window below it, and y = 100 gives
// the last window, 2.
size_t ViewportModel::window_at(float y) const {
  const size_t n = heights_.size();
  if (n == 0) return 0;
  const double target = y > 0.0f ? static_cast<double>(y) : 0.0;
  size_t step = 1;
  while (step <= n / 2) step <<= 1;
  size_t p = 0;
  double s = 0.0;
  for (size_t c = step; c != 0; c >>= 1) {
    if (p + c <= n && s + tree_[p + c] <= target) {
      p += c;
      s += tree_[p];
    }
  }
  return std::min(p, n - 1);
}

MeasuredHeight apply_measured_height(ViewportModel& model, size_t i, float height, float scroll_distance) {
  MeasuredHeight r;
  r.scroll_distance = scroll_distance;
  if (i >= model.count()) return r;
  // Read before set_height, because the test below compares against the old bottom edge.
  const float bottom = model.offset_of(i + 1);
  const float old = model.height(i);
  model.set_height(i, height);
  // Read back from the model, so a height it ignored yields a delta of 0.
  r.delta = model.height(i) - old;
  if (std::abs(r.delta) > 0.1f) {
    r.rerender = true;
    // Keeps the visible content still when a window well above it changes: with the bottom at 500
    // and growth of 40, a distance of 600 becomes 640, while one of 520 stays.
    if (scroll_distance >= bottom + 32.0f) r.scroll_distance = std::max(scroll_distance + r.delta, 0.0f);
  }
  return r;
}

ScrollModel::ScrollModel(const ViewportPolicy& policy)
    : before_screens(static_cast<double>(policy.base_screens)),
      after_screens(static_cast<double>(policy.base_screens)),
      policy_(policy) {}

void ScrollModel::push_latency(double ms) {
  // NaN also fails the comparison and becomes 0, which keeps the later sort well defined.
  latencies.push_back(ms > 0.0 ? ms : 0.0);
  if (latencies.size() > kMaxLatencies) latencies.pop_front();
}

void ScrollModel::record_sample(float position, double now_ms, float viewport_height) {
  const auto quiet = static_cast<double>(policy_.quiet_ms);
  const double jump = static_cast<double>(policy_.forward_screens) * std::max(viewport_height, 1.0f);
  const double moved = static_cast<double>(position) - last_position;
  // A first sample, a long pause or a jump says nothing about speed, so smoothing starts again
  // from 0.
  if (!has_sample || now_ms - last_sample_ms > quiet || std::abs(moved) > jump) {
    velocity = 0.0;
  } else {
    // Velocity is in px per ms. At 2, a move of 40 px in 10 ms gives 0.35 x 4 + 0.65 x 2 = 2.7.
    velocity = 0.35 * moved / std::max(now_ms - last_sample_ms, 1.0) + 0.65 * velocity;
  }
  has_sample = true;
  last_position = position;
  last_sample_ms = now_ms;
  last_activity_ms = now_ms;
}

LoadMargins ScrollModel::load_margins(float viewport_height, double now_ms) {
  const ViewportPolicy& p = policy_;
  const auto base = static_cast<double>(p.base_screens);
  const auto forward = static_cast<double>(p.forward_screens);
  // std::clamp below requires base to be no greater than forward.
  if (forward < base) policies::fatal("shared viewport policy", "forwardScreens is below baseScreens");
  const double elapsed = now_ms - last_activity_ms;
  const auto quiet = static_cast<double>(p.quiet_ms);
  if (elapsed >= quiet) {
    velocity = 0.0;
    before_screens = base;
    after_screens = base;
  }
  double latency = 300.0;
  if (!latencies.empty()) {
    std::vector<double> sorted(latencies.begin(), latencies.end());
    std::sort(sorted.begin(), sorted.end());
    // The 95th percentile by nearest rank, ceil(0.95 n), in whole numbers.
    const size_t n = sorted.size();
    // 20 latencies give rank 19, a single one gives rank 1.
    const size_t rank = (95 * n + 99) / 100;
    latency = sorted[std::min(rank - 1, n - 1)] + 150.0;
  }
  // The distance scrolled during one load, in screens: 450 ms at 4 px per ms is 1800 px, or 2
  // screens of 900 px.
  const double screens =
      std::clamp(latency * std::abs(velocity) / std::max(static_cast<double>(viewport_height), 1.0), base, forward);
  // Only the side being scrolled towards grows, and neither shrinks until the quiet reset above.
  if (velocity < 0.0) {
    before_screens = std::max(before_screens, screens);
  } else {
    after_screens = std::max(after_screens, screens);
  }
  const double h = viewport_height;
  const auto retain = static_cast<double>(p.retain_screens);
  return LoadMargins{static_cast<float>(h * before_screens), static_cast<float>(h * after_screens),
                     static_cast<float>(h * (before_screens + retain)), static_cast<float>(h * (after_screens + retain)),
                     elapsed < quiet};
}

std::pair<uint64_t, uint64_t> shift_range(uint64_t start, uint64_t end, std::span<const RangeEdit> edits,
                                          bool owns_boundaries) {
  using Wide = __int128;
  // Where boundary p lands; an insertion exactly at p counts before it when it is outside the
  // window there (at the start unless the window owns its boundaries, at the end only if it does).
  auto map_point = [&](uint64_t p, bool is_end) -> Wide {
    const bool empty_at_p_counts = is_end ? owns_boundaries : !owns_boundaries;
    Wide delta = 0;
    for (const RangeEdit& e : edits) {
      // A boundary strictly inside a replaced span snaps outwards. Replacing [10, 20) with 5 bytes
      // moves a start of 15 to 10 and an end of 15 to 15. The edits must ascend, as delta has to
      // hold the shifts of all earlier ones here.
      if (e.old_start < p && p < e.old_end) {
        const Wide span_start = Wide{e.old_start} + delta;
        return is_end ? span_start + e.new_length : span_start;
      }
      // For 3 bytes inserted at 10, a window starting at 10 moves to 13, or stays at 10 if it owns
      // its boundaries.
      const bool before = e.old_end < p || (e.old_end == p && (e.old_start < p || empty_at_p_counts));
      if (before) delta += Wide{e.new_length} - (Wide{e.old_end} - Wide{e.old_start});
    }
    return Wide{p} + delta;
  };
  constexpr Wide max = std::numeric_limits<uint64_t>::max();
  const Wide from = std::clamp(map_point(start, false), Wide{0}, max);
  // Using from as the lower bound keeps the range from inverting.
  const Wide to = std::clamp(map_point(end, true), from, max);
  return {static_cast<uint64_t>(from), static_cast<uint64_t>(to)};
}

}  // namespace kova::viewport_model
