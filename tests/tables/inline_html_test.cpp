// Inline HTML content: nodes, marks, links, objects and atoms.
#include <gtest/gtest.h>

#include "objects/image_properties.h"
#include "tables/inline_html.h"

namespace ht = kova::html_table;
using kova::InlineObject;
using ht::InlineMark;

namespace {

// When ok is false, nodes and spans may still hold what was read before the refusal.
struct Read {
  bool ok = false;
  std::vector<ht::InlineNode> nodes;
  std::vector<ht::FormatSpan> spans;
};

// Reads the children of the `p` that wraps the fragment.
Read read_paragraph(const std::string& text) {
  Read r;
  uint64_t at = 0;
  auto p = ht::parse_element(text, at);
  if (!p) return r;
  r.ok = true;
  // Results of all children collect in the same two vectors. The first refusal stops the reading,
  // since && skips the call for the children after it.
  for (const auto& c : p->children) r.ok = r.ok && ht::read_inline_html(text, c, {}, std::nullopt, r.nodes, r.spans);
  return r;
}

// The letters are picked by the numeric value of the mark, so this array must keep the order of
// InlineMark and grow with it. Marks print from the outermost inward: i inside b gives "BI".
std::string marks_of(const ht::InlineNode& n) {
  static const char* names[] = {"B", "I", "C", "S", "U", "H", "^", "_", "L"};
  std::string out;
  for (InlineMark m : n.marks) out += names[static_cast<int>(m)];
  return out;
}

// "text[start,end)marks" per node.
std::string describe(const Read& r) {
  // A refusal gets its own word, so it can't be mistaken for a paragraph without nodes.
  if (!r.ok) return "refused";
  std::string out;
  for (const auto& n : r.nodes) {
    out += n.text + "[" + std::to_string(n.source_start) + "," + std::to_string(n.source_end) + ")" + marks_of(n);
    if (n.link) out += "->" + *n.link;
    out += " ";
  }
  if (!out.empty()) out.pop_back();
  return out;
}

// A decoded reference gets its own node because its source is longer than its text: in the first
// case "&" comes from the five bytes [4,9). Nested equal tags repeat their mark, and an inner a
// without href keeps its mark but clears the link. The href is decoded twice, from "u&amp;amp;v"
// through "u&amp;v" to "u&v". Style on a span and color on a font are accepted without leaving a
// mark, while id on a span, class on strong and a block element inside refuse the paragraph. A
// comment shows a fixed label whatever it says.
TEST(InlineHtml, Nodes) {
  struct Case {
    std::string text, expected;
  };
  const Case cases[] = {
      {"<p>a&amp;b</p>", "a[3,4) &[4,9) b[9,10)"},
      {"<p>a & b</p>", "a [3,5) & b[5,8)"},                     // "&" without ";"
      {"<p>x &foo; y</p>", "x [3,5) &foo; y[5,12)"},            // unknown reference stays
      {"<p>a&nbsp;b</p>", "a[3,4) \u00A0[4,10) b[10,11)"},
      {"<p>a\n  b</p>", "a\n  b[3,8)"},                          // white space kept
      {"<p><b>x<i>y</i></b></p>", "x[6,7)B y[10,11)BI"},
      {"<p><b><b>x</b></b></p>", "x[9,10)BB"},
      {"<p><strong class=a>x</strong></p>", "refused"},
      {"<p><span style=\"color:red\">x</span></p>", "x[27,28)"},
      {"<p><font color=red>x</font></p>", "x[19,20)"},
      {"<p><span id=a>x</span></p>", "refused"},
      {"<p><a href=\"u&amp;amp;v\" title=t>x</a></p>", "x[33,34)L->u&v"},
      {"<p><a href=u><a>x</a></a></p>", "x[16,17)LL"},          // the inner a has no link
      {"<p><a onclick=f>x</a></p>", "refused"},
      {"<p><sup>2</sup><sub>i</sub><mark>m</mark><u>u</u><s>s</s><del>d</del><code>c</code></p>",
       "2[8,9)^ i[20,21)_ m[33,34)H u[44,45)U s[52,53)S d[62,63)S c[75,76)C"},
      {"<p><br data-kova-break=soft>x<br data-kova-break=\"hard\"><br data-kova-break=\"\"></p>",
       "\n[3,28) x[28,29) \n[29,56) \n[56,79)"},
      {"<p><br data-kova-break=line></p>", "refused"},
      {"<p><br class=x></p>", "refused"},
      {"<p><div>x</div></p>", "refused"},
      {"<p><!-- note --></p>", "注释[3,16)"},
  };
  for (const Case& c : cases) EXPECT_EQ(describe(read_paragraph(c.text)), c.expected) << c.text;
}

// The six numbers are the start and end of the opening tag, the content and the closing tag. Bold
// opens at [3,6), holds [6,15) and closes at [15,19). The outer span comes first although it
// closes last.
TEST(InlineHtml, FormatSpansInSourceOrder) {
  Read r = read_paragraph("<p><b>x<i>y</i></b></p>");
  ASSERT_TRUE(r.ok);
  ASSERT_EQ(r.spans.size(), 2u);
  EXPECT_EQ(r.spans[0], (ht::FormatSpan{3, 6, 6, 15, 15, 19, InlineMark::Bold}));
  EXPECT_EQ(r.spans[1], (ht::FormatSpan{7, 10, 10, 11, 11, 15, InlineMark::Italic}));
}

// Image attributes differ in strictness: a width that can't be read is dropped, but a bad align, a
// missing src or an unlisted class refuses the image. An empty align is kept as an empty string,
// distinct from an absent one. Script schemes are refused in either case of letters, but the bare
// word "javascript" without a colon is an ordinary path. Control characters in a source are
// refused after decoding, so "a&amp;#9;b" becomes "a&#9;b", then holds a tab and fails. Math,
// comments and footnotes take their value from the data attribute and not from the text shown
// inside.
TEST(InlineHtml, Objects) {
  struct Case {
    std::string text;
    std::optional<InlineObject> object;  // none: refused
    std::string label;
  };
  const Case cases[] = {
      {"<p><img src=\"a.png\" alt=\"A &amp;amp; B\" title=t width=50% align=center></p>",
       kova::inline_object::Image{"a.png", "A & B", "center", kova::ImageWidth{kova::ImageWidth::Unit::Percent, 50}}, "[图片：A & B]"},
      {"<p><img src=\"data:image/png;base64,AA\"></p>", kova::inline_object::Image{"data:image/png;base64,AA", "", {}, {}}, "[图片：]"},
      {"<p><img src=a width=320px align=\"\"></p>",
       kova::inline_object::Image{"a", "", "", kova::ImageWidth{kova::ImageWidth::Unit::Px, 320}}, "[图片：]"},
      {"<p><img src=a width=\"50 %\"></p>", kova::inline_object::Image{"a", "", {}, {}}, "[图片：]"},  // bad width: no width
      {"<p><img src=\"JavaScript:alert(1)\"></p>", {}, ""},
      // Browsers skip leading ASCII white space before the scheme.
      {"<p><img src=\" vbscript:x\"></p>", {}, ""},
      {"<p><img src=\" javascript:x\"></p>", {}, ""},
      {"<p><img src=\" JavaScript:x\"></p>", {}, ""},
      {"<p><img src=\"&#9;javascript:x\"></p>", {}, ""},
      {"<p><img src=\"&amp;#32;javascript:x\"></p>", {}, ""},  // a space after the second decoding
      {"<p><img src=\"my pictures/a b.png\"></p>", kova::inline_object::Image{"my pictures/a b.png", "", {}, {}}, "[图片：]"},
      {"<p><img src=\"data:x\"></p>", kova::inline_object::Image{"data:x", "", {}, {}}, "[图片：]"},
      {"<p><img src=\"javascript\"></p>", kova::inline_object::Image{"javascript", "", {}, {}}, "[图片：]"},
      {"<p><img src=\"a&amp;#9;b\"></p>", {}, ""},       // a tab after the second decoding
      {"<p><img src=\"a\nb\"></p>", {}, ""},
      {"<p><img src=\"a\xC2\x85\"></p>", {}, ""},          // U+0085
      {"<p><img src=a align=middle></p>", {}, ""},
      {"<p><img alt=a></p>", {}, ""},
      {"<p><img src=a class=b></p>", {}, ""},
      {"<p><span class=\"math-inline\" data-tex=\"x^2\">$x^2$</span></p>", kova::inline_object::MathInline{"x^2"}, "x^2"},
      {"<p><span class=\"math-inline\">$x$</span></p>", {}, ""},
      {"<p><span class=\"math-inline\" data-tex=x id=a>$x$</span></p>", {}, ""},
      {"<p><span class=\"math-inline\" data-tex=x><b>x</b></span></p>", {}, ""},
      {"<p><span class=\"comment-inline\" data-comment=\"see &amp;lt;\"></span></p>", kova::inline_object::Comment{"see <"}, "注释"},
      {"<p><sup class=\"footnote-ref\" data-footnote-id=\"n1\">n1</sup></p>", kova::inline_object::FootnoteRef{"n1"}, "[n1]"},
      {"<p><sup class=\"footnote-ref\" data-footnote-id=n1><b>1</b></sup></p>", {}, ""},
      {"<p><sup class=\"other\">1</sup></p>", {}, ""},
  };
  for (const Case& c : cases) {
    Read r = read_paragraph(c.text);
    // A refused case has no node to compare, so only the flag is checked.
    if (!c.object) {
      EXPECT_FALSE(r.ok) << c.text;
      continue;
    }
    ASSERT_TRUE(r.ok) << c.text;
    ASSERT_EQ(r.nodes.size(), 1u) << c.text;
    EXPECT_EQ(r.nodes[0].object, c.object) << c.text;
    EXPECT_EQ(r.nodes[0].text, c.label) << c.text;
    EXPECT_EQ(r.nodes[0].source_start, 3u) << c.text;
    // The object fills the paragraph: it starts after the 3 bytes of "<p>" and ends before the 4
    // bytes of "</p>".
    EXPECT_EQ(r.nodes[0].source_end, c.text.size() - 4) << c.text;
  }
}

// Whatever image source a writer writes, the reader takes back: the tag to_markup writes for a
// source reads as an image exactly when to_markup accepts the source.
TEST(InlineHtml, ImageSourcesReadAsTheyAreWritten) {
  // The sources mix plain paths, script schemes behind different white space, control characters
  // such as U+009F, and characters that need escaping in an attribute. U+00A0 is there because it
  // is a space but not an ASCII one.
  const std::string sources[] = {"a.png", "my pictures/a b.png", "data:image/png;base64,AA", " javascript:x",
                                 " JavaScript:x", "\tjavascript:x", "\f vbscript:x", "a\nb", "a\x7f",
                                 "a\xC2\x9F", "javascript.png", "\xC2\xA0javascript:x", "x&y\"z"};
  for (const std::string& src : sources) {
    kova::ImageProperties props;
    props.src = src;
    auto written = kova::image_properties::to_markup(props, "", /*inline_image=*/false, "\n");
    // The tag is built directly, even for a source that to_markup turns down, so the reader's own
    // decision gets tested.
    const std::string tag = "<p>" + kova::image_properties::img_tag(props, false) + "</p>";
    Read r = read_paragraph(tag);
    const bool read = r.ok && r.nodes.size() == 1 && r.nodes[0].object;
    // Reader, writer and source_refused must agree on the source; changing the rule in one place
    // alone breaks this test.
    EXPECT_EQ(read, written.ok()) << src;
    EXPECT_EQ(read, !kova::image_properties::source_refused(src)) << src;
    if (read) {
      // Escaping on writing and decoding on reading must cancel out, as with the quote and
      // ampersand in the last source.
      EXPECT_EQ(std::get<kova::inline_object::Image>(*r.nodes[0].object).src, src);
    }
  }
}

// The link lands on the image's own node, next to its object, so no text is needed to carry it.
TEST(InlineHtml, ImageInsideLinkTakesItsTarget) {
  Read r = read_paragraph("<p><a href=\"https://x\"><img src=a></a></p>");
  ASSERT_TRUE(r.ok);
  ASSERT_EQ(r.nodes.size(), 1u);
  EXPECT_TRUE(r.nodes[0].object);
  EXPECT_EQ(r.nodes[0].link, "https://x");
  EXPECT_EQ(marks_of(r.nodes[0]), "L");
}

// The atom must start exactly at the given position: in "ab<img src=x.png>cd" it is found from 2
// and covers [2,17), but not from 0. Text after it does no harm. Plain formatting such as b or a
// sup without the footnote class is no atom, and an image with a refused source isn't one either.
TEST(InlineAtom, FindsObjectsOnly) {
  struct Case {
    std::string text;
    uint64_t at;
    std::optional<std::pair<uint64_t, uint64_t>> range;
  };
  const std::string img = "ab<img src=x.png>cd";
  const Case cases[] = {
      {"<!-- c -->x", 0, std::pair<uint64_t, uint64_t>{0, 10}},
      {"<!-- c", 0, std::nullopt},
      {img, 2, std::pair<uint64_t, uint64_t>{2, 17}},
      {img, 0, std::nullopt},
      {"<b>x</b>", 0, std::nullopt},
      {"</span>", 0, std::nullopt},
      {"<span class=math-inline data-tex=x>$x$</span>", 0, std::pair<uint64_t, uint64_t>{0, 45}},
      {"<span class=comment-inline data-comment=c></span>", 0, std::pair<uint64_t, uint64_t>{0, 49}},
      {"<span class=math-inline data-tex=x>$x$", 0, std::nullopt},  // unclosed
      {"<sup class=footnote-ref data-footnote-id=1>1</sup>", 0, std::pair<uint64_t, uint64_t>{0, 50}},
      {"<sup>1</sup>", 0, std::nullopt},
      {"<img src=\"javascript:x\">", 0, std::nullopt},
      {"中<img src=x>", 1, std::nullopt},  // not a character boundary
  };
  for (const Case& c : cases) {
    auto atom = ht::parse_inline_atom(c.text, c.at);
    // Stops the test on a mismatch, so the range read below is present whenever the atom is.
    ASSERT_EQ(atom.has_value(), c.range.has_value()) << c.text;
    if (!atom) continue;
    EXPECT_TRUE(atom->object) << c.text;
    EXPECT_TRUE(atom->marks.empty());
    EXPECT_EQ(std::pair(atom->source_start, atom->source_end), *c.range) << c.text;
  }
  auto comment = ht::parse_inline_atom("<!-- c -->", 0);
  ASSERT_TRUE(comment);
  // The spaces around the comment's text are trimmed.
  EXPECT_EQ(comment->object, InlineObject(kova::inline_object::Comment{"c"}));
  EXPECT_EQ(comment->text, "注释");
}

// Values are compared with their case, so "Left" is invalid. The two checks part on the empty
// string, which is valid for a cell only. Atom classes must match in full.
TEST(Alignment, Values) {
  EXPECT_FALSE(ht::invalid_align("left"));
  EXPECT_TRUE(ht::invalid_align(""));
  EXPECT_TRUE(ht::invalid_align("Left"));
  EXPECT_FALSE(ht::invalid_cell_align(""));
  EXPECT_TRUE(ht::invalid_cell_align("middle"));
  EXPECT_TRUE(ht::is_inline_atom_class("comment-inline"));
  EXPECT_FALSE(ht::is_inline_atom_class("math"));
}

}  // namespace
