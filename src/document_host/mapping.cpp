/*
 * Converts offsets between the source and rendered sides of a segment, gathers the node ranges a
 * selection touches, and turns inline-format patches into one ordered replacement list.
 * add_patch_pair files opening and closing text under window-local positions, with keys that nest
 * the pairs by rank. apply_format_patches folds those patches into the merged rewrite ranges,
 * shifts them by the window start and refuses overlaps. The caret is named by a patch's position
 * and key, so it follows that patch to wherever its text lands.
 */
#include "document_host/mapping.h"

#include <algorithm>

namespace kova::mapping {

// A one-to-one segment clamps the offset and keeps its distance from the start: with source 10 to
// 14 and rendered 3 to 7, offset 12 gives 5 and offset 20 gives 7. Any other segment yields one of
// its two rendered edges.
uint64_t span_rendered_offset(const MappingSegment& s, uint64_t offset, bool prefer_end) {
  if (s.one_to_one) {
    if (offset < s.source_start) return s.rendered_start;
    return s.rendered_start + (std::min(offset, s.source_end) - s.source_start);
  }
  return !prefer_end && offset < s.source_end ? s.rendered_start : s.rendered_end;
}

uint64_t span_source_offset(const MappingSegment& s, uint64_t offset, bool prefer_end) {
  if (s.one_to_one) {
    if (offset < s.rendered_start) return s.source_start;
    return s.source_start + (std::min(offset, s.rendered_end) - s.rendered_start);
  }
  return !prefer_end && offset < s.rendered_end ? s.source_start : s.source_end;
}

const std::vector<std::pair<uint64_t, uint64_t>>& collect_node_ranges(host::LocalProjection& p,
                                                                      const parse::ParsedWindow& window,
                                                                      uint64_t start, uint64_t end) {
  if (p.reveal_pin) start = end = *p.reveal_pin;
  std::vector<std::pair<uint64_t, uint64_t>> found;
  // Both ends count, so a caret at 9 still reaches a node covering 5 to 9.
  for (const auto& n : window.nodes)
    if (n.start <= end && n.end >= start) found.emplace_back(n.start, n.end);
  // Marked text and a pointer selection keep the ranges growing.
  return merge_revealed(p.revealed_ranges, found, p.marked || p.pointer_selected);
}

const std::vector<std::pair<uint64_t, uint64_t>>& merge_revealed(std::vector<std::pair<uint64_t, uint64_t>>& revealed,
                                                                 const std::vector<std::pair<uint64_t, uint64_t>>& found,
                                                                 bool keep) {
  if (!keep) revealed.clear();
  for (const auto& r : found)
    if (std::find(revealed.begin(), revealed.end(), r) == revealed.end()) revealed.push_back(r);
  std::sort(revealed.begin(), revealed.end());
  return revealed;
}

void add_patch_pair(FormatPatchSet& set, uint64_t open_at, uint64_t close_at, std::string open_text,
                    std::string close_text, uint64_t rank) {
  // The cap keeps the opening key within int64_t: at most (2^61 - 1) + (2^62 - 1).
  const int64_t r = static_cast<int64_t>(std::min<uint64_t>(rank, (uint64_t{1} << 61) - 1));
  // Closing keys are negative and opening keys positive, so at a shared position earlier pairs
  // close before new ones open. A higher rank opens later and closes sooner, which puts it inside:
  // ranks 1 and 4 close with keys -2 and -5, so 4 closes first.
  set.patches[open_at].push_back({r + ((int64_t{1} << 62) - 1), std::move(open_text)});
  set.patches[close_at].push_back({~r, std::move(close_text)});
}

EditResult<PatchResult> apply_format_patches(FormatPatchSet set, uint64_t window_start,
                                             std::optional<CaretAnchor> caret) {
  auto& ranges = set.replace_ranges;
  std::sort(ranges.begin(), ranges.end());
  ranges.erase(std::unique(ranges.begin(), ranges.end()), ranges.end());
  std::vector<std::pair<uint64_t, uint64_t>> merged;
  for (const auto& r : ranges) {
    // Touching ranges merge too: 2 to 5 and 5 to 8 become 2 to 8, so a patch at 5 falls into a
    // single replacement.
    if (!merged.empty() && r.first <= merged.back().second)
      merged.back().second = std::max(merged.back().second, r.second);
    else
      merged.push_back(r);
  }
  // Where the caret's patch landed: (replacement start, text before it in that replacement).
  std::optional<std::pair<uint64_t, uint64_t>> caret_at;
  auto concat = [&](uint64_t position, std::vector<FormatPatch> list, uint64_t rep_start, std::string& out) {
    std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.order_key < b.order_key; });
    for (auto& patch : list) {
      if (caret && caret->position == position && caret->order_key == patch.order_key && !caret_at)
        caret_at = std::pair{rep_start, static_cast<uint64_t>(out.size())};
      out += patch.text;
    }
  };
  std::vector<Replacement> out;
  for (const auto& [start, end] : merged) {
    Replacement rep{"", window_start + start, window_start + end};
    auto it = set.patches.lower_bound(start);
    // Patches on either edge are absorbed as well. Erasing them leaves the loop below only the
    // patches outside every range, which become pure insertions.
    while (it != set.patches.end() && it->first <= end) {
      concat(it->first, std::move(it->second), rep.start, rep.text);
      it = set.patches.erase(it);
    }
    out.push_back(std::move(rep));
  }
  for (auto& [p, list] : set.patches) {
    Replacement rep{"", window_start + p, window_start + p};
    concat(p, std::move(list), rep.start, rep.text);
    out.push_back(std::move(rep));
  }
  for (auto& r : set.replacements) out.push_back(std::move(r));
  std::stable_sort(out.begin(), out.end(),
                   [](const auto& a, const auto& b) { return std::pair(a.start, a.end) < std::pair(b.start, b.end); });
  out.erase(std::unique(out.begin(), out.end()), out.end());
  // A start equal to the previous end passes, so an insertion may sit right at the edge of a
  // rewritten range.
  for (size_t i = 1; i < out.size(); ++i)
    if (out[i].start < out[i - 1].end) return EditWindowError::unsupported(kPatchOverlap);
  PatchResult result;
  if (caret_at) {
    // Signed, because deletions pull the caret back. With window start 100, a "**" pair at 4 and 9
    // and the caret on the closing patch, the caret lands at 109 + 0 and the insertion at 104 adds
    // 2, giving 111, just before the closing marker.
    __int128 delta = 0;
    for (const auto& r : out)
      if (r.start < caret_at->first)
        delta += static_cast<__int128>(r.text.size()) - static_cast<__int128>(r.end - r.start);
    result.caret = static_cast<uint64_t>(caret_at->second + caret_at->first + delta);
  }
  result.replacements = std::move(out);
  return result;
}

}  // namespace kova::mapping
