// The rich copy of a selection: balanced Markdown, rendered text and the joined copy of windows.
#include <gtest/gtest.h>

#include "editing/clipboard_content.h"
#include "kova_mark/parse.h"

namespace kova::clipboard_content {
namespace {

// Parses short texts into windows and checks what copying a byte range of them yields: plain text,
// which is Markdown or rendered text as a flag asks, and HTML. Most cases run through marked,
// which turns the selection marks into offsets, then window_of and copy_selection_rich. Two tests
// look at separate pieces: the style tags still open at an offset, and join_window_copy, which
// appends one window's copy to a running total under a byte budget.
parse::ParsedWindow window_of(std::string text) {
  WindowIdentity id;
  // The size is read here because the next statement moves the text away.
  id.window_end = text.size();
  return parse::parse_window(id, std::make_shared<const std::string>(std::move(text)), ParseContext{});
}

// "«" and "»" mark the selection in the case's text.
struct Marked {
  std::string text;
  // Byte offsets into text once both marks are gone; the byte at end is not part of the selection.
  uint64_t start = 0, end = 0;
};
// The text needs an opening mark followed by a closing one. Without a mark, find returns npos and
// erase throws std::out_of_range.
Marked marked(std::string text) {
  Marked m;
  m.start = text.find("«");
  // The opening mark is removed before the closing one is looked up, so that end is an offset in
  // the final text. In the first case below, start is 3, after the two stars and the a, and end is
  // 4; searching first would put end two bytes too far.
  text.erase(m.start, std::string("«").size());
  m.end = text.find("»");
  text.erase(m.end, std::string("»").size());
  m.text = std::move(text);
  return m;
}

// With markdown set, plain must be Markdown that stands on its own: a selection inside strong text
// gets stars on both sides, and one that starts inside item 218 gets that number back. Without it,
// plain is the rendered text, in which the break between two paragraphs becomes one line feed.
TEST(RichCopy, Cases) {
  // The two ends are not treated alike: an end inside a link's address keeps the whole link, while
  // a start there leaves the link out and copies what follows. A reference link brings its
  // definition along, since it would not resolve elsewhere without it, unless the selection
  // already holds that definition.
  struct Case {
    const char* name;
    const char* text;
    bool markdown;
    const char* plain;
    // A fragment to look for, not the whole HTML; rows that leave it out are there for their plain
    // text.
    const char* html_part = "";
  } cases[] = {
      {"middle of strong", "**a«b»c**", true, "**b**", "<p><strong>b</strong></p>"},
      {"from inside a styled span", "x <span style=\"color:red\">a«b</span> c»", true,
       "<span style=\"color:red\">b</span> c", "<span style=\"color:#ff0000ff\">b</span> c"},
      {"inside a span closed later", "<span>a«b»c</span>", true, "<span>b</span>"},
      {"inside nested spans", "<span><font color=red>a«b»</font></span>", true,
       "<span><font color=red>b</font></span>"},
      {"emphasis inside strong", "***a«b»c***", true, "***b***"},
      {"two paragraphs", "«one\n\ntwo»", false, "one\ntwo"},
      {"ends inside the second", "«one\n\ntw»o", false, "one\ntw"},
      {"after a paragraph's text", "one  «\n\ntwo»", false, "\ntwo"},
      {"pipe table", "«| a | b |\n| - | - |\n| c | d |\n| e | f |\n»", false, "a\tb\tc\td\t\ne\tf\t\n", "<th>a</th>"},
      {"task list", "«- [ ] a\n- [x] b»", false, "☐ a\n☑ b"},
      {"footnote reference", "«a[^1]»\n\n[^1]: n", false, "a[1]"},
      {"inline code middle", "`a«bc»d`", false, "bc", "<code>bc</code>"},
      {"CR LF", "«a\r\nb\r\n\r\nc»", false, "a\nb\nc"},
      {"ends between CR and LF", "```\r\n«a\r»\nb\r\n```", false, "a\n"},
      {"formula", "«$x<y$»", false, "x<y",
       "<span class=\"math-inline\" data-tex=\"x&lt;y\" data-kova-math-source=\"$x&lt;y$\">x&lt;y</span>"},
      {"line break tag", "«a<br>b»", false, "a\nb"},
      // An end inside a construct's own syntax (a revealed link address, the stars of "**")
      // copies that syntax once.
      {"ends inside a link's address", "see «[link here](https://exa»mple.org/page) x", true,
       "[link here](https://example.org/page)", "<a href=\"https://example.org/page\">link here</a>"},
      {"starts between the stars", "a *«*bold words** b»", true, "**bold words** b", "<strong>bold words</strong> b"},
      {"from inside a numbered item", "218. sta«rts here.\n219. next»\n", true, "218. rts here.\n219. next",
       "<ol start=\"218\">"},
      {"from inside a quoted item", "> - a«b\n> - c»\n", true, "> - b\n> - c", "<blockquote>"},
      {"ends inside an image's address", "«see ![alt](https://x.exa»mple/a.png)", true,
       "see ![alt](https://x.example/a.png)", "<img src=\"https://x.example/a.png\""},
      {"starts inside a badge's image", "[![al«t](/b.svg)](/x) after»", true, "[![alt](/b.svg)](/x) after"},
      {"starts inside a link's address", "[a](https://x.exa«mple/) b»", true, " b"},
      {"ends before a link's text", "«b [»a](/x)", true, "b "},
      {"a reference link takes its definition", "«[text][ref]» more\n\n[ref]: https://r.example/x\n", true,
       "[text][ref]\n\n[ref]: https://r.example/x", "<a href=\"https://r.example/x\">text</a>"},
      {"a collapsed reference link", "«[Ref][]»\n\n[ref]: /x\n", true, "[Ref][]\n\n[Ref]: /x", "<a href=\"/x\">Ref</a>"},
      {"a definition already copied stays once", "«[t][r]\n\n[r]: /x»\n", true, "[t][r]\n\n[r]: /x"},
      // Definition lines, raw HTML and code blocks cut by an end keep their structure.
      {"starts inside a definition", "[a]: /x\n[b]: /y«z\n[c]: /w\n\nNext» para\n", true, "[b]: /yz\n[c]: /w\n\nNext"},
      {"ends inside a definition", "«Para\n\n[lz4]: »https://lz4.example/\n", true,
       "Para\n\n[lz4]: https://lz4.example/"},
      {"a definition's title line goes with it", "«x\n\n[a]: /x\n»  \"Title\"\n\ny\n", true, "x\n\n[a]: /x\n"},
      {"starts inside a tag", "<div align=\"center\">\n<a href=\"/x\"><img src=\"/b«.svg\"></a> text»\n</div>\n", true,
       "<div align=\"center\"> text</div>"},  // the link, its content not selected, stays out
      {"ends inside a tag", "<p>\n«one <a href=\"/x\">two</a> <img al»t=\"b\">\n</p>\n", true,
       "<p>one <a href=\"/x\">two</a> </p>"},
      {"inside a comment takes it whole", "<!--\nlicen«se text\nmore»\n-->\n\nafter\n", true,
       "<!--\nlicense text\nmore\n-->"},
      {"indented raw lines are no code", "<table>\n  <tr>\n    <td>a«</td>\n    <td>b»</td>\n  </tr>\n</table>\n",
       true, "</td>\n    <td>b"},
      {"autolinks inside details are no tags", "<details>\n\n* a <x@y.example>\n* b«c <z@y.example>»\n\n</details>\n",
       true, "* c <z@y.example>", "z@y.example</a>"},
      {"inside an indented code block", "Text\n\n    line on«e\n    line two»\n\nEnd\n", true,
       "    e\n    line two", "<pre><code>e\nline two"},
      {"inside a fenced code block", "```python\nprint(«1)\nprint(2»)\n```\n", true, "```python\n1)\nprint(2\n```",
       "<code class=\"language-python\">1)\nprint(2"},
      {"an end on the info string leaves the block out", "«a\n\n```pyt»hon\nx\n```\n", true, "a\n\n"},
      {"starts inside an inline tag", "a <sa«lt> b»", true, " b"},
      {"an item's text and its nested list are two lines", "* «one\n  * two»\n", false, "one\ntwo"},
      {"a summary and the paragraph after it are two lines",
       "<details><summary>«More</summary>\n\nInside.»\n\n</details>\n", false, "More\nInside."},
      {"semantic table", "«<table data-kova-table=\"semantic\"><tbody><tr><td><p>a</p></td><td><p>b</p></td></tr>"
                         "<tr><td><p>c</p></td><td><p>d</p></td></tr></tbody></table>»", false, "a\tb\nc\td"},
  };
  for (const auto& c : cases) {
    const Marked m = marked(c.text);
    auto copy = copy_selection_rich(window_of(m.text), m.start, m.end, c.markdown);
    // A refused copy has no value, so the test must stop here before the lines below read one.
    ASSERT_TRUE(copy) << c.name;
    EXPECT_EQ(copy->plain, c.plain) << c.name;
    EXPECT_NE(copy->html.find(c.html_part), std::string::npos) << c.name << ": " << copy->html;
  }
}

// The selection begins in the second row, past the table's opening lines, so the cells must be
// recognised without those tags in the range. They are joined by a tab, and the markup between
// them adds nothing.
TEST(RichCopy, LaterLinesOfAMultiLineSemanticTable) {
  const Marked m = marked(
      "<table data-kova-table=\"semantic\">\n<tbody>\n<tr><td><p>a</p></td><td><p>b</p></td></tr>\n"
      "<tr><td><p>«c</p></td><td><p>d»</p></td></tr>\n</tbody>\n</table>\n");
  auto copy = copy_selection_rich(window_of(m.text), m.start, m.end, false);
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->plain, "c\td");
}

// Each of the two characters takes three bytes in UTF-8, so the text has 6 bytes and the valid
// offsets are 0, 3 and 6. The refused ranges are, in order, reversed, past the end and starting
// inside a character.
TEST(RichCopy, RefusesBadRanges) {
  const auto w = window_of("中文");
  EXPECT_EQ(copy_selection_rich(w, 2, 1, false).error(), EditWindowError::range());
  EXPECT_EQ(copy_selection_rich(w, 0, 7, false).error(), EditWindowError::range());
  EXPECT_EQ(copy_selection_rich(w, 1, 3, false).error(), EditWindowError::range());  // inside 中
  EXPECT_TRUE(copy_selection_rich(w, 0, 3, false));
}

TEST(RichCopy, OpenStyleTagsStack) {
  std::string text;
  for (int i = 0; i < 70; ++i) text += "<span>";
  text += "x";
  // Eight closings against 70 openings leave 70 - 8 = 62 open at y. The last two of the eight
  // remove recorded tags, taking the list from 64 to 62.
  for (int i = 0; i < 8; ++i) text += "</span>";
  text += "y";
  const auto w = window_of(text);
  const uint64_t x = text.find('x'), y = text.find('y');
  EXPECT_EQ(open_style_tags_at(w, x).size(), kOpenStyleTagLimit);  // deeper ones only counted
  EXPECT_EQ(open_style_tags_at(w, y).size(), 62u);                  // six closings consume the count
  const auto t = window_of("<span class=a>a<b>b</b><!-- <span> -->c</span>d");
  // Byte 16 lies inside the b tag, which starts at 15, so that tag is not open yet and the span at
  // bytes 0 to 14 is the one reported.
  const auto open = open_style_tags_at(t, 16);
  ASSERT_EQ(open.size(), 1u);
  EXPECT_EQ(open[0], (OpenStyleTag{"span", 0, 14}));
  // The span written inside the comment must not count as an opening, or one tag would still be
  // open here after the real span closes.
  EXPECT_TRUE(open_style_tags_at(t, t.text->find('d')).empty());
}

// The first flag says that another window follows, the second that plain is Markdown. A line feed
// is added when another window follows, the text is not Markdown and it does not end in one
// already; otherwise the lines of two windows would run together or gain a blank line.
TEST(JoinedCopy, BudgetAndLineEnds) {
  RichCopy joined;
  ASSERT_TRUE(join_window_copy(joined, {"a", "<p>a</p>"}, true, false));
  EXPECT_EQ(joined.plain, "a\n");  // one line feed between windows
  ASSERT_TRUE(join_window_copy(joined, {"b\n", ""}, true, false));
  EXPECT_EQ(joined.plain, "a\nb\n");  // not a second one
  ASSERT_TRUE(join_window_copy(joined, {"c", ""}, true, true));
  EXPECT_EQ(joined.plain, "a\nb\nc");  // Markdown joins as it stands
  ASSERT_TRUE(join_window_copy(joined, {"", ""}, false, false));
  EXPECT_EQ(joined.plain, "a\nb\nc");  // the last window ends as it ends

  // Exactly 64 MiB of plain and HTML together pass; one byte more is refused.
  RichCopy big{std::string(kCopyBudget / 2, 'p'), std::string(kCopyBudget / 2 - 1, 'h')};
  // The total starts one byte short of the budget, half of it in plain and half less one in HTML,
  // so this single HTML byte fills it exactly.
  ASSERT_TRUE(join_window_copy(big, {"", "h"}, false, true));
  EXPECT_EQ(big.plain.size() + big.html.size(), kCopyBudget);
  auto over = join_window_copy(big, {"p", ""}, false, true);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), EditWindowError::unsupported(kCopyBudgetMessage));
  std::string shown;
  over.error().fmt(shown);
  // The message is compared in full, so a change to its wording or to the budget it names must be
  // made here as well.
  EXPECT_EQ(shown, "当前控件尚不支持：复制内容超过 64 MiB 剪贴板预算；原文已保留");
}

}  // namespace
}  // namespace kova::clipboard_content
