// Pipe tables, HTML tables and parsed HTML blocks on the fake text system (ASCII
// advances 10 px) at zoom 1: cells 14 px text on 21.7 px lines (header 20.15 px), 11 px
// side and 9 px top padding, a 1 px border.
#include <gtest/gtest.h>

#include "document_render/html_block_render.h"
#include "document_render/html_table_render.h"
#include "fixture.h"

namespace kova::markdown_render {
namespace {

using test::Fixture;
using test::nodes_of;

// Returns the boxes in the order nodes_of yields the rectangles, which lets the tests address the
// frame, shading and grid lines by index.
std::vector<Box> rect_boxes(const RenderTree& t) {
  std::vector<Box> out;
  for (const StyledRect* r : nodes_of<StyledRect>(t)) out.push_back(r->box);
  return out;
}

using test::box_with;

// Compares with a 0.01 px tolerance because the expected values are float sums such as 42 + 38.15.
// The label is printed on failure, since all four comparisons report this same helper as their
// location.
void expect_box(const Box& got, const Box& want, const char* what) {
  EXPECT_NEAR(got.x, want.x, 0.01f) << what;
  EXPECT_NEAR(got.y, want.y, 0.01f) << what;
  EXPECT_NEAR(got.width, want.width, 0.01f) << what;
  EXPECT_NEAR(got.height, want.height, 0.01f) << what;
}

// Columns: "a"/"ccc" -> 30 + 23 = 53; "b"/"dddd" -> 40 + 23 = 63. Rows 38.15 and 39.7.
TEST(PipeTable, FrameShadingGridAndCells) {
  Fixture f;
  const std::string md = "| a | b |\n|---|--:|\n| ccc | dddd |\n\nafter";
  const RenderTree t = f.render(md, 400);
  const std::vector<Box> rects = rect_boxes(t);
  // Frame, header shading, one row line and one column line. A count of four also proves that
  // nothing is drawn under the last row.
  ASSERT_EQ(rects.size(), 4u);
  // Width is the 1 px left border plus the columns, 1 + 53 + 63 = 117; height is 38.15 + 39.7 =
  // 77.85.
  expect_box(rects[0], {0, 42, 117, 77.85f}, "frame, 42 below the window's top");
  // The shading stays inside the border: 117 less 1 px on each side is 115, and 38.15 less the top
  // border is 37.15.
  expect_box(rects[1], {1, 43, 115, 37.15f}, "header shading");
  // The line takes the last pixel of the header row, 42 + 38.15 - 1 = 79.15, so the body row still
  // starts at 80.15.
  expect_box(rects[2], {0, 79.15f, 117, 1}, "line under the header; none under the last row");
  expect_box(rects[3], {54, 42, 1, 77.85f}, "column line");
  EXPECT_EQ(std::get<StyledRect>(t.nodes[0]).fill, ColorRef::role(8));
  EXPECT_EQ(std::get<StyledRect>(t.nodes[1]).fill, ColorRef::role(7));

  const std::vector<const TableCell*> cells = nodes_of<TableCell>(t);
  ASSERT_EQ(cells.size(), 4u);
  expect_box(cells[3]->box, {54, 80.15f, 63, 39.7f}, "body cell");
  EXPECT_EQ(cells[3]->table, 0u);
  EXPECT_EQ(std::make_pair(cells[3]->row, cells[3]->column), std::make_pair(uint64_t{1}, uint64_t{1}));
  // The range counts source bytes without the padding spaces. The first two lines take 10 bytes
  // each, the third starts at 20, and "dddd" fills 28 to 32 with the end exclusive.
  EXPECT_EQ(std::make_pair(cells[3]->range_start, cells[3]->range_end), std::make_pair(uint64_t{28}, uint64_t{32}));

  const TextBox* b = box_with(t, "b");
  ASSERT_TRUE(b);
  // The second column starts at 54, and "b" is 10 px wide, so right alignment leaves 30 px of
  // slack before it.
  EXPECT_NEAR(b->x, 54 + 11 + 30, 0.01f);  // right-aligned in its 40 px
  EXPECT_NEAR(b->y, 51, 0.01f);
  EXPECT_EQ(b->layout->runs[0].style.color.tag, 1);
  EXPECT_TRUE(b->layout->runs[0].style.bold);
  const TextBox* after = box_with(t, "after");
  ASSERT_TRUE(after);
  // The frame ends at 42 + 77.85 = 119.85, and 20 px of margin separate it from the next
  // paragraph.
  EXPECT_NEAR(after->y, 119.85f + 20, 0.01f);
}

TEST(PipeTable, RevealedMarkersAreGreyAndDoNotMoveTheColumns) {
  Fixture f;
  const std::string md = "| x |\n|---|\n| **ab** |\n";  // markers at 14..16 and 18..20
  const RenderTree plain = f.render(md, 400);
  // Both ranges are half-open source ranges that cover just the asterisks, so "ab" at 16 to 18 is
  // outside them.
  const RenderTree revealed = f.render(md, 400, {{14, 16}, {18, 20}});
  // The revealed text is six characters, 60 px where "ab" alone is 20 px. Equal frames show that
  // the column is sized without the markers, so it does not jump when they appear.
  expect_box(rect_boxes(revealed)[0], rect_boxes(plain)[0], "same frame");
  const TextBox* cell = box_with(revealed, "**ab**");
  ASSERT_TRUE(cell);
  // Offset 0 is a marker and offset 2 is the "a" behind it: grey applies to the marker only, while
  // the content keeps its normal colour and its bold.
  EXPECT_EQ(layout::run_at(cell->layout->runs, 0)->style.color.tag, 2);
  EXPECT_EQ(layout::run_at(cell->layout->runs, 2)->style.color.tag, 0);
  EXPECT_TRUE(layout::run_at(cell->layout->runs, 2)->style.bold);
}

TEST(PipeTable, HeaderRunsAreBoldOverTheirOwnMarks) {
  Fixture f;
  const RenderTree t = f.render("| a *b* `c` **d** |\n|---|\n| a *b* |\n", 600);
  // The markers are hidden, so the letters stand at text offsets 0, 2, 4 and 6; the run lookups
  // below use these and not source offsets.
  const TextBox* head = box_with(t, "a b c d");
  const TextBox* body = box_with(t, "a b");
  ASSERT_TRUE(head);
  ASSERT_TRUE(body);
  ASSERT_FALSE(head->layout->runs.empty());
  for (const auto& run : head->layout->runs) EXPECT_TRUE(run.style.bold) << run.start;
  // Every other field is the run's own: the emphasis stays, the code keeps its face.
  EXPECT_TRUE(layout::run_at(head->layout->runs, 2)->style.italic);
  EXPECT_FALSE(layout::run_at(head->layout->runs, 0)->style.italic);
  EXPECT_TRUE(layout::run_at(head->layout->runs, 4)->style.code);
  // Header weight comes from the bold flag alone; heavy is a separate field and must stay unset.
  EXPECT_FALSE(layout::run_at(head->layout->runs, 0)->style.heavy);
  // The body cell has the same markup as the start of the header, so it shows that the bold comes
  // from the row and not from the emphasis.
  EXPECT_FALSE(layout::run_at(body->layout->runs, 0)->style.bold);
  EXPECT_TRUE(layout::run_at(body->layout->runs, 2)->style.italic);
  EXPECT_FALSE(layout::run_at(body->layout->runs, 2)->style.bold);
}

TEST(PipeTable, LonePictureTakesItsOwnAlignment) {
  Fixture f;
  f.options.document_folder = "/docs";
  // The lookup ignores its argument and reports 20 x 10 for each picture, so the layout has a
  // known size with no image file present.
  f.options.image_lookup = [](const ImageSource&) { return std::optional<ImageSize>(ImageSize{20, 10}); };
  // Column: "hhhhhhhh" 80 + 23; the picture is 20 wide, right-aligned in the 80 px.
  const RenderTree t = f.render("| hhhhhhhh | k |\n|:--|---|\n| ![p](a.png){align=right} | ![q](b.png) x |", 400);
  const std::vector<const TextBox*> boxes = nodes_of<TextBox>(t);
  // Two header cells come first, so index 2 is the lone picture and index 3 the picture followed
  // by text.
  ASSERT_EQ(boxes.size(), 4u);
  // 1 px border, 11 px padding, then 80 - 20 = 60 px of slack. The column itself is left-aligned,
  // so this offset can only come from the picture's own attribute.
  EXPECT_NEAR(boxes[2]->x, 1 + 11 + 60, 0.01f);
  EXPECT_EQ(boxes[2]->layout->text, kObjectReplacement);
  EXPECT_EQ(boxes[2]->spans.back().source_end, 53u);  // the attribute block belongs to the picture
  EXPECT_NEAR(boxes[3]->x, 104 + 11, 0.01f);           // not alone: the column's alignment
}

// Ten 100 px columns in a 300 px column scroll sideways as one strip, grid included.
struct WideTable : ::testing::Test {
  Fixture f;
  std::string md;
  RenderTree t;
  // Points into t.nodes[0] and owns nothing. It stays valid only while t is neither reassigned nor
  // its node list changed; writing through it changes what t's queries see.
  HorizontalScroll* strip = nullptr;
  // A failed ASSERT here makes gtest skip the test body, so the tests may use strip without
  // checking it for null.
  void SetUp() override {
    std::string head = "|", rule = "|", row = "|";
    for (int c = 0; c < 10; ++c) {
      head += " hhhhhhhhhh |";
      rule += "---|";
      // Each body cell repeats a letter of its own, which lets cell_text locate a column by its
      // content.
      row += " " + std::string(10, static_cast<char>('a' + c)) + " |";
    }
    md = head + "\n" + rule + "\n" + row;
    t = f.render(md, 300);
    ASSERT_EQ(t.nodes.size(), 1u);
    strip = std::get_if<HorizontalScroll>(&t.nodes[0]);
    ASSERT_TRUE(strip);
  }
  // Gives the source offset of the first match in the whole text. The columns used below, 3 to 5,
  // hold d, e and f, letters that occur only in the body row.
  uint64_t cell_text(int column) const {
    return md.find(std::string(10, static_cast<char>('a' + column)));
  }
};

TEST_F(WideTable, OneStripWithTheGrid) {
  // The strip is as wide as the window, not the table, and 8 px taller than the table's 77.85.
  expect_box(strip->box, {0, 42, 300, 77.85f + 8}, "strip");
  EXPECT_NEAR(strip->content_width, 1231, 0.01f);  // 10 x (100 + 23) + 1
  // Frame, header shading, the line under the header and nine column lines between ten columns.
  // All of them live in the strip's content, so the grid scrolls along with the text.
  EXPECT_EQ(nodes_of<StyledRect>(*strip->content).size(), 1u + 1 + 1 + 9);
  EXPECT_EQ(nodes_of<TableCell>(*strip->content).size(), 20u);
  EXPECT_NEAR(t.height, 42 + 77.85f + 8, 0.01f);
}

TEST_F(WideTable, CaretHitsAndSelectionFollowTheScroll) {
  // Column 4 starts at 1 + 4 x 123 = 493; its text at 504.
  const uint64_t e = cell_text(4);
  EXPECT_FALSE(t.caret_rect(e, false));  // scrolled out of the strip
  // Scrolling changes only this field. The queries below must apply it themselves, as nothing is
  // rendered again.
  strip->scroll_x = 400;
  const auto caret = t.caret_rect(e, false);
  ASSERT_TRUE(caret);
  // The text at 504 less the scroll of 400.
  EXPECT_NEAR(caret->x, 104, 0.01f);
  EXPECT_NEAR(caret->y, 42 + 38.15f + 9, 0.01f);
  // Column 5 starts at 1 + 5 x 123 = 616, its text at 627, and five characters later the caret is
  // at 677, or 277 on screen, within the 298.5 bound.
  const auto at_edge = t.caret_rect(cell_text(5) + 5, false);  // 400 + 300 - 1.5 at most
  ASSERT_TRUE(at_edge);
  EXPECT_LE(at_edge->x, 300 - 1.5f + 0.001f);

  // 25 px into the text is the exact middle of the third character, which covers 20 to 30; the hit
  // resolves to the boundary before it.
  EXPECT_EQ(t.offset_at_point(104 + 25, 42 + 38.15f + 15), e + 2);

  // Column 3's text runs from 381 to 481, on screen -19 to 81, so its selection has to be cut at
  // the strip's left edge.
  const std::vector<Rect> sel = t.selection_rects(cell_text(3), cell_text(4) + 10, 0, 1000);
  ASSERT_FALSE(sel.empty());
  for (const Rect& r : sel) {
    EXPECT_GE(r.x, 0);
    EXPECT_LE(r.x + r.width, 300.001f);
  }

  const std::vector<CellBox> boxes = t.table_cell_boxes(0);
  ASSERT_FALSE(boxes.empty());
  for (const CellBox& b : boxes) {
    EXPECT_GE(b.x, 0);
    EXPECT_LE(b.x + b.width, 300.001f);
  }
  // Columns 3 (370..493 on screen -30..93) cut at the left edge, 6 (739..) out of sight.
  const auto col = [&](uint64_t c) {
    // Header and body cells share column numbers, so the row has to be matched too.
    return std::find_if(boxes.begin(), boxes.end(), [&](const CellBox& b) { return b.row == 1 && b.column == c; });
  };
  ASSERT_NE(col(3), boxes.end());
  EXPECT_NEAR(col(3)->x, 0, 0.01f);
  EXPECT_NEAR(col(3)->width, 93, 0.01f);
  EXPECT_EQ(col(6), boxes.end());
}

TEST(HtmlTable, CellLessTableKeepsItsFrame) {
  Fixture f;
  // The builder is driven directly with an empty source, which allows a table with rows but no
  // cells.
  BlockBuilder b("", f.options, f.window, 400);
  html_table::SemanticTable table;
  table.rows = 2;
  push_table(b, table, {});
  const RenderTree t = b.finish();
  ASSERT_EQ(t.nodes.size(), 1u);
  // With no columns only the 1 px border is left as width, while each of the two rows still gets
  // one 21.7 px line and 18 px of padding.
  expect_box(std::get<StyledRect>(t.nodes[0]).box, {0, 42, 1, 79.4f}, "z wide, 39.7 z per row");
  // The margin under the table is still pending after finish, the same 20 px that separates a pipe
  // table from what follows.
  EXPECT_FLOAT_EQ(b.pending_margin, 20);
}

TEST(HtmlTable, SpansFillsAndRowHeights) {
  Fixture f;
  const std::string md =
      "<table data-kova-table=\"semantic\"><tbody>"
      "<tr><th colspan=\"2\"><p>headerhead</p></th></tr>"
      "<tr><td rowspan=\"2\"><p>a</p><p>b</p><p>c</p><p>d</p></td><td data-align=\"right\"><p>x</p></td></tr>"
      "<tr><td><p>y</p></td></tr>"
      "</tbody></table>\n";
  const RenderTree t = f.render(md, 400);
  const std::vector<const TableCell*> cells = nodes_of<TableCell>(t);
  // Cells come in source order: the header, the two-row cell, "x" and "y".
  ASSERT_EQ(cells.size(), 4u);
  // Column 0: "a".."d" 10 + 23 -> 33; column 1: "x" 33; the header span 100 + 23 = 123
  // spreads over both in proportion to their max: 33 + 33/66 x 57 = 61.5 each.
  expect_box(cells[0]->box, {1, 42, 123, 39.7f}, "header across two columns");
  // Four lines of 21.7 + 18 need 104.8; the two rows give 79.4, the lower row takes the rest.
  expect_box(cells[1]->box, {1, 81.7f, 61.5f, 104.8f}, "two-row cell");
  // The rows need 104.8 - 79.4 = 25.4 px more; the lower one grows from 39.7 to 65.1 and so starts
  // at 121.4.
  expect_box(cells[2]->box, {62.5f, 81.7f, 61.5f, 39.7f}, "upper row keeps its height");
  expect_box(cells[3]->box, {62.5f, 121.4f, 61.5f, 65.1f}, "lower row grows");
  EXPECT_EQ(cells[1]->row_span, 2u);
  EXPECT_EQ(cells[0]->column_span, 2u);

  // The frame, then each cell's fill without a border, then one line per inner edge: a border on
  // each cell drew every inner edge twice, side by side.
  const auto rects = nodes_of<StyledRect>(t);
  ASSERT_EQ(rects.size(), 1u + 4 + 3);
  EXPECT_EQ(rects[0]->border, ColorRef::role(6));
  EXPECT_EQ(rects[0]->fill, ColorRef::role(8));
  std::vector<ColorRef> fills;
  for (size_t i = 1; i <= 4; ++i) {
    fills.push_back(rects[i]->fill);
    EXPECT_EQ(rects[i]->border, ColorRef{});
  }
  EXPECT_EQ(fills, (std::vector<ColorRef>{ColorRef::role(7), ColorRef::role(8), ColorRef::role(8), ColorRef::role(8)}));
  // A row line lies in the last pixel above the edge, 81.7 - 1 = 80.7, while a column line lies in
  // the first pixel of the right-hand column.
  expect_box(rects[5]->box, {1, 80.7f, 123, 1}, "under the header");
  expect_box(rects[6]->box, {62.5f, 81.7f, 1, 104.8f}, "right of the two-row cell, once");
  // Starts at the right column and not at the frame, because a full-width line would cut through
  // the two-row cell.
  expect_box(rects[7]->box, {62.5f, 120.4f, 61.5f, 1}, "between the right column's rows");
  for (size_t i = 5; i < rects.size(); ++i) EXPECT_EQ(rects[i]->fill, ColorRef::role(6));

  const TextBox* x = box_with(t, "x");
  ASSERT_TRUE(x);
  EXPECT_NEAR(x->x, 62.5f + 11 + 28.5f, 0.01f);  // right-aligned in 61.5 - 23
  const TextBox* d = box_with(t, "d");
  ASSERT_TRUE(d);
  // "d" is the fourth line: three lines of 21.7 below the padding, with no paragraph margins
  // inside a cell.
  EXPECT_NEAR(d->y, 81.7f + 9 + 3 * 21.7f, 0.01f);
  const TextBox* head = box_with(t, "headerhead");
  ASSERT_TRUE(head);
  EXPECT_TRUE(head->layout->runs[0].style.bold);
  EXPECT_EQ(head->layout->runs[0].style.color.tag, 1);
}

TEST(HtmlTable, RevealedLinkTagsShowAsSource) {
  Fixture f;
  const std::string open = "<a href=\"a%20b\">", close = "</a>";
  const std::string md = "<table data-kova-table=\"semantic\"><tbody><tr><td><p>" + open + "link" + close +
                         "</p></td></tr></tbody></table>";
  const uint64_t o = md.find(open), c = md.find(close);
  const RenderTree plain = f.render(md, 400);
  const TextBox* hidden = box_with(plain, "link");
  ASSERT_TRUE(hidden);
  EXPECT_EQ(hidden->layout->runs[0].style.color.tag, 3);

  // Reveals the two tags but not the text between them.
  const RenderTree t = f.render(md, 400, {{o, o + open.size()}, {c, c + close.size()}});
  const TextBox* shown = box_with(t, "<a href=\"a b\">link</a>");
  ASSERT_TRUE(shown);
  EXPECT_EQ(layout::run_at(shown->layout->runs, 0)->style.color.tag, 2);
  // The 16 source bytes of the opening tag show as 14 characters, so the link text begins at 14
  // and the closing tag at 18.
  EXPECT_EQ(layout::run_at(shown->layout->runs, 14)->style.color.tag, 3);
  EXPECT_EQ(layout::run_at(shown->layout->runs, 19)->style.color.tag, 2);
  // The decoded escape is one character over its three source bytes.
  EXPECT_EQ(shown->spans[1], (OffsetSpan{10, 11, o + 10, o + 13, false}));
}

TEST(HtmlTable, CellBeyondTheGridFallsBackToTheSource) {
  Fixture f;
  const std::string md =
      "<table data-kova-table=\"semantic\"><tbody><tr><td><p>a</p></td></tr></tbody></table>\n";
  WindowIdentity identity;
  identity.window_end = md.size();
  // Parsed by hand instead of through the fixture, because the grid has to be altered between
  // parsing and rendering.
  const parse::ParsedWindow w = parse::parse_window(identity, std::make_shared<const std::string>(md), ParseContext{});
  ASSERT_EQ(w.html_grids.size(), 1u);
  // The grid is one row by one column, so adding 1 to either span makes the cell reach past its
  // edge: first one row too far, then one column.
  for (auto broken : {std::make_pair(uint64_t{1}, uint64_t{0}), std::make_pair(uint64_t{0}, uint64_t{1})}) {
    // A fresh copy each time, so the second pass does not inherit the first one's broken span.
    std::vector<html_table::SemanticTable> grids = w.html_grids;
    grids[0].cells[0].row_span += broken.first;
    grids[0].cells[0].column_span += broken.second;
    BlockInputs inputs;
    inputs.semantic_tables = grids;
    const RenderTree t = render_blocks(md, 400, f.options, f.window, parse::parse_lines(w, parse::parse_block(w, {})), inputs);
    ASSERT_FALSE(t.nodes.empty());
    EXPECT_TRUE(nodes_of<TableCell>(t).empty());
    // The whole block appears as plain source text, without its final newline.
    EXPECT_EQ(nodes_of<TextBox>(t)[0]->layout->text, md.substr(0, md.size() - 1));
  }
}

TEST(ParsedBlock, WhitespaceCollapses) {
  Fixture f;
  const std::string md = "<p>\n  one  two three\t\n</p>\n";
  const RenderTree t = f.render(md, 400);
  const TextBox* p = box_with(t, "one two three");
  // The indent before "one" and the tab and line break after "three" vanish and get no span of
  // their own.
  ASSERT_TRUE(p);
  // "one" at 6, the two spaces at 9..11 as one non-verbatim space, "two three" verbatim.
  EXPECT_EQ(p->spans, (std::vector<OffsetSpan>{{0, 3, 6, 9, true}, {3, 4, 9, 11, false}, {4, 13, 11, 20, true}}));
}

TEST(ParsedBlock, BoxedBlockWithLabelAndTableBetweenParagraphs) {
  Fixture f;
  const std::string table =
      "<table data-kova-table=\"semantic\"><tbody><tr><td><p>cell</p></td></tr></tbody></table>";
  const std::string md = "<div class=\"note\"><p>one</p><p>two</p>" + table + "<p>three</p></div>";
  const RenderTree t = f.render(md, 400);
  std::vector<std::string> order;
  for (const TextBox* b : nodes_of<TextBox>(t)) order.push_back(b->layout->text);
  // The label leads, and the table's text stays in its source position between the paragraphs.
  EXPECT_EQ(order, (std::vector<std::string>{"<div> .note", "one", "two", "cell", "three"}));
  // The frame is the first node, ahead of everything it surrounds.
  const StyledRect& frame = std::get<StyledRect>(t.nodes[0]);
  EXPECT_EQ(frame.border, ColorRef::role(1));
  EXPECT_EQ(frame.fill, ColorRef::role(8));
  const TextBox* label = box_with(t, "<div> .note");
  EXPECT_NEAR(label->x, 12, 0.01f);
  EXPECT_NEAR(label->y, 12, 0.01f);
  EXPECT_EQ(label->layout->runs[0].style.color.tag, 2);
  EXPECT_NEAR(box_with(t, "one")->x, 12, 0.01f);
  const TextBox* three = box_with(t, "three");
  EXPECT_NEAR(frame.box.height, three->y + 24 + 12, 0.01f);  // 12 below the last paragraph
  // The cell's text lies more than 41 px below the end of the 24 px line "two", so the table keeps
  // its distance inside the box as well.
  EXPECT_GT(box_with(t, "cell")->y, box_with(t, "two")->y + 24 + 41);
}

TEST(ParsedBlock, HardBreakSplitsWithoutAMargin) {
  Fixture f;
  const RenderTree t = f.render("<p>first<br>second</p>\n", 400);
  const TextBox* a = box_with(t, "first");
  const TextBox* b = box_with(t, "second");
  ASSERT_TRUE(a && b);
  // Exactly one 24 px line further down; a paragraph margin would make the distance larger.
  EXPECT_NEAR(b->y, a->y + 24, 0.01f);
}

TEST(ParsedBlock, LonePictureCentresItsParagraph) {
  Fixture f;
  f.options.document_folder = "/docs";
  f.options.image_lookup = [](const ImageSource&) { return std::optional<ImageSize>(ImageSize{100, 50}); };
  const RenderTree t = f.render("<p><img src=\"a.png\" align=\"center\"></p>", 400);
  const std::vector<const TextBox*> boxes = nodes_of<TextBox>(t);
  ASSERT_EQ(boxes.size(), 1u);
  // (400 - 100) / 2 = 150: the picture's align attribute positions the paragraph that holds only
  // this picture.
  EXPECT_NEAR(boxes[0]->x, 150, 0.01f);
}

}  // namespace
}  // namespace kova::markdown_render
