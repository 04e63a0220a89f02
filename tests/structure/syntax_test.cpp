// HTML tags, comments, code elements, front matter, details blocks and labels.
#include <gtest/gtest.h>

#include "structure/fragments.h"
#include "common/syntax.h"

namespace syntax = kova::syntax;

namespace {

// An expected end is the offset just past the closing ">": in "<a href=x/>" it is 11, and the
// slash belongs to the unquoted value, so the tag is not self-closing. A ">" inside quotes does
// not end a tag, and line breaks count as space between its parts.
TEST(HtmlTag, Grammar) {
  struct Case {
    const char* text;
    bool tag;
    const char* name;
    bool closing, self_closing;
    std::size_t end;
  };
  // The row fields are text, whether it parses, lower-cased name, closing, self-closing and end.
  // For rejected text the last four are placeholders that the loop does not compare.
  const Case cases[] = {
      {"<br/>", true, "br", false, true, 5},
      {"<br />", true, "br", false, true, 6},
      {"<a/ >", false, "", false, false, 0},
      {"<a href=>", false, "", false, false, 0},
      {"<a href='x>", false, "", false, false, 0},
      {"<a href='x'", false, "", false, false, 0},
      {"< a>", false, "", false, false, 0},
      {"<1a>", false, "", false, false, 0},
      {"<-a>", false, "", false, false, 0},
      {"</ a>", false, "", false, false, 0},
      {"<", false, "", false, false, 0},
      {"</", false, "", false, false, 0},
      {"<!-- c -->", false, "", false, false, 0},
      {"<h1>", true, "h1", false, false, 4},
      {"<my-tag>", true, "my-tag", false, false, 8},
      {"<DIV>", true, "div", false, false, 5},
      {"</div class=x >", true, "div", true, false, 15},
      {"<a href=x/>", true, "a", false, false, 11},
      {"<p\nclass=\"a>b\"\n>", true, "p", false, false, 16},
  };
  for (const Case& c : cases) {
    auto tag = syntax::parse_html_tag(c.text, 0);
    ASSERT_EQ(tag.has_value(), c.tag) << c.text;
    if (!tag) continue;
    EXPECT_EQ(tag->name, c.name) << c.text;
    EXPECT_EQ(tag->closing, c.closing) << c.text;
    EXPECT_EQ(tag->self_closing, c.self_closing) << c.text;
    EXPECT_EQ(tag->end, c.end) << c.text;
  }
}

// Names are lower-cased while values keep their case. The href span covers the value without its
// quotes, bytes 11 to 14 here, so a caller can cut or replace it in the source.
TEST(HtmlTag, Attributes) {
  std::string t = "<A HREF = 'x y' title=T>";
  auto tag = syntax::parse_html_tag(t, 0);
  ASSERT_TRUE(tag);
  EXPECT_EQ(tag->name, "a");
  EXPECT_EQ(tag->attributes, (std::map<std::string, std::string>{{"href", "x y"}, {"title", "T"}}));
  ASSERT_TRUE(tag->href_span);
  EXPECT_EQ(t.substr(tag->href_span->first, tag->href_span->second - tag->href_span->first), "x y");

  tag = syntax::parse_html_tag("<a href>", 0);
  ASSERT_TRUE(tag);
  EXPECT_EQ(tag->attributes.at("href"), "");
  // An href without a value still gets a span: an empty one at byte 7, right after the name.
  EXPECT_EQ(tag->href_span, (syntax::ByteRange{7, 7}));

  // A repeated attribute keeps its last value.
  tag = syntax::parse_html_tag("<a x=1 x=2>", 0);
  EXPECT_EQ(tag->attributes, (std::map<std::string, std::string>{{"x", "2"}}));
  // An underscore cannot be part of a tag name, so the name stops at "a" and the rest is read as
  // an attribute, with no space needed between them.
  tag = syntax::parse_html_tag("<a_b>", 0);
  EXPECT_EQ(tag->name, "a");
  EXPECT_EQ(tag->attributes, (std::map<std::string, std::string>{{"_b", ""}}));
  tag = syntax::parse_html_tag("<a x=\"1\"y=\"2\">", 0);
  EXPECT_EQ(tag->attributes.size(), 2u);
  // Named, decimal and hexadecimal references are decoded. An unknown name, code point zero, a
  // surrogate and a reference without its semicolon stay as written.
  tag = syntax::parse_html_tag("<img alt=\"a &amp; b &#x41;&#65; &bogus; &#0; &#xD800; &amp\">", 0);
  EXPECT_EQ(tag->attributes.at("alt"), "a & b AA &bogus; &#0; &#xD800; &amp");
  // One named reference may decode to more than one code point, here five bytes of UTF-8.
  tag = syntax::parse_html_tag("<img alt='&NotNestedLessLess; &#9;'>", 0);
  EXPECT_EQ(tag->attributes.at("alt"), "\xE2\xAA\xA1\xCC\xB8 \t");
}

// The search takes the first closing tag from the given offset and does not count nested opening
// tags: from 6 it finds the inner one at 14. Text that looks like a closing tag inside an
// attribute value is passed over.
TEST(HtmlTag, ClosingTagSearch) {
  std::string t = "<code>a<code>b</code>c</code>";
  EXPECT_EQ(syntax::find_closing_tag(t, "code", 6), (syntax::ByteRange{14, 21}));
  std::string q = "<a title='</code>'>x</code>";
  EXPECT_EQ(syntax::find_closing_tag(q, "code", 0), (syntax::ByteRange{20, 27}));
  EXPECT_FALSE(syntax::find_closing_tag("<b>x</b>", "code", 0));
  // The result is where "-->" begins, not where it ends, and a lone ">" before it closes nothing.
  EXPECT_EQ(syntax::find_comment_close(">-->"), 1u);
  EXPECT_FALSE(syntax::find_comment_close("--"));
}

// The 13 bytes of the comment become a span tag of the same 13 bytes (5 + 7 + 1), so offsets
// behind it still fit the source. Left alone are a comment with nothing else on its line, the toc
// markers in either case, and a comment that runs over a line break.
TEST(HtmlComments, StripKeepsLength) {
  using kova::structure_index::kStructureOptions;
  std::string t = "<!-- note --> text\n";
  auto s = syntax::strip_html_comments(t, kStructureOptions);
  EXPECT_TRUE(s.changed());
  EXPECT_EQ(s.view(), "<span" + std::string(7, ' ') + "> text\n");
  for (std::string same : {"<!-- note -->\n", "<!-- toc --> text\n", "<!-- /TOC --> x\n", "<!-- a\nb --> x\n",
                           "plain\n"}) {
    auto r = syntax::strip_html_comments(same, kStructureOptions);
    EXPECT_FALSE(r.changed()) << same;
    // This compares addresses, not contents: unchanged input must be handed back as a view of the
    // caller's own string, which therefore has to outlive the result.
    EXPECT_EQ(r.view().data(), same.data()) << "no copy";
  }
}

// The event's byte range, not its text, supplies the new text, and only for inline HTML; a text
// event with the same range keeps what it had.
TEST(HtmlComments, InlineCommentEventGetsItsSource) {
  std::string t = "a <!-- x --> b";
  kova::markdown_parser::Event e;
  e.kind = kova::markdown_parser::EventKind::inline_html;
  e.start = 2;
  e.end = 12;
  e.text = "something else";
  EXPECT_EQ(syntax::mark_html_comment(t, e).text, "<!-- x -->");
  e.kind = kova::markdown_parser::EventKind::text;
  EXPECT_EQ(syntax::mark_html_comment(t, e).text, "something else");
}

TEST(SimpleInlineHtml, Table) {
  // Accepted are plain text, character references, and properly nested pairs such as b, or a with
  // href and title. One unclosed, crossed, void or unlisted tag, a further attribute, a bare "<"
  // or a comment rejects the whole string.
  const std::pair<const char*, bool> cases[] = {
      {"<b>x</b> <a href='u' title='t'>y</a>", true},
      {"plain text", true},
      {"&lt;", true},
      {"<b>x", false},
      {"<b><i>x</b></i>", false},
      {"<br/>", false},
      {"<span>x</span>", false},
      {"<a target='_blank'>x</a>", false},
      {"<b class='c'>x</b>", false},
      {"a < b", false},
      {"</b>", false},
      {"<!-- c -->", false},
  };
  for (auto [text, ok] : cases) EXPECT_EQ(syntax::is_simple_inline_html(text), ok) << text;
}

// The content is decoded, while end counts source bytes: 6 for the opening tag, 9 for the content
// and 7 for the closing tag make 22, the offset of "!".
TEST(CodeElement, DecodesContent) {
  std::string t = "<code>a &amp; b</code>!";
  auto c = syntax::parse_code_element(t, 0);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->text, "a & b");
  EXPECT_EQ(c->end, 22u);
  EXPECT_FALSE(syntax::parse_code_element("</code>", 0));
  EXPECT_FALSE(syntax::parse_code_element("<code>x", 0));
}

TEST(FrontMatter, Ends) {
  // The end lies past the line break of the closing fence, so that fence needs one. It must also
  // use the same kind of line break as the opening fence, which has to be exactly three dashes at
  // byte 0.
  const std::pair<std::string, std::optional<std::size_t>> cases[] = {
      {"---\nt: 1\n---\n# H", 13},
      {"---\n---\n", 8},
      {"---\r\nt: 1\r\n---\r\n", 16},
      {"---\nt: 1\n---", std::nullopt},
      {"---\r\nt: 1\n---\n", std::nullopt},
      {" ---\n---\n", std::nullopt},
      {"----\n---\n", std::nullopt},
      {"--- \n---\n", std::nullopt},
      {"---\n", std::nullopt},
  };
  for (const auto& [text, end] : cases) EXPECT_EQ(syntax::front_matter_end(text), end) << text;
}

// The body begins right behind the summary's closing tag (9 + 9 + 1 + 10 = 29) and stops before
// the closing details tag, whose 10 bytes lead from 33 to 43.
TEST(DetailsBlock, Offsets) {
  auto d = syntax::parse_details_block("<details><summary>S</summary>body</details>", 0);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->body_start, 29u);
  EXPECT_EQ(d->body_end, 33u);
  EXPECT_EQ(d->end, 43u);
}

TEST(DetailsBlock, Acceptance) {
  // Details may carry only the open attribute, whatever its value, and summary none. Only white
  // space may stand between the two, and the summary must be simple inline HTML. In the last rows
  // an unclosed comment, pre or code fence swallows the closing tag, so the block has no end.
  const std::pair<std::string, bool> cases[] = {
      {"<details open><summary>S</summary>b</details>", true},
      {"<details OPEN=\"no\"><summary>S</summary>b</details>", true},
      {"<DETAILS><summary>S</summary>b</details>", true},
      {"<details class=\"x\"><summary>S</summary>b</details>", false},
      {"<details/><summary>S</summary>b</details>", false},
      {"</details><summary>S</summary>b</details>", false},
      {"<details>\n\n<summary>S</summary>b</details>", true},
      {"<details>x<summary>S</summary>b</details>", false},
      {"<details><summary class=\"x\">S</summary>b</details>", false},
      {"<details><summary><b>x</b></summary>b</details>", true},
      {"<details><summary><a href=\"u\">x</a></summary>b</details>", true},
      {"<details><summary><span>x</span></summary>b</details>", false},
      {"<details><summary><br/></summary>b</details>", false},
      {"<details><summary>a < b</summary>b</details>", false},
      {"<details><summary>S</summary>never closed", false},
      {"<details><summary>S</summary><!-- open </details>", false},
      {"<details><summary>S</summary><pre></details>", false},
      {"<details><summary>S</summary>\n```\n</details>\n", false},
  };
  for (const auto& [text, ok] : cases) EXPECT_EQ(syntax::parse_details_block(text, 0).has_value(), ok) << text;
}

TEST(DetailsBlock, ClosingTagsThatDoNotCount) {
  // Each body holds a "</details>" that must be skipped; the real one follows.
  const char* bodies[] = {
      "\n```\n</details>\n```\n",
      "\n- item\n\n  ```\n  </details>\n  ```\n",
      "\n> ```\n> </details>\n> ```\n",
      "\n    </details>\n",
      "\n`</details>`\n",
      "\n<!-- </details> -->\n",
      "\n<pre>\n</details>\n</pre>\n",
      "\n\\</details>\n",
  };
  for (const char* body : bodies) {
    std::string t = std::string("<details><summary>S</summary>") + body + "</details>";
    auto d = syntax::parse_details_block(t, 0);
    ASSERT_TRUE(d) << body;
    // The end tells which closing tag was taken: stopping at the one inside the body would give an
    // offset short of the text's size.
    EXPECT_EQ(d->end, t.size()) << body;
  }
}

// Unlike the closing tag search, this counts nested blocks, so the first closing tag belongs to
// the inner one and "rest" stays outside.
TEST(DetailsBlock, NestedPairsUp) {
  std::string t = "<details><summary>A</summary>\n<details><summary>B</summary>x</details>\n</details>\nrest";
  auto d = syntax::parse_details_block(t, 0);
  ASSERT_TRUE(d);
  EXPECT_EQ(t.substr(d->end), "\nrest");
}

// Labels that should match get one key: outer space is trimmed, inner runs become one space, and
// case is folded upwards. The folding can lengthen text, which is how "ß" meets "ss". Wide and
// no-break spaces count as space too.
TEST(LinkLabel, Normalisation) {
  EXPECT_EQ(syntax::normalize_link_label("  Foo \t  Bar "), "FOO BAR");
  EXPECT_EQ(syntax::normalize_link_label("ß"), "SS");
  EXPECT_EQ(syntax::normalize_link_label("ss"), "SS");
  EXPECT_EQ(syntax::normalize_link_label("SS"), "SS");
  EXPECT_EQ(syntax::normalize_link_label(""), "");
  EXPECT_EQ(syntax::normalize_link_label("\u3000Ωmega\u00A0x"), "ΩMEGA X");
}

}  // namespace
