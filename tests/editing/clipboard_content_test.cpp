// Pasted text made literal in Markdown, and the HTML conversions of a paste.
#include <gtest/gtest.h>

#include "editing/clipboard_content.h"

namespace kova::clipboard_content {
namespace {

// Pins the text conversions of a paste: plain text is escaped so that Markdown shows it as
// written, HTML is turned into Markdown, and markdown_for_paste picks one of the two results. The
// last checks go the other way, from text to simple HTML paragraphs.
TEST(ClipboardContent, EscapingMakesSyntaxLiteral) {
  struct Case {
    const char* text;
    const char* escaped;
  } cases[] = {
      {"1. item", "1\\. item"},
      {"# head", "\\# head"},
      {"snake_case *x*", "snake\\_case \\*x\\*"},
      {"[a](b) & c", "&#91;a&#93;(b) & c"},
      {"中文 | <b>", "中文 \\| \\<b\\>"},
  };
  for (const auto& c : cases) EXPECT_EQ(escape_markdown(c.text), c.escaped) << c.text;
}

// A lone line break becomes two blanks and a line feed, since Markdown would otherwise join the
// lines. A blank line already separates paragraphs and a final line feed joins nothing, so neither
// gets the blanks.
TEST(ClipboardContent, PlainLinesJoinWithHardBreaks) {
  EXPECT_EQ(escape_plain_lines("a\r\nb"), "a  \nb");
  EXPECT_EQ(escape_plain_lines("a\n\nb"), "a\n\nb");
  EXPECT_EQ(escape_plain_lines("a\n"), "a\n");
  EXPECT_EQ(escape_plain_lines("*a*\nb."), "\\*a\\*  \nb\\.");
}

TEST(ClipboardContent, TheHtmlConversionsOfAPaste) {
  const std::string table =
      "<table data-kova-table=\"semantic\"><tbody><tr><td><p>a</p></td></tr></tbody></table>";
  EXPECT_EQ(html_to_markdown("  " + table + "\n"), "  \n\n" + table);  // only line feeds are trimmed
  EXPECT_EQ(html_to_markdown("<p>a &amp; *b*</p><p>c</p>"), "a & \\*b\\*\n\nc");
  EXPECT_EQ(html_to_markdown("<div><b>x</b></div>"), "**x**");
  // The div converts to nothing, so the plain text is pasted instead of losing the paste.
  EXPECT_EQ(markdown_for_paste("plain", "<div>\n</div>"), "plain");
  EXPECT_EQ(markdown_for_paste("plain", "<p>x</p>"), "x");
  EXPECT_EQ(markdown_for_paste("$x$ y", "<p>x y</p>"), "$x$ y");  // a formula of the text stays
  EXPECT_EQ(nodes_to_html("a < b\nc\n\nd"), "<p>a &lt; b<br>c</p><p>d</p>");
  EXPECT_EQ(nodes_to_html(" \n"), "");
}

}  // namespace
}  // namespace kova::clipboard_content
