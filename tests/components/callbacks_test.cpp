// The list rules other views hand to these components: ignore rules, library
// order, external-change choices, selection ties, table cells, pages, heights.
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "components/editor_callbacks.h"
#include "components/loading_spinner.h"
#include "components/panel_callbacks.h"

using namespace kova::components;

namespace {

TEST(IgnoreRules, LastMatchingRuleDecides) {
  using explorer::IgnoreRule;
  // A pattern with a slash is matched against the path below this root, so docs/build hits
  // /work/notes/docs/build and what lies under it, but not other/build. A pattern without a slash,
  // such as build, is matched at any depth.
  const std::string root = "/work/notes";
  struct Case {
    // In each rule the second field takes a match back, so the path is not ignored, and the third
    // limits the rule to folders: out with the third field set skips a file named out but ignores
    // the folder.
    std::vector<IgnoreRule> rules;
    const char* path;
    const char* name;
    bool folder;
    bool ignored;
  };
  const Case cases[] = {
      {{{"build"}}, "/work/notes/a/b/build", "build", true, true},
      {{{"docs/build"}}, "/work/notes/docs/build", "build", true, true},
      {{{"docs/build"}}, "/work/notes/docs/build/x.md", "x.md", false, true},
      {{{"docs/build"}}, "/work/notes/other/build", "build", true, false},
      {{{"docs/build"}}, "/work/notes/docs/buildx", "buildx", true, false},
      {{{"a/*.md"}}, "/work/notes/a/b/c.md", "c.md", false, true},
      {{{"out", false, true}}, "/work/notes/out", "out", false, false},
      {{{"out", false, true}}, "/work/notes/out", "out", true, true},
      {{{"*.log"}, {"keep.log", true}}, "/work/notes/keep.log", "keep.log", false, false},
      {{{"*.log"}, {"keep.log", true}, {"k*"}}, "/work/notes/keep.log", "keep.log", false, true},
      {{{"?.md"}}, "/work/notes/a.md", "a.md", false, true},
      {{{"?.md"}}, "/work/notes/\xC3\xA9.md", "\xC3\xA9.md", false, false},
      // Outside the root the file name is the path text.
      {{{"x/y.md"}}, "/elsewhere/x/y.md", "y.md", false, false},
      {{{"y.*"}}, "/elsewhere/x/y.md", "y.md", false, true},
      {{}, "/work/notes/a.md", "a.md", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(explorer::is_ignored(c.rules, root, c.path, c.name, c.folder), c.ignored) << c.path << " " << c.rules.size();
  }
  // The pattern has to use up the whole text. Here the stars take XX and Y; in the next check a Y
  // is left over after the final b, so the match fails. A star may also take nothing, which lets
  // ** match the empty text.
  EXPECT_TRUE(explorer::wildcard_match("a*b*c", "aXXbYc"));
  EXPECT_FALSE(explorer::wildcard_match("a*b", "aXbY"));
  EXPECT_TRUE(explorer::wildcard_match("**", ""));
}

TEST(LibraryOrder, FirstRuleWinsAndEachPathOnce) {
  // The caller owns this set and passes it in. The second remap below gets a set of its own, so
  // its result cannot depend on this call.
  std::set<std::string> seen;
  // /a/b/y.md lies under both rules, but /a comes first, so it becomes /new/b/y.md and not
  // /other/y.md. /a/x.md becomes /new/x.md, which the list already holds further on, so one copy
  // stays, at the earlier place. /ab/q.md is untouched because a prefix has to end at a component
  // boundary.
  const auto out = library_order::remap({"/a/x.md", "/a/b/y.md", "/c/z.md", "/new/x.md", "/ab/q.md"},
                                        {{"/a", "/new"}, {"/a/b", "/other"}}, seen);
  EXPECT_EQ(out, (std::vector<std::string>{"/new/x.md", "/new/b/y.md", "/c/z.md", "/ab/q.md"}));
  // "\\" is a name character: "\\a\\x.md" is one component, not /a/x.md.
  EXPECT_EQ(library_order::remove_entry({"/a/x.md", "\\a\\x.md", "/a/./x.md", "/a/y.md"}, "/a//x.md"),
            (std::vector<std::string>{"\\a\\x.md", "/a/y.md"}));
  std::set<std::string> fresh;
  // The first path has the single component a\b.md directly in /n, so the rule for /n/a leaves it
  // alone, while /n/a/b.md does move.
  EXPECT_EQ(library_order::remap({"/n/a\\b.md", "/n/a/b.md"}, {{"/n/a", "/m"}}, fresh),
            (std::vector<std::string>{"/n/a\\b.md", "/m/b.md"}));
}

TEST(Folders, InnermostContainingAndDedup) {
  // Entries 1 and 2 name the same folder: the trailing slash adds no depth, which is what creates
  // the tie.
  const std::vector<std::string> entries{"/notes", "/notes/a", "/notes/a/", "/other"};
  EXPECT_EQ(innermost_containing(entries, "/notes/a/b.md"), 2u);  // the later of two equal depths
  // A folder counts as containing itself.
  EXPECT_EQ(innermost_containing(entries, "/notes/a"), 2u);
  // /notes/ab shares its letters with /notes/a but not a whole component, so the answer falls back
  // to /notes.
  EXPECT_EQ(innermost_containing(entries, "/notes/ab"), 0u);
  EXPECT_FALSE(innermost_containing(entries, "/tmp"));
  // Entries are equal when both path and number agree: the second {"/a", 1} goes, {"/a", 2} stays,
  // and first occurrences keep their order.
  EXPECT_EQ(dedup_entries({{"/a", 1}, {"/b", 1}, {"/a", 1}, {"/a", 2}}),
            (std::vector<TreeEntry>{{"/a", 1}, {"/b", 1}, {"/a", 2}}));
}

TEST(ExternalChange, ChoicesInTheirFixedOrder) {
  using kova::components::Icon;
  const auto changed = dialogs::external_change_choices(false);
  const auto deleted = dialogs::external_change_choices(true);
  // These size checks must stop the test on failure, since the lines below index up to 3 and would
  // read past the end of a shorter list.
  ASSERT_EQ(changed.size(), 4u);
  ASSERT_EQ(deleted.size(), 4u);
  EXPECT_STREQ(changed[0].id, "reloadExternalShort");
  // Actions are compared as plain integers, so renumbering them or reordering the choices breaks
  // this test.
  EXPECT_EQ(changed[0].action, 2);
  EXPECT_EQ(changed[3].icon, Icon::X);
  EXPECT_STREQ(deleted[2].id, "closeAndDiscard");
  EXPECT_EQ(deleted[2].action, 7);
  EXPECT_EQ(deleted[3].icon, Icon::Clock3);
}

TEST(SelectionRules, TiesGoTheWayTheRuleSays) {
  using editing_rules::Node;
  // The fields are kind, start, end and the index of the parent in this same vector, with nullopt
  // for the top level. Item 6 thus sits in list 5, and list 7 in item 6. Inserting a node in the
  // middle shifts the parent indexes and the expected results below.
  const std::vector<Node> nodes{
      {"quote", 0, 40, std::nullopt}, {"quote", 5, 30, 0},        {"paragraph", 5, 15, 1},
      {"heading", 16, 26, 1},         {"paragraph", 16, 26, 1},   {"list", 0, 10, std::nullopt},
      {"item", 0, 10, 5},             {"list", 2, 10, 6},         {"list", 0, 10, std::nullopt},
  };
  EXPECT_EQ(editing_rules::quote_at(nodes, 10), 1u);           // the inner quote
  // Heading 3 and paragraph 4 both span 16 to 26, shorter than the quotes around them.
  EXPECT_EQ(editing_rules::structural_node_at(nodes, 20), 3u);  // equal lengths: the earlier
  // List 5 and quote 0 start earlier and also fit in 0 to 40, yet paragraph 2 is the answer:
  // quotes and lists are passed over.
  EXPECT_EQ(editing_rules::first_block_in(nodes, 0, 40), 2u);
  // By offset, the line break after b is at 9, two spaces are at 10 and 11, the next line break is
  // at 12 and x is at 13. From the lists' end at 10 up to 12 there are just blanks; up to 14 the x
  // is included.
  const std::string text = "- a\n  - b\n  \nx";
  // Lists at the top level ending at or before 12 with only blanks after: the later of equals wins.
  EXPECT_EQ(editing_rules::sibling_list_before(nodes, text, std::nullopt, 12), 8u);
  // With item 6 as the parent, list 7 is the sole candidate.
  EXPECT_EQ(editing_rules::sibling_list_before(nodes, text, 6, 12), 7u);
  EXPECT_FALSE(editing_rules::sibling_list_before(nodes, text, std::nullopt, 14));  // "x" is in the way
  // Lists 5, 7 and 8 all end at 10. Nested list 7 loses to the outer ones, and of the equal pair 5
  // and 8 the later is taken.
  EXPECT_EQ(editing_rules::outer_list_before(nodes, text, 10), 8u);
  // Empty text over the empty range 3 to 3 changes nothing and is dropped. Inserting a at 3 stays,
  // and so does empty text over 1 to 2, because that deletes a character.
  auto kept = editing_rules::drop_noop_replacements({{"", 3, 3}, {"a", 3, 3}, {"", 1, 2}});
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0].text, "a");
}

TEST(TableCells, AlignmentWidthsAndGridEdits) {
  using table_cells::Align;
  struct Case {
    const char* cell;
    Align align;
  };
  // A lone colon is both the first and the last character, so it reads as centred. Surrounding
  // spaces are ignored, and an empty cell has no alignment.
  for (auto c : {Case{":---:", Align::Center}, Case{"---:", Align::Right}, Case{":--", Align::Left},
                 Case{"---", Align::None}, Case{":", Align::Center}, Case{"  :-: ", Align::Center}, Case{"", Align::None}}) {
    EXPECT_EQ(table_cells::delimiter_alignment(c.cell), c.align) << c.cell;
  }
  EXPECT_EQ(table_cells::parse_colwidths("+12,30"), (std::vector<std::uint32_t>{12, 30}));
  // This is the largest value 32 bits hold; the list of bad inputs has the next one up, which is
  // refused instead of wrapping to 0.
  EXPECT_EQ(table_cells::parse_colwidths("4294967295"), (std::vector<std::uint32_t>{4294967295u}));
  // One bad item refuses the whole list: 12,,30 yields nothing at all, not 12 and 30. A single
  // leading plus is accepted above, two are not.
  for (const char* bad : {"12,,30", "4294967296", "1 2", "", "-3", "++1"}) {
    EXPECT_FALSE(table_cells::parse_colwidths(bad)) << bad;
  }
  // The fields are row, column, rowspan and colspan. The fourth cell has rowspan 0, and deleting
  // its row removes it just like a rowspan of 1.
  std::vector<table_cells::Cell> cells{{0, 0, 1, 1}, {1, 0, 1, 1}, {1, 1, 2, 1}, {1, 2, 0, 2}, {2, 2, 1, 1}};
  auto rows = cells;
  table_cells::delete_row(rows, 1);
  EXPECT_EQ(rows.size(), 3u);  // the rowspan-2 cell stays
  auto columns = cells;
  table_cells::delete_column(columns, 2);
  EXPECT_EQ(columns.size(), 4u);  // the colspan-2 cell stays
  auto grid = cells;
  // Cells starting at row 2 or beyond, or at column 2 or beyond, go, which leaves the first three.
  table_cells::truncate_grid(grid, 2, 2);
  EXPECT_EQ(grid.size(), 3u);
  // The list holds candidate indexes, and 2 is a row. Cell 2 starts in row 1 with rowspan 2, so it
  // reaches row 2. Index 9 is past the end and is skipped; cell 4 is in row 2 but is not a
  // candidate.
  EXPECT_EQ(table_cells::cells_covering(cells, {0, 1, 2, 9}, 2), (std::vector<std::size_t>{2}));
  // Each pair is a start and a length, so the regions cover 0 to 10, 2 to 6 and 3 to 7, ends
  // excluded. All hold 5; the shortest wins, and of two equal lengths the earlier. The excluded
  // end is why 10 finds nothing below.
  EXPECT_EQ(table_cells::region_at({{0, 10}, {2, 4}, {3, 4}}, 5), 1u);
  EXPECT_FALSE(table_cells::region_at({{0, 10}}, 10));
}

TEST(PageSelection, RangesThenParity) {
  EXPECT_EQ(pdf::select_pages(5, {}), (std::vector<std::size_t>{0, 1, 2, 3, 4}));
  // Parity is the remainder of the zero-based index, so 0 selects the first, third and fifth page.
  // An empty range list stands for all pages.
  EXPECT_EQ(pdf::select_pages(6, {{}, 0}), (std::vector<std::size_t>{0, 2, 4}));
  // Ranges include both ends: 1 to 4 gives 1, 2, 3, 4, and remainder 1 leaves 1 and 3.
  EXPECT_EQ(pdf::select_pages(6, {{{1, 4}}, 1}), (std::vector<std::size_t>{1, 3}));
  EXPECT_TRUE(pdf::select_pages(6, {{{0, 0}}, 1}).empty());
  // The range 4 to 9 is cut off at the last page, 5, and the result is in page order although the
  // ranges are not.
  EXPECT_EQ(pdf::select_pages(6, {{{4, 9}, {0, 1}}, std::nullopt}), (std::vector<std::size_t>{0, 1, 4, 5}));
}

TEST(ViewportHeights, MeasuredThenPreviousThenEstimate) {
  const std::vector<float> old_heights{10, 20, 30, 40, 50};
  viewport::HeightTree tree(old_heights);
  for (std::size_t i = 0; i < old_heights.size(); ++i) EXPECT_DOUBLE_EQ(tree.height(i), old_heights[i]);
  EXPECT_DOUBLE_EQ(tree.prefix(5), 150);
  // Place i in this list belongs to height i in the tree, so {7, 1} at place 2 had height 30.
  const std::vector<viewport::WindowKey> previous{{1, 0}, {4, 0}, {7, 1}, {9, 0}, {12, 0}};
  // The fields are the key, the estimate and the measured height if there is one. {4, 0} also has
  // an old height of 20, which its measured 77 overrides.
  const std::vector<viewport::NewWindow> windows{
      {{4, 0}, 99, 77.0f},          // measured wins
      {{7, 1}, 99, std::nullopt},   // previous height
      {{7, 2}, 99, std::nullopt},   // same key, other identity: estimate
      {{8, 0}, 0.2f, std::nullopt}, // estimate, at least 1
  };
  EXPECT_EQ(viewport::window_heights(windows, previous, tree), (std::vector<float>{77, 30, 99, 1}));
}

}  // namespace

namespace {

TEST(HomeRows, SidebarRows) {
  using R = home::SidebarRow;
  // Two favourites: headers at 0, f = 3 and e = 6.
  const std::vector<R> expect{{R::FavoritesHeader, 0}, {R::Favorite, 0}, {R::Favorite, 1}, {R::FoldersHeader, 0},
                              {R::Tree, 0},           {R::Tree, 1},     {R::RecentHeader, 0}, {R::Tree, 2}};
  // The arguments 3 and 6 are the rows of the folders and recent headers. Tree numbers run on
  // across the recent header: rows 4 and 5 are 0 and 1, row 7 is 2.
  for (std::size_t row = 0; row < expect.size(); ++row) EXPECT_EQ(home::sidebar_row(row, 3, 6), expect[row]) << row;
  EXPECT_EQ(home::sidebar_row(0, 0, 4), (R{R::FoldersHeader, 0}));  // no favourites row at all
  EXPECT_EQ(home::sidebar_row(1, 1, 4), (R{R::FoldersHeader, 0}));  // favourites header right before folders
}

TEST(EmojiGrid, TooltipsAndCells) {
  // The text between the colons is the first item of the list, not the third argument: with an
  // empty list the colons close around nothing. The first name is used for zh-CN, while ja-JP
  // falls back to the second.
  EXPECT_EQ(emoji_picker::cell_tooltip("zh-CN", "笑脸", "smile", {"smile", "happy"}), "笑脸 \xC2\xB7 :smile:");
  EXPECT_EQ(emoji_picker::cell_tooltip("ja-JP", "笑脸", "smile", {}), "smile \xC2\xB7 ::");
  // Rows hold eight cells, so row 1 starts at 8; with ten entries, places past 9 are empty.
  const auto cells = emoji_picker::row_cells(1, 10);
  EXPECT_EQ(cells[0], 8u);
  EXPECT_EQ(cells[1], 9u);
  EXPECT_FALSE(cells[2]);
}

TEST(OutlineFades, FinishedRecordsStayOnlyAboveTheThreshold) {
  using namespace std::chrono;
  const steady_clock::time_point t0{};
  // The second field is the target value, the third the duration and the last the start time,
  // where nullopt marks a record at rest.
  std::vector<outline::FadeRecord> records{
      {1, 0.0005f, milliseconds(100), t0}, {1, 0.002f, milliseconds(100), t0}, {1, 0, milliseconds(100), t0},
      {0, 0.0f, milliseconds(100), std::nullopt}, {0, 0.5f, milliseconds(100), std::nullopt}};
  auto running = records;
  // At 50 of 100 ms the first three still run and stay whatever their target, even 0; the record
  // resting at 0 goes.
  outline::keep_visible_fades(running, t0 + milliseconds(50));
  EXPECT_EQ(running.size(), 4u);  // the three running ones and the resting one above 0
  // At 200 ms they have finished and the target decides: 0.002 stays, 0.0005 and 0 go.
  outline::keep_visible_fades(records, t0 + milliseconds(200));
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].to, 0.002f);
  EXPECT_EQ(records[1].to, 0.5f);
}

TEST(Toolbar, ActiveStateAndTooltip) {
  using namespace toolbar;
  // The button's mask 0b100 shares a bit with 0b110, which is enough. The checks after it use a
  // zero mask, so the focused object or the caret has to decide.
  EXPECT_TRUE(is_active({"link", 0b100}, 0b110, FocusedObject::None, CaretContext::None));
  EXPECT_TRUE(is_active({"link", 0}, 0, FocusedObject::None, CaretContext::Link));
  EXPECT_FALSE(is_active({"link", 0}, 0, FocusedObject::None, CaretContext::Table));
  EXPECT_TRUE(is_active({"math", 0}, 0, FocusedObject::Formula, CaretContext::None));
  EXPECT_FALSE(is_active({"bold", 0b1}, 0b10, FocusedObject::Diagram, CaretContext::Table));
  EXPECT_EQ(tooltip("Bold", "Ctrl+B"), "Bold Ctrl+B");
  EXPECT_EQ(tooltip("Bold", ""), "Bold");
  // With a budget of 5, the first note uses 3, the second needs 4 of the remaining 2 and is cut,
  // and nothing fits after it. Without a budget no note is cut.
  EXPECT_EQ(dialogs::release_note_truncation({3, 4, 2}, 5), (std::vector<bool>{false, true, true}));
  EXPECT_EQ(dialogs::release_note_truncation({3, 4}, std::nullopt), (std::vector<bool>{false, false}));
}

TEST(EditorLists, LinkRangesCodeLinesRunsAndAnchors) {
  // The last argument is the lowest start allowed, so a is raised from 0 to 1. c overlaps the
  // blocked range 10 to 11 and goes; d starts at 14, just where the other blocked range ends, and
  // stays.
  const auto kept = paint::filter_link_ranges(
      {{"a", 0, 5}, {"b", 3, 9}, {"c", 10, 12}, {std::nullopt, 13, 13}, {"d", 14, 20}}, {{10, 11}, {13, 14}}, 1);
  ASSERT_EQ(kept.size(), 3u);
  EXPECT_EQ(kept[0].start, 1u);
  EXPECT_EQ(kept[1].start, 5u);  // raised to the previous end
  EXPECT_EQ(kept[2].target, "d");

  // Each string is one block. Blank lines are dropped and the carriage return is stripped with the
  // line break.
  EXPECT_EQ(markdown_lint::code_block_lines({"$ ls\n\n  \n", "$ pwd\r\n"}), (std::vector<std::string>{"$ ls", "$ pwd"}));

  using layout::StyledRun;
  // Runs 1 and 2 are neighbouring chips, marked by the fourth field; run 3 carries a size in
  // thousandths, so 1500 means 1.5.
  const std::vector<StyledRun> runs{{0, 2}, {2, 4, 0, true}, {4, 6, 0, true}, {6, 8, 1500, false, false, true}};
  const std::vector<std::pair<std::size_t, double>> glyphs{{0, 0}, {1, 5}, {2, 10}, {3, 15}, {4, 20}, {6, 30}};
  const auto wide = layout::run_geometry(runs, 1, glyphs, 16, 40);
  // Run 0 to the left is plain text, so this side gets its padding: 0.375 of 16 is 6.
  EXPECT_DOUBLE_EQ(wide.left_padding, 0.375 * 16);
  EXPECT_DOUBLE_EQ(wide.right_padding, 0);  // its neighbour is a chip too
  EXPECT_DOUBLE_EQ(wide.scale, 0.92);
  EXPECT_DOUBLE_EQ(wide.xa, 10);
  const auto script = layout::run_geometry(runs, 3, glyphs, 16, 40);
  EXPECT_DOUBLE_EQ(script.scale, 1.5 * 0.75);
  EXPECT_DOUBLE_EQ(script.xb, 40);  // past the last glyph: the end position

  // "中文" (two three-byte characters) then "a": each mark steps back over its own character;
  // the last one reads the end position.
  const std::vector<std::pair<std::size_t, double>> cjk{{0, 0}, {3, 16}, {6, 32}};
  std::vector<layout::MarkedPosition> marks{{0, 16}, {3, 32}, {6, 40}};
  // Each mark moves back by the width of the character at its index: 16 - 16, 32 - 16 and 40 - 8.
  layout::unadvance_marked_positions(marks, cjk, 40);
  EXPECT_DOUBLE_EQ(marks[0].x, 0);
  EXPECT_DOUBLE_EQ(marks[1].x, 16);
  EXPECT_DOUBLE_EQ(marks[2].x, 32);

  EXPECT_EQ(viewport::scroll_anchor(0.3, 500, false), 0);
  // Positions within a fraction of either end count as that end: 0.3 is the top, 499.6 the bottom
  // of 500. The bottom is reported just when the flag is set; otherwise the result is 2, as in the
  // middle.
  EXPECT_EQ(viewport::scroll_anchor(499.6, 500, true), 1);
  EXPECT_EQ(viewport::scroll_anchor(499.6, 500, false), 2);
  EXPECT_EQ(viewport::scroll_anchor(200, 500, true), 2);
}

}  // namespace

namespace {

TEST(PreviewStyle, EveryPartChangesTheBytes) {
  thumbnail::PreviewStyle base{"en-US", false, {}, "Inter", "Noto Serif"};
  base.colors[0] = 0x123456;
  const std::string bytes = thumbnail::preview_style_bytes(base);
  // The explicit length is needed, as a plain literal would end at the zero byte.
  EXPECT_EQ(bytes.substr(0, 6), std::string("en-US\0", 6));
  // The colour is written low byte first in four bytes, so 0x123456 becomes 56 34 12 00.
  EXPECT_EQ(bytes.substr(6, 4), std::string("\x56\x34\x12\x00", 4));
  EXPECT_EQ(bytes.size(), 5u + 1 + 60 + 5 + 1 + 10);
  // The zero byte between the font names keeps them apart, so moving letters from one to the other
  // still changes the bytes.
  EXPECT_EQ(bytes.substr(bytes.size() - 16), std::string("Inter\0Noto Serif", 16));
  auto other = base;
  other.language = "zh-CN";
  EXPECT_NE(thumbnail::preview_style_bytes(other), bytes);
  other = base;
  other.dark = true;
  EXPECT_NE(thumbnail::preview_style_bytes(other), bytes);
}

TEST(Thumbnail, FiletimeToUnix) {
  struct Case {
    std::uint64_t filetime;
    std::optional<thumbnail::UnixTime> unix_time;
  };
  // Filetimes count steps of 100 ns, and the first row is the start of 1970. Five steps past a
  // full day give 86400 s and 500 ns; one step before 1970 gives no value instead of a negative
  // time.
  const std::vector<Case> cases{
      {116444736000000000ULL, thumbnail::UnixTime{0, 0}},
      {116444735999999999ULL, std::nullopt},
      {116444736000000001ULL, thumbnail::UnixTime{0, 100}},
      {116444736000000000ULL + 10000000ULL * 86400 + 5, thumbnail::UnixTime{86400, 500}},
      {0, std::nullopt},
  };
  // The time is passed as two 32-bit halves, low first; the cast keeps the low half and the shift
  // brings down the high one.
  for (const auto& c : cases)
    EXPECT_EQ(thumbnail::filetime_to_unix(static_cast<std::uint32_t>(c.filetime),
                                          static_cast<std::uint32_t>(c.filetime >> 32)),
              c.unix_time)
        << c.filetime;
}

TEST(Thumbnail, FlushPreviewLine) {
  const std::array<std::uint32_t, 3> style{1, 2, 3};
  std::vector<thumbnail::PreviewLine> lines;
  std::vector<thumbnail::PreviewSegment> pending{{"  ", 0}, {"\t", 1}};
  // Segments with nothing but spaces and tabs add no line here, yet the pending list is still
  // emptied for the next one.
  thumbnail::flush_preview_line(lines, pending, false, style);
  EXPECT_TRUE(lines.empty());
  EXPECT_TRUE(pending.empty());
  pending = {{"a", 0}, {" b", 1}};
  // A plain line joins its segments into one text; the non-plain one further down keeps them
  // separate, along with the style.
  thumbnail::flush_preview_line(lines, pending, true, style);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].plain);
  EXPECT_EQ(lines[0].text, "a b");
  pending = {{"c", 4}};
  thumbnail::flush_preview_line(lines, pending, false, style);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1].segments, (std::vector<thumbnail::PreviewSegment>{{"c", 4}}));
  EXPECT_EQ(lines[1].style, style);
  while (lines.size() < 28) {
    pending = {{"x", 0}};
    thumbnail::flush_preview_line(lines, pending, true, style);
  }
  pending = {{"the 29th", 0}};
  // The list is full at 28 lines: the new one is dropped, but its segments are cleared as well, so
  // they cannot leak into a later line.
  thumbnail::flush_preview_line(lines, pending, true, style);
  EXPECT_EQ(lines.size(), 28u);
  EXPECT_TRUE(pending.empty());
}

TEST(Thumbnail, PushPreviewTextStopsAt4000Characters) {
  struct Case {
    std::size_t before;
    std::string text;
    std::size_t after;
  };
  // The limit counts characters, not bytes: from 3999, one two-byte é still fits. Text already
  // over the limit, as with 4005, is left as it is and not cut back.
  const std::vector<Case> cases{{3998, "abcde", 4000}, {4000, "a", 4000}, {4005, "a", 4005}, {0, "\xC3\xA9\xC3\xA9", 2},
                                {3999, "\xC3\xA9\xC3\xA9", 4000}};
  for (const auto& c : cases) {
    std::string preview(c.before, 'x');
    thumbnail::push_preview_text(preview, c.text);
    std::size_t chars = 0;
    // UTF-8 continuation bytes have the top bits 10 and are not counted, so é adds one.
    for (unsigned char b : preview) chars += (b & 0xC0) != 0x80;
    EXPECT_EQ(chars, c.after) << c.before << " " << c.text;
  }
}

}  // namespace

namespace kova {
namespace {

TEST(LoadingSpinner, TurnsOncePerCycleAndStandsStillWhenReduced) {
  const framework::Instant since{};
  struct Case {
    int64_t ms;
    bool reduced;
    double degrees;
  };
  // A turn takes 900 ms: 450 is half of it, 180 degrees, and 1125 is 225 into the second turn, 90
  // degrees. Reduced motion gives 0 at any of these times.
  const std::vector<Case> cases = {{0, false, 0}, {450, false, 180}, {900, false, 0}, {1125, false, 90},
                                   {450, true, 0}};
  for (const auto& c : cases) {
    EXPECT_NEAR(explorer_ui::loading_spinner_angle(since, since + framework::Millis(c.ms), c.reduced), c.degrees, 1e-6)
        << c.ms << " " << c.reduced;
  }
}

}  // namespace
}  // namespace kova
