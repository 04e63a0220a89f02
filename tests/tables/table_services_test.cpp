// What the command layer asks of the table module: the image at a position, pipes escaped for
// a pipe-table cell, the destination inside a link marker, and the HTML readers re-reading an
// edited HTML block or table.
#include <gtest/gtest.h>

#include "kova_mark/parse.h"
#include "kova_mark/table_inline.h"
#include "tables/html_block.h"
#include "tables/inline_html.h"
#include "tables/semantic_table.h"

namespace kova {
namespace {

parse::ParsedWindow services_window(const std::string& text) {
  WindowIdentity id;
  id.window_end = text.size();
  return parse::parse_window(id, std::make_shared<const std::string>(text), {});
}

TEST(TableServices, ImageAtTable) {
  struct Case {
    const char* text;
    uint64_t offset;
    std::optional<std::pair<uint64_t, uint64_t>> want;
  };
  const Case cases[] = {
      {"ab ![alt](x.png) cd", 3, std::pair<uint64_t, uint64_t>{3, 16}},
      {"ab ![alt](x.png) cd", 15, std::pair<uint64_t, uint64_t>{3, 16}},  // the byte before a caret after it
      {"ab ![alt](x.png) cd", 16, std::nullopt},
      {"ab ![alt](x.png) cd", 2, std::nullopt},
      {"![a](x.png){width=50%} z", 21, std::pair<uint64_t, uint64_t>{0, 22}},  // with its attribute block
      {"a <img src=\"x.png\"> b", 2, std::pair<uint64_t, uint64_t>{2, 19}},
      {"a <img src=\"x.png\"> b", 18, std::pair<uint64_t, uint64_t>{2, 19}},
      {"a <img src=\"x.png\"> b", 19, std::nullopt},
      {"<p>t <img src=\"y.png\"> u</p>\n", 6, std::pair<uint64_t, uint64_t>{5, 22}},  // in an HTML block
      {"<p>t <img src=\"y.png\"> u</p>\n", 3, std::nullopt},
      {"plain [link](x.png) text", 8, std::nullopt},
  };
  for (const Case& c : cases) {
    auto found = table_inline::image_at(services_window(c.text), c.offset);
    std::optional<std::pair<uint64_t, uint64_t>> got;
    if (found) got = std::pair<uint64_t, uint64_t>{found->start, found->end};
    EXPECT_EQ(got, c.want) << '"' << c.text << "\" at " << c.offset;
  }
  auto html = table_inline::image_at(services_window("a <img src=\"x.png\" alt=\"pic\"> b"), 4);
  ASSERT_TRUE(html);
  EXPECT_EQ(html->properties.src, "x.png");
  EXPECT_EQ(html->properties.alt, "pic");
}

TEST(TableServices, EscapePipesTable) {
  struct Case {
    const char* document;
    uint64_t at;
    const char* text;
    const char* want;
  };
  const Case cases[] = {
      {"| a |", 3, "a|b", "a\\|b"},
      {"| a |", 3, "a\\|b", "a\\|b"},     // already escaped
      {"| a\\ |", 4, "|x", "|x"},         // the backslash before the insertion escapes it
      {"| a\\\\ |", 5, "|x", "\\|x"},     // an even run does not
      {"| a |", 3, "a\\\\|b", "a\\\\\\|b"},
      {"| a |", 3, "plain", "plain"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(table_inline::escape_pipes(c.document, c.at, c.text), c.want) << c.text;
  }
}

// Text written against a cell's closing pipe keeps one blank before it, so that a typed or a
// left-over backslash never escapes the pipe and typed text never crowds it.
TEST(TableServices, PadClosingPipeTable) {
  struct Case {
    const char* document;
    uint64_t from, to;
    const char* text;
    const char* want;  // the text as written
  };
  const Case cases[] = {
      {"|  A|  |", 4, 4, "\\", "\\ "},   // a backslash typed at the end of A
      {"|  A|  |", 4, 4, "x", "x "},       // typed text against the pipe
      {"| A |", 3, 3, "\\", "\\"},       // a blank stands between
      {"| A |", 2, 2, "x", "x"},           // not at the pipe
      {"| A\\x|", 4, 5, "", " "},          // deleting x leaves the backslash against the pipe
      {"| Ax|", 3, 4, "", ""},             // a deletion that leaves text is fine
      {"| A\\| b |", 4, 4, "x", "x"},      // before an escaped pipe of the cell's own text
      {"| A |", 3, 3, " ", " "},
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    const bool padded = table_inline::pad_closing_pipe(c.document, c.from, c.to, text);
    EXPECT_EQ(padded, text != c.text) << c.document;
    EXPECT_EQ(text, c.want) << c.document << " [" << c.from << ", " << c.to << ")";
  }
}

TEST(TableServices, LinkDestinationRangeTable) {
  struct Case {
    const char* marker;
    std::optional<std::pair<uint64_t, uint64_t>> want;
  };
  using R = std::pair<uint64_t, uint64_t>;
  const Case cases[] = {
      {"](x.md)", R{2, 6}},
      {"](  x.md \"title\")", R{4, 8}},
      {"](<a b.md>)", R{3, 9}},
      {"](<a\\>b>)", R{3, 7}},  // an escaped ">" does not end it
      {"](<open)", std::nullopt},
      {"]()", R{2, 2}},
      {"](x", std::nullopt},
      {"[x](y)", std::nullopt},
      {"<a href=\"https://e.org\">", R{9, 22}},
      {"<A class=\"k\" HREF='u'>", R{19, 20}},
      {"<a name=\"n\">", std::nullopt},
      {"<abbr title=\"t\">", std::nullopt},
      {"</a>", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(html_table::link_destination_range(c.marker), c.want) << c.marker;
  }
}

TEST(TableServices, ReadHtmlItems) {
  auto items = html_table::read_html_items("<div><p>one</p><p><strong>two</strong></p></div>\n  ");
  ASSERT_TRUE(items);
  ASSERT_EQ(items->size(), 2u);
  EXPECT_EQ((*items)[1].spans.size(), 1u);
  EXPECT_FALSE(html_table::read_html_items("<div><p>one</p></div> tail"));
  EXPECT_FALSE(html_table::read_html_items("<div><p>one</strong></p></div>"));
  EXPECT_FALSE(html_table::read_html_items("<div><p>a &lt b</p></div><p>x</p>"));
  EXPECT_FALSE(html_table::read_html_items(""));
}

TEST(TableServices, ReadHtmlTableAttributes) {
  const std::string table =
      "<table data-kova-table=\"semantic\"><tbody><tr><td colspan=\"2\"><p>a</p></td></tr>"
      "<tr><td><p>b</p></td><td><p>c</p></td></tr></tbody></table>";
  auto t = html_table::read_html_table_attributes(table);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->columns, 2u);
  EXPECT_EQ(t->cells.size(), 3u);
  std::string broken = table;
  broken.erase(broken.find("</td>"), 5);
  EXPECT_FALSE(html_table::read_html_table_attributes(broken));
}

TEST(TableServices, AttributeChecks) {
  struct Width {
    const char* value;
    std::optional<ImageWidth> want;
  };
  const Width widths[] = {
      {"50%", ImageWidth{ImageWidth::Unit::Percent, 50}},
      {" 100% ", ImageWidth{ImageWidth::Unit::Percent, 100}},
      {"12.5px", ImageWidth{ImageWidth::Unit::Px, 12.5f}},
      {"320", ImageWidth{ImageWidth::Unit::Px, 320}},
      {"150%", std::nullopt},
      {"0", std::nullopt},
      {"10 %", std::nullopt},
      {"-3px", std::nullopt},
      {"inf", std::nullopt},
      {"wide", std::nullopt},
  };
  for (const Width& w : widths) EXPECT_EQ(html_table::parse_width(w.value), w.want) << w.value;
  EXPECT_FALSE(html_table::invalid_align("center"));
  EXPECT_TRUE(html_table::invalid_align("Left"));
  EXPECT_TRUE(html_table::invalid_align(""));
  EXPECT_FALSE(html_table::invalid_cell_align(""));
  EXPECT_TRUE(html_table::invalid_cell_align("middle"));
  EXPECT_TRUE(html_table::is_inline_atom_class("comment-inline"));
  EXPECT_TRUE(html_table::is_inline_atom_class("math-inline"));
  EXPECT_FALSE(html_table::is_inline_atom_class("math-inline x"));
}

}  // namespace
}  // namespace kova
