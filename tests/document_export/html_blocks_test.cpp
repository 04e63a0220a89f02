/*
 * Feeds small Markdown texts through the page exporter and compares the resulting HTML body
 * exactly, newlines included. Most cases go through body_of, which expects no error and returns
 * the markup; the depth and budget cases call export_page themselves because they look at its
 * error. Heading ids and footnote numbers depend on what came earlier in the same text, so those
 * cases hold several items at once.
 */
#include <gtest/gtest.h>

#include "page_fixture.h"

namespace kova::test {
namespace {

namespace de = document_export;

// Asks for the body without the surrounding page and names the document /notes/doc.md. An error is
// recorded with the Markdown that caused it, and the markup is still returned so the caller's
// comparison runs too.
std::string body_of(std::string_view markdown, de::ExportRequest request = {}) {
  auto run = export_page(markdown, request, std::string("/notes/doc.md"), true);
  EXPECT_EQ(run.error, std::nullopt) << markdown;
  return run.html;
}

// Some results are easy to break: a plain quote keeps an empty class, an unaligned column keeps an
// empty text-align, and a javascript: link loses its address but not its text. Raw inline HTML
// passes while a script leaves just a newline. A missing image shows its alt text stripped of
// markup, with its path as the title. An attribute block such as {width=50% align=center} is
// swallowed, but {note} stays as text.
TEST(HtmlBlocks, EventsBecomeMarkup) {
  struct Case {
    std::string markdown, html;
  } cases[] = {
      {"one\ntwo\n", "<p>one<br>\ntwo</p>\n"},
      {"> q\n", "<blockquote class=\"\"><p>q</p>\n</blockquote>\n"},
      {"> [!NOTE]\n> n\n", "<blockquote class=\"callout-note\"><strong class=\"callout-title\">Note</strong><p>n</p>\n"
                           "</blockquote>\n"},
      {"> [!CAUTION]\n> c\n", "<blockquote class=\"callout-caution\"><strong class=\"callout-title\">Caution</strong>"
                              "<p>c</p>\n</blockquote>\n"},
      {"1. a\n", "<ol start=\"1\"><li>a</li>\n</ol>\n"},
      {"3. a\n", "<ol start=\"3\"><li>a</li>\n</ol>\n"},
      {"- [ ] t\n- [x] d\n", "<ul><li><input type=\"checkbox\" disabled> t</li>\n"
                             "<li><input type=\"checkbox\" disabled checked> d</li>\n</ul>\n"},
      {"| a | b |\n|:-|--|\n| 1 | 2 |\n",
       "<div class=\"table-scroll\"><table><thead><tr><th style=\"text-align:left\">a</th>"
       "<th style=\"text-align:\">b</th></tr></thead><tbody><tr><td style=\"text-align:left\">1</td>"
       "<td style=\"text-align:\">2</td></tr></tbody></table></div>\n"},
      {"*e* **s** ~~d~~ `c<`\n", "<p><em>e</em> <strong>s</strong> <del>d</del> <code>c&lt;</code></p>\n"},
      {"---\n", "<hr>\n"},
      {"[x](https://a.b/ \"t\") <me@x.org>\n",
       "<p><a href=\"https://a.b/\" title=\"t\">x</a> <a href=\"mailto:me@x.org\" title=\"\">me@x.org</a></p>\n"},
      {"[x](javascript:alert(1))\n", "<p><a href=\"\" title=\"\">x</a></p>\n"},
      {"[r](img/a.png)\n", "<p><a href=\"img/a.png\" title=\"\">r</a></p>\n"},
      {"<b>raw</b>\n", "<p><b>raw</b></p>\n"},
      {"<script>alert(1)</script>\n", "\n"},
      {"![alt *b* `c`](p.png \"T\")\n",
       "<p><span class=\"resource-missing\" title=\"p.png\">[图片：alt b c]</span></p>\n"},
      {"![](p\"q.png)\n", "<p><span class=\"resource-missing\" title=\"p&quot;q.png\">[图片：p\"q.png]</span></p>\n"},
      {"![a](p.png){width=50% align=center} after\n",
       "<p><span class=\"resource-missing\" title=\"p.png\">[图片：a]</span> after</p>\n"},
      {"![a](p.png){note} after\n", "<p><span class=\"resource-missing\" title=\"p.png\">[图片：a]</span>{note} after</p>\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(body_of(c.markdown), c.html) << c.markdown;
  // Only both ends are compared, because the base64 between them depends on how the formula is
  // drawn. The alt text carries the formula's source, escaped.
  const std::string math = body_of("$x<1$\n");
  EXPECT_TRUE(math.starts_with("<p><span class=\"math-inline\"><img src=\"data:image/svg+xml;base64,")) << math;
  EXPECT_TRUE(math.ends_with("\" alt=\"x&lt;1\"></span></p>\n")) << math;
}

TEST(HtmlBlocks, CodeBlocksAreEscapedWithTheirLabelAndLineNumbers) {
  // Left at its defaults, which have line numbers on.
  de::ExportRequest numbered;
  de::ExportRequest plain;
  plain.code_block_line_numbers = false;
  // The label is the first word of the info string, "c++" out of "c++ x". The carriage return is
  // dropped, and the blank second line keeps its number although it has no coloured span. The "<"
  // is escaped inside a span of its own, so colouring comes before escaping.
  EXPECT_EQ(body_of("```c++ x\na<b\r\n\nend\n```\n", numbered),
            "<section class=\"code-block\"><div class=\"code-language\">c++</div><pre><code>"
            "<span class=\"line-number\" aria-hidden=\"true\">1</span>"
            "<span style=\"color:rgba(36,41,46,1.000);font-weight:400;font-style:normal\">a</span>"
            "<span style=\"color:rgba(215,58,73,1.000);font-weight:400;font-style:normal\">&lt;</span>"
            "<span style=\"color:rgba(36,41,46,1.000);font-weight:400;font-style:normal\">b</span>\n"
            "<span class=\"line-number\" aria-hidden=\"true\">2</span>\n"
            "<span class=\"line-number\" aria-hidden=\"true\">3</span>"
            "<span style=\"color:rgba(36,41,46,1.000);font-weight:400;font-style:normal\">end</span>\n"
            "</code></pre></section>\n");
  // An indented block names no language: it is labelled "text" and written without colour spans.
  EXPECT_EQ(body_of("    indented\n", plain),
            "<section class=\"code-block\"><div class=\"code-language\">text</div><pre><code>indented\n"
            "</code></pre></section>\n");
  // An empty fence has no lines, so not even a newline appears inside the code element.
  EXPECT_EQ(body_of("```\n```\n", plain),
            "<section class=\"code-block\"><div class=\"code-language\">text</div><pre><code>"
            "</code></pre></section>\n");
}

// Beside its own id, a heading answers to the hosts' slug style (underscores kept, repeats
// from -1) through an empty anchor, when that name differs and is free.
TEST(HtmlBlocks, HeadingIdsAreUniqueInDocumentOrder) {
  // The second Intro takes intro-2, so "Intro 2" finds its own id in use and becomes intro-2-2. It
  // gets no extra anchor, because its host name is that same taken intro-2. "!!!" leaves no usable
  // characters and falls back to its position, the fourth heading.
  EXPECT_EQ(body_of("# Intro\n## Intro\n# Intro 2\n# !!!\n# Ünïcode *Mixed* `Code`\n"),
            "<h1 id=\"intro\">Intro</h1>\n<h2 id=\"intro-2\"><a id=\"intro-1\"></a>Intro</h2>\n"
            "<h1 id=\"intro-2-2\">Intro 2</h1>\n<h1 id=\"heading-4\">!!!</h1>\n"
            "<h1 id=\"ünïcode-mixed-code\">Ünïcode <em>Mixed</em> <code>Code</code></h1>\n");
  // The third Intro's host name intro-2 is the second's own id, which keeps it.
  EXPECT_EQ(body_of("# Intro\n# Intro\n# Intro\n"),
            "<h1 id=\"intro\">Intro</h1>\n<h1 id=\"intro-2\"><a id=\"intro-1\"></a>Intro</h1>\n"
            "<h1 id=\"intro-3\">Intro</h1>\n");
  EXPECT_EQ(body_of("## napi_finalize\n"), "<h2 id=\"napifinalize\"><a id=\"napi_finalize\"></a>napi_finalize</h2>\n");
  // The hosts' style gives each space its own "-", also where a dropped character stood.
  EXPECT_EQ(body_of("## Foo — Bar\n"), "<h2 id=\"foo-bar\"><a id=\"foo--bar\"></a>Foo — Bar</h2>\n");
  // Dropping the emoji leaves a leading space, which the host name turns into "-" and the
  // heading's own id trims away.
  EXPECT_EQ(body_of("## 🎉 Emoji title\n"),
            "<h2 id=\"emoji-title\"><a id=\"-emoji-title\"></a>🎉 Emoji title</h2>\n");
}

// The first reference decides the number: z is used first and gets 1, a gets 2. The notes
// themselves stay in the order they are defined, so number 2 is written before number 1. Links
// show the label, not the number.
TEST(HtmlBlocks, FootnotesAreNumberedAtFirstUse) {
  EXPECT_EQ(body_of("b[^z] a[^a]\n\n[^a]: A\n[^z]: Z\n"),
            "<p>b<sup><a href=\"#kova-footnote-1\">z</a></sup> a<sup><a href=\"#kova-footnote-2\">a</a></sup></p>\n"
            "<aside class=\"footnote\" id=\"kova-footnote-2\"><sup>a</sup> <p>A</p>\n</aside>\n"
            "<aside class=\"footnote\" id=\"kova-footnote-1\"><sup>z</sup> <p>Z</p>\n</aside>\n");
}

TEST(HtmlBlocks, DetailsBodiesAreWrittenByANestedCallUpToSixteenDeep) {
  EXPECT_EQ(body_of("<details><summary>S</summary>\n\n**in**\n\n</details>\n"),
            "<details><summary>S</summary><p><strong>in</strong></p>\n</details>");
  // The blank line after each opening tag ends the HTML block, so the next level is read as
  // Markdown again.
  auto nested = [](int depth) {
    std::string md;
    for (int i = 0; i < depth; ++i) md += "<details><summary>L</summary>\n\n";
    md += "core\n\n";
    for (int i = 0; i < depth; ++i) md += "</details>\n\n";
    return md;
  };
  // Finding the innermost paragraph shows that all sixteen levels were really written, not just
  // accepted.
  auto ok = export_page(nested(16), {}, std::nullopt, true);
  EXPECT_EQ(ok.error, std::nullopt);
  EXPECT_NE(ok.html.find("<p>core</p>"), std::string::npos);
  auto deep = export_page(nested(17), {}, std::nullopt, true);
  EXPECT_EQ(deep.error, std::optional<std::string>(de::kDetailsTooDeep));
  // The last argument starts the call at depth 17. Even a text without details is refused there,
  // so the depth is tested on entry.
  EXPECT_EQ(export_page("x", {}, std::nullopt, true, 17).error, std::optional<std::string>(de::kDetailsTooDeep));
}

TEST(HtmlBlocks, BudgetsOfEventsAndHeadingsEndThePage) {
  std::string headings;
  // Counting from 0 through 16384 gives 16,385 headings. They are empty to keep the events per
  // heading low, so the heading budget is the one that ends this page.
  for (int i = 0; i <= 16384; ++i) headings += "#\n";
  auto run = export_page(headings, {}, std::nullopt, true);
  EXPECT_EQ(run.error, std::optional<std::string>(de::kTooManyHeadings));
  std::string words;
  // Four events a line come to about 520,000. No line is a heading, so the heading budget cannot
  // end the page first.
  for (int i = 0; i < 130000; ++i) words += "*a*\n";  // start, text, end, soft break... per line
  auto events = export_page(words, {}, std::nullopt, true);
  EXPECT_EQ(events.error, std::optional<std::string>(de::kTooManyEvents));
}

}  // namespace
}  // namespace kova::test
