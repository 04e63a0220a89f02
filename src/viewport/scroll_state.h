// What a pane is asked to show, as a document position rather than a pixel offset: nothing
// (`Idle`), an offset kept at a fraction of the pane height (`Anchor`), or an animated scroll
// towards an offset (`Animate`). The two requests share one payload; the animation fields mean
// nothing for an `Anchor`.
//
//   pane.scroll_state = viewport::ScrollState::anchor(length, 1.0f, viewport::ScrollTarget::End, true);
//   if (pane.scroll_state.started_animation()) pane.scroll_state = viewport::ScrollState::idle();
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "framework/clock.h"

namespace kova::viewport {

// What a request shows: the document start, the document end, or `offset`.
enum class ScrollTarget : uint8_t { Top = 0, End = 1, Offset = 2 };

inline constexpr std::chrono::milliseconds kRevealDuration{260};
inline constexpr std::chrono::milliseconds kReducedRevealDuration{140};

struct ScrollState {
  enum class Kind : uint8_t { Idle, Anchor, Animate };
  Kind kind = Kind::Idle;

  // Animate only: the revision the request was made for.
  uint64_t revision = 0;
  // Animate only: none until the animation starts (it then jumps straight to the target).
  std::optional<framework::Instant> started;
  std::chrono::milliseconds duration = kRevealDuration;
  // Animate only: the scroll offset where the animation starts and the one it wrote last.
  float from_y = 0.0f;
  float last_y = 0.0f;
  // The target byte offset and where it must appear (0 = top edge, 1 = bottom edge).
  uint64_t offset = 0;
  float fraction = 0.0f;
  // Stays until the target is in place even while the band is unsettled; never jump-loads.
  bool settle = false;
  // A rendered pane's reveal of a window it had yet to load: the caret goes to the target once
  // a laid-out window shows it.
  bool place_caret = false;
  ScrollTarget target = ScrollTarget::Offset;

  static ScrollState idle() { return {}; }
  static ScrollState anchor(uint64_t offset, float fraction, ScrollTarget target, bool settle) {
    ScrollState s;
    s.kind = Kind::Anchor;
    s.offset = offset;
    s.fraction = fraction;
    s.target = target;
    s.settle = settle;
    return s;
  }
  // An animation that has not started: the next step jumps, a started one eases there.
  static ScrollState animate(uint64_t revision, uint64_t offset, float fraction, ScrollTarget target, bool settle) {
    ScrollState s = anchor(offset, fraction, target, settle);
    s.kind = Kind::Animate;
    s.revision = revision;
    return s;
  }

  bool is_idle() const { return kind == Kind::Idle; }
  bool is_anchor() const { return kind == Kind::Anchor; }
  bool is_animate() const { return kind == Kind::Animate; }
  bool started_animation() const { return kind == Kind::Animate && started.has_value(); }

  bool operator==(const ScrollState&) const = default;
};

}  // namespace kova::viewport
