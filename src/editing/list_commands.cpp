/*
 * Finishes a batch of replacements in fixed steps: filter, sort, fold, then map both selection
 * ends. The fold and the mapping each make one forward pass, so both depend on the sort before
 * them.
 */
#include "editing/list_commands.h"

#include <algorithm>

namespace kova::list_commands {

namespace {

// With [2, 5) replaced by "x", position 9 maps to 7 and position 5 to 3.
uint64_t finish_edits_map(const std::vector<host::Replacement>& merged, uint64_t position) {
  uint64_t shift = 0;  // wraps like a signed offset; the sum never falls below 0
  for (const host::Replacement& r : merged) {
    if (r.start > position) break;
    if (position <= r.end) return r.start + shift + r.text.size();
    shift += r.text.size() - (r.end - r.start);
  }
  return position + shift;
}

}  // namespace

host::EditPlan finish_edits(std::vector<host::Replacement> replacements, uint64_t anchor, uint64_t head) {
  std::erase_if(replacements, [](const host::Replacement& r) { return r.start == r.end && r.text.empty(); });
  std::stable_sort(replacements.begin(), replacements.end(), [](const host::Replacement& a, const host::Replacement& b) {
    return a.start != b.start ? a.start < b.start : a.end < b.end;
  });
  std::vector<host::Replacement> merged;
  for (host::Replacement& r : replacements) {
    // An insertion sorts ahead of a longer range with the same start, so it is already at the back
    // when that range arrives.
    if (!merged.empty() && merged.back().start == merged.back().end && merged.back().start == r.start) {
      merged.back().end = r.end;
      merged.back().text += r.text;
    } else {
      merged.push_back(std::move(r));
    }
  }
  if (merged.empty()) return host::EditPlan{{}, std::nullopt, anchor, head};
  // Both ends are mapped before `merged` is moved into the plan.
  const uint64_t a = finish_edits_map(merged, anchor), h = finish_edits_map(merged, head);
  return host::EditPlan{std::move(merged), std::nullopt, a, h};
}

}  // namespace kova::list_commands
