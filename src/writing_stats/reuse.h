// What a tape's block pass knew and its files do not keep, held beside a cached tape so that
// the next scan of the same document can take whole runs of unchanged blocks from it: where the
// inline formatting stack changed between blocks, and which blocks had spans removed (a tape
// with a removed span keeps its spans merged, one without keeps them as they came).
//
//   ScanMemo m;
//   m.note_block(i, before, after, removed);   // for every block, in order
//   m.state_before(j);                          // the stack a block of that tape began with
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace kova::writing_stats {

inline constexpr size_t kMemoStackHead = 32;

// The inline formatting stack between two blocks, when it fits the writer's head.
struct StackState {
  uint8_t depth = 0;
  std::array<uint8_t, kMemoStackHead> kinds{};
  bool operator==(const StackState&) const = default;
};

struct ScanMemo {
  struct Change {
    uint64_t block = 0;  // 0-based; the stack after it
    StackState after;
  };
  std::vector<Change> stack;       // ascending blocks
  std::vector<uint64_t> removals;  // ascending 0-based blocks with a removed span
  // False once the stack went past its head or the lists their bounds: nothing can be taken.
  bool complete = true;

  static constexpr size_t kMaxChanges = size_t{1} << 14;
  static constexpr size_t kMaxRemovals = size_t{1} << 20;

  bool merged() const { return !removals.empty(); }

  // Block `index` left the stack `after` (it began with `before`) and had a removed span or not.
  void note_block(uint64_t index, const std::optional<StackState>& before, const std::optional<StackState>& after,
                  bool removed) {
    if (!complete) return;
    if (!before || !after || stack.size() >= kMaxChanges || removals.size() >= kMaxRemovals) {
      *this = ScanMemo{};
      complete = false;
      return;
    }
    if (*before != *after) stack.push_back({index, *after});
    if (removed) removals.push_back(index);
  }

  StackState state_before(uint64_t block) const {
    auto it = std::lower_bound(stack.begin(), stack.end(), block,
                               [](const Change& c, uint64_t b) { return c.block < b; });
    if (it == stack.begin()) return {};
    return std::prev(it)->after;
  }
  bool removed(uint64_t block) const { return std::binary_search(removals.begin(), removals.end(), block); }
};

}  // namespace kova::writing_stats
