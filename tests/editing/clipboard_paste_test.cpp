// The text side of paste: escaping, formula sources, the choice between HTML and plain text, the
// HTML conversion, and the rich copy's HTML read back as the Markdown it came from.
#include <gtest/gtest.h>

#include <memory>

#include "editing/clipboard_content.h"
#include "kova_mark/parse.h"
#include "subprocess.h"

namespace kova::clipboard_content {
namespace {

// Runs the paste conversions over tables of inputs and exact results, then turns Markdown into the
// clipboard's HTML and reads it back to see that nothing changed. Plain text goes through the
// escape functions, lines_into_container fits pasted lines to the place of the caret, and
// html_to_markdown converts HTML. markdown_for_paste chooses between text and conversion by
// looking at the formulas. Several tests share this row, whose what is the label printed on
// failure. The last test reaches the conversions through the command-line tool, which reads its
// input from standard input.
struct Row {
  const char* what;
  std::string in, out;
};

// Some signs are escaped wherever they stand, others just where they would start a block. The
// parenthesis of 1) needs a line start, at most three blanks before the number and at most nine
// digits: after three blanks 12) is escaped, while after four blanks 1) is left alone, as the line
// is then code. An ampersand gets a backslash when it begins a well-formed reference, so the one
// in AT&T stays.
TEST(ClipboardPaste, EscapeLeavesNoStructure) {
  const Row rows[] = {
      {"ordered item", "1. x", "1\\. x"},
      {"heading", "# x", "\\# x"},
      {"inside words", "snake_case a*b", "snake\\_case a\\*b"},
      {"brackets", "[a](b)", "&#91;a&#93;(b)"},
      {"bare ampersand and parentheses", "AT&T (x)", "AT&T (x)"},
      {"named reference", "&copy;", "\\&copy;"},
      {"numeric references", "&#169; &#xA9;", "\\&\\#169; \\&\\#xA9;"},
      {"not references", "& copy; &; &#; &#x; &a", "& copy; &; &\\#; &\\#x; &a"},
      {"parenthesis item", "1) a", "1\\) a"},
      {"indented parenthesis item", "   12) a", "   12\\) a"},
      {"four spaces are code, not an item", "    1) a", "    1) a"},
      {"ten digits are no item", "1234567890) a", "1234567890) a"},
      {"parenthesis inside a line", "a 1) b\nx)", "a 1) b\nx)"},
      {"underline", "a\n===", "a\n\\==="},
      {"indented underline", "a\n  = b", "a\n  \\= b"},
      {"equals inside a line", "a = b", "a = b"},
      {"each line starts again", "a\r\n1) b\r\n= c", "a\r\n1\\) b\r\n\\= c"},
      {"the escape set", "\\`*_~^<>$#|!+-.", "\\\\\\`\\*\\_\\~\\^\\<\\>\\$\\#\\|\\!\\+\\-\\."},
      {"Chinese", "中文，テキスト", "中文，テキスト"},
  };
  for (const Row& r : rows) EXPECT_EQ(escape_markdown(r.in), r.out) << r.what;
}

// Carriage returns before a line feed go away with the line end, however many there are. That
// makes the second line of the last row truly blank, so no hard break is written beside it.
TEST(ClipboardPaste, PlainLinesKeepLineBreaksAsHardBreaks) {
  const Row rows[] = {
      {"CR LF", "a\r\nb", "a  \nb"},
      {"blank line", "a\n\nb", "a\n\nb"},
      {"final LF", "a\n", "a\n"},
      {"escaped too", "1. a\n*b*", "1\\. a  \n\\*b\\*"},
      {"CRs before LF dropped", "a\r\r\n\r\nb", "a\n\nb"},
  };
  for (const Row& r : rows) EXPECT_EQ(escape_plain_lines(r.in), r.out) << r.what;
}

// Signs that matter at the start of a line stay as typed here, unlike in escape_markdown, while
// inline syntax is still escaped. A greater-than sign is left alone as well, so an angle-bracketed
// e gets one backslash, before the opening bracket. A lone CR also ends a line.
TEST(ClipboardPaste, CellTextHasNoLineStartEscapesOrHardBreaks) {
  const Row rows[] = {
      {"list lines", "- Apples\n+ Pears", "- Apples\n+ Pears"},
      {"heading, item and quote marks", "# 1. 2) > x =", "# 1. 2) > x ="},
      {"inline syntax stays escaped", "*a* _b_ `c` [d] <e> $f$ \\ | ~", "\\*a\\* \\_b\\_ \\`c\\` &#91;d&#93; \\<e> \\$f\\$ \\\\ \\| \\~"},
      {"line ends as LF, no blanks added", "a\r\nb\rc\n\nd", "a\nb\nc\n\nd"},
  };
  for (const Row& r : rows) EXPECT_EQ(escape_cell_text(r.in), r.out) << r.what;
}

// Each line after the first gets the prefix that holds it in the caret's container: blanks as wide
// as the item's marker, or the quote's sign. After the marker 1. and its blank that is three
// blanks; in an item nested in another it is two for each level, four in all. Blank lines get no
// blanks in an item but keep the sign in a quote, since a line without it would end the quote.
TEST(ClipboardPaste, PastedLinesStayInTheItemOrQuoteOfTheCaret) {
  struct Case {
    const char* what;
    std::string doc;
    // Byte offset of the caret in doc; the 10 of the first row is the end of its first line.
    uint64_t at;
    std::string pasted, want;
  } cases[] = {
      {"bullet item", "- item one\n- item two\n", 10, "a\n\n- b\n\nc", "a\n\n  - b\n\n  c"},
      {"numbered item", "1. one\n", 6, "a\nb", "a\n   b"},
      {"nested item", "- a\n  - sub\n", 11, "x\n\ny", "x\n\n    y"},
      {"item's second line", "- a\n  more\n", 10, "x\ny", "x\n  y"},
      {"quote", "> q\n", 3, "a\n\nb", "a\n>\n> b"},
      {"item in a quote", "> - q\n", 5, "a\nb", "a\n>   b"},
      {"CR LF lines", "- q\r\n", 3, "a\r\n\r\nb", "a\r\n\r\n  b"},
      {"top-level paragraph", "para\n", 4, "a\n\n- b", "a\n\n- b"},
      {"one line", "- q\n", 3, "abc", "abc"},
      {"a final line break at the line's end", "> q\n", 3, "a\n", "a\n>"},
      {"a final line break before the rest of the line", "> q rest\n", 3, "a\n", "a\n> "},
  };
  for (const Case& c : cases) {
    auto text = std::make_shared<const std::string>(c.doc);
    WindowIdentity id;
    // The window spans the whole document, so the caret's offset in doc is also its offset in the
    // window.
    id.window_end = text->size();
    const auto window = parse::parse_window(id, text, ParseContext{});
    // When the paste ends in a line break, what follows the caret decides the last prefix: a quote
    // gets its bare sign at the end of a line, and the sign with a blank when text follows.
    EXPECT_EQ(lines_into_container(window, c.at, c.pasted), c.want) << c.what;
  }
}

TEST(ClipboardPaste, MathSourcesAreTheFormulasAsWritten) {
  using V = std::vector<std::string_view>;
  EXPECT_EQ(math_sources("no math (here)"), V{});
  // The sources keep their delimiters and inner line breaks, so the same formula written with
  // dollars and with backslash parentheses gives two different sources.
  EXPECT_EQ(math_sources("a $x$ b \\(y\\) c"), (V{"$x$", "\\(y\\)"}));
  EXPECT_EQ(math_sources("$$\nx\n$$\n\n\\[z\\]"), (V{"$$\nx\n$$", "\\[z\\]"}));
  // A formula inside inline code is code, and a dollar sign without a partner opens nothing.
  EXPECT_EQ(math_sources("`$x$` costs $5"), V{});
}

// Builds a formula element as the rich copy writes it, a div for math-block and a span otherwise.
// The strings go in unescaped, so callers write references such as &lt; themselves. A null source
// leaves its attribute out, and the check is needed because appending a null pointer to a string
// is undefined.
std::string formula(const char* cls, const char* tex, const char* source) {
  std::string tag = std::string(cls) == "math-block" ? "div" : "span";
  std::string out = "<" + tag + " class=\"" + cls + "\" data-tex=\"" + tex + "\"";
  if (source) out += std::string(" data-kova-math-source=\"") + source + "\"";
  return out + ">" + tex + "</" + tag + ">";
}

// The conversion is used when it holds the text's formulas as written and in the same order; one
// rewritten from dollars to backslash parentheses is enough to fall back to the plain text. An
// element without a source is given dollars, so x<y still agrees with a text that used them. Text
// without formulas accepts any conversion that is not empty.
TEST(ClipboardPaste, TheHtmlIsUsedUnlessItLosesAFormula) {
  struct Case {
    const char* what;
    std::string text, html, result;
  } cases[] = {
      {"keeps the dollar formula", "b $x$", "<p><b>b</b> " + formula("math-inline", "x", "$x$") + "</p>", "**b** $x$"},
      {"rewrites it", "b $x$", "<p><b>b</b> " + formula("math-inline", "x", "\\(x\\)") + "</p>", "b $x$"},
      {"writes it without source", "b $x<y$", "<p><b>b</b> " + formula("math-inline", "x&lt;y", nullptr) + "</p>",
       "**b** $x<y$"},
      {"loses it", "b $x$", "<p><b>b</b> x</p>", "b $x$"},
      {"out of order", "$a$ $b$", "<p>" + formula("math-inline", "b", "$b$") + formula("math-inline", "a", "$a$") + "</p>",
       "$a$ $b$"},
      {"no math: any conversion", "a", "<p><i>a</i></p>", "*a*"},
      {"an empty conversion", "a", "<div>\n</div>", "a"},
  };
  for (const Case& c : cases) EXPECT_EQ(markdown_for_paste(c.text, c.html), c.result) << c.what;
}

// A formula's source attribute is believed when it agrees with data-tex: for the TeX y, a source
// of $x$ is ignored and $y$ is written. TeX that would close its own delimiters, such as x$ **y**
// $z, is escaped as plain text, or its middle would turn into live Markdown.
TEST(ClipboardPaste, HtmlToMarkdown) {
  // The form the editor writes itself. It passes through unchanged, while a foreign table is
  // rebuilt in this shape, with the content of each cell put in a paragraph.
  const std::string table = "<table data-kova-table=\"semantic\"><tbody><tr><td><p>a</p></td><td><p>b</p></td></tr></tbody></table>";
  // Delimiters are chosen so that content can't end them early: code holding three backticks gets
  // a fence of four, and parentheses, blanks and angle brackets in an address are percent-encoded.
  // A full stop is escaped when a digit stands directly before it, so the one after a bold 1 stays
  // plain, because the closing stars come between.
  const Row rows[] = {
      {"two paragraphs", "<p>a</p><p>b</p>", "a\n\nb"},
      {"line feeds between blocks are no text", "\n<p>a</p>\n<p>b</p>\n", "a\n\nb"},
      {"heading", "<h2>T</h2><p>y</p>", "## T\n\ny"},
      {"href parentheses", "<a href=\"https://e.org/a_(b)\">t</a>", "[t](https://e.org/a_%28b%29)"},
      {"anchor without href", "<a>t</a>", "[t]()"},
      {"unsafe href is emptied", "<a href=\"javascript:x()\">t</a>", "[t]()"},
      {"href that would break out of the link", "<a href=\"x y&lt;img src=z&gt;\">t</a>", "[t](x%20y%3Cimg%20src=z%3E)"},
      {"a close without open", "a</a>b", "ab"},
      {"list items", "<ol><li>a</li><li>b<ul><li>c</li></ul></li></ol>", "1. a\n2. b\n   - c"},
      {"inline code with a backtick", "<p>x <code>a`b</code></p>", "x `` a`b ``"},
      {"pre with three backticks", "<pre><code>x\n```\n</code></pre>", "````\nx\n```\n````"},
      {"pre without code or final LF", "<pre>a &lt; b</pre>", "```\na < b\n```"},
      {"pre without its close", "<pre>a*", "a\\*"},
      {"emphasis", "<p><b>a</b><strong>b</strong><i>c</i><em>d</em><s>e</s><del>f</del></p>",
       "**a****b***c**d*~~e~~~~f~~"},
      {"inline tags stay", "<u>a</u><sub>b</sub><sup>c</sup><mark>d</mark>", "<u>a</u><sub>b</sub><sup>c</sup><mark>d</mark>"},
      {"image", "<img src=\"a.png\" alt=\"x\" onerror=\"y\">", "<img alt=\"x\" src=\"a.png\">"},
      {"break and rule", "a<br>b<hr>c", "a<br>b\n\n---\n\nc"},
      {"quote", "<blockquote><p>q</p></blockquote>", "> q"},
      {"a full stop after a link", "<p>See <a href=\"https://e.org/shop\">the shop</a>.</p>", "See [the shop](https://e.org/shop)."},
      {"a full stop after digits stays escaped", "<p><b>1</b>. a</p><p>2. b 3.5</p>", "**1**. a\n\n2\\. b 3\\.5"},
      {"text stays literal", "<p>1. a &amp;copy; [x] *y* 1) &lt;b&gt;</p>", "1\\. a \\&copy; &#91;x&#93; \\*y\\* 1) \\<b\\>"},
      {"browser envelope", "<meta charset=\"utf-8\"><b style=\"font-weight:normal;\" id=\"x\"><span>a</span></b>",
       "**<span>a</span>**"},
      {"script dropped", "<p>a</p><script>alert(1)</script><style>p{}</style>", "a"},
      {"agreeing source", formula("math-inline", "x&lt;y", "\\(x&lt;y\\)"), "\\(x<y\\)"},
      {"agreeing display source", formula("math-block", "x", "$$x$$"), "$$x$$"},
      {"disagreeing source", formula("math-inline", "y", "$x$"), "$y$"},
      {"source holding more", formula("math-inline", "x", "$x$ *b*"), "$x$"},
      {"block without source", formula("math-block", "x", nullptr) + "<p>b</p>", "$$\nx\n$$\n\nb"},
      {"formula without closing tag", "<span class=\"math-inline\" data-tex=\"x\">x", "<span class=\"math-inline\" data-tex=\"x\">x"},
      {"crafted data-tex", formula("math-inline", "x$ **y** $z", nullptr), "x\\$ \\*\\*y\\*\\* \\$z"},
      {"crafted data-tex, wrong source", formula("math-inline", "x$ &lt;b&gt;y&lt;/b&gt; $z", "$q$"),
       "x\\$ \\<b\\>y\\</b\\> \\$z"},
      {"crafted block data-tex", formula("math-block", "x\n$$\n# h", nullptr), "x\n\\$\\$\n\\# h"},
      {"copied table", table, table},
      {"table before text", table + "<p>y</p>", table + "\n\ny"},
      {"foreign table", "<table>\n <thead><tr><th> h </th></tr></thead>\n<tr>\n<td><b>a</b>&amp;</td><td></td></tr>\n</table>",
       "<table data-kova-table=\"semantic\"><tbody><tr><th><p>h</p></th></tr><tr><td><p><b>a</b>&amp;</p></td>"
       "<td><p></p></td></tr></tbody></table>"},
      {"table without close", "<table><tr><td>a</td></tr>", "a"},
      {"nothing left", "<div>\n</div>", ""},
  };
  for (const Row& r : rows) EXPECT_EQ(html_to_markdown(r.in), r.out) << r.what;
}

// HTML as web pages write it: quotes hold their paragraphs, ordered lists keep their start and
// numbers, nesting is kept by indentation, the source's line feeds between tags add nothing, a
// code block keeps its language, a key is code, and header cells stay header cells.
TEST(ClipboardPaste, WebPageHtmlKeepsItsStructure) {
  // Nested content is indented by the width of the markers around it, so c, in a list under b,
  // which is itself under a, stands after four blanks. Items whose text is in paragraphs are
  // separated by a blank line, and code in an item is indented with it, since at the left edge it
  // would fall out of the list.
  const Row rows[] = {
      {"quote with two paragraphs", "<blockquote>\n  <p>one</p>\n  <p>two</p>\n</blockquote>\n<p>after</p>",
       "> one\n>\n> two\n\nafter"},
      {"ordered list with a start", "<ol start=\"3\">\n  <li>c</li>\n  <li>d</li>\n</ol>", "3. c\n4. d"},
      {"nested lists", "<ul>\n<li>a\n<ul>\n<li>b\n<ol><li>c</li></ol></li>\n</ul>\n</li>\n<li>e</li>\n</ul>",
       "- a\n  - b\n    1. c\n- e"},
      {"loose items", "<ul><li><p>a</p></li><li><p>b</p></li></ul>", "- a\n\n- b"},
      {"list in a quote", "<blockquote><ul><li>x</li><li>y</li></ul></blockquote>", "> - x\n> - y"},
      {"code with a language", "<pre><code class=\"language-rust\">fn main() {}\n</code></pre>",
       "```rust\nfn main() {}\n```"},
      {"code in an item", "<ul><li>x<pre><code>a\nb\n</code></pre></li></ul>", "- x\n\n  ```\n  a\n  b\n  ```"},
      {"a key", "<p>Press <kbd>Ctrl</kbd>+<kbd>K</kbd></p>", "Press ` Ctrl `\\+` K `"},
      {"wrapped paragraph text", "<p>one\n   two</p>", "one two"},
      {"header cells", "<table><thead><tr><th>h</th></tr></thead><tbody><tr><td>d</td></tr></tbody></table>",
       "<table data-kova-table=\"semantic\"><tbody><tr><th><p>h</p></th></tr><tr><td><p>d</p></td></tr></tbody>"
       "</table>"},
  };
  for (const Row& r : rows) EXPECT_EQ(html_to_markdown(r.in), r.out) << r.what;

  // The rich copy of a pipe table writes its header row as header cells, so it pastes back so.
  auto text = std::make_shared<const std::string>("| h | i |\n| --- | --- |\n| d | e |\n");
  WindowIdentity id;
  id.window_end = text->size();
  const auto copy = copy_selection_rich(parse::parse_window(id, text, ParseContext{}), 0, text->size(), true);
  ASSERT_TRUE(copy);
  EXPECT_NE(copy->html.find("<th>h</th><th>i</th>"), std::string::npos) << copy->html;
  // A data cell must stay a data cell, or the header check above could also pass by making headers
  // of them all.
  EXPECT_NE(copy->html.find("<td>d</td>"), std::string::npos) << copy->html;
  // The copy writes bare header cells; the conversion rebuilds the table and wraps their content,
  // hence the paragraph in this search.
  EXPECT_NE(html_to_markdown(copy->html).find("<th><p>h</p></th>"), std::string::npos);
}

// Shortens each run of three or more line feeds to two. Every pass erases one line feed and
// searches again from the start, so a run of four takes two passes. Blank runs inside code would
// shrink too, so the documents below must not contain any.
std::string single_blank_lines(std::string s) {
  for (size_t at; (at = s.find("\n\n\n")) != std::string::npos;) s.erase(at, 1);
  return s;
}

// The documents use the forms the converter itself writes: hyphens for bullets, stars for
// emphasis, three hyphens for nothing but tables and rules elsewhere. HTML does not record which
// bullet sign was typed, so a list written with stars would come back with hyphens and fail; new
// documents must keep to these forms.
TEST(ClipboardPaste, TheRichCopyComesBackAsItsMarkdown) {
  const char* documents[] = {
      "one\n\ntwo",
      "# Title\n\n## Sub\n\ntext",
      "*a* **b** ~~c~~ and ***d***",
      "[link](https://e.org/x) and [t](a_b.md)",
      "x ` a ` y and `` a`b ``",
      "```\nint x;\n  y\n```",
      "````\n```\n````",
      "a $x<y$ b",
      "a \\(x^2\\) b",
      "$$x$$",
      "\\[\\frac{a}{b}\\]",
      "$$\nx\n$$",
      "- a\n- b",
      "3. c\n4. d",
      "- a\n  - b\n- c",
      "> q\n>\n> r",
      "```rust\nfn x() {}\n```",
      "1\\. not a list, \\# not a heading, &#91;x&#93;\n\n2\\) no item",
      "<table data-kova-table=\"semantic\"><tbody><tr><td><p>a</p></td><td rowspan=\"2\"><p><b>b</b></p></td></tr>"
      "<tr><td><p>c</p></td></tr></tbody></table>",
  };
  for (const char* md : documents) {
    auto text = std::make_shared<const std::string>(md);
    WindowIdentity id;
    id.window_end = text->size();
    const auto window = parse::parse_window(id, text, ParseContext{});
    auto copy = copy_selection_rich(window, 0, text->size(), true);
    ASSERT_TRUE(copy) << md;
    // A block's line feed pairs add up where two blocks meet; more blank lines between blocks
    // are the same Markdown.
    EXPECT_EQ(single_blank_lines(html_to_markdown(copy->html)), md) << copy->html;
    // The plain side was copied as Markdown, so falling back to it could hide a formula lost in
    // conversion. The check above looks at the conversion by itself and would show that.
    EXPECT_EQ(single_blank_lines(markdown_for_paste(copy->plain, copy->html)), md) << copy->html;
  }
}

// Runs the built tool as a separate process, so argument handling, standard input and exit codes
// are covered along with the conversions.
TEST(ClipboardPaste, TheToolCommands) {
  auto run = [](std::vector<std::string> args, const std::string& input) {
    test::ProcessOptions options;
    options.stdin_data = input;
    // args is the lambda's own copy, so putting the command group in front does not change the
    // caller's list.
    args.insert(args.begin(), "clipboard");
    return test::run_process(test::kova_tool_binary(), args, options);
  };
  auto r = run({"paste-html"}, "<meta charset=\"utf-8\"><b>1. a</b> <a href=\"https://e.org/(x)\">l</a>\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // The line feed that ends the input is gone, because the HTML conversion trims it. The escape
  // command below keeps its final one.
  EXPECT_EQ(r.out, "**1\\. a** [l](https://e.org/%28x%29)");
  r = run({"escape"}, "1) a\n");
  EXPECT_EQ(r.out, "1\\) a\n");
  r = run({"escape", "--lines"}, "1. a\r\nb\n");
  // The option selects the hard-break form: CR LF becomes two blanks and a line feed, and the
  // final line feed gets none.
  EXPECT_EQ(r.out, "1\\. a  \nb\n");
  // An unknown option must fail with 2 instead of being ignored, or a mistyped --lines would
  // quietly give the other escaping.
  EXPECT_EQ(run({"escape", "--bogus"}, "").exit_code, 2);
}

}  // namespace
}  // namespace kova::clipboard_content
