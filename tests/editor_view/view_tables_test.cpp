// The view's table services: the table around the caret, table actions, Tab and Shift-Tab
// between cells, a new row for a paragraph, and what copy and cut put on the clipboard.
#include <gtest/gtest.h>

#include <limits>
#include <set>

#include "document_host/harness.h"
#include "editor_view/view_tables.h"

namespace vt = kova::view_tables;
using kova::EditWindowError;
using kova::TableAction;

namespace {

// A window of `text` starting at document offset `start`.
std::shared_ptr<const kova::host::WindowModel> table_window_model(const std::string& text,
                                                                  uint64_t start = 0) {
  kova::host::WindowIdentity id{"doc", "v1", 1, 1, 0, start, start + text.size()};
  return kova::host::make_model(id, text, {}, {});
}

kova::host::LocalProjection table_projection(const std::string& text, uint64_t anchor, uint64_t head,
                                             uint64_t start = 0) {
  kova::host::LocalProjection p;
  p.window_model = table_window_model(text, start);
  p.anchor = anchor;
  p.head = head;
  return p;
}

vt::CellSelection cell_rectangle(const kova::host::WindowModel& m, uint64_t table, uint64_t r0, uint64_t c0,
                                 uint64_t r1, uint64_t c1) {
  return vt::CellSelection{m.identity, table, r0, c0, r1, c1};
}

const std::string kPipe2x2 = "| a | b |\n| --- | --- |\n| c | d |\n";
// Rows 0 and 1; "a" spans both rows, "b" two columns.
const std::string kMergedGrid =
    "<table data-kova-table=\"semantic\"><tbody>"
    "<tr><td rowspan=\"2\"><p>a</p></td><td colspan=\"2\"><p>b</p></td></tr>"
    "<tr><td><p>c</p></td><td><p>d</p></td></tr>"
    "</tbody></table>\n";

TEST(CellCopy, PipeAndTabForms) {
  auto m = table_window_model(kPipe2x2);
  struct Case {
    uint64_t r0, c0, r1, c1;
    bool pipe;
    std::string plain;
  };
  const Case cases[] = {
      {0, 0, 1, 1, true, "| a | b |\n| --- | --- |\n| c | d |"},
      {0, 0, 1, 1, false, "a\tb\nc\td"},
      {1, 1, 0, 0, false, "a\tb\nc\td"},  // corners in any order
      {1, 1, 1, 1, true, "| d |\n| --- |"},
      // Positions past the table hold no cell.
      {1, 1, 1, 2, true, "| d |  |\n| --- | --- |"},
      {1, 1, 1, 2, false, "d\t"},
  };
  for (const Case& c : cases) {
    auto r = vt::copy_cell_range(*m, cell_rectangle(*m, 0, c.r0, c.c0, c.r1, c.c1), c.pipe);
    ASSERT_TRUE(r && *r) << c.plain;
    EXPECT_EQ((*r)->plain, c.plain);
  }
  auto r = vt::copy_cell_range(*m, cell_rectangle(*m, 0, 0, 0, 1, 2), true);
  EXPECT_EQ((*r)->html,
            "<table><tbody><tr><td rowspan=\"1\" colspan=\"1\"><p>a</p></td><td rowspan=\"1\" colspan=\"1\"><p>b</p></td>"
            "<td></td></tr><tr><td rowspan=\"1\" colspan=\"1\"><p>c</p></td><td rowspan=\"1\" colspan=\"1\"><p>d</p></td>"
            "<td></td></tr></tbody></table>");
}

TEST(CellCopy, MergedCells) {
  auto m = table_window_model(kMergedGrid);
  struct Case {
    uint64_t r0, c0, r1, c1;
    bool pipe;
    std::string plain, html;
  };
  // Each cell's HTML is its content through the clipboard's whitelist.
  const std::string a = "<p>a</p>", b = "<p>b</p>", c = "<p>c</p>", d = "<p>d</p>";
  const Case cases[] = {
      // Only the lower row of "a": written once, in that row, with rowspan 1.
      {1, 0, 1, 2, true, "| <p>a</p> | <p>c</p> | <p>d</p> |\n| --- | --- | --- |",
       "<table><tbody><tr><td rowspan=\"1\" colspan=\"1\">" + a + "</td><td rowspan=\"1\" colspan=\"1\">" +
           c + "</td><td rowspan=\"1\" colspan=\"1\">" + d + "</td></tr></tbody></table>"},
      // Both columns of "b": once with colspan 2; its second position "  |" in pipe form only.
      {0, 0, 0, 2, true, "| <p>a</p> | <p>b</p> |  |\n| --- | --- | --- |",
       "<table><tbody><tr><td rowspan=\"1\" colspan=\"1\">" + a + "</td><td rowspan=\"1\" colspan=\"2\">" +
           b + "</td></tr></tbody></table>"},
      {0, 0, 0, 2, false, "a\tb\t", ""},  // rendered text: the cells' text
      // The whole grid: "a" with rowspan 2 in row 0, nothing for it in row 1.
      {0, 0, 1, 2, false, "a\tb\t\n\tc\td",
       "<table><tbody><tr><td rowspan=\"2\" colspan=\"1\">" + a + "</td><td rowspan=\"1\" colspan=\"2\">" +
           b + "</td></tr><tr><td rowspan=\"1\" colspan=\"1\">" + c +
           "</td><td rowspan=\"1\" colspan=\"1\">" + d + "</td></tr></tbody></table>"},
  };
  for (const Case& k : cases) {
    auto r = vt::copy_cell_range(*m, cell_rectangle(*m, 0, k.r0, k.c0, k.r1, k.c1), k.pipe);
    ASSERT_TRUE(r && *r) << k.plain;
    EXPECT_EQ((*r)->plain, k.plain);
    if (!k.html.empty()) {
      EXPECT_EQ((*r)->html, k.html) << k.plain;
    }
  }
}

TEST(CellCopy, PositionBudget) {
  auto m = table_window_model(kPipe2x2);
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  struct Case {
    uint64_t r0, c0, r1, c1;
    bool refused;
  };
  const Case cases[] = {
      {0, 0, 255, 255, false},  // 65536 positions
      {0, 0, 0, 65535, false}, {0, 0, 256, 255, true},
      {0, 0, 0, 65536, true},  {0, 0, kMax, kMax, true},  // corner counts that would wrap
      {kMax, 0, 0, 0, true},   {0, 0, 1ull << 32, 1ull << 32, true},
  };
  for (const Case& c : cases) {
    auto r = vt::copy_cell_range(*m, cell_rectangle(*m, 0, c.r0, c.c0, c.r1, c.c1), true);
    ASSERT_TRUE(r);
    EXPECT_EQ(!*r, c.refused) << c.r1 << "," << c.c1;
    if (!*r) {
      EXPECT_EQ(r->error(), EditWindowError::context(vt::kCellCopyBudgetMessage));
      EXPECT_TRUE(std::string(vt::kCellCopyBudgetMessage).ends_with("选区已保留"));
    }
  }
}

TEST(CellCopy, StaleSelectionOrNoTable) {
  auto m = table_window_model("x\n\n" + kPipe2x2);
  auto stale = cell_rectangle(*m, 3, 0, 0, 1, 1);
  stale.identity.revision = 2;
  EXPECT_FALSE(vt::copy_cell_range(*m, stale, true));
  EXPECT_FALSE(vt::copy_cell_range(*m, cell_rectangle(*m, 0, 0, 0, 1, 1), true));  // no table at the key
  EXPECT_TRUE(vt::copy_cell_range(*m, cell_rectangle(*m, 3, 0, 0, 1, 1), true));
}

// The text after a plan's edits (document offsets of a window at 0).
std::string apply_plan(std::string text, const kova::host::EditPlan& plan) {
  for (auto it = plan.edits.rbegin(); it != plan.edits.rend(); ++it)
    text.replace(it->start, it->end - it->start, it->text);
  return text;
}

// Every cell text of a copied rectangle, in either form.
std::multiset<std::string> copied_cells(const std::string& plain) {
  std::multiset<std::string> out;
  std::string cell;
  for (char c : plain + "\n") {
    if (c == '\t' || c == '\n') {
      if (!cell.empty()) out.insert(cell);
      cell.clear();
    } else {
      cell += c;
    }
  }
  return out;
}

// A cut, a deletion or typing over a cell rectangle empties exactly the cells a copy of it takes
// and keeps every row and column of the table, for every rectangle of both table forms.
TEST(CellRangeEdit, EmptiesWhatACopyTakesAndKeepsTheGrid) {
  for (const std::string& text : {std::string("| a | b | e |\n| --- | --- | --- |\n| c | d | f |\n| g | h | i |\n"),
                                  kMergedGrid}) {
    auto m = table_window_model(text);
    const auto grid = kova::table::table_cells_at(*m->parsed, 0);
    ASSERT_TRUE(grid);
    for (uint64_t r0 = 0; r0 < grid->rows; ++r0)
      for (uint64_t r1 = r0; r1 < grid->rows; ++r1)
        for (uint64_t c0 = 0; c0 < grid->columns; ++c0)
          for (uint64_t c1 = c0; c1 < grid->columns; ++c1) {
            const auto cells = cell_rectangle(*m, 0, r1, c1, r0, c0);  // corners either way round
            const std::string where = text.substr(0, 10) + " " + std::to_string(r0) + std::to_string(c0) +
                                      std::to_string(r1) + std::to_string(c1);
            auto edit = vt::cell_range_edit(*m, cells);
            ASSERT_TRUE(edit) << where;
            const auto plan = vt::cell_range_plan(*edit, 0, "");
            std::multiset<std::string> removed;
            // The copy's rendered text shows a semantic cell's paragraph without its tags.
            for (const auto& e : plan.edits) {
              std::string cell = text.substr(e.start, e.end - e.start);
              if (cell.starts_with("<p>") && cell.ends_with("</p>")) cell = cell.substr(3, cell.size() - 7);
              removed.insert(cell);
            }
            auto copy = vt::copy_cell_range(*m, cells, false);
            ASSERT_TRUE(copy && *copy) << where;
            EXPECT_EQ(removed, copied_cells((*copy)->plain)) << where;
            // The grid keeps its shape; the text typed lands in the corner cell, the caret after it.
            const auto typed = vt::cell_range_plan(*edit, 0, "Q");
            const std::string after = apply_plan(text, typed);
            auto again = table_window_model(after);
            const auto grid_after = kova::table::table_cells_at(*again->parsed, 0);
            ASSERT_TRUE(grid_after) << where << "\n" << after;
            EXPECT_EQ(grid_after->rows, grid->rows) << where;
            EXPECT_EQ(grid_after->columns, grid->columns) << where;
            EXPECT_EQ(grid_after->cells.size(), grid->cells.size()) << where;
            ASSERT_GE(typed.head, 1u);
            EXPECT_EQ(after.substr(typed.head - 1, 1), "Q") << where;
            EXPECT_EQ(typed.anchor, typed.head);
          }
  }
}

TEST(CellRangeEdit, StaleSelectionOrNoTable) {
  auto m = table_window_model("x\n\n" + kPipe2x2);
  auto stale = cell_rectangle(*m, 3, 0, 0, 1, 1);
  stale.identity.revision = 2;
  EXPECT_FALSE(vt::cell_range_edit(*m, stale));
  EXPECT_FALSE(vt::cell_range_edit(*m, cell_rectangle(*m, 0, 0, 0, 1, 1)));
  // In a window that starts later the plan speaks document offsets.
  auto later = table_window_model(kPipe2x2, 100);
  auto edit = vt::cell_range_edit(*later, cell_rectangle(*later, 0, 1, 0, 1, 1));
  ASSERT_TRUE(edit);
  const auto plan = vt::cell_range_plan(*edit, 100, "Q");
  ASSERT_EQ(plan.edits.size(), 2u);
  EXPECT_EQ(plan.edits[0].start, 100 + kPipe2x2.find("c"));
  EXPECT_EQ(plan.edits[0].text, "Q");
  EXPECT_EQ(plan.edits[1].start, 100 + kPipe2x2.find("d"));
  EXPECT_EQ(plan.head, 100 + kPipe2x2.find("c") + 1);
}

TEST(PlanCopy, PathsAndOutcomes) {
  using Kind = vt::CopyPlan::Kind;
  const std::string text = "ab <b>c</b>\n";
  struct Case {
    std::string name;
    uint64_t anchor, head, start;
    bool read_only, semantic, cut;
    Kind kind;
    vt::ClipboardPayload payload;
    bool removes;
  };
  const Case cases[] = {
      {"semantic copy",
       0,
       11,
       0,
       false,
       true,
       false,
       Kind::Clipboard,
       {"ab <b>c</b>", "<p>ab <b>c</b></p>"},
       false},
      {"source copy", 3, 0, 0, false, false, false, Kind::Clipboard, {"ab ", std::nullopt}, false},
      {"cut", 0, 2, 0, false, true, true, Kind::Clipboard, {"ab", "<p>ab</p>"}, true},
      {"read-only cut", 0, 2, 0, true, true, true, Kind::Nothing, {}, false},
      {"read-only copy", 0, 2, 0, true, true, false, Kind::Clipboard, {"ab", "<p>ab</p>"}, false},
      {"empty", 2, 2, 0, false, true, false, Kind::Nothing, {}, false},
      {"leaves the window", 0, 105, 100, false, true, true, Kind::HostCopies, {}, false},
      {"before the window", 50, 102, 100, false, true, false, Kind::HostCopies, {}, false},
  };
  for (const Case& c : cases) {
    auto p = table_projection(text, c.anchor, c.head, c.start);
    p.read_only = c.read_only;
    auto plan = vt::plan_copy(p, std::nullopt, c.semantic, true, c.cut);
    EXPECT_EQ(plan.kind, c.kind) << c.name;
    EXPECT_EQ(plan.payload, c.payload) << c.name;
    EXPECT_EQ(plan.cut, c.removes) << c.name;
  }
}

TEST(PlanCopy, CellSelectionFirst) {
  using Kind = vt::CopyPlan::Kind;
  auto p = table_projection(kPipe2x2, 2, 3);
  const auto cells = cell_rectangle(*p.window_model, 0, 0, 0, 1, 1);
  auto plan = vt::plan_copy(p, cells, true, false, true);
  EXPECT_EQ(plan.kind, Kind::Clipboard);
  EXPECT_EQ(plan.payload.plain, "a\tb\nc\td");
  EXPECT_TRUE(plan.cut);  // the copied cells are emptied (cell_range_edit)
  p.head = 2;
  EXPECT_TRUE(vt::plan_copy(p, cells, true, false, true).cut);  // whatever the text selection
  // Over budget: refused with its message, nothing cut.
  auto huge = cell_rectangle(*p.window_model, 0, 0, 0, 1000, 1000);
  plan = vt::plan_copy(p, huge, true, true, true);
  EXPECT_EQ(plan.kind, Kind::Refused);
  EXPECT_EQ(plan.error, EditWindowError::context(vt::kCellCopyBudgetMessage));
  // A selection from another window falls back to the text.
  auto stale = cells;
  stale.identity.window_start = 7;
  p.head = 3;
  plan = vt::plan_copy(p, stale, true, true, false);
  EXPECT_EQ(plan.payload.plain, "a");
}

TEST(WritePayload, HtmlBesideTextOrTextAlone) {
  kova::host::RecordingClipboard board;
  EXPECT_FALSE(vt::write_payload(board, {"a", "<b>a</b>"}));
  EXPECT_FALSE(vt::write_payload(board, {"b", std::nullopt}));
  ASSERT_EQ(board.writes.size(), 2u);
  EXPECT_EQ(board.writes[0].html, "<b>a</b>");
  EXPECT_FALSE(board.writes[1].html);
  board.refuse = "busy";
  EXPECT_EQ(vt::write_payload(board, {"c", std::nullopt}), "busy");
}

TEST(TabStep, PipeTable) {
  using Kind = vt::TabStep::Kind;
  const std::string text = "x\n\n" + kPipe2x2;
  auto m = table_window_model(text);
  const auto& w = *m->parsed;
  auto at = [&](const char* s) { return text.find(s); };
  const uint64_t start = at("| a");
  struct Case {
    uint64_t caret;
    bool outdent;
    Kind kind;
    uint64_t offset;
  };
  const Case cases[] = {
      {at("a |"), false, Kind::MoveTo, at("b |")},
      {at("b |") + 1, false, Kind::MoveTo, at("c |")},  // end of a row: the next row's first cell
      {at("d |"), false, Kind::AppendRow, 0},           // the last cell appends a row
      {at("a |"), true, Kind::Nothing, 0},              // first cell of the first row
      {at("c |"), true, Kind::MoveTo, at("b |")},       // first cell of the second row
      {at("d |"), true, Kind::MoveTo, at("c |")},
      {at("| ---") + 2, false, Kind::Nothing, 0},  // in the table, in no cell
      {0, false, Kind::NotInTable, 0},
  };
  for (const Case& c : cases) {
    auto step = vt::tab_step(w, c.caret, c.outdent);
    EXPECT_EQ(step.kind, c.kind) << c.caret;
    if (c.kind == Kind::MoveTo) {
      EXPECT_EQ(step.offset, c.offset) << c.caret;
    }
  }
  auto step = vt::tab_step(w, at("d |"), false);
  EXPECT_EQ(step.append, (TableAction{0, 0, 1, 0}));
  EXPECT_EQ(step.table, start);
  EXPECT_EQ(step.row, 2u);
  // Once the row is in, the caret goes to its first cell.
  const std::string grown = text + "|  |  |\n";
  auto g = table_window_model(grown);
  EXPECT_EQ(vt::appended_row_start(*g->parsed, start, step.row), grown.size() - 6);  // between the blanks
}

TEST(TabStep, SemanticTable) {
  using Kind = vt::TabStep::Kind;
  auto m = table_window_model(kMergedGrid);
  const auto& w = *m->parsed;
  ASSERT_EQ(w.html_grids.size(), 1u);
  auto at = [&](const char* s) { return kMergedGrid.find(s); };
  EXPECT_EQ(vt::tab_step(w, at("a</p>"), false).offset, at("b</p>"));
  EXPECT_EQ(vt::tab_step(w, at("c</p>"), true).offset, at("b</p>"));
  EXPECT_EQ(vt::tab_step(w, at("a</p>"), true).kind, Kind::Nothing);
  auto last = vt::tab_step(w, at("d</p>"), false);
  EXPECT_EQ(last.kind, Kind::AppendRow);
  EXPECT_EQ(last.append, (TableAction{0, 0, 1, 0}));
  EXPECT_EQ(last.row, 2u);
  EXPECT_EQ(vt::tab_step(w, at("d</p>"), true).offset, at("c</p>"));
  // In the table, between cells: Tab appends, Shift-Tab does nothing.
  EXPECT_EQ(vt::tab_step(w, at("<tr>"), false).kind, Kind::AppendRow);
  EXPECT_EQ(vt::tab_step(w, at("<tr>"), true).kind, Kind::Nothing);
  // An appended row of empty paragraphs: just past the first one's "<p>".
  std::string grown = kMergedGrid;
  grown.insert(grown.find("</tbody>"), "<tr><td><p></p></td><td><p>x</p></td><td><p></p></td></tr>");
  auto g = table_window_model(grown);
  ASSERT_EQ(g->parsed->html_grids.size(), 1u);
  EXPECT_EQ(vt::appended_row_start(*g->parsed, 0, 2), grown.find("<p></p></td><td><p>x") + 3);
  EXPECT_FALSE(vt::appended_row_start(*g->parsed, 0, 3));
}

TEST(TableAction, AroundTheCaret) {
  const std::string text = "x\n\n| a |\n| - |\n| c |\n";
  auto m = table_window_model(text, 100);
  const uint64_t cell = 100 + text.find("c |");
  // No table: nothing happens.
  EXPECT_FALSE(vt::plan_table_action(*m, 100, 100, {0, 0, 0, 0}));
  // The only column cannot go; row 1 of two rows can.
  EXPECT_FALSE(vt::plan_table_action(*m, cell, cell, {4, 0, 0, 0}));
  EXPECT_FALSE(vt::plan_table_action(*m, cell, cell, {9, 0, 0, 0}));
  // A pipe table is edited where it stands, in document offsets.
  auto r = vt::plan_table_action(*m, cell, cell, {2, 0, 1, 0});
  ASSERT_TRUE(r && *r);
  const uint64_t row = 100 + text.find("| c");
  EXPECT_EQ((*r)->edits, (std::vector<kova::host::Replacement>{{"", row, row + 6}}));
  EXPECT_EQ((*r)->head, row);
  // A semantic table is written again whole, in document offsets, the caret in its first cell:
  // a row below row 0 goes under the top of "a", which grows over it.
  auto s = table_window_model(kMergedGrid, 100);
  const uint64_t in_cell = 100 + kMergedGrid.find("<p>d") + 3;
  r = vt::plan_table_action(*s, in_cell, in_cell, {0, 0, 0, 0});
  ASSERT_TRUE(r && *r);
  const std::string grown =
      "<table data-kova-table=\"semantic\"><tbody>"
      "<tr><td rowspan=\"3\"><p>a</p></td><td colspan=\"2\"><p>b</p></td></tr>"
      "<tr><td><p></p></td><td><p></p></td></tr>"
      "<tr><td><p>c</p></td><td><p>d</p></td></tr>"
      "</tbody></table>";
  const uint64_t table_end = 100 + kMergedGrid.size() - 1;
  EXPECT_EQ((*r)->edits, (std::vector<kova::host::Replacement>{{grown, 100, table_end}}));
  EXPECT_EQ((*r)->anchor, 100 + grown.find("a</p>"));
  EXPECT_EQ((*r)->head, (*r)->anchor);
  // Its refusals are reported; the only row is left alone as in a pipe table.
  r = vt::plan_table_action(*s, in_cell, in_cell, {5, 0, 3, 0});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->error(), EditWindowError::range());
  auto one = table_window_model("<table data-kova-table=\"semantic\"><tbody><tr><td><p>a</p></td></tr></tbody></table>\n");
  EXPECT_FALSE(vt::plan_table_action(*one, 50, 50, {2, 0, 0, 0}));
  // Turning a pipe table's header row off makes it a semantic table of data rows.
  r = vt::plan_table_action(*m, cell, cell, {7, 0, 0, 0});
  ASSERT_TRUE(r);
  ASSERT_TRUE(*r) << r->error().detail << int(r->error().kind);
  const uint64_t table = 100 + text.find("| a");
  EXPECT_EQ((*r)->edits, (std::vector<kova::host::Replacement>{
                             {"<table data-kova-table=\"semantic\"><tbody><tr><td><p>a</p></td></tr><tr><td><p>c</p>"
                              "</td></tr></tbody></table>\n",
                              table, 100 + text.size()}}));

  struct Refusal {
    TableAction action;
    uint64_t rows, columns;
    bool refused;
  };
  const Refusal refusals[] = {
      {{2, 0, 0, 0}, 1, 3, true}, {{2, 0, 0, 0}, 2, 3, false}, {{2, 0, 1, 0}, 1, 3, false},
      {{4, 0, 0, 0}, 3, 1, true}, {{4, 0, 0, 0}, 3, 2, false}, {{0, 0, 0, 0}, 1, 1, false},
      {{8, 0, 0, 0}, 3, 3, true},
  };
  for (const Refusal& c : refusals)
    EXPECT_EQ(vt::table_action_refused(c.action, c.rows, c.columns), c.refused) << int(c.action.kind);

  struct Op {
    TableAction action;
    vt::SemanticTableOperation operation;
  };
  const Op ops[] = {
      {{0, 0, 4, 0}, {0, 5, 0, 0}}, {{1, 0, 4, 0}, {0, 4, 0, 0}}, {{2, 0, 4, 0}, {1, 4, 0, 0}},
      {{3, 0, 4, 0}, {2, 4, 0, 0}}, {{4, 0, 4, 0}, {3, 4, 0, 0}}, {{5, 2, 4, 0}, {6, 4, 0, 2}},
      {{6, 0, 3, 5}, {4, 3, 5, 0}}, {{7, 1, 0, 0}, {5, 0, 0, 1}},
  };
  for (const Op& c : ops) EXPECT_EQ(vt::semantic_operation(c.action), c.operation) << int(c.action.kind);
}

TEST(TableBlockAt, CellsOfBothForms) {
  const std::string text = kMergedGrid + "\n" + kPipe2x2;
  auto m = table_window_model(text);
  const auto& w = *m->parsed;
  using Cell = std::optional<std::pair<uint64_t, uint64_t>>;
  EXPECT_EQ(vt::table_block_at(w, text.find("<p>d")), (Cell{{1, 2}}));
  EXPECT_EQ(vt::table_block_at(w, text.find("<tr>")), Cell{});
  EXPECT_EQ(vt::table_block_at(w, text.find("| c") + 2), (Cell{{1, 0}}));
  EXPECT_EQ(vt::table_block_at(w, text.find("| c") + 6), (Cell{{1, 1}}));
  EXPECT_EQ(vt::table_block_at(w, text.find("| ---")), Cell{});
}

TEST(ParagraphRow, RowAfterOrBeforeTheCaretsRow) {
  const std::string text = kPipe2x2;
  auto m = table_window_model(text);
  auto after = vt::paragraph_row(*m->parsed, text.find("c |"), false);
  ASSERT_TRUE(after);
  EXPECT_EQ(after->action, (TableAction{0, 0, 1, 0}));
  EXPECT_EQ(after->row, 2u);
  EXPECT_EQ(vt::paragraph_row(*m->parsed, text.find("c |"), true)->action, (TableAction{1, 0, 1, 0}));
  EXPECT_FALSE(vt::paragraph_row(*m->parsed, text.find("| ---") + 2, false));
  // After the row went in: the start of its first cell; a row that is not there: none.
  const std::string grown = text + "| e |  |\n";
  auto g = table_window_model(grown);
  EXPECT_EQ(vt::row_cell_start(*g->parsed, 0, 2), grown.find("e |"));
  EXPECT_FALSE(vt::row_cell_start(*g->parsed, 0, 3));
  auto s = table_window_model(kMergedGrid);
  EXPECT_EQ(vt::row_cell_start(*s->parsed, 0, 0), kMergedGrid.find("<p>a"));
  // Row 1's column 0 is covered by "a": its first cell is "c".
  EXPECT_EQ(vt::row_cell_start(*s->parsed, 0, 1), kMergedGrid.find("<p>c"));
  EXPECT_FALSE(vt::row_cell_start(*s->parsed, 0, 2));
  // A row that a span from above covers whole has no cell of its own.
  const std::string spanned = "<table data-kova-table=\"semantic\"><tbody><tr><td rowspan=\"2\"><p>a</p></td></tr>"
                              "<tr></tr></tbody></table>\n";
  auto sp = table_window_model(spanned);
  ASSERT_EQ(sp->parsed->html_grids.size(), 1u);
  EXPECT_FALSE(vt::row_cell_start(*sp->parsed, 0, 1));
}

}  // namespace
