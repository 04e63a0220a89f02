// Extensions, each on its own, through the HTML renderer; and the same
// syntax as plain CommonMark when the extension is off.
#include "support.h"

namespace md = kova::markdown_parser;

namespace {

struct Case {
  const char* ext;
  const char* markdown;
  const char* html;
};

const Case kCases[] = {
    // strikethrough: one or two tildes, matched by length; three are text
    {"strikethrough", "a ~b~ ~~c~~ ~~~d~~~ ~~e~\n",
     "<p>a <del>b</del> <del>c</del> ~~~d~~~ ~~e~</p>\n"},
    {"none", "~~c~~\n", "<p>~~c~~</p>\n"},
    // subscript takes the single tilde, strikethrough the double
    {"strikethrough,subscript", "H~2~O ~~gone~~\n", "<p>H<sub>2</sub>O <del>gone</del></p>\n"},
    {"superscript", "x^2^ and ^^y\n", "<p>x<sup>2</sup> and ^^y</p>\n"},
    {"none", "x^2^ H~2~O\n", "<p>x^2^ H~2~O</p>\n"},
    // math
    {"math", "$a+b$ and $$\\int x$$\n",
     "<p><span class=\"math math-inline\">a+b</span> and <span class=\"math math-display\">\\int x</span></p>\n"},
    {"math", "$$\nx = 1\n$$\n", "<p><span class=\"math math-display\">\nx = 1\n</span></p>\n"},
    {"math", "$ a$ \\$b$ $c $\n", "<p>$ a$ $b$ $c $</p>\n"},
    {"math", "$*a*$ `$b$`\n", "<p><span class=\"math math-inline\">*a*</span> <code>$b$</code></p>\n"},
    {"none", "$a$\n", "<p>$a$</p>\n"},
    // tables
    {"tables", "a | b\n:-|-:\nc | d\n",
     "<table>\n<thead>\n<tr>\n<th align=\"left\">a</th>\n<th align=\"right\">b</th>\n</tr>\n</thead>\n"
     "<tbody>\n<tr>\n<td align=\"left\">c</td>\n<td align=\"right\">d</td>\n</tr>\n</tbody>\n</table>\n"},
    {"tables", "intro\n| a |\n| - |\n",
     "<p>intro</p>\n<table>\n<thead>\n<tr>\n<th>a</th>\n</tr>\n</thead>\n</table>\n"},
    {"tables", "a\n---\n", "<h2>a</h2>\n"},
    // A pipe after a backslash stays in its cell even when that backslash is escaped; a code
    // span keeps none.
    {"tables", "| a\\\\|b | `c|d` |\n| - | - | - |\n",
     "<table>\n<thead>\n<tr>\n<th>a|b</th>\n<th>`c</th>\n<th>d`</th>\n</tr>\n</thead>\n</table>\n"},
    {"tables", "| a\\\\|b | `c\\|d` |\n| - | - |\n",
     "<table>\n<thead>\n<tr>\n<th>a|b</th>\n<th><code>c|d</code></th>\n</tr>\n</thead>\n</table>\n"},
    {"none", "| a |\n| - |\n", "<p>| a |\n| - |</p>\n"},
    // task lists
    {"tasklists", "- [ ] open\n- [x] done\n- [y] no\n",
     "<ul>\n<li><input disabled=\"\" type=\"checkbox\"> open</li>\n"
     "<li><input checked=\"\" disabled=\"\" type=\"checkbox\"> done</li>\n<li>[y] no</li>\n</ul>\n"},
    {"none", "- [ ] open\n", "<ul>\n<li>[ ] open</li>\n</ul>\n"},
    // footnotes: a reference needs a definition
    {"footnotes", "a[^1] b[^none]\n\n[^1]: The *note*.\n    More.\n",
     "<p>a<sup class=\"footnote-reference\"><a href=\"#1\">1</a></sup> b[^none]</p>\n"
     "<div class=\"footnote-definition\" id=\"1\"><sup class=\"footnote-definition-label\">1</sup>\n"
     "<p>The <em>note</em>.\nMore.</p>\n</div>\n"},
    // older syntax: any reference counts, definitions nest
    {"old-footnotes", "b[^none]\n\n[^a]: one\n    [^b]: two\n",
     "<p>b<sup class=\"footnote-reference\"><a href=\"#none\">1</a></sup></p>\n"
     "<div class=\"footnote-definition\" id=\"a\"><sup class=\"footnote-definition-label\">2</sup>\n"
     "<p>one</p>\n<div class=\"footnote-definition\" id=\"b\"><sup class=\"footnote-definition-label\">3</sup>\n"
     "<p>two</p>\n</div>\n</div>\n"},
    {"none", "a[^1]\n\n[^1]: x\n", "<p>a<a href=\"x\">^1</a></p>\n"},
    // alerts
    {"alerts", "> [!NOTE]\n> body\n", "<blockquote class=\"markdown-alert-note\">\n<p>body</p>\n</blockquote>\n"},
    {"alerts", "> [!caution]\n", "<blockquote class=\"markdown-alert-caution\">\n</blockquote>\n"},
    {"alerts", "> [!TIP] same line\n", "<blockquote>\n<p>[!TIP] same line</p>\n</blockquote>\n"},
    {"alerts", "> text\n> [!NOTE]\n", "<blockquote>\n<p>text\n[!NOTE]</p>\n</blockquote>\n"},
    {"none", "> [!NOTE]\n> body\n", "<blockquote>\n<p>[!NOTE]\nbody</p>\n</blockquote>\n"},
    // wiki links
    {"wikilinks", "[[Page]] [[Target|the label]] ![[pic.png]]\n",
     "<p><a href=\"Page\">Page</a> <a href=\"Target\">the label</a> <img src=\"pic.png\" alt=\"pic.png\" /></p>\n"},
    {"none", "[[Page]]\n", "<p>[[Page]]</p>\n"},
};

TEST(MarkdownExtensions, RenderTable) {
  for (const Case& c : kCases) {
    auto ext = md::parse_extension_list(c.ext);
    ASSERT_TRUE(ext) << c.ext;
    EXPECT_EQ(md::render_html(c.markdown, *ext), c.html) << c.ext << " | " << c.markdown;
  }
}

// The renderer escapes whole runs at a time: every character that needs
// escaping must be found at any offset within and across those runs.
TEST(MarkdownExtensions, EscapingAtEveryOffset) {
  const std::pair<char, std::string> kEscapes[] = {{'&', "&amp;"}, {'<', "&lt;"}, {'>', "&gt;"}, {'"', "&quot;"}};
  for (const auto& [c, escaped] : kEscapes) {
    for (std::size_t at = 0; at < 40; ++at) {
      std::string code = std::string(at, 'a') + c + std::string(40 - at, 'b') + c;
      std::string expected = std::string(at, 'a') + escaped + std::string(40 - at, 'b') + escaped;
      EXPECT_EQ(md::render_html("    " + code + "\n"), "<pre><code>" + expected + "\n</code></pre>\n") << c << at;
    }
  }
  EXPECT_EQ(md::render_html(std::string("    ") + std::string(20, 'x') + '\0' + "y\n"),
            "<pre><code>" + std::string(20, 'x') + "\xEF\xBF\xBDy\n</code></pre>\n");
}

// Footnotes defined outside the text: their references are recognised under the labels'
// normal form; other labels, and everything with footnotes off, stay text.
TEST(MarkdownExtensions, FootnotesAssumedFromOutside) {
  struct Row {
    md::Extension ext;
    std::vector<std::string> assumed;
    const char* text;
    std::vector<std::string> references;
  };
  const Row rows[] = {
      {md::Extension::footnotes, {"1"}, "a[^1] b[^2]\n", {"1"}},
      {md::Extension::footnotes, {"NOTE"}, "a[^note]\n", {"note"}},
      {md::Extension::footnotes, {}, "a[^1]\n", {}},
      {md::Extension::footnotes, {"1"}, "a[^1]\n\n[^1]: here too\n", {"1"}},
      {md::Extension::none, {"1"}, "a[^1]\n", {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    md::Parser parser(r.text, r.ext);
    parser.assume_footnotes(r.assumed);
    std::vector<std::string> seen;
    md::Event e;
    while (parser.next(e))
      if (e.kind == md::EventKind::footnote_reference) seen.emplace_back(e.text);
    EXPECT_EQ(seen, r.references);
  }
}

TEST(MarkdownExtensions, ExtensionListParsing) {
  EXPECT_EQ(*md::parse_extension_list(""), md::Extension::none);
  EXPECT_EQ(*md::parse_extension_list("tables, math"), md::Extension::tables | md::Extension::math);
  EXPECT_TRUE(md::has(*md::parse_extension_list("old-footnotes"), md::Extension::footnotes));
  std::string bad;
  EXPECT_FALSE(md::parse_extension_list("tables,smart", &bad));
  EXPECT_EQ(bad, "smart");
}

}  // namespace
