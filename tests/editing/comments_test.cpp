/*
 * Checks how comments are recognized in Markdown text, written for table cells and found under a
 * position. parse_comment_block reads an HTML comment that makes up the whole text, and
 * parse_span_atom reads the span form starting at a given offset. comment_html_for_cell writes
 * that span form, and its result must read back through parse_span_atom. comment_at works on a
 * parsed window and has to find both forms in paragraphs, tables and HTML blocks, answering in
 * document offsets.
 */
#include <gtest/gtest.h>

#include <memory>

#include "editing/comments.h"
#include "kova_mark/parse.h"

namespace kova {
namespace {

// One padding character is taken off when both ends have one, so two spaces on each side leave
// one. The opener and closer may not share dashes, which is why "<!-->" is refused. A body that is
// just "toc" or "/toc", in upper or lower case and with blanks around it, is a marker and not a
// comment, while "toc: contents" is ordinary text.
TEST(Comments, ParseCommentBlockTable) {
  struct Case {
    const char* text;
    // Empty text and no value differ: "<!---->" is a comment with nothing in it, nullopt is no
    // comment at all.
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"<!--\nword\n-->", "word"},
      {"<!-- word -->", "word"},
      {"<!--  word  -->", " word "},
      {"<!--\tword\t-->", "word"},
      {"  <!-- padded -->\n", "padded"},
      {"<!--a\r\nb-->", "a\nb"},
      {"<!--\r\nword\r\n-->", "word"},
      {"<!---->", ""},
      {"<!-- -->", ""},
      {"<!--\n-->", "\n"},  // one line feed alone is not padding on both sides
      {"<!-->", std::nullopt},
      {"<!--->", std::nullopt},
      {"<!-- toc -->", std::nullopt},
      {"<!--TOC-->", std::nullopt},
      {"<!--  /Toc \n-->", std::nullopt},
      {"<!-- toc: contents -->", "toc: contents"},
      {"<!-- a --> b", std::nullopt},
      {"x <!-- a -->", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(comments::parse_comment_block(c.text), c.want) << c.text;
  }
}

}  // namespace
}  // namespace kova

namespace kova {
namespace {

// The offset must be exactly on the span's "<": 2 matches, while 0 and 3 do not. The tag name may
// be upper case, but an additional attribute, a missing data-comment or content between the tags
// refuses the span. An offset past the end of the text is answered with no value.
TEST(Comments, ParseSpanAtomTable) {
  const std::string line = "a <span class=\"comment-inline\" data-comment=\"x &amp; &quot;y&quot;\"></span> b";
  // The 7 is the length of "</span>", so end is the offset just after the closing tag.
  const uint64_t end = line.find("</span>") + 7;
  struct Case {
    std::string text;
    uint64_t offset;
    std::optional<comments::CommentSpan> want;
  };
  const Case cases[] = {
      {line, 2, comments::CommentSpan{2, end, "x & \"y\""}},
      {line, 0, std::nullopt},
      {line, 3, std::nullopt},
      {"<SPAN class=\"comment-inline\" data-comment=\"c\"></SPAN>", 0, comments::CommentSpan{0, 53, "c"}},
      {"<span class=\"math-inline\" data-tex=\"x\">$x$</span>", 0, std::nullopt},  // a formula, not a comment
      {"<span class=\"comment-inline\" data-comment=\"c\" id=\"i\"></span>", 0, std::nullopt},
      {"<span class=\"comment-inline\"></span>", 0, std::nullopt},  // no data-comment
      {"<span class=\"comment-inline\" data-comment=\"c\"><b>x</b></span>", 0, std::nullopt},
      {"<!-- note -->", 0, std::nullopt},  // an HTML comment is read by parse_comment_block
      {"<spa", 0, std::nullopt},
      {"<span", 9, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(comments::parse_span_atom(c.text, c.offset), c.want) << c.text << " @" << c.offset;
  }
}

// A pipe would split a pipe-table cell and a line break would end its row, so both become
// character references. CR and LF are encoded separately here, whereas parse_comment_block turns
// the pair into one LF.
TEST(Comments, CellFormEscapesForOneLine) {
  EXPECT_EQ(comments::comment_html_for_cell("a|b\n"),
            "<span class=\"comment-inline\" data-comment=\"a&#124;b&#10;\"></span>");
  EXPECT_EQ(comments::comment_html_for_cell("<\"x\" & y>\r\n"),
            "<span class=\"comment-inline\" data-comment=\"&lt;&quot;x&quot; &amp; y&gt;&#13;&#10;\"></span>");
  // What the cell form writes reads back as the same text.
  const std::string cell = comments::comment_html_for_cell("a & b");
  auto span = comments::parse_span_atom(cell, 0);
  ASSERT_TRUE(span);
  EXPECT_EQ(span->text, "a & b");
  // The end must equal the size, so the reader consumed the whole span and not just its opening
  // tag.
  EXPECT_EQ(span->end, cell.size());
}

// The window's end is computed before the text is moved away; reading its size afterwards would
// give an unreliable length.
parse::ParsedWindow comment_window(std::string text, uint64_t start) {
  WindowIdentity id;
  id.window_start = start;
  id.window_end = start + text.size();
  return parse::parse_window(id, std::make_shared<const std::string>(std::move(text)), ParseContext{});
}

// Hits are half-open ranges in document offsets. In para the span starts at local 5, so the hit
// starts at 105, and the position just past the span misses. A one-line block's surrounding blanks
// are outside its hit, and a comment block over several lines gives none, although
// parse_comment_block can read it.
TEST(Comments, CommentAtTable) {
  // Offsets are into the window; the window starts at document offset 100.
  struct Case {
    const char* name;
    std::string text;
    uint64_t at;
    std::optional<comments::CommentHit> want;
  };
  const std::string span = "<span class=\"comment-inline\" data-comment=\"note &amp; more\"></span>";
  const std::string para = "Text " + span + " end\n";
  const std::string cell_span = "<span class=\"comment-inline\" data-comment=\"c\"></span>";
  const std::string table =
      "<table data-kova-table=\"semantic\"><tbody><tr><td><p>x " + cell_span + "</p></td></tr></tbody></table>\n";
  // Each of these texts has a single span, so the first "<span" found is the comment itself and
  // not a wrapper.
  const uint64_t in_cell = table.find("<span");
  const std::string block = "<div><p>y</p><p>x " + cell_span + "</p></div>\n";
  const uint64_t in_block = block.find("<span");
  const std::string pipe = "| a |\n| - |\n| " + cell_span + " |\n";
  const uint64_t in_pipe = pipe.find("<span");
  const Case cases[] = {
      {"inside the data-comment text of a span", para, 50, comments::CommentHit{105, 105 + span.size(), "note & more"}},
      {"on the span's first byte", para, 5, comments::CommentHit{105, 105 + span.size(), "note & more"}},
      {"just past the span", para, 5 + span.size(), std::nullopt},
      {"before the span", para, 2, std::nullopt},
      {"inline comment", "a <!-- note --> b\n", 7, comments::CommentHit{102, 115, "note"}},
      {"one-line block", "para\n\n  <!-- block -->  \n", 10, comments::CommentHit{108, 122, "block"}},
      {"one-line block, on its padding", "para\n\n  <!-- block -->  \n", 6, std::nullopt},
      {"multi-line block", "<!--\nword\n-->\n", 6, std::nullopt},
      {"toc marker", "<!-- toc -->\n", 3, std::nullopt},
      {"other inline html", "a <b>x</b>\n", 3, std::nullopt},
      {"table cell object", table, in_cell + 3, comments::CommentHit{100 + in_cell, 100 + in_cell + cell_span.size(), "c"}},
      {"HTML paragraph object", block, in_block, comments::CommentHit{100 + in_block, 100 + in_block + cell_span.size(), "c"}},
      {"pipe-table cell span", pipe, in_pipe + 9, comments::CommentHit{100 + in_pipe, 100 + in_pipe + cell_span.size(), "c"}},
  };
  for (const auto& c : cases) EXPECT_EQ(comments::comment_at(comment_window(c.text, 100), 100 + c.at), c.want) << c.name;
  // Position 3 minus the window start of 100 would wrap around as an unsigned number, so it has to
  // be turned down before any local offset is used.
  EXPECT_EQ(comments::comment_at(comment_window("a <!-- x -->\n", 100), 3), std::nullopt);  // before the window
}

}  // namespace
}  // namespace kova
