/*
 * Converts between the variant a saved layout stores and a `ComparisonGroup`: a bare id stands for
 * a single tab, a `Pair` record for two, and a pair's sides survive the trip both ways.
 */
#include "comparison/window_layout.h"

#include <chrono>

namespace kova::comparison {

ComparisonGroup group_of(const records::SavedLayoutItem& item) {
  if (const auto* single = std::get_if<uint64_t>(&item)) return ComparisonGroup::single(*single);
  const auto& p = std::get<records::Pair>(item);
  return {ComparisonGroup::Kind::Pair, p.left, p.right, p.focused, p.ratio};
}

records::SavedLayoutItem item_of(const ComparisonGroup& g) {
  if (g.kind == ComparisonGroup::Kind::Single) return records::SavedLayoutItem(g.left);
  return records::SavedLayoutItem(records::Pair{g.left, g.right, g.focused, g.ratio});
}

std::vector<uint64_t> members_of(const records::SavedLayoutItem& item) {
  if (const auto* single = std::get_if<uint64_t>(&item)) return {*single};
  const auto& p = std::get<records::Pair>(item);
  return {p.left, p.right};
}

uint64_t new_layout_id() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
  // The count is signed, so without this clamp a clock set before 1970 would wrap to a huge id.
  return ns < 0 ? 0 : static_cast<uint64_t>(ns);
}

}  // namespace kova::comparison
