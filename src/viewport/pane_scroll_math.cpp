#include <algorithm>
#include <cmath>
#include <limits>

#include "viewport/pane_scroll.h"

namespace kova::window_panes {

float reveal_fraction(bool semantic, float pane_height) {
  if (semantic) return 0.08f;
  return std::min(40.0f / std::max(pane_height, 1.0f), 0.9f);
}

float reading_line(bool semantic, float pane_height) {
  return semantic ? std::min(std::max(pane_height, 0.0f) * 0.9f, 96.0f) : 0.0f;
}

float clamp_offset(float offset, float max_offset) { return std::clamp(offset, -std::max(max_offset, 0.0f), 0.0f); }

float wanted_offset(float offset_now, float target_y, float pane_height, float fraction, float max_offset) {
  return clamp_offset(offset_now - (target_y - pane_height * fraction), max_offset);
}

bool arrived(float wanted, float offset_now) {
  // Tens of millions of px down, neighbouring offsets are several px apart: half a px would
  // never be reached there and the request would rerun every frame.
  const float m = std::max(std::abs(wanted), std::abs(offset_now));
  const float spacing = std::nextafter(m, std::numeric_limits<float>::infinity()) - m;
  return std::abs(wanted - offset_now) <= std::max(kArrivalTolerance, 2.0f * spacing);
}

std::optional<float> animation_step(float from_y, float wanted, std::chrono::nanoseconds elapsed,
                                    std::chrono::nanoseconds duration, float max_offset) {
  const double p =
      duration.count() > 0 ? std::min(static_cast<double>(elapsed.count()) / static_cast<double>(duration.count()), 1.0)
                           : 1.0;
  if (p >= 1.0 || std::abs(wanted - from_y) < kAnimationStepThreshold) return std::nullopt;
  const double eased = 1.0 - std::pow(1.0 - std::max(p, 0.0), 3.0);
  return clamp_offset(static_cast<float>(from_y + (wanted - from_y) * eased), max_offset);
}

float caret_correction(float caret_top, float line_height, float pane_height) {
  const float bottom = caret_top + line_height;
  if (caret_top < kCaretMargin) return caret_top - kCaretMargin;
  if (bottom > pane_height - kCaretMargin) return bottom - pane_height + kCaretMargin;
  return 0.0f;
}

std::optional<float> scrollbar_offset(float y, float track_top, float track_height, float thumb_height, float grab,
                                      float max_offset) {
  if (!(track_height > thumb_height)) return std::nullopt;
  const float fraction = std::clamp((y - track_top - grab * thumb_height) / (track_height - thumb_height), 0.0f, 1.0f);
  return -fraction * std::max(max_offset, 0.0f);
}

}  // namespace kova::window_panes

namespace kova::viewport {

ByteAtHeight byte_at_height(const WindowSlot& window, float distance, float height) {
  if (!window.placeholder()) return {window.start, distance};
  double fraction = static_cast<double>(distance) / std::max(static_cast<double>(height), 1.0);
  fraction = std::isnan(fraction) ? 0.0 : std::clamp(fraction, 0.0, 1.0);
  // Added to the start in integers, so that starts beyond 2^53 keep every byte.
  constexpr double kTwo64 = 18446744073709551616.0;
  auto whole = [&](double v) { return v >= kTwo64 ? UINT64_MAX : static_cast<uint64_t>(v); };
  uint64_t offset = 0;
  if (window.end >= window.start) {
    const uint64_t add = whole(std::round(static_cast<double>(window.end - window.start) * fraction));
    offset = window.start > UINT64_MAX - add ? UINT64_MAX : window.start + add;
  } else {
    const uint64_t sub = whole(std::round(static_cast<double>(window.start - window.end) * fraction));
    offset = sub > window.start ? 0 : window.start - sub;  // a negative result is 0
  }
  const uint64_t last = window.end > 0 ? window.end - 1 : 0;
  return {std::min(offset, last), 0.0f};
}

float placeholder_height_within_a_screen(double natural, double fixed, double share, double listed, double screen,
                                         double old_share, double old_total) {
  if (!(old_total > screen) || !(screen > 0) || !std::isfinite(natural)) return static_cast<float>(natural);
  // The height that puts the thumb's share at g: fixed + share H = g (listed + H - screen). It
  // falls as g grows, so the band [old_share - e, old_share + e] of shares is a band of heights.
  auto height_for = [&](double g) -> std::optional<double> {
    if (g <= share) return std::nullopt;
    return (fixed - g * listed + g * screen) / (g - share);
  };
  const double e = screen / old_total;
  const double low = std::max(height_for(old_share + e).value_or(1.0), 1.0);
  const std::optional<double> high = height_for(old_share - e);
  double h = std::max(natural, low);
  if (high && *high >= low) h = std::min(h, *high);
  return static_cast<float>(h);
}

}  // namespace kova::viewport
