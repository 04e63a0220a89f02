// The toolbar's rules: the width budget, the tools' looks, keys of the width controls, the popups'
// rows and the mode indicator's slide.
#include "workspace_panels/toolbar.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "common/easing.h"
#include "components/motion.h"
#include "editing/quick_insert.h"

namespace kova::workspace_panels::toolbar {

std::optional<size_t> tool_index(std::string_view key) {
  for (size_t i = 0; i < kTools.size(); ++i)
    if (kTools[i].key == key) return i;
  return std::nullopt;
}

// Takes the fixed parts of the row off the editor width and counts whole slots in the rest. For
// {800, true, false, true} the reserve is 114 + 72 + 6 + 102 + 36 = 330, which leaves 800 - 32 -
// 16 - 330 = 422, and (422 - 36) / 36 floors to 10 tools.
Fit fit_tools(const FitInput& in) {
  const float f = std::max(0.0f, in.editor_width);
  float reserved = (in.right_outline ? 114.0f : 78.0f) + (f > kCompactWidthLimit ? 152.0f : 72.0f) + 6.0f +
                   (in.pair ? 68.0f : 102.0f);
  if (in.split_mode) reserved += 36;
  const bool margin = f > kGroupMarginLimit;
  const float available = std::max(0.0f, f - 32 - (margin ? 16.0f : 0.0f) - reserved);
  Fit fit;
  fit.compact = f <= kCompactWidthLimit;
  fit.group_margin = margin;
  if (available >= kAllToolsWidth) {
    fit.count = kToolCount;
  } else {
    // One slot stays for the more-tools button.
    fit.count = static_cast<size_t>(std::floor(std::max(0.0f, available - kToolSlot) / kToolSlot));
    // A count below kToolCount keeps at least one tool for the more-tools popup to list.
    fit.count = std::min(fit.count, kToolCount - 1);
  }
  return fit;
}

int icon_size(std::string_view key) {
  if (key == "search" || key == "outline" || key == "split-guide") return 18;
  if (key == "hide-toolbar") return 16;
  return 17;
}

std::optional<int> width_control_key(int percent, std::string_view key) {
  int next = percent;
  if (key == "up" || key == "right") next = percent + 1;
  else if (key == "down" || key == "left") next = percent - 1;
  else if (key == "home") next = 45;
  else if (key == "end") next = 90;
  else return std::nullopt;
  // At a limit the key still counts as handled: "right" at 90 gives 90, not none.
  return std::clamp(next, 45, 90);
}

std::optional<int> width_popup_key(int percent, std::string_view key) {
  if (key == "up" || key == "down") return std::nullopt;
  return width_control_key(percent, key);
}

RowRange popup_rows(uint8_t kind, bool inline_allowed, size_t visible_count) {
  switch (kind) {
    case kFormulaPopup:
      return {inline_allowed ? 0u : 1u, 2u};
    case kDiagramPopup:
      return {0u, 8u};
    case kMoreToolsPopup:
      // The cap keeps first from passing end; with every tool inline the range is empty and
      // step_highlight returns none.
      return {static_cast<uint32_t>(std::min(visible_count, kToolCount)), static_cast<uint32_t>(kToolCount)};
    default:
      return {0u, 0u};
  }
}

uint32_t initial_row(uint8_t kind, bool inline_allowed, std::string_view default_diagram, size_t visible_count) {
  switch (kind) {
    case kFormulaPopup:
      return inline_allowed ? 0 : 1;
    case kDiagramPopup:
      return static_cast<uint32_t>(quick_insert::diagram_kind(default_diagram)) + 1;
    case kMoreToolsPopup:
      return static_cast<uint32_t>(visible_count);
    default:
      return 0;
  }
}

std::optional<Step> step_highlight(const ToolbarPopup& popup, size_t visible_count, bool down) {
  const RowRange range = popup_rows(popup.kind, popup.inline_allowed, visible_count);
  // An empty range must leave here, since the clamp and the modulo below need at least one row.
  if (range.end <= range.first) return std::nullopt;
  const uint32_t n = range.end - range.first;
  // A highlight outside the range counts from the range's start.
  const uint32_t h = std::clamp(popup.highlighted, range.first, range.end - 1) - range.first;
  Step step;
  // Adding n - 1 steps back without taking an unsigned 0 below zero: with n = 8, Up from 0 gives
  // 7.
  step.row = range.first + (down ? (h + 1) % n : (h + n - 1) % n);
  if (popup.kind == kDiagramPopup) {
    // List rows count the titles too: row 0 sits at list row 1, and a second title moves row 1 to
    // 3 and row 7 to 9.
    step.scroll_row = step.row == 0 ? 1 : step.row + 2;
  } else {
    step.scroll_row = step.row - range.first;
  }
  return step;
}

namespace {
float slide_progress(framework::Instant start, framework::Instant now) {
  const double t = std::chrono::duration<double>(now - start).count() /
                   std::chrono::duration<double>(kModeSlide).count();
  return static_cast<float>(easing::ease_out_cubic(t));
}
}  // namespace

void ModeIndicator::update(float x, framework::Instant now, bool reduced_motion) {
  // An unchanged target must not restart a running slide.
  if (target && *target == x) return;
  // Read before from, to and target are overwritten, so a slide cut short goes on from where it
  // stands. The first call has no target and starts at x itself, so nothing moves.
  const float current = start ? from + (to - from) * slide_progress(*start, now) : target.value_or(x);
  from = current;
  to = x;
  ++counter;
  target = x;
  if (reduced_motion) {
    start.reset();
  } else {
    start = now;
  }
}

float ModeIndicator::offset(framework::Instant now) {
  // Clearing start here is what turns running() false once the slide is over.
  if (start && now - *start >= kModeSlide) start.reset();
  if (!start) return target.value_or(0);
  return from + (to - from) * slide_progress(*start, now);
}

}  // namespace kova::workspace_panels::toolbar

namespace kova::workspace_panels {

namespace {
double seconds(std::chrono::nanoseconds d) { return std::chrono::duration<double>(d).count(); }
}  // namespace

float ToolbarMotion::value(framework::Instant now) const {
  // A duration of zero or less counts as finished, which also avoids dividing by zero; a time
  // before start gives 0.
  const double t = duration.count() <= 0 ? 1.0 : std::clamp(seconds(now - start) / seconds(duration), 0.0, 1.0);
  return from + (to - from) * components::motion::ease(static_cast<float>(t));
}

}  // namespace kova::workspace_panels
