/*
 * Checks the helpers that turn collected replacements into one edit plan and carry positions
 * through them. finish_edits sorts and folds the replacements and maps the selection; map_position
 * carries a single position across a list that is already in order. The other helpers merge byte
 * ranges, find the ranges overlapping a selection, quote text as a code span and build small
 * results. Positions are byte offsets, and a range's end is exclusive.
 */
#include <gtest/gtest.h>

#include "editing/edit_lists.h"
#include "editing/list_commands.h"

namespace kova {
namespace {

using host::EditPlan;
using host::Replacement;

// A caret at the start of a replaced range moves to the end of the new text: with "hello" over
// 2..4, position 2 becomes 2 + 5 = 7, while 5 shifts by 3 to 8. In the sorting row, head 14 gains
// 2 from the quote mark and loses 2 to the deletion, so it stays 14.
TEST(EditLists, FinishEditsTable) {
  struct Case {
    const char* name;
    std::vector<Replacement> in;
    uint64_t anchor, head;
    EditPlan want;
  };
  const Case cases[] = {
      {"two insertions at one place fold in collected order",
       {{"- ", 4, 4}, {"[ ] ", 4, 4}},
       4,
       4,
       {{{"- [ ] ", 4, 4}}, std::nullopt, 10, 10}},
      {"a no-op replacement disappears", {{"", 3, 3}}, 3, 5, {{}, std::nullopt, 3, 5}},
      {"an insertion folds into the replacement starting there",
       {{"ab", 2, 5}, {"X", 2, 2}},
       0,
       0,
       {{{"Xab", 2, 5}}, std::nullopt, 0, 0}},
      {"caret at a replaced range's start goes to the new end",
       {{"hello", 2, 4}},
       2,
       2,
       {{{"hello", 2, 4}}, std::nullopt, 7, 7}},
      {"caret just after the range shifts by its delta",
       {{"hello", 2, 4}},
       5,
       5,
       {{{"hello", 2, 4}}, std::nullopt, 8, 8}},
      {"anchor and head map separately; sorted output",
       {{"", 10, 12}, {"> ", 0, 0}},
       1,
       14,
       {{{"> ", 0, 0}, {"", 10, 12}}, std::nullopt, 3, 14}},
      {"a deletion pulls a caret inside it to its start",
       {{"", 2, 6}},
       4,
       4,
       {{{"", 2, 6}}, std::nullopt, 2, 2}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(list_commands::finish_edits(c.in, c.anchor, c.head), c.want) << c.name;
  }
}

// The list shifts later text by 0, then +2, then -2. Position 11 is inside the deletion, so it
// takes the deletion's start moved by the earlier edit: 10 + 2 = 12. The flag matters at a
// replaced range's start and at an insertion, where it chooses between the two sides of the new
// text.
TEST(EditLists, MapPositionTable) {
  const std::vector<Replacement> edits = {{"", 2, 2}, {"abcd", 5, 7}, {"", 10, 12}};
  const std::vector<Replacement> with_insert = {{"XY", 3, 3}};
  struct Case {
    // Points at one of the lists above, which therefore have to outlive the table.
    const std::vector<Replacement>* edits;
    uint64_t position;
    bool to_end;
    uint64_t want;
  };
  const Case cases[] = {
      {&edits, 0, false, 0},
      {&edits, 4, false, 4},
      {&edits, 5, false, 5},   // at a replaced range's start: its new start
      {&edits, 5, true, 9},    // or its new end
      {&edits, 6, false, 5},   // inside
      {&edits, 7, false, 9},   // at its end: shifts with the following text (+2)
      {&edits, 8, false, 10},
      {&edits, 11, false, 12},  // inside the deletion: its start, shifted
      {&edits, 12, false, 12},  // at the deletion's end: shifted by -2 overall
      {&edits, 20, false, 20},
      {&with_insert, 3, false, 3},  // an insertion at the position: before it
      {&with_insert, 3, true, 5},   // or after it
      {&with_insert, 4, false, 6},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(commands::map_position(*c.edits, c.position, c.to_end), c.want)
        << c.position << (c.to_end ? " to end" : "") << " over " << c.edits->size() << " edits";
  }
}

// Empty and reversed ranges are dropped, and the rest are sorted. Ranges that merely touch are
// joined, so 1..3 and 3..4 become 1..4, but the gap between 9 and 10 keeps those two apart.
TEST(EditLists, NormalizeRanges) {
  using R = std::vector<commands::ByteRange>;
  EXPECT_EQ(commands::normalize_ranges({{5, 5}, {3, 4}, {1, 3}}), (R{{1, 4}}));
  EXPECT_EQ(commands::normalize_ranges({{8, 9}, {1, 5}, {2, 3}, {6, 4}}), (R{{1, 5}, {8, 9}}));
  EXPECT_EQ(commands::normalize_ranges({{1, 4}, {2, 9}, {10, 11}}), (R{{1, 9}, {10, 11}}));
  EXPECT_EQ(commands::normalize_ranges({}), R{});
}

// The fence is one backtick longer than the longest run inside, so "a``b" gets three. A space is
// added on both sides when the text starts or ends with a backtick. It is also added when the text
// has a space at both ends, because Markdown strips one from each; text of spaces alone is not
// stripped and needs none.
TEST(EditLists, CodeSpanTextTable) {
  struct Case {
    const char* text;
    bool html;
    const char* want;
  };
  const Case cases[] = {
      {"", false, ""},
      {"", true, ""},
      {"a<b", true, "<code>a<b</code>"},
      {"l1\nl2", true, "<code>l1\nl2</code>"},
      {"code", false, "`code`"},
      {"a``b", false, "```a``b```"},
      {"a`b", false, "``a`b``"},
      {"`x", false, "`` `x ``"},
      {"x`", false, "`` x` ``"},
      {"   ", false, "`   `"},
      {" a ", false, "`  a  `"},
      {" a", false, "` a`"},
      {"a\r\nb\nc\rd", false, "`a b c d`"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(commands::code_span_text(c.text, c.html), c.want) << '"' << c.text << '"' << c.html;
  }
}

// The two counts delimit the overlapping ranges as from..to, which needs both starts and ends in
// ascending order. For selection 4..6, one range ends by 4 and three start before 6, so two
// overlap.
TEST(EditLists, BinarySearchesBoundOverlaps) {
  const std::vector<commands::ByteRange> spans = {{0, 2}, {3, 6}, {5, 9}, {10, 12}};
  EXPECT_EQ(commands::spans_ending_by({}, 5), 0u);
  EXPECT_EQ(commands::spans_starting_before({}, 5), 0u);
  // Checked against a linear count of the overlapping ranges for every selection.
  for (uint64_t s = 0; s <= 13; ++s) {
    for (uint64_t e = s + 1; e <= 14; ++e) {
      std::size_t overlapping = 0;
      for (const auto& r : spans) overlapping += r.first < e && s < r.second;
      const std::size_t from = commands::spans_ending_by(spans, s), to = commands::spans_starting_before(spans, e);
      EXPECT_EQ(to > from ? to - from : 0, overlapping) << s << ".." << e;
    }
  }
  // Both limits show here: an end equal to the position counts as ending by it, but a start equal
  // to it does not count as before it.
  EXPECT_EQ(commands::spans_ending_by(spans, 6), 2u);
  EXPECT_EQ(commands::spans_starting_before(spans, 10), 3u);
}

TEST(EditLists, SmallOutcomeHelpers) {
  EXPECT_TRUE(commands::rest_is_blank("abc", 3));
  EXPECT_TRUE(commands::rest_is_blank("ab \t\n\u3000", 2));
  EXPECT_FALSE(commands::rest_is_blank("ab \tx", 2));
  // The first argument is the window's base: the local range 2..4 and caret 5 come back as
  // 102..104 and 105.
  EXPECT_EQ(commands::caret_outcome(100, 2, 4, "xyz", 5), (EditPlan{{{"xyz", 102, 104}}, std::nullopt, 105, 105}));
  EXPECT_EQ(commands::one_replacement({"a", 1, 2}), (std::vector<Replacement>{{"a", 1, 2}}));
}

}  // namespace
}  // namespace kova
