// Revealed syntax around the caret or selection, the HTML cell under an offset, and the
// revealed list kept across layouts.
#include <gtest/gtest.h>

#include <memory>

#include "editor_view/revealed.h"

namespace kova::editor_view {
namespace {

// Feeds short Markdown strings through the parser and checks which syntax ranges a caret or
// selection uncovers. A case gives byte offsets into its own text, and the loops parse that text
// afresh before comparing, so editing a string means recounting its offsets. The lookup and list
// tests instead parse one window and run their cases against it. The case name is printed on
// failure to tell the rows apart.
parse::ParsedWindow revealed_window(std::string text) {
  return parse::parse_window({}, std::make_shared<const std::string>(std::move(text)), {});
}

using R = RevealedRanges;

// A caret touches a construct at either end, while a selection must overlap it. In "a *b* c" the
// construct spans 2 to 5, so a caret at 5 reveals both markers, but the selections 0 to 2 and 5 to
// 7 reveal nothing.
TEST(RevealedRanges, CaretAndSelectionReachConstructs) {
  struct Case {
    const char* name;
    std::string text;
    uint64_t start, end;
    // Ranges stand in parse order, not by offset: in the nested case the outer markers 0-2 and
    // 9-11 precede the inner 4-5 and 6-7.
    R expected;
  } cases[] = {
      {"caret right after the closing marker", "a *b* c", 5, 5, {{2, 3}, {4, 5}}},
      {"caret right before the opening marker", "a *b* c", 2, 2, {{2, 3}, {4, 5}}},
      {"caret away from it", "a *b* c", 6, 6, {}},
      {"selection ending at the construct's start", "a *b* c", 0, 2, {}},
      {"selection starting at the construct's end", "a *b* c", 5, 7, {}},
      {"selection overlapping its first marker", "a *b* c", 0, 3, {{2, 3}, {4, 5}}},
      {"nested, in parse order", "**a *b* c**", 5, 5, {{0, 2}, {9, 11}, {4, 5}, {6, 7}}},
      {"link brackets", "[x](y) z", 1, 1, {{0, 1}, {2, 6}}},
      {"code span", "a `b` c", 3, 3, {{2, 3}, {4, 5}}},
      {"paired HTML tags come once", "a <b>x</b> c", 3, 3, {{2, 5}, {6, 10}}},
      {"an unpaired format tag under the caret", "a <b>x</b> <span>z</span> <b>q", 27, 27, {{26, 29}}},
      {"at the unpaired tag's end", "a <b>x</b> <span>z</span> <b>q", 29, 29, {{26, 29}}},
      {"a tag of no format is ignored", "a <b>x</b> <span>z</span> <b>q", 13, 13, {}},
      {"a selection reveals no lone tag", "a <b>x</b> <span>z</span> <b>q", 26, 29, {}},
  };
  for (const Case& c : cases) {
    const parse::ParsedWindow w = revealed_window(c.text);
    EXPECT_EQ(nodes_in_order(w, c.start, c.end), c.expected) << c.name;
  }
}

TEST(RevealedRanges, AtomsStayHiddenInsideTables) {
  const std::string atom = "<sup class=\"footnote-ref\" data-footnote-id=\"n1\">n1</sup>";
  const std::string table_prefix = "| a | b |\n|---|---|\n| ";
  struct Case {
    const char* name;
    std::string text;
    uint64_t at;  // caret, inside the first construct
    bool revealed;
  } cases[] = {
      {"atom in a table", table_prefix + atom + " | y |\n", table_prefix.size() + 2, false},
      {"atom outside a table", "x " + atom + " y\n", 4, true},
      {"atom after a table", table_prefix + "q | y |\n\n" + atom + "\n", table_prefix.size() + 11, true},
      {"format tag in a table", table_prefix + "<b>x</b> | y |\n", table_prefix.size() + 1, true},
  };
  for (const Case& c : cases) {
    const parse::ParsedWindow w = revealed_window(c.text);
    // Without marks the "atom in a table" row would pass for the wrong reason, since its expected
    // result is also empty.
    ASSERT_FALSE(w.marks.empty()) << c.name;
    EXPECT_EQ(!nodes_in_order(w, c.at, c.at).empty(), c.revealed) << c.name;
  }
}

TEST(RevealedRanges, CellLookupPrefersTheEarlierCell) {
  const std::string block = "<div><p>a</p><p>b</p></div>";
  const std::string table =
      "<table data-kova-table=\"semantic\"><tbody><tr><td><p>c</p></td><td><p>d</p></td></tr></tbody></table>";
  // The block is 27 bytes long, so offset 28 falls on the second line feed and 29 on the first
  // byte of the table tag; neither lies in a cell.
  const std::string text = block + "\n\n" + table + "\n";
  const parse::ParsedWindow w = revealed_window(text);
  ASSERT_EQ(w.html_grids.size(), 1u);
  ASSERT_EQ(w.html_tables.size(), 1u);
  const auto& cells = w.html_grids[0].cells;
  const auto& items = w.html_tables[0].items;
  ASSERT_EQ(cells.size(), 2u);
  ASSERT_EQ(items.size(), 2u);
  // The boundary cases need neighbours that share an offset; with a gap between them there would
  // be no tie for the earlier cell to win.
  ASSERT_EQ(cells[0].element_end, cells[1].element_start);
  ASSERT_EQ(items[0].element_end, items[1].element_start);

  struct Case {
    const char* name;
    uint64_t offset;
    // Compared by address, so the lookup must return the element stored in w itself, not an equal
    // copy.
    const html_table::SemanticCell* expected;
  } cases[] = {
      {"boundary of two cells", cells[0].element_end, &cells[0]},
      {"inside the second cell", cells[1].element_start + 1, &cells[1]},
      {"a cell's end is inclusive", cells[1].element_end, &cells[1]},
      {"boundary of two paragraphs of a block", items[0].element_end, &items[0]},
      {"the last paragraph's end", items[1].element_end, &items[1]},
      {"between the blocks", block.size() + 1, nullptr},
      {"the table's own tags", block.size() + 2, nullptr},
  };
  for (const Case& c : cases) EXPECT_EQ(node_at(w, c.offset), c.expected) << c.name;
}

TEST(RevealedRanges, TheListIsKeptAcrossLayouts) {
  const parse::ParsedWindow w = revealed_window("a *b* c **d**");
  struct Case {
    const char* name;
    R before;
    uint64_t start, end;
    // When set, it replaces start and end: 9 lies inside the opening marker at 8-10, so the second
    // construct is revealed although the caret is at 0.
    std::optional<uint64_t> pin;
    // Either flag keeps the earlier ranges alongside the newly reached ones; with both false the
    // old list is dropped.
    bool marked, pointer_selected;
    R expected;
  } cases[] = {
      {"replaced", {{8, 10}, {11, 13}}, 3, 3, std::nullopt, false, false, {{2, 3}, {4, 5}}},
      {"emptied when nothing is reached", {{2, 3}, {4, 5}}, 0, 0, std::nullopt, false, false, {}},
      {"the pin stands for the selection", {}, 0, 0, 9, false, false, {{8, 10}, {11, 13}}},
      {"kept while marked text stands", {{8, 10}, {11, 13}}, 3, 3, std::nullopt, true, false,
       {{2, 3}, {4, 5}, {8, 10}, {11, 13}}},
      {"kept while the pointer selects, without duplicates", {{2, 3}, {4, 5}}, 3, 3, std::nullopt, false, true,
       {{2, 3}, {4, 5}}},
  };
  for (const Case& c : cases) {
    // The call updates its argument in place, so each case works on a copy.
    R list = c.before;
    const R& out = keep_revealed_ranges(list, w, c.start, c.end, c.pin, c.marked, c.pointer_selected);
    // The result must be the caller's own list, not a temporary.
    EXPECT_EQ(&out, &list) << c.name;
    EXPECT_EQ(list, c.expected) << c.name;
  }
}

}  // namespace
}  // namespace kova::editor_view
