// Pipe tables of a parsed window read as cells, the uniform grid over pipe and semantic tables,
// and the container prefix of table lines.
#include <gtest/gtest.h>

#include "kova_mark/parse.h"
#include "kova_mark/table_model.h"

namespace table = kova::table;
namespace table_insert = kova::table_insert;
using kova::parse::ParsedWindow;
using kova::parse::WindowContainer;

namespace {

ParsedWindow parsed_table_window(const std::string& text, std::vector<WindowContainer> chain = {}) {
  kova::WindowIdentity id;
  id.window_end = text.size();
  ParsedWindow w = kova::parse::parse_window(id, std::make_shared<const std::string>(text), {});
  w.container_prefix = std::move(chain);
  return w;
}

// Cells as their text joined by ",", rows by " / ", the delimiter row marked "=".
std::string describe_model(const std::string& text, const table::TableModel& m) {
  auto row = [&](const table::TableRow& r) {
    std::string out;
    for (size_t i = 0; i < r.cells.size(); ++i) {
      if (i) out += ",";
      out += text.substr(r.cells[i].first, r.cells[i].second - r.cells[i].first);
    }
    return out;
  };
  std::string out = row(m.rows[0]) + " / =" + row(m.delimiter);
  for (size_t i = 1; i < m.rows.size(); ++i) out += " / " + row(m.rows[i]);
  return out;
}

std::string table_text(const std::string& text, uint64_t offset) {
  auto m = table::table_at(parsed_table_window(text), offset);
  return m ? describe_model(text, *m) : "none";
}

TEST(TableAt, ReadsCells) {
  struct Case {
    std::string text;
    uint64_t offset;
    std::string cells;
  };
  const Case cases[] = {
      {"| a | b |\n| --- | --- |\n| 1 | 2 |\n", 3, "a,b / =---,--- / 1,2"},
      {"a | b\n--- | ---\n1 | 2\n", 0, "a,b / =---,--- / 1,2"},
      // A pipe right after a backslash stays inside its cell, after an escaped backslash too;
      // a code span does not keep one (the row reads as the renderer draws it).
      {"| a \\| b |\n| --- |\n", 2, "a \\| b / =---"},
      {"| a\\\\|b | c |\n| --- | --- |\n", 2, "a\\\\|b,c / =---,---"},
      {"| a |\n| --- |\n| `x|y` |\n", 2, "a / =--- / `x,y`"},
      {"| a | b |\n| --- | --- |\n| `x\\|y` | c |\n", 2, "a,b / =---,--- / `x\\|y`,c"},
      {"| a | b |\n| --- | --- |\n| ``x`|`y`` | c |\n", 2, "a,b / =---,--- / ``x`,`y``,c"},
      // A blank cell is an empty range; an empty middle cell too.
      {"| a || b |\n| - | - | - |\n", 2, "a,,b / =-,-,-"},
      {"| a |   |\n| - | - |\n", 2, "a, / =-,-"},
      // CRLF line ends are not part of any cell.
      {"| a |\r\n| - |\r\n| 1 |\r\n", 2, "a / =- / 1"},
      // Outside any table; a paragraph with a pipe is no table.
      {"x\n\n| a |\n| - |\n", 0, "none"},
      {"a | b\n", 0, "none"},
  };
  for (const Case& c : cases) EXPECT_EQ(table_text(c.text, c.offset), c.cells) << c.text;
}

TEST(TableAt, RangesLinesAndEnds) {
  const std::string text = "x\n\n| a | b |\n| --- | --- |\n| 1 | 2 |";
  ParsedWindow w = parsed_table_window(text);
  const uint64_t start = text.find('|');
  // The table's own end (no final line break) still finds it.
  auto m = table::table_at(w, text.size());
  ASSERT_TRUE(m);
  EXPECT_EQ(m->start, start);
  EXPECT_EQ(m->end, text.size());
  ASSERT_EQ(m->rows.size(), 2u);
  EXPECT_EQ(m->columns(), 2u);
  EXPECT_EQ(m->rows[0].line_start, start);
  EXPECT_EQ(m->rows[0].line_end, text.find("| ---"));
  EXPECT_EQ(m->delimiter.line_end, text.find("| 1"));
  EXPECT_EQ(m->rows[1].line_start, text.find("| 1"));
  EXPECT_EQ(m->rows[1].line_end, text.size());
}

TEST(TableModel, CellAtIncludesBothEnds) {
  struct Case {
    std::string text;
    uint64_t offset;
    std::optional<std::pair<uint64_t, uint64_t>> cell;
  };
  const Case cases[] = {
      {"|a|b|\n|-|-|\n", 2, std::pair<uint64_t, uint64_t>{0, 0}},  // the middle pipe ends cell 0
      {"|a|b|\n|-|-|\n", 3, std::pair<uint64_t, uint64_t>{0, 1}},
      {"| a |\n| - |\n", 1, std::nullopt},         // the space before "a"
      {"| a |\n| - |\n| 1 |\n", 8, std::nullopt},  // the delimiter is never a cell
      {"| a |\n| - |\n| 1 |\n", 14, std::pair<uint64_t, uint64_t>{1, 0}},
  };
  for (const Case& c : cases) {
    auto m = table::table_at(parsed_table_window(c.text), 0);
    ASSERT_TRUE(m) << c.text;
    EXPECT_EQ(m->cell_at(c.offset), c.cell) << c.text << " @" << c.offset;
  }
}

TEST(TableAt, InsideContainers) {
  // Lines of a table in a quote or a list item lose their container prefix.
  EXPECT_EQ(table_text("> | a | b |\n> | - | - |\n> | 1 | 2 |\n", 4), "a,b / =-,- / 1,2");
  EXPECT_EQ(table_text("> > | a |\n> >| - |\n> > | 1 |\n", 6), "a / =- / 1");
  EXPECT_EQ(table_text("- x\n\n  | a |\n  | - |\n  | 1 |\n", 8), "a / =- / 1");
  // A window that starts inside a quote it does not show has no table model.
  const std::string text = "| a |\n| - |\n";
  EXPECT_TRUE(table::table_at(parsed_table_window(text), 2));
  EXPECT_FALSE(table::table_at(parsed_table_window(text, {{WindowContainer::Kind::Quote}}), 2));
}

TEST(ContainerPrefix, FromNodesAndChain) {
  struct Case {
    std::string text;
    uint64_t offset;
    std::string prefix;  // "!" + message when refused
  };
  const Case cases[] = {
      {"- x\n", 2, "  "},
      {"-      x\n", 7, "  "},    // more than four columns after the marker count as one
      {"> - item\n", 4, ">   "},  // a list item inside a quote
      {"10. x\n", 4, "    "},     // the marker's digits
      {"1.\tx\n", 3, "    "},     // a tab to the next multiple of 4
      {"> x\n", 2, "> "},
      {">x\n", 1, "> "},  // no space after the marker: one is added
      {"x\n", 1, ""},
  };
  for (const Case& c : cases) {
    auto p = table_insert::container_prefix_at(parsed_table_window(c.text), c.offset);
    ASSERT_TRUE(p) << c.text;
    EXPECT_EQ(*p, c.prefix) << c.text;
  }
  // Containers that enclose the whole window: the line must show their prefix.
  const std::vector<WindowContainer> quote{{WindowContainer::Kind::Quote}};
  const std::vector<WindowContainer> item{{WindowContainer::Kind::ListItem, true, 10}};
  EXPECT_EQ(table_insert::container_prefix_at(parsed_table_window("    x\n", item), 4).value(), "    ");
  EXPECT_EQ(table_insert::container_prefix_at(parsed_table_window("  \tx\n", {}), 3).value(), "");
  auto refused = table_insert::container_prefix_at(parsed_table_window("x | y\n", quote), 0);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), kova::EditWindowError::context(table_insert::kMissingContainerPrefix));
  EXPECT_EQ(table_insert::container_prefix_at(parsed_table_window("x\n"), 9).error(),
            kova::EditWindowError::range());
}

const std::string kSemanticGrid =
    "<table data-kova-table=\"semantic\"><tbody>"
    "<tr><td rowspan=\"2\"><p>a</p></td><td><p>b</p></td></tr>"
    "<tr><td><p>d</p></td></tr>"
    "</tbody></table>\n";

TEST(TableCellsAt, SemanticAndPipeGrids) {
  const std::string pipe = "| a | b |\n| - | - |\n| c | d |\n";
  const std::string text = kSemanticGrid + "\n" + pipe;
  ParsedWindow w = parsed_table_window(text);
  ASSERT_EQ(w.html_grids.size(), 1u);

  auto g = table::table_cells_at(w, 5);
  ASSERT_TRUE(g);
  EXPECT_TRUE(g->semantic);
  EXPECT_EQ(g->start, 0u);
  EXPECT_EQ(g->rows, 2u);
  EXPECT_EQ(g->columns, 2u);
  ASSERT_EQ(g->cells.size(), 3u);
  EXPECT_EQ(g->cells[0], (table::GridCell{text.find("<p>a"), text.find("</td>"), 0, 0, 2, 1}));
  EXPECT_EQ(g->cells[2].row, 1u);
  EXPECT_EQ(g->cells[2].column, 1u);
  // The semantic table's end is outside it.
  EXPECT_FALSE(table::table_cells_at(w, w.html_grids[0].end));

  const uint64_t ps = text.find("| a");
  auto p = table::table_cells_at(w, ps + 2);
  ASSERT_TRUE(p);
  EXPECT_FALSE(p->semantic);
  EXPECT_EQ(p->start, ps);
  EXPECT_EQ(p->rows, 2u);
  EXPECT_EQ(p->columns, 2u);
  ASSERT_EQ(p->cells.size(), 4u);
  EXPECT_EQ(p->cells[3], (table::GridCell{text.find("d |"), text.find("d |") + 1, 1, 1, 1, 1}));
}

TEST(GridCellAt, FirstCellHoldingTheOffset) {
  const std::string pipe = "|a|b|\n|-|-|\n|c|d|\n";
  const std::string text = kSemanticGrid + "\n" + pipe;
  ParsedWindow w = parsed_table_window(text);
  const uint64_t ps = text.find("|a");
  struct Case {
    uint64_t offset;
    std::optional<table::GridPosition> at;
  };
  const Case cases[] = {
      {text.find("<p>a"), table::GridPosition{0, 0, 0}},
      {text.find("<p>d") + 8, table::GridPosition{0, 1, 1}},  // the content's end
      {text.find("<tr>"), std::nullopt},                      // in the table, in no cell
      {ps + 2, table::GridPosition{ps, 0, 0}},                // the pipe after "a" ends its cell
      {ps + 3, table::GridPosition{ps, 0, 1}},
      {text.find("|c") + 1, table::GridPosition{ps, 1, 0}},
      {text.find("|-"), std::nullopt},
      {text.size() - 1 + 1, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(table::grid_cell_at(w, c.offset), c.at) << c.offset;
}

}  // namespace
