// Semantic HTML tables: the markup, the grid and its validity.
#include <gtest/gtest.h>

#include "tables/semantic_table.h"

namespace ht = kova::html_table;

namespace {

const std::string kOpen = "<table data-kova-table=\"semantic\"><tbody>";
const std::string kClose = "</tbody></table>";

std::optional<ht::SemanticTable> read_table(const std::string& text) { return ht::read_semantic_table(text, 0, text.size()); }

// "r,c rs x cs" per cell, "|" between cells; or "none".
std::string grid(const std::string& rows) {
  auto t = read_table(kOpen + rows + kClose);
  if (!t) return "none";
  // Spans are printed only when one of them is not 1, so "2x2: 0,0/2x1 0,1 1,1" is a first cell
  // two rows high and two plain ones.
  std::string out = std::to_string(t->rows) + "x" + std::to_string(t->columns) + ":";
  for (const auto& c : t->cells) {
    out += " " + std::to_string(c.row) + "," + std::to_string(c.column);
    if (c.row_span != 1 || c.column_span != 1) out += "/" + std::to_string(c.row_span) + "x" + std::to_string(c.column_span);
  }
  return out;
}

// The element range includes the td tags and the content range only what lies between them. Both
// are offsets into the whole text, as the substr calls show.
TEST(SemanticTable, OneCell) {
  std::string text = kOpen + "<tr><td><p>a</p></td></tr>" + kClose;
  auto t = read_table(text);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->rows, 1u);
  EXPECT_EQ(t->columns, 1u);
  ASSERT_EQ(t->cells.size(), 1u);
  const auto& c = t->cells[0];
  EXPECT_FALSE(c.header);
  ASSERT_EQ(c.nodes.size(), 1u);
  EXPECT_EQ(c.nodes[0].text, "a");
  EXPECT_EQ(text.substr(c.element_start, c.element_end - c.element_start), "<td><p>a</p></td>");
  EXPECT_EQ(text.substr(c.content_start, c.content_end - c.content_start), "<p>a</p>");
  EXPECT_EQ(t->start, 0u);
  EXPECT_EQ(t->end, text.size());
}

// These cases vary one otherwise valid table. The marker's value and the align value are compared
// with their case, and attributes outside the known ones are refused on table, tr, td and p. Cell
// content must be in paragraphs, so both bare text and an empty cell fail. A head section or a
// comment between rows is refused as well.
TEST(SemanticTable, NotASemanticTable) {
  const std::string cell = "<tr><td><p>a</p></td></tr>";
  const std::string cases[] = {
      "<table data-kova-table=\"Semantic\"><tbody>" + cell + kClose,
      "<table data-kova-table=\"semantic\" class=x><tbody>" + cell + kClose,
      "<table><tbody>" + cell + kClose,
      "<table data-kova-table=\"semantic\"><thead></thead><tbody>" + cell + kClose,
      "<table data-kova-table=\"semantic\"><thead>" + cell + "</thead></table>",
      kOpen + "<tr><td><p>a</p></td></tr><!-- c --><tr><td><p>b</p></td></tr>" + kClose,
      kOpen + "<tr><td>a</td></tr>" + kClose,
      kOpen + "<tr><td></td></tr>" + kClose,
      kOpen + "<tr><td><p class=x>a</p></td></tr>" + kClose,
      kOpen + "<tr><td id=x><p>a</p></td></tr>" + kClose,
      kOpen + "<tr class=x><td><p>a</p></td></tr>" + kClose,
      kOpen + "<tr><td><p>a</p></td></tr>x" + kClose,
      kOpen + kClose,  // no row
      kOpen + "<tr><td data-align=Left><p>a</p></td></tr>" + kClose,
      kOpen + "<tr><td><p><div>a</div></p></td></tr>" + kClose,
      kOpen + cell + kClose + "x",  // text after the table
      kOpen + cell,                 // unclosed
  };
  for (const std::string& text : cases) EXPECT_FALSE(read_table(text)) << text;
  // White space around the table is allowed.
  EXPECT_TRUE(read_table(" \n" + kOpen + "\n" + cell + "\n" + kClose + "\u3000\n"));
}

// Spans must be whole numbers of at least 1; a plus sign is accepted, but a space, an empty value
// or an overflow is not. Each slot of the grid must be filled exactly once. With rowspan=2 at 0,0
// the second row's cell moves to column 1, and an empty second row is fine if spans from above
// fill it. data-colwidth needs one number per spanned column, none above 4294967295, the largest
// 32-bit value. Rows without cells make a valid table with zero columns.
TEST(SemanticTable, Spans) {
  struct Case {
    std::string rows, expected;
  };
  const Case cases[] = {
      {"<tr><td rowspan=0><p></p></td></tr>", "none"},
      {"<tr><td rowspan=\"\"><p></p></td></tr>", "none"},
      {"<tr><td colspan=-1><p></p></td></tr>", "none"},
      {"<tr><td colspan=\" 1\"><p></p></td></tr>", "none"},
      {"<tr><td colspan=99999999999999999999><p></p></td></tr>", "none"},
      {"<tr><td rowspan=+2><p></p></td></tr><tr></tr>", "2x1: 0,0/2x1"},
      // A row span from above pushes the next cell to the first free slot.
      {"<tr><td rowspan=2><p></p></td><td><p></p></td></tr><tr><td><p></p></td></tr>", "2x2: 0,0/2x1 0,1 1,1"},
      {"<tr><td><p></p></td><td rowspan=2><p></p></td></tr><tr><td><p></p></td></tr>", "2x2: 0,0 0,1/2x1 1,0"},
      // A column span that runs into an occupied slot.
      {"<tr><td><p></p></td><td rowspan=2><p></p></td><td><p></p></td></tr><tr><td colspan=2><p></p></td><td><p></p></td></tr>",
       "none"},
      {"<tr><td colspan=2><p></p></td></tr><tr><td><p></p></td></tr>", "none"},  // short row
      {"<tr><td rowspan=3><p></p></td></tr><tr></tr>", "none"},                   // past the last row
      {"<tr></tr><tr></tr>", "2x0:"},
      {"<tr><th colspan=2 data-colwidth=\"100,+200\"><p></p></th></tr><tr><td><p></p></td><td><p></p></td></tr>",
       "2x2: 0,0/1x2 1,0 1,1"},
      {"<tr><td data-colwidth=\"100,200\"><p></p></td></tr>", "none"},
      {"<tr><td data-colwidth=\"\"><p></p></td></tr>", "none"},
      {"<tr><td colspan=2 data-colwidth=\"1,\"><p></p></td></tr>", "none"},
      {"<tr><td colspan=2 data-colwidth=\"1, 2\"><p></p></td></tr>", "none"},
      {"<tr><td data-colwidth=4294967296><p></p></td></tr>", "none"},
      {"<tr><td data-colwidth=4294967295 data-align=center><p></p></td></tr>", "1x1: 0,0"},
  };
  // The row markup is the failure message, since these cases have no names.
  for (const Case& c : cases) EXPECT_EQ(grid(c.rows), c.expected) << c.rows;
}

// A th marks the cell as a header, and the widths keep the order in which they are written.
TEST(SemanticTable, CellFields) {
  auto t = read_table(kOpen + "<tr><th colspan=2 data-colwidth=\"100,200\" data-align=right><p>h</p></th></tr>" + kClose);
  ASSERT_TRUE(t);
  const auto& c = t->cells[0];
  EXPECT_TRUE(c.header);
  EXPECT_EQ(c.column_widths, (std::vector<uint32_t>{100, 200}));
  EXPECT_EQ(c.align, "right");
}

// Paragraphs are joined by a line feed node whose source is the opening tag of the next paragraph.
// The empty middle paragraph still gives a node with empty text, so two line feeds in a row keep
// something between them.
TEST(SemanticTable, ParagraphsOfACell) {
  std::string text = kOpen + "<tr><td><p>a <b>b</b></p><p></p><p>c</p></td></tr>" + kClose;
  auto t = read_table(text);
  ASSERT_TRUE(t);
  const auto& nodes = t->cells[0].nodes;
  std::string out;
  // Prints the node's text in quotes followed by the source it came from, so "'\n'<p>" is a line
  // feed read from a paragraph tag.
  for (const auto& n : nodes) out += "'" + n.text + "'" + text.substr(n.source_start, n.source_end - n.source_start) + " ";
  EXPECT_EQ(out, "'a 'a  'b'b '\n'<p> '' '\n'<p> 'c'c ");
  // Paragraph breaks add no format span; the single one is from b.
  EXPECT_EQ(t->cells[0].spans.size(), 1u);
}

// The leading character takes three bytes, so 1 is inside it and 3 is the first byte of the table.
// An end past the text and a start after the end are refused too. The reported start counts from
// the beginning of the text, not of the range.
TEST(SemanticTable, RangeMustBeOnCharacterBoundaries) {
  std::string text = "中" + kOpen + "<tr><td><p>a</p></td></tr>" + kClose;
  EXPECT_FALSE(ht::read_semantic_table(text, 1, text.size()));
  EXPECT_FALSE(ht::read_semantic_table(text, 3, text.size() + 1));
  EXPECT_FALSE(ht::read_semantic_table(text, 5, 3));
  auto t = ht::read_semantic_table(text, 3, text.size());
  ASSERT_TRUE(t);
  EXPECT_EQ(t->start, 3u);
}

}  // namespace
