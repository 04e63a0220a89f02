/*
 * Merges the folders and recent documents of a snapshot into one home list, and copies lent
 * entries into owned strings. The list is sorted by stamp first, and a saved home order then
 * rearranges only its older tail. The result points into the snapshot's vectors, so they must
 * outlive it unchanged.
 */
#include "library/entries.h"

#include <algorithm>
#include <unordered_map>

#include "common/path_form.h"

namespace kova::library {

std::vector<std::pair<const LibraryEntry*, bool>> ordered_entries(const LibrarySnapshot& state) {
  std::vector<std::pair<const LibraryEntry*, bool>> list;
  for (const auto& e : state.folders) list.emplace_back(&e, true);
  for (const auto& e : state.recent) list.emplace_back(&e, false);
  std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) {
    if (a.first->opened != b.first->opened) return a.first->opened > b.first->opened;
    return path_form::compare(a.first->path.native(), b.first->path.native()) < 0;
  });
  auto saved = state.order().find("");
  if (saved == state.order().end()) return list;
  size_t fresh = 0;
  if (state.home_order_threshold) {
    const uint64_t t = *state.home_order_threshold;
    // The binary search relies on the sort above. Stamps 9, 7, 5 with threshold 7 give fresh = 1:
    // an equal stamp already follows the saved order.
    fresh = static_cast<size_t>(
        std::partition_point(list.begin(), list.end(), [t](const auto& e) { return e.first->opened > t; }) -
        list.begin());
  }
  std::unordered_map<std::string, size_t> position;
  position.reserve(saved->second.size());
  for (size_t i = 0; i < saved->second.size(); ++i) position[path_form::normal(saved->second[i].native())] = i;
  std::vector<std::pair<size_t, std::pair<const LibraryEntry*, bool>>> rest;
  for (size_t i = fresh; i < list.size(); ++i) {
    auto it = position.find(path_form::normal(list[i].first->path.native()));
    // Entries missing from the saved order get SIZE_MAX and go last, still newest first because
    // the sort below is stable.
    rest.emplace_back(it == position.end() ? SIZE_MAX : it->second, list[i]);
  }
  std::stable_sort(rest.begin(), rest.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (size_t i = 0; i < rest.size(); ++i) list[fresh + i] = rest[i].second;
  return list;
}

std::vector<OwnedEntry> owned_entries(const std::vector<BorrowedEntry>& entries) {
  std::vector<OwnedEntry> out;
  out.reserve(entries.size());
  // Copies the characters, so the result outlives whatever the views point into.
  for (const BorrowedEntry& e : entries) out.push_back({std::string(e.text), e.kind});
  return out;
}

}  // namespace kova::library
