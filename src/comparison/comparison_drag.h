// Dragging tabs and pairs: the list operations every drop uses (taking the dragged part out of
// a window's groups, placing a group at a slot), where a pointer over the tab strip would drop,
// and how a strip item shows the hovered slot. Pure functions of their arguments; the
// window's drag steps (comparison/tab_drag.h) run them.
//
//   GroupList copy = m.groups;
//   auto taken = comparison_drag::take_group(copy, dragged, member);
//   auto placed = comparison_drag::place_dropped_group(copy, *taken, TabDropSlot::after(c), "en-US");
#pragma once

#include <QPointF>
#include <QRectF>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "comparison/comparison.h"
#include "comparison/tab_drop.h"

namespace kova::comparison::comparison_drag {

// Takes `group` (the first entry equal to it, a pair's ratio compared exactly) out of `list`:
// the whole entry without a member; with a member of a pair, the pair becomes a single of the
// other member in place and a single of the member is returned. None (the list unchanged) when
// no entry equals the group, or the member is not one of a pair's.
std::optional<ComparisonGroup> take_group(GroupList& list, const ComparisonGroup& group,
                                          std::optional<uint64_t> member);

// Puts `group` at `slot`: appended, inserted before or after the entry holding the target, or
// (Combine) paired with the target's single as its right member and focus. The error is the text
// of "drag.targetChanged" or "drag.cannotCombine" in `language`, the list unchanged.
BasicResult<ComparisonGroup, std::string> place_dropped_group(GroupList& list, const ComparisonGroup& group,
                                                              TabDropSlot slot, std::string_view language);

// Where the strip lies in the window, the part of it that shows items, and each item's bounds
// in window coordinates (scroll applied); none before the strip was laid out.
struct StripGeometry {
  std::optional<QRectF> strip;
  QRectF visible;
  std::vector<std::optional<QRectF>> items;  // one per group, in group-list order
};

// The slot under (x, y) in window coordinates. On the home screen with no group only the band
// 36 <= y < 76 appends; over a pair's halves before or after it; over a Markdown single's middle
// half a combine (only when `may_combine`); other singles by halves; right of the last item (or
// of the visible part) appends.
std::optional<TabDropSlot> drop_slot_at(QPointF at, bool may_combine, bool home_shown, const GroupList& groups,
                                        const StripGeometry& geometry,
                                        const std::function<bool(uint64_t tab_id)>& is_markdown);

// How one strip item shows the hovered slot: a 2 px accent bar at its left or right edge, or
// the combine frame (2 px accent border, top corners rounded, accent at 10 % inside).
enum class DropIndicator : uint8_t { None = 0, BarLeft = 1, BarRight = 2, CombineFrame = 3 };
DropIndicator render_drop_indicator(const std::optional<TabDropSlot>& hover, const ComparisonGroup& item, size_t index,
                                    size_t count);

// The floating label of a drag: the titles of the dragged tabs joined by U+FF5C.
std::string drag_label(const std::vector<std::string>& titles);

}  // namespace kova::comparison::comparison_drag
