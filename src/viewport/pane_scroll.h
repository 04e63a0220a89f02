// The arithmetic of pane scrolling: where a target must sit, how a reveal animation eases
// towards it, how far caret following corrects, and where the scrollbar thumb puts the pane.
// Offsets are the scroll container's: 0 at the top, negative when scrolled down, never below
// minus the maximum offset.
//
//   float wanted = window_panes::wanted_offset(offset_now, caret_y - pane_top, height, 0.08f, max_offset);
//   if (auto y = window_panes::animation_step(from_y, wanted, elapsed, duration)) set_offset(*y);
//
// Everything here is pure; the host's pane operations apply it.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "viewport/scroll_state.h"
#include "viewport/window_pane.h"

namespace kova::window_panes {

// Distance caret following keeps between the caret and the pane's edges.
inline constexpr float kCaretMargin = 16.0f;
// A target this close to its place has arrived.
inline constexpr float kArrivalTolerance = 0.5f;
// An animation whose remaining distance is below this jumps to the target.
inline constexpr float kAnimationStepThreshold = 1.0f;
// Where an anchor is captured, as a fraction of the pane height.
inline constexpr float kAnchorCaptureLine = 0.3f;
// Delay of the viewport re-check after a scroll step.
inline constexpr uint64_t kRecheckDelayMs = 16;

inline std::chrono::milliseconds reveal_duration(bool reduce_motion) {
  return reduce_motion ? viewport::kReducedRevealDuration : viewport::kRevealDuration;
}

// Where a revealed offset appears: 8% down a rendered pane; about 40 px down a source pane.
float reveal_fraction(bool semantic, float pane_height);

// The line the outline follows, below the pane's top: min(0.9 x height, 96) in a rendered
// pane, the top edge in a source pane.
float reading_line(bool semantic, float pane_height);

// An offset clamped into the scrollable range [-max(max_offset, 0), 0].
float clamp_offset(float offset, float max_offset);

// The offset that puts a target now `target_y` below the pane's top at `fraction` of its height.
float wanted_offset(float offset_now, float target_y, float pane_height, float fraction, float max_offset);

// Whether an offset is at its wanted place.
bool arrived(float wanted, float offset_now);

// The eased offset of a running reveal (cubic ease-out) after `elapsed` of `duration`; none when
// the animation is over: its time ran out or less than 1 px is left, so the target is set directly.
std::optional<float> animation_step(float from_y, float wanted, std::chrono::nanoseconds elapsed,
                                    std::chrono::nanoseconds duration, float max_offset);

// How far caret following scrolls for a caret whose top is `caret_top` below the pane's top:
// negative to move the content down, positive to move it up, 0 when the caret keeps its margin.
float caret_correction(float caret_top, float line_height, float pane_height);

// The offset the scrollbar puts the pane at: the pointer at `y` holds the thumb at `grab` of its
// height; none when the track is no taller than the thumb.
std::optional<float> scrollbar_offset(float y, float track_top, float track_height, float thumb_height, float grab,
                                      float max_offset);

}  // namespace kova::window_panes

namespace kova::viewport {

struct ByteAtHeight {
  uint64_t offset = 0;     // document byte
  float remaining = 0.0f;  // distance still to go inside the window's own view
  bool operator==(const ByteAtHeight&) const = default;
};

// The byte `distance` px down a window `height` px tall. A window with a view answers its start
// and the distance unchanged (the view locates the byte itself); a placeholder is taken as
// evenly filled: start + round((end - start) x fraction), at most its last byte.
ByteAtHeight byte_at_height(const WindowSlot& window, float distance, float height);

// The height for the placeholder that ends a pane's run when a listing has refined the heights
// before it, so that the scrollbar's thumb moves by at most one screen: the thumb's share is the
// band top's content y over (total height - screen). After the refinement the band top lies at
// `fixed` + `share` x H (share > 0 only when it lies in the placeholder, at that share of its
// bytes) and the total is `listed` + H. The answer is `natural` (the placeholder's estimate)
// where that keeps the share within screen / `old_total` of `old_share`, else the nearest
// height that does; `natural` when the run is no taller than a screen.
float placeholder_height_within_a_screen(double natural, double fixed, double share, double listed, double screen,
                                         double old_share, double old_total);

}  // namespace kova::viewport
