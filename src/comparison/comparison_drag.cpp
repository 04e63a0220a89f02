/*
 * Turns a pointer position into a drop slot and applies such a slot to a group list. A drop takes
 * the dragged part out first and places it second, and both steps report failure without changing
 * the list. The hit test relies on the strip's item bounds and the groups sharing one order, since
 * it goes from an item to its tab by index alone. The indicator then translates the slot for one
 * strip item at a time.
 */
#include "comparison/comparison_drag.h"

#include <algorithm>

#include "i18n/interface_texts.h"

namespace kova::comparison::comparison_drag {

namespace {

// The first entry of the list holding the tab.
std::optional<size_t> entry_holding(const GroupList& list, uint64_t tab) {
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i].holds(tab)) return i;
  }
  return std::nullopt;
}

}  // namespace

std::optional<ComparisonGroup> take_group(GroupList& list, const ComparisonGroup& group,
                                          std::optional<uint64_t> member) {
  // Singles match by their tab id alone, but a pair must also agree in focus and ratio, so a copy
  // made before either changed finds nothing.
  auto it = std::find(list.begin(), list.end(), group);
  if (it == list.end()) return std::nullopt;
  if (!member) {
    ComparisonGroup taken = *it;
    list.erase(it);
    return taken;
  }
  if (it->kind != ComparisonGroup::Kind::Pair || !it->holds(*member)) return std::nullopt;
  // Read before the entry is overwritten: taking 7 out of {4, 7} leaves a single 4 in place and
  // returns a single 7.
  const uint64_t other = it->left == *member ? it->right : it->left;
  *it = ComparisonGroup::single(other);
  return ComparisonGroup::single(*member);
}

BasicResult<ComparisonGroup, std::string> place_dropped_group(GroupList& list, const ComparisonGroup& group,
                                                              TabDropSlot slot, std::string_view language) {
  // Appending needs no target, so it is settled before the lookup that can fail.
  if (slot.kind == TabDropKind::Append) {
    list.push_back(group);
    return group;
  }
  // The target may be either member of a pair; before and after then refer to the whole pair,
  // which is never split by an insertion.
  const auto at = entry_holding(list, slot.target);
  if (!at) return std::string(i18n::app_text(language, "drag.targetChanged"));
  switch (slot.kind) {
    case TabDropKind::Before:
      list.insert(list.begin() + static_cast<std::ptrdiff_t>(*at), group);
      return group;
    case TabDropKind::After:
      list.insert(list.begin() + static_cast<std::ptrdiff_t>(*at) + 1, group);
      return group;
    case TabDropKind::Combine: {
      ComparisonGroup& entry = list[*at];
      // A group holds two tabs at most, so both sides must be singles, and a tab cannot be paired
      // with itself.
      if (entry.kind != ComparisonGroup::Kind::Single || entry.left != slot.target ||
          group.kind != ComparisonGroup::Kind::Single || group.left == slot.target) {
        return std::string(i18n::app_text(language, "drag.cannotCombine"));
      }
      entry = ComparisonGroup{ComparisonGroup::Kind::Pair, slot.target, group.left, group.left, 0.5f};
      return entry;
    }
    // Already returned above; the case keeps the switch complete.
    case TabDropKind::Append:
      break;
  }
  return group;
}

std::optional<TabDropSlot> drop_slot_at(QPointF at, bool may_combine, bool home_shown, const GroupList& groups,
                                        const StripGeometry& geometry,
                                        const std::function<bool(uint64_t tab_id)>& is_markdown) {
  const double x = at.x();
  const double y = at.y();
  // 1. The empty home screen takes a drop in its band below the title bar.
  if (home_shown) {
    if (groups.empty() && y >= 36 && y < 76) return TabDropSlot::append();
    return std::nullopt;
  }
  // 2.
  if (!geometry.strip) return std::nullopt;
  const QRectF& strip = *geometry.strip;
  // The bounds are half-open, unlike QRectF::contains, which accepts the far edge too. Of two
  // items meeting at x = 100, only the right one is hit there.
  if (!(x >= strip.left() && x < strip.left() + strip.width() && y >= strip.top() && y < strip.top() + strip.height()))
    return std::nullopt;
  // With differing counts an index would name the wrong group. The check for an empty list also
  // lets items.back() be used below.
  if (groups.empty() || geometry.items.size() != groups.size()) return std::nullopt;
  // 3.
  std::vector<QRectF> items;
  for (const auto& item : geometry.items) {
    // One item without bounds rules out every slot; skipping it would shift the later indices
    // against the groups.
    if (!item) return std::nullopt;
    items.push_back(*item);
  }
  const QRectF& v = geometry.visible;
  // 4.
  const bool in_visible = x >= v.left() && x < v.left() + v.width() && y >= v.top() && y < v.top() + v.height();
  // Scrolled items can reach beyond the visible part, where they must not catch the pointer.
  if (in_visible) {
    for (size_t i = 0; i < items.size(); ++i) {
      const QRectF& b = items[i];
      if (!(x >= b.left() && x < b.left() + b.width() && y >= b.top() && y < b.top() + b.height())) continue;
      // The pointer's place across the item, 0 at its left edge. For an item at 100 with width
      // 200, x = 140 gives 0.2 (before) and x = 160 gives 0.3, the combine zone of a Markdown
      // single.
      const double f = (x - b.left()) / std::max(b.width(), 1.0);
      const ComparisonGroup& g = groups[i];
      // A pair is named by its left tab, which is enough for place_dropped_group to find the
      // entry.
      const uint64_t target = g.left;
      if (g.kind == ComparisonGroup::Kind::Single && is_markdown && is_markdown(target) && f >= 0.25 && f < 0.75) {
        if (may_combine) return TabDropSlot::combine(target);
        // The middle of a Markdown single offers nothing when combining is not allowed, instead of
        // falling back to before or after.
        return std::nullopt;
      }
      return f < 0.5 ? TabDropSlot::before(target) : TabDropSlot::after(target);
    }
  }
  // 5. A gap, past the last item or outside the visible part.
  const double limit = std::min(v.left() + v.width(), items.back().left() + items.back().width());
  if (x >= limit) return TabDropSlot::append();
  return std::nullopt;
}

DropIndicator render_drop_indicator(const std::optional<TabDropSlot>& hover, const ComparisonGroup& item, size_t index,
                                    size_t count) {
  if (!hover) return DropIndicator::None;
  switch (hover->kind) {
    case TabDropKind::Before:
      return item.holds(hover->target) ? DropIndicator::BarLeft : DropIndicator::None;
    case TabDropKind::After:
      return item.holds(hover->target) ? DropIndicator::BarRight : DropIndicator::None;
    case TabDropKind::Append:
      // The last item stands for the end of the strip. The count is unsigned, so zero is excluded
      // before 1 is subtracted.
      return count > 0 && index == count - 1 ? DropIndicator::BarRight : DropIndicator::None;
    case TabDropKind::Combine:
      return item.holds(hover->target) ? DropIndicator::CombineFrame : DropIndicator::None;
  }
  return DropIndicator::None;
}

std::string drag_label(const std::vector<std::string>& titles) {
  std::string out;
  for (const auto& t : titles) {
    // The separator depends on the text so far, so empty titles at the front leave no separator
    // behind.
    if (!out.empty()) out += "\uFF5C";
    out += t;
  }
  return out;
}

}  // namespace kova::comparison::comparison_drag
