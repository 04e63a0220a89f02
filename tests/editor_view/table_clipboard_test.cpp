// The table paste and the cell commands as functions of a window: budgets checked before
// anything is built, the merge paste's split cells, the per-cell commands and their refusals.
#include <gtest/gtest.h>

#include <string>

#include "document_host/session_window.h"
#include "editor_view/table_clipboard.h"
#include "tables/table_limits.h"

namespace kova::editor_view {
namespace {

namespace tc = table_clipboard;

// The identity's last two values are the window's byte range in the document, so with base 500 the
// text's first byte is document offset 500. Tests pass a base other than 0 to catch offsets that
// were not shifted.
std::shared_ptr<const host::WindowModel> plain_model(const std::string& text, uint64_t base = 0) {
  return host::make_model(host::WindowIdentity{"d", "v", 1, 1, 0, base, base + text.size()}, text, {}, {});
}

// Plays a plan onto the window's text. Edits carry document offsets, so the window's start is
// subtracted from each. They run from the last to the first, because a replacement changes the
// length of what follows it and would shift the offsets of edits still to come. Edits must not
// overlap.
std::string applied(const host::WindowModel& m, const host::EditPlan& plan) {
  std::string out = *m.text;
  auto edits = plan.edits;
  std::sort(edits.begin(), edits.end(), [](const auto& a, const auto& b) { return a.start < b.start; });
  const uint64_t base = m.identity.window_start;
  for (auto it = edits.rbegin(); it != edits.rend(); ++it) out.replace(it->start - base, it->end - it->start, it->text);
  return out;
}

std::string repeat(const std::string& s, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

// Both corners are inclusive and count from 0, with the header as row 0: (1, 0) to (1, 2) is three
// cells of the first row under the header. The selection carries the window's identity, which ties
// it to that window.
std::optional<view_tables::CellSelection> cells_of(const host::WindowModel& m, uint64_t table, uint64_t r1,
                                                   uint64_t c1, uint64_t r2, uint64_t c2) {
  return view_tables::CellSelection{m.identity, table, r1, c1, r2, c2};
}

const std::string kPipe = "| a | b |\n| --- | --- |\n| c | d |\n";

TEST(TablePaste, RowAndColumnBudgetsAreCheckedBeforeTheGridIsBuilt) {
  auto m = plain_model(kPipe);
  // From the grid's first slot, the pasted rows and columns are also those of the resulting table,
  // so the limits of 512 and 128 are met exactly.
  const uint64_t caret = 2;  // the header cell "a"
  // A final line break adds no row, so 512 lines of "x\ty\n" are 512 rows. A row of n tabs has n +
  // 1 columns: 127 tabs fit, 128 do not. In the HTML cases the plain text is a single "x" that
  // would fit, so the refusal has to come from the HTML.
  struct Case {
    const char* what;
    std::string text;
    std::optional<std::string> html;
    bool refused;
  } cases[] = {
      {"512 rows fit", repeat("x\ty\n", 512), std::nullopt, false},
      {"513 rows", repeat("x\ty\n", 513), std::nullopt, true},
      {"128 columns fit", repeat("x\t", 127) + "x", std::nullopt, false},
      {"129 columns", repeat("x\t", 128) + "x", std::nullopt, true},
      {"a colspan 200 cell", "x",
       "<table data-kova-table=\"semantic\"><tbody><tr><td colspan=\"200\"><p>" + std::string(200, 'x') +
           "</p></td></tr></tbody></table>",
       true},
      // 600 rows of a 120-column span: 72000 slots named by a few kilobytes, refused unbuilt.
      {"600 rows of colspan 120", "x",
       "<table data-kova-table=\"semantic\"><tbody>" + repeat("<tr><td colspan=\"120\"><p>x</p></td></tr>", 600) +
           "</tbody></table>",
       true},
  };
  for (const Case& c : cases) {
    auto step = tc::plan_table_paste(*m, caret, std::nullopt, c.text, c.html);
    // A refused paste still counts as taken: the table paste answers for it, and the reason is in
    // the result's error.
    ASSERT_TRUE(step.taken) << c.what;
    if (c.refused) {
      ASSERT_FALSE(step.result) << c.what;
      EXPECT_EQ(step.result.error(), EditWindowError::unsupported(tc::kTableBudgetMessage)) << c.what;
    } else {
      EXPECT_TRUE(step.result) << c.what << ' ' << (step.result ? "" : step.result.error().detail);
    }
  }
}

// 100 rows and 10 columns are within the row and column budgets: about 40 KB of table is
// written (the host commits it), about 1.1 MB is past what one table may span.
TEST(TablePaste, TheWrittenTableStaysWithinTheTableByteBudget) {
  auto m = plain_model(kPipe);
  // Cell text alone comes to 100 × 10 × 38 = 38,000 bytes, or 100 × 10 × 1100 = 1,100,000, which
  // is over the limit of 1,048,576. The merged form has 99 full rows, still 1,089,000 bytes.
  for (const std::size_t width : {std::size_t(38), std::size_t(1100)}) {
    const bool refused = width > 100;
    const std::string field(width, 'w');
    std::string text;
    for (int r = 0; r < 100; ++r) text += repeat(field + "\t", 9) + field + "\n";
    for (const bool merged : {false, true}) {
      std::optional<std::string> html;
      if (merged)  // the same size through the merge paste
        html = "<table data-kova-table=\"semantic\"><tbody><tr><td colspan=\"10\"><p>m</p></td></tr>" +
               repeat("<tr>" + repeat("<td><p>" + field + "</p></td>", 10) + "</tr>", 99) + "</tbody></table>";
      // The merged case's plain text is one field of 40,000 bytes, far under the table limit, so a
      // refusal there can only be due to the HTML's size.
      auto step = tc::plan_table_paste(*m, 2, std::nullopt, merged ? std::string(40000, 'w') : text, html);
      const std::string what = std::to_string(width) + (merged ? " merged" : "");
      ASSERT_TRUE(step.taken) << what;
      if (refused) {
        ASSERT_FALSE(step.result) << what;
        EXPECT_EQ(step.result.error(), tc::local_budget_error()) << what;
      } else {
        ASSERT_TRUE(step.result) << what << ' ' << (step.result ? "" : step.result.error().detail);
        // The whole table arrives as one edit even though it is larger than a group; the planner
        // neither splits nor refuses it for that.
        ASSERT_EQ(step.result->edits.size(), 1u) << what;
        EXPECT_GT(step.result->edits[0].text.size(), session_window::group_bytes()) << what;
      }
    }
  }
  // The two widths above were picked around this limit, so a change to it needs new widths.
  EXPECT_EQ(kova::table_limits::kMostBytes, 1048576u);
}

TEST(TablePaste, AGridInASemanticTableIsEscapedInsideTheCellsParagraph) {
  const std::string t =
      "<table data-kova-table=\"semantic\"><tbody><tr><td><p>a</p></td><td><p>b</p></td></tr></tbody></table>\n";
  auto m = plain_model(t, 500);
  // The caret goes in as an offset into the window's text, without the base of 500, while the
  // plan's head comes back as a document offset.
  const uint64_t caret = t.find("a</p>");
  auto step = tc::plan_table_paste(*m, caret, std::nullopt, "x<y & z\tq\r\nr", std::nullopt);
  ASSERT_TRUE(step.taken);
  ASSERT_TRUE(step.result) << step.result.error().detail;
  // The CR LF is one row break. The second line has one field, so its missing cell is filled with
  // an empty paragraph to keep the grid rectangular, and the one-row table grows by a row.
  EXPECT_EQ(applied(*m, *step.result),
            "<table data-kova-table=\"semantic\"><tbody><tr><td><p>x&lt;y &amp; z</p></td><td><p>q</p></td></tr>"
            "<tr><td><p>r</p></td><td><p></p></td></tr></tbody></table>\n");
  // The caret lands collapsed at the start of the first pasted cell. The bytes before that cell
  // are unchanged, so its place can be looked up in the old text.
  EXPECT_EQ(step.result->head, 500 + t.find("<p>a") + 3);
  EXPECT_EQ(step.result->anchor, step.result->head);
}

TEST(TablePaste, AMergePasteSplitsTheMergedCellItCuts) {
  // "m" spans three rows; the paste covers its middle slot and the cell beside it.
  const std::string t =
      "<table data-kova-table=\"semantic\"><tbody><tr><td rowspan=\"3\" data-colwidth=\"90\"><p>m</p></td><td><p>a</p></td></tr>"
      "<tr><td><p>b</p></td></tr><tr><td><p>c</p></td></tr></tbody></table>";
  auto m = plain_model(t);
  // The caret is in "b", column 1, but the selection starts at column 0 and "X" lands there: the
  // selection, not the caret, sets where the paste begins.
  auto step = tc::plan_table_paste(*m, t.find("b</p>"), cells_of(*m, 0, 1, 0, 1, 1), "X\tY", std::nullopt);
  ASSERT_TRUE(step.taken);
  ASSERT_TRUE(step.result) << step.result.error().detail;
  // The slots above and below the paste become cells of their own, one row high and without a
  // rowspan. Both keep the column width, but only the upper one keeps the text, so "m" is not
  // duplicated.
  EXPECT_EQ(applied(*m, *step.result),
            "<table data-kova-table=\"semantic\"><tbody>"
            "<tr><td data-colwidth=\"90\"><p>m</p></td><td><p>a</p></td></tr>"
            "<tr><td><p>X</p></td><td><p>Y</p></td></tr>"
            "<tr><td data-colwidth=\"90\"><p></p></td><td><p>c</p></td></tr></tbody></table>");
  EXPECT_EQ(step.result->head, applied(*m, *step.result).find(">X<") + 1);
}

TEST(TablePaste, AMergedHtmlTableTurnsAPipeTableSemantic) {
  const std::string t = "| ‸a | b | c |\n| :-: | --- | --: |\n| 1 | 2 | 3 |\n\nafter\n";
  // Cuts the mark out by its byte length, as it takes more than one byte in UTF-8.
  const std::string text = t.substr(0, 2) + t.substr(2 + std::string("‸").size());
  auto m = plain_model(text);
  const std::string html =
      "<table data-kova-table=\"semantic\"><tbody><tr><td colspan=\"2\"><p>M</p></td></tr></tbody></table>";
  // The caret in "2": the pasted cell covers (1, 1) and (1, 2).
  auto step = tc::plan_table_paste(*m, text.find("2"), std::nullopt, "M", html);
  ASSERT_TRUE(step.taken);
  ASSERT_TRUE(step.result) << step.result.error().detail;
  // Pipe syntax has no colspan, so the whole table is rewritten. Each column's alignment moves
  // onto its cells, "---" gives none, and the pasted cell replaces both "2" and "3" without taking
  // an alignment.
  EXPECT_EQ(applied(*m, *step.result),
            "<table data-kova-table=\"semantic\"><tbody>"
            "<tr><th data-align=\"center\"><p>a</p></th><th><p>b</p></th><th data-align=\"right\"><p>c</p></th></tr>"
            "<tr><td data-align=\"center\"><p>1</p></td><td colspan=\"2\"><p>M</p></td></tr></tbody></table>\n\nafter\n");
  // Followed directly by a heading, the HTML block gets a blank line so the heading stays one.
  const std::string tight = "| a | b |\n| --- | --- |\n| 1 | 2 |\n# H\n";
  auto n = plain_model(tight);
  // The two-column cell starts in the last column here, so the paste also has to widen the table.
  step = tc::plan_table_paste(*n, tight.find("2"), std::nullopt, "M", html);
  ASSERT_TRUE(step.taken);
  ASSERT_TRUE(step.result) << step.result.error().detail;
  EXPECT_TRUE(applied(*n, *step.result).ends_with("</tbody></table>\n\n# H\n")) << applied(*n, *step.result);
}

TEST(CellCommands, EachCellTakesTheCommand) {
  const std::string t = "| a | b | c |\n| --- | --- | --- |\n| x | yy | z |\n";
  auto m = plain_model(t, 100);
  // The delimiter line is not a grid row, so row 1 is "x", "yy", "z".
  const auto row = cells_of(*m, 0, 1, 0, 1, 2);
  struct Case {
    const char* what;
    host::EditorCommand command;
    std::string after;
  } cases[] = {
      {"typing", host::cmd::InsertText{"Q"}, "| a | b | c |\n| --- | --- | --- |\n| Q |  |  |\n"},
      {"a pipe and a CR LF", host::cmd::InsertText{"p|q\r\nr\rs"},
       "| a | b | c |\n| --- | --- | --- |\n| p\\|q<br>r<br>s |  |  |\n"},
      {"Delete", host::cmd::DeleteForward{}, "| a | b | c |\n| --- | --- | --- |\n|  |  |  |\n"},
      {"Backspace", host::cmd::DeleteBackward{}, "| a | b | c |\n| --- | --- | --- |\n|  |  |  |\n"},
      {"bold", host::cmd::ToggleInline{0}, "| a | b | c |\n| --- | --- | --- |\n| **x** | **yy** | **z** |\n"},
  };
  for (const Case& c : cases) {
    // The answer has two layers: empty when the command does not apply to this selection,
    // otherwise a plan or the error that refuses it.
    auto answer = tc::apply_cell_command(*m, row, c.command);
    ASSERT_TRUE(answer) << c.what;
    ASSERT_TRUE(*answer) << c.what << ' ' << answer->error().detail;
    // Typed text goes into the first selected cell and the others are emptied, while bold wraps
    // each cell by itself.
    EXPECT_EQ(applied(*m, **answer), c.after) << c.what;
  }
  auto typed = tc::apply_cell_command(*m, row, host::cmd::InsertText{"Q"});
  // The head stands just after the "Q": the row starts at byte 34, two bytes of "| " and one typed
  // make 37, and the base of 100 gives 137.
  EXPECT_EQ((*typed)->head, 100 + t.find("| x") + 3);
  // Line commands come back with an error rather than an empty answer, so a refusal can be told
  // from a command that does not apply.
  for (const host::EditorCommand& refused :
       {host::EditorCommand{host::cmd::SetHeading{1}}, host::EditorCommand{host::cmd::ToggleLinePrefix{"- "}}}) {
    auto answer = tc::apply_cell_command(*m, row, refused);
    ASSERT_TRUE(answer);
    ASSERT_FALSE(*answer);
    EXPECT_EQ(answer->error(), EditWindowError::unsupported(tc::kSingleCellMessage));
  }
  // A selection made in another window, or none: not applicable.
  auto stale = row;
  stale->identity.local_version = 9;
  EXPECT_FALSE(tc::apply_cell_command(*m, stale, host::cmd::InsertText{"Q"}));
  EXPECT_FALSE(tc::apply_cell_command(*m, std::nullopt, host::cmd::InsertText{"Q"}));
}

TEST(CellCommands, SemanticCellsAreWrittenAsOneParagraph) {
  const std::string t =
      "<table data-kova-table=\"semantic\"><tbody><tr><td colspan=\"2\"><p>m</p></td><td><p>b</p></td></tr>"
      "<tr><td><p>c</p></td><td><p>d</p></td><td><p>e</p></td></tr></tbody></table>";
  auto m = plain_model(t);
  // Columns 1 to 2 of both rows: the merged cell once, in grid order.
  const auto rect = cells_of(*m, 0, 0, 1, 1, 2);
  // The merged cell lies in columns 0 and 1, and touching one of its slots selects it whole. With
  // "b", "d" and "e" that makes four; "c" in column 0 stays out.
  EXPECT_EQ(tc::selected_cell_ranges(*m, rect).size(), 4u);
  auto typed = tc::apply_cell_command(*m, rect, host::cmd::InsertText{"<\nx"});
  ASSERT_TRUE(typed && *typed);
  EXPECT_EQ(applied(*m, **typed),
            "<table data-kova-table=\"semantic\"><tbody><tr><td colspan=\"2\"><p>&lt;<br>x</p></td><td><p></p></td></tr>"
            "<tr><td><p>c</p></td><td><p></p></td><td><p></p></td></tr></tbody></table>");
  // The head counts the bytes written, not those typed: three typed characters become "&lt;<br>x",
  // nine bytes after the paragraph's opening tag.
  EXPECT_EQ((*typed)->head, t.find("<p>m") + 3 + std::string("&lt;<br>x").size());
  auto bold = tc::apply_cell_command(*m, rect, host::cmd::ToggleInline{0});
  ASSERT_TRUE(bold && *bold) << (bold && !*bold ? bold->error().detail : "");
  // The same command that writes asterisks in a pipe table writes strong tags here, inside each
  // cell's paragraph.
  EXPECT_EQ(applied(*m, **bold),
            "<table data-kova-table=\"semantic\"><tbody><tr><td colspan=\"2\"><p><strong>m</strong></p></td>"
            "<td><p><strong>b</strong></p></td></tr><tr><td><p>c</p></td><td><p><strong>d</strong></p></td>"
            "<td><p><strong>e</strong></p></td></tr></tbody></table>");
}

}  // namespace
}  // namespace kova::editor_view
