// Carrying a window's byte range through edits: a table of cases, a byte-tagging model over
// random edits, and the earlier sum-based rule kept as a reference to show what it got wrong.
#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <vector>

#include "viewport/viewport_model.h"

namespace kova::viewport_model {
namespace {

using Range = std::pair<uint64_t, uint64_t>;

// The rule by sums: the length changes of the edits before the window move both ends, those
// that begin inside move the end; an edit that straddles a boundary counts nowhere.
Range shift_range_by_sums(uint64_t start, uint64_t end, const std::vector<RangeEdit>& edits, bool owns) {
  __int128 before = 0, inside = 0;
  for (const RangeEdit& e : edits) {
    const __int128 change = __int128{e.new_length} - (__int128{e.old_end} - __int128{e.old_start});
    const bool empty_at_start = e.old_start == e.old_end && e.old_start == start;
    if (owns ? e.old_end <= start && e.old_start < start : e.old_end <= start) before += change;
    if (owns ? start <= e.old_start && e.old_start <= end
             : start <= e.old_start && e.old_start < end && !empty_at_start) {
      inside += change;
    }
  }
  __int128 from = start + before;
  if (from < 0) from = 0;
  __int128 to = end + before + inside;
  if (to < from) to = from;
  return {static_cast<uint64_t>(from), static_cast<uint64_t>(to)};
}

struct ShiftCase {
  const char* name;
  uint64_t start, end;
  std::vector<RangeEdit> edits;
  bool owns;
  Range expected;
  Range by_sums;  // what the sum rule gives
};

class ShiftRangeTest : public ::testing::TestWithParam<ShiftCase> {};

TEST_P(ShiftRangeTest, Table) {
  const ShiftCase& c = GetParam();
  EXPECT_EQ(shift_range(c.start, c.end, c.edits, c.owns), c.expected) << c.name;
  EXPECT_EQ(shift_range_by_sums(c.start, c.end, c.edits, c.owns), c.by_sums) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ShiftRangeTest,
    ::testing::Values(
        // Both rules agree.
        ShiftCase{"insert 5 at the start", 100, 200, {{100, 100, 5}}, false, {105, 205}, {105, 205}},
        ShiftCase{"insert 5 at the start, owned", 100, 200, {{100, 100, 5}}, true, {100, 205}, {100, 205}},
        ShiftCase{"delete [150, 160)", 100, 200, {{150, 160, 0}}, false, {100, 190}, {100, 190}},
        ShiftCase{"delete [150, 160), owned", 100, 200, {{150, 160, 0}}, true, {100, 190}, {100, 190}},
        ShiftCase{"insert 5 at the end", 100, 200, {{200, 200, 5}}, false, {100, 200}, {100, 200}},
        ShiftCase{"insert 5 at the end, owned", 100, 200, {{200, 200, 5}}, true, {100, 205}, {100, 205}},
        ShiftCase{"delete [90, 100) just before", 100, 200, {{90, 100, 0}}, true, {90, 190}, {90, 190}},
        ShiftCase{"replace [100, 110) by 3", 100, 200, {{100, 110, 3}}, false, {100, 193}, {100, 193}},
        ShiftCase{"edits before, inside and after", 100, 200, {{10, 20, 0}, {120, 120, 7}, {300, 400, 1}}, false,
                  {90, 197}, {90, 197}},
        ShiftCase{"empty window, insertion on it", 100, 100, {{100, 100, 5}}, false, {105, 105}, {105, 105}},
        ShiftCase{"empty window, insertion on it, owned", 100, 100, {{100, 100, 5}}, true, {100, 105}, {100, 105}},
        ShiftCase{"delete everything before", 100, 200, {{0, 100, 0}}, false, {0, 100}, {0, 100}},
        // The window keeps no byte that left it and loses none that stayed.
        ShiftCase{"delete [90, 120) across the start", 100, 200, {{90, 120, 0}}, false, {90, 170}, {100, 200}},
        ShiftCase{"delete [90, 120) across the start, owned", 100, 200, {{90, 120, 0}}, true, {90, 170}, {100, 200}},
        ShiftCase{"delete [150, 250) across the end", 100, 200, {{150, 250, 0}}, false, {100, 150}, {100, 100}},
        ShiftCase{"replace [150, 250) by 8", 100, 200, {{150, 250, 8}}, false, {100, 158}, {100, 108}},
        ShiftCase{"replace [50, 250) by 4 around it", 100, 200, {{50, 250, 4}}, false, {50, 54}, {100, 200}},
        ShiftCase{"both ends, after an earlier edit", 100, 200, {{0, 0, 10}, {90, 120, 2}, {190, 210, 0}}, false,
                  {100, 172}, {110, 190}},
        ShiftCase{"delete [200, 210) just after, owned", 100, 200, {{200, 210, 0}}, true, {100, 200}, {100, 190}}));

// 2^64 - 200 bytes deleted before the window: no 64-bit signed sum can hold that change.
TEST(ShiftRange, WideArithmetic) {
  constexpr uint64_t max = std::numeric_limits<uint64_t>::max();
  const std::vector<RangeEdit> cut = {{0, max - 199, 0}};
  EXPECT_EQ(shift_range(max - 99, max - 49, cut, false), (Range{100, 150}));
  const std::vector<RangeEdit> grow = {{0, 0, max}};
  EXPECT_EQ(shift_range(10, 20, grow, false), (Range{max, max}));
}

// Tags every byte of a random text by whether the window holds it, applies random edits, and
// checks that the mapped window holds exactly the surviving bytes it held before, the text
// that replaced its own bytes, and an insertion on a boundary only when it owns boundaries.
struct EditedText {
  std::vector<uint64_t> survivor_at;                     // new position of old byte i, or kGone
  std::vector<std::pair<uint64_t, uint64_t>> inserted;  // new span of each edit's text
};
constexpr uint64_t kGone = std::numeric_limits<uint64_t>::max();

EditedText apply_edits(uint64_t length, const std::vector<RangeEdit>& edits) {
  EditedText t;
  t.survivor_at.assign(length, kGone);
  uint64_t old_pos = 0, new_pos = 0;
  for (const RangeEdit& e : edits) {
    for (; old_pos < e.old_start; ++old_pos) t.survivor_at[old_pos] = new_pos++;
    t.inserted.push_back({new_pos, new_pos + e.new_length});
    new_pos += e.new_length;
    old_pos = e.old_end;
  }
  for (; old_pos < length; ++old_pos) t.survivor_at[old_pos] = new_pos++;
  return t;
}

// Whether the text of edit e belongs to the window [start, end).
bool edit_text_inside(const RangeEdit& e, uint64_t start, uint64_t end, bool owns) {
  if (std::max(e.old_start, start) < std::min(e.old_end, end)) return true;  // replaced some of its bytes
  if (e.old_start < start && end < e.old_end) return true;                   // swallowed an empty window
  if (e.old_start == e.old_end) {
    if (start < e.old_start && e.old_start < end) return true;
    if (e.old_start == start || e.old_start == end) return owns;
  }
  return false;
}

template <class Shift>
int count_model_failures(Shift shift, int rounds, bool report) {
  std::mt19937 rng(1240);
  int failures = 0;
  for (int round = 0; round < rounds; ++round) {
    const uint64_t length = rng() % 40;
    uint64_t start = rng() % (length + 1), end = rng() % (length + 1);
    if (start > end) std::swap(start, end);
    std::vector<RangeEdit> edits;
    for (uint64_t at = 0, n = rng() % 4; n > 0; --n) {
      const uint64_t from = at + rng() % 6, to = from + rng() % 5;
      if (to > length) break;
      edits.push_back({from, to, rng() % 5});
      at = to;
    }
    const bool owns = rng() % 2 == 0;
    const auto [from, to] = shift(start, end, edits, owns);
    const EditedText t = apply_edits(length, edits);
    bool ok = true;
    for (uint64_t i = 0; i < length; ++i) {
      if (t.survivor_at[i] == kGone) continue;
      const bool held = start <= i && i < end;
      ok &= held == (from <= t.survivor_at[i] && t.survivor_at[i] < to);
    }
    for (size_t k = 0; k < edits.size(); ++k) {
      const auto [a, b] = t.inserted[k];
      if (a == b) continue;
      const bool inside = edit_text_inside(edits[k], start, end, owns);
      ok &= inside ? (from <= a && b <= to) : (b <= from || to <= a);
    }
    if (!ok) {
      ++failures;
      if (report && failures <= 3) ADD_FAILURE() << "window [" << start << ", " << end << ") owns " << owns << " -> [" << from
                                        << ", " << to << ")";
    }
  }
  return failures;
}

TEST(ShiftRange, HoldsExactlyTheWindowsBytesAfterRandomEdits) {
  EXPECT_EQ(count_model_failures(
                [](uint64_t s, uint64_t e, const std::vector<RangeEdit>& edits, bool owns) {
                  return shift_range(s, e, edits, owns);
                },
                20000, true),
            0);
}

TEST(ShiftRange, TheSumRuleFailsTheModel) {
  EXPECT_GT(count_model_failures(shift_range_by_sums, 2000, false), 0);
}

}  // namespace
}  // namespace kova::viewport_model
