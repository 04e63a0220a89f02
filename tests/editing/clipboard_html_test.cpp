// The clipboard's HTML dialect and its whitelist.
#include <gtest/gtest.h>

#include "editing/clipboard_content.h"

namespace kova::clipboard_content {
namespace {

// Checks both the HTML the clipboard writes and the HTML it lets through. markdown_to_html renders
// Markdown with a small set of tags, sanitize_html rewrites foreign markup so that listed tags and
// attributes remain, and is_safe_url decides which addresses may stay. The results are compared as
// whole strings, so the order of attributes and the line feeds inside formulas and code are part
// of what is fixed here. A javascript address is emptied in a rendered link, while an image that
// has one is left out.
TEST(MarkdownToHtml, Cases) {
  // A formula is written with two attributes: data-tex holds the TeX alone, and
  // data-kova-math-source the source with its delimiters, so that a paste can restore them as
  // typed. Line ends in the source become character references, which keeps a CR LF there, while
  // data-tex has line feeds alone.
  struct Case {
    const char* markdown;
    // A soft and a hard line break both come out as br, column alignment is not written, and an
    // image's alt text is flattened, so code and emphasis inside it leave just their letters.
    const char* html;
  } cases[] = {
      {"$x<y$", "<p><span class=\"math-inline\" data-tex=\"x&lt;y\" data-kova-math-source=\"$x&lt;y$\">x&lt;y</span></p>"},
      // Display math is an inline of its paragraph; the formula keeps the lines around it.
      {"$$\na\nb\n$$",
       "<p><div class=\"math-block\" data-tex=\"\na\nb\n\" data-kova-math-source=\"$$&#10;a&#10;b&#10;$$\">\na\nb\n</div></p>"},
      {"$$\r\na\r\n$$",
       "<p><div class=\"math-block\" data-tex=\"\na\n\" data-kova-math-source=\"$$&#13;&#10;a&#13;&#10;$$\">\na\n</div></p>"},
      {"# T", "<h1>T</h1>"},
      {"1. a", "<ol start=\"1\"><li>a</li></ol>"},
      {"- a", "<ul><li>a</li></ul>"},
      {"[t](javascript:alert(1))", "<p><a href=\"\">t</a></p>"},
      {"[t](https://e.x/?a=\"b\" 'title')", "<p><a href=\"https://e.x/?a=&quot;b&quot;\">t</a></p>"},
      {"![a *b*](javascript:x)", "<p></p>"},
      {"![a `c` *b*](p.png \"t\")", "<p><img src=\"p.png\" alt=\"a c b\" title=\"t\"></p>"},
      {"a\nb  \nc", "<p>a<br>b<br>c</p>"},
      {"| h | i |\n|:-|-:|\n| a | b |", "<table><thead><tr><th>h</th><th>i</th></tr></thead><tr><td>a</td><td>b</td></tr></table>"},
      {"- [ ] a\n- [x] b", "<ul><li>☐ a</li><li>☑ b</li></ul>"},
      {"~~s~~ `<c>`", "<p><del>s</del> <code>&lt;c&gt;</code></p>"},
      {"```js\n<x>\n```", "<pre><code class=\"language-js\">&lt;x&gt;\n</code></pre>"},
      {"> q\n\n---", "<blockquote><p>q</p></blockquote><hr>"},
      {"a<!-- c -->b", "<p>ab</p>"},
      {"<!-- c -->\n\nx", "\n<p>x</p>"},
      {"a <b onclick=\"x\">b</b>", "<p>a <b>b</b></p>"},
      {"x[^1]\n\n[^1]: n", "<p>x<a href=\"n\">^1</a></p>"},  // no footnotes: a reference link
  };
  for (const auto& c : cases) EXPECT_EQ(markdown_to_html(c.markdown), c.html) << c.markdown;
}

TEST(SanitizeHtml, Cases) {
  // Attributes are written in the sanitizer's order, not the input's: an image given title, src,
  // alt comes out as alt, src, title. Numbers are checked but kept as spelled, so a rowspan of +2
  // or 65535 stays, while a colspan of -1 or 70000 is dropped.
  struct Case {
    // Dropping differs by tag: script, style, iframe and object go with their content, while
    // section loses just its tags. A style or comment that is never closed swallows the rest of
    // the input.
    const char* html;
    const char* sanitized;
  } cases[] = {
      {"<table border=\"1\" align=\"center\">", "<table data-kova-table=\"semantic\" data-align=\"center\">"},
      {"<td align=Center>", "<td>"},
      {"<td rowspan=\"+2\" colspan=\"-1\">", "<td rowspan=\"+2\">"},
      {"<td rowspan=\"65535\" colspan=\"70000\">", "<td rowspan=\"65535\">"},
      {"<td rowspan=\"+\" colspan=\"0000000003\">", "<td colspan=\"0000000003\">"},
      {"<ol start=\"3\" reversed>", "<ol start=\"3\">"},
      {"<span class=\"math-inline\" data-tex=\"x\">", "<span class=\"math-inline\" data-tex=\"x\">"},
      {"<span data-tex=\"x\" class=\"other\">", "<span>"},
      {"<span class=\"kova-fg-red other\">", "<span class=\"kova-fg-red\">"},
      {"<span style=\"color: red; position: fixed\">", "<span style=\"color:#ff0000ff\">"},
      {"<font face=\"Arial\" size=\"5\" color=\"red\">", "<font style=\"color:#ff0000ff\" color=\"#ff0000\" face=\"Arial\" size=\"5\">"},
      {"a<script>alert('<b>')</script>b", "ab"},
      {"a<style>b", "a"},
      {"<iframe src=x></iframe><object>o</object>z", "z"},
      {"a<!-- x -->b", "ab"},
      {"a<!-- x", "a"},
      {"a < b &nbsp;&amp;", "a &lt; b \u00a0&amp;"},
      {"<IMG title=\"t\" src=\"p.png\" alt=\"a\">", "<img alt=\"a\" src=\"p.png\" title=\"t\">"},
      {"<img src=\"javascript:x\" alt=a>", "<img alt=\"a\">"},
      {"<a href=\"http://e.x\" target=_blank>l</a>", "<a href=\"http://e.x\">l</a>"},
      {"<a href=\"data:text/html,x\">l</a>", "<a>l</a>"},
      {"<br/><hr />", "<br><hr>"},
      {"<section><p title=\"&quot;\">x</p></section>", "<p>x</p>"},
      {"<div data-align=\"right\" align=\"left\">", "<div data-align=\"left\" data-align=\"right\">"},
  };
  for (const auto& c : cases) EXPECT_EQ(sanitize_html(c.html), c.sanitized) << c.html;
}

// The scheme is compared without regard to case and with blanks around the address ignored.
// Relative paths pass, but a/b:c is refused although its colon comes after a slash. Control
// characters are refused as well, both 0x01 and U+0085, which takes two bytes in UTF-8.
TEST(SafeUrl, Schemes) {
  struct Case {
    const char* url;
    bool safe;
  } cases[] = {
      {"https://e.x", true},     {" HTTP://e.x ", true},   {"mailto:a@b", true},   {"file:///c/d", true},
      {"a/b.png", true},         {"", true},               {"javascript:x", false}, {"JavaScript:x", false},
      {"data:x", false},         {"a/b:c", false},         {"http://e\x01.x", false}, {"http://e\u0085.x", false},
      {"vbscript:x", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_safe_url(c.url), c.safe) << c.url;
}

}  // namespace
}  // namespace kova::clipboard_content
