// How panes are laid out: the model of a pane's window run built from its slots (from their
// estimates, or reusing what was measured before), the pane widths of an editor mode and the
// outline clearance of the editor surface.
//
//   auto model = viewport_model::pane_layout(pane.slots);
//   auto widths = window_panes::split_widths(total, host.split_ratio, source_semantic);
//   auto c = window_panes::outline_clearance(1000, 0.6, current, outline_visible);   // mode 1
//
// Slots are any record with `start`, `end` and `estimated_height`, in document order.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "viewport/viewport_model.h"
#include "viewport/window_pane.h"

namespace kova::viewport_model {

// A mounted view's window as the pane last measured it.
struct MeasuredWindow {
  uint64_t start = 0;
  uint64_t end = 0;
  float height = 0;
};

// A model whose heights are the slots' estimates (floored at 1.0), in linear time.
template <class Slot>
ViewportModel pane_layout(std::span<const Slot> slots) {
  std::vector<float> heights;
  heights.reserve(slots.size());
  for (const Slot& s : slots) heights.push_back(s.estimated_height);
  return ViewportModel::from_heights(heights);
}
template <class Slot>
ViewportModel pane_layout(const std::vector<Slot>& slots) {
  return pane_layout(std::span<const Slot>(slots));
}

// A model for new slots that keeps what is known: the height of a mounted view showing exactly
// the slot's range, else the old model's height of an old slot with the same range, else the
// slot's estimate. Old slots are found by binary search on their start.
template <class Slot>
ViewportModel pane_offset(std::span<const Slot> slots, std::span<const MeasuredWindow> mounted,
                          std::span<const Slot> old_slots, const ViewportModel& old_model) {
  std::vector<float> heights;
  heights.reserve(slots.size());
  for (const Slot& s : slots) {
    auto view = std::find_if(mounted.begin(), mounted.end(),
                             [&](const MeasuredWindow& m) { return m.start == s.start && m.end == s.end; });
    if (view != mounted.end()) {
      heights.push_back(view->height);
      continue;
    }
    float h = s.estimated_height;
    auto it = std::lower_bound(old_slots.begin(), old_slots.end(), s.start,
                               [](const Slot& o, uint64_t start) { return o.start < start; });
    for (; it != old_slots.end() && it->start == s.start; ++it) {
      const auto i = static_cast<size_t>(it - old_slots.begin());
      if (it->end == s.end && i < old_model.count()) {
        h = old_model.height(i);
        break;
      }
    }
    heights.push_back(h);
  }
  return ViewportModel::from_heights(heights);
}
template <class Slot>
ViewportModel pane_offset(const std::vector<Slot>& slots, std::span<const MeasuredWindow> mounted,
                          const std::vector<Slot>& old_slots, const ViewportModel& old_model) {
  return pane_offset(std::span<const Slot>(slots), mounted, std::span<const Slot>(old_slots), old_model);
}

}  // namespace kova::viewport_model

namespace kova::window_panes {

// The split divider between two panes.
inline constexpr float kDividerWidth = 8.0f;

// The panes' total width: their measured widths, plus the divider when there are two.
float total_pane_width(std::span<const float> widths);

// Widths of the two panes of a split over `total` px: the left pane (the source pane when the
// "source-semantic" layout is set, the rendered one otherwise) takes `split_ratio` of it, the
// other the rest less the divider.
struct SplitWidths {
  float semantic = 0;
  float source = 0;
};
SplitWidths split_widths(float total, float split_ratio, bool source_semantic);

using viewport::OutlineClearance;

// The clearance for a surface `width` px wide whose column takes `column` of it: with two panes
// it fits above 900 px; with one the outline needs 248 px beside the column, and a mode other
// than 0 stays until the overlap falls 8 px below the threshold. `current` is the mode now;
// `outline_visible` keeps an opened outline (mode 2) while split. With one pane a wanted
// outline that does not fit is mode 2, the whole overlap its shift, while the narrowed column
// stays at least `kShortestOutlinedColumn` wide; hidden (mode 1) below that.
// With two panes the card fits only when the right one, `right_pane` px wide, keeps its shortest
// line beside it; otherwise it is hidden, an opened outline too.
OutlineClearance outline_clearance(float width, float column, uint32_t current, bool outline_visible,
                                   size_t pane_count, float right_pane = std::numeric_limits<float>::infinity());

// The room (px) the floating outline card takes at the right edge of a split surface `width`
// px wide, at its default place: the card, its margin from the edge and a gap before it.
float split_outline_room(float width);

// The shortest text column (px) the outline card may narrow the column to.
inline constexpr float kShortestOutlinedColumn = 280.0f;

// The width (px) of a single pane's column of `column` of `width` once it gives up `shift` of
// the width on its right, as the pane draws it.
float narrowed_column_width(float width, float column, float shift);

}  // namespace kova::window_panes
