// What a tape's block pass knew and its files do not keep, held beside a cached tape so that
// the next scan of the same document can take whole runs of unchanged blocks from it: where the
// inline formatting stack changed between blocks (unknown where it was deeper than
// the memo's head), and which blocks had spans removed (a tape
// with a removed span keeps its spans merged, one without keeps them as they came).
//
//   ScanMemo m;
//   m.note_block(i, before, after, removed);   // for every block, in order
//   m.state_before(j);                          // the stack a block of that tape began with
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace kova::writing_stats {

// Deeper than the writer's own head (32 entries in memory), so that a document whose stack goes
// a little past it still has its blocks taken.
inline constexpr size_t kMemoStackHead = 64;

// The inline formatting stack between two blocks, when it fits the memo's head.
struct StackState {
  uint8_t depth = 0;
  std::array<uint8_t, kMemoStackHead> kinds{};  // past `depth`: zero
  // Only the entries in use: nearly every block has an empty stack on both sides.
  bool operator==(const StackState& o) const {
    if (depth != o.depth) return false;
    if (depth == 0) return true;
    const size_t n = std::min<size_t>(depth, kMemoStackHead);
    return std::equal(kinds.begin(), kinds.begin() + static_cast<std::ptrdiff_t>(n), o.kinds.begin());
  }
};

struct ScanMemo {
  struct Change {
    uint64_t block = 0;  // 0-based; the stack after it
    std::optional<StackState> after;  // none: deeper than the head, so never matched
  };
  std::vector<Change> stack;  // ascending blocks
  // Bit b of word b / 64: block b had a removed span. One bit per block, so that a large
  // document's memo stays small however many of its blocks lost a span.
  std::vector<uint64_t> removal_bits;
  bool any_removed = false;
  // False once the lists went past their bounds: nothing can be taken.
  bool complete = true;

  static constexpr size_t kMaxChanges = size_t{1} << 20;
  static constexpr uint64_t kMaxBlocks = uint64_t{1} << 26;  // 8 MiB of removal bits

  bool merged() const { return any_removed; }

  // Block `index` left the stack `after` (it began with `before`) and had a removed span or not.
  void note_block(uint64_t index, const std::optional<StackState>& before, const std::optional<StackState>& after,
                  bool removed) {
    note(index, before != after, after, removed);
  }
  // A block taken with the stacks known on both sides, without wrapping them.
  void note_block(uint64_t index, const StackState& before, const StackState& after, bool removed) {
    if (before == after) note_unchanged(index, removed);
    else note(index, true, after, removed);
  }
  // A block that left the stack `after`, other than it found it.
  void note_changed(uint64_t index, const StackState& after, bool removed) { note(index, true, after, removed); }
  // A block that left the stack as it found it.
  void note_unchanged(uint64_t index, bool removed) {
    // Nearly every block: nothing to note and no bound reached.
    if (!removed && index < kMaxBlocks && stack.size() < kMaxChanges) return;
    note(index, false, std::nullopt, removed);
  }

  // None while the stack was deeper than the head.
  std::optional<StackState> state_before(uint64_t block) const {
    auto it = std::lower_bound(stack.begin(), stack.end(), block,
                               [](const Change& c, uint64_t b) { return c.block < b; });
    if (it == stack.begin()) return StackState{};
    return std::prev(it)->after;
  }
  bool removed(uint64_t block) const {
    const uint64_t w = block / 64;
    return w < removal_bits.size() && ((removal_bits[w] >> (block % 64)) & 1) != 0;
  }

 private:
  void note(uint64_t index, bool changed, const std::optional<StackState>& after, bool removed) {
    if (!complete) return;
    if (stack.size() >= kMaxChanges || index >= kMaxBlocks) {
      *this = ScanMemo{};
      complete = false;
      return;
    }
    // A stack too deep for the head is noted as unknown: the blocks it runs through are scanned
    // again, and the ones after it, once the stack fits again, can still be taken.
    if (changed) stack.push_back({index, after});
    if (removed) {
      if (removal_bits.size() <= index / 64) removal_bits.resize(index / 64 + 1);
      removal_bits[index / 64] |= uint64_t{1} << (index % 64);
      any_removed = true;
    }
  }
};

}  // namespace kova::writing_stats
