// A window's tab groups as a saved layout holds them, and the ids saved layouts go by.
//
//   layout.items.push_back(comparison::item_of(group));
//   for (uint64_t id : comparison::members_of(item)) restore_queue.push_back(id);
#pragma once

#include <cstdint>
#include <vector>

#include "comparison/comparison.h"
#include "records/layout.h"

namespace kova::comparison {

// A saved item as a group and back (a pair keeps its focus and ratio).
ComparisonGroup group_of(const records::SavedLayoutItem& item);
records::SavedLayoutItem item_of(const ComparisonGroup& group);
// The tab ids of an item: the single, or the left and right member.
std::vector<uint64_t> members_of(const records::SavedLayoutItem& item);

// A fresh layout id: the Unix time in nanoseconds (0 before the epoch).
uint64_t new_layout_id();

}  // namespace kova::comparison
