/*
 * Tests the reading of HTML at two levels: whole documents that go through scan_document, and
 * single constructs handed straight to parse_tag and decode_char_ref. For documents, body_of
 * writes the text to a temporary file, scans it and reads back the body file, so a case compares
 * the exact characters the scan leaves, line feeds included. The direct tests pass a start and an
 * end offset and check what was read and, where it matters, the offset at which reading stopped.
 */
#include "writing_stats/html.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "stats_fixture.h"
#include "temp_dir.h"
#include "writing_stats/scan.h"

namespace kova::writing_stats {
namespace {

using test_support::flag;
using test_support::take;

// The compacted body text of every block of a scanned text, NULs dropped, blocks joined by "|".
std::string body_of(const std::string& text) {
  test::TempDir dir{"kova-html"};
  auto source = take(StatsSource::over_file(dir.write("source.md", text), flag()));
  const auto folder = dir / "job";
  std::filesystem::create_directories(folder);
  take(scan_document(source, folder, std::nullopt));
  // No html-stack file may be left in the job folder; as this sits in the helper, every document
  // case checks it.
  EXPECT_FALSE(std::filesystem::exists(folder / "html-stack"));
  std::string out;
  // A NUL ends each block, the last one too, so a single block "a" gives "a|" and an image alone,
  // which writes no text, gives "|".
  for (char c : test::read_file(folder / "body")) out.push_back(c == '\0' ? '|' : c);
  return out;
}

TEST(ScanHtmlBlock, EditorHtmlCountsByItsText) {
  struct Case {
    const char* name;
    std::string source;
    std::string body;
  };
  // The line feeds are part of the expected value. In the table case the opening table, tr and td
  // tags give one each and the source line end another, hence four before "a". The closing and
  // opening td give two more, which keep the cells from reading as "ab".
  const std::vector<Case> cases{
      {"single image", "<img src=\"a.png\" alt=\"many words\">\n", "|"},
      {"image and a text line counts the text", "<img src=\"a.png\">\ntext here\n", "\ntext here|"},
      {"centred image paragraph", "<p align=\"center\">Intro <img src=\"a.png\" width=\"3\">\n</p>\n", "|"},
      {"wrapper with bold and a comment span",
       "<div class=\"x\"><b>bold</b> and <span class=\"comment-inline\" data-comment=\"note &amp; more\">noted</span></div>\n",
       "bold and noted|"},
      {"style on the bold counts the text only", "<div><b style=\"color:red\">bold</b></div>\n", "\nbold\n|"},
      {"text after the wrapper stays apart", "<div>a</div> tail\n", "\na\n tail|"},
      {"br in a valid wrapper writes nothing", "<div>one<br>two</div>\n", "onetwo|"},
      {"upper-case vbscript link keeps its text", "<div><a href=\"VBSCRIPT:x\">l</a></div>\n", "\nl\n|"},
      {"safe link in a wrapper", "<div><a href=\"https://x.test\">l</a></div>\n", "l|"},
      {"section over lines with references", "<section>\nA &amp; B\n<em>c</em>\n</section>\n", "\nA & B\nc\n|"},
      {"nested div", "<div><div>x</div></div>\n", "\n\nx\n\n|"},
      {"unclosed wrapper", "<div><b>x</div>\n", "\nx\n|"},
      {"footnote sup with children", "<div><sup class=\"footnote-ref\" data-footnote-id=\"1\"><b>1</b></sup></div>\n",
       "\n1\n|"},
      {"table cells stay apart", "<table>\n<tr><td>a</td><td>b</td></tr>\n</table>\n", "\n\n\n\na\n\nb\n\n\n\n|"},
      {"centred paragraph of text", "<p align=\"center\">one two</p>\n", "\none two\n|"},
      {"comments, scripts and styles write nothing",
       "<p>a<!-- x y --> b</p>\n<script>var z = 1;</script><style>p { c: d }</style>\n", "\na b\n\n\n\n\n\n|"},
      {"references decode outside a wrapper", "<p>A &amp; B</p>\n", "\nA & B\n|"},
      {"a stray less-than stays text", "<p>1 < 2</p>\n", "\n1 < 2\n|"},
      {"task marker on a list line of a wrapper", "- <div>\n- [x] done\n</div>\n", "\ndone\n|"},
      {"continuation line keeps its brackets", "- <div>\n  [x] marks\n  </div>\n", "\n[x] marks\n|"},
  };
  for (const auto& c : cases) EXPECT_EQ(body_of(c.source), c.body) << c.name;
}

TEST(HtmlTag, AttributesAndSummaries) {
  test::TempDir dir{"kova-tag"};
  const std::string long_value = "  " + std::string(200, 'v') + "\x01";
  const std::string text = "<A HREF='x&amp;y' Title=t data-x=1 href=\"second\" src = \"s\" class=\"" + long_value + "\">";
  auto source = take(StatsSource::over_file(dir.write("t.html", text), flag()));
  auto tag = take(parse_tag(source, 0, text.size()));
  ASSERT_TRUE(tag);
  EXPECT_EQ(tag->name, "a");
  EXPECT_EQ(tag->attribute(Attribute::Href), "x&y");  // the first one counts
  EXPECT_EQ(tag->attribute(Attribute::Title), "t");
  EXPECT_EQ(tag->attribute(Attribute::Src), "s");
  EXPECT_TRUE(tag->stray);
  // HREF is written in capitals with single quotes, so the raw form passes over it, while the
  // decoded attribute above keeps it.
  EXPECT_EQ(tag->raw_href, "second");  // the first href=" as written
  // The leading spaces are gone and 128 of the 200 letters are kept, followed by U+FFFD and a NUL.
  EXPECT_EQ(tag->attribute(Attribute::Class), std::string(128, 'v') + "\xEF\xBF\xBD" + std::string(1, '\0'));
  EXPECT_EQ(tag->end, text.size());

  struct Case {
    std::string text;
    bool tag;
  };
  // A ">" inside a quoted value does not close the tag, but a second "<" before the closing ">"
  // means there is no tag.
  for (const Case& c : std::vector<Case>{{"<b>", true}, {"</b >", true}, {"<br/>", true}, {"<a title='>'>", true},
                                         {"<1>", true}, {"< b>", false}, {"<b", false}, {"<b <i>", false},
                                         {"<" + std::string(65, 'x') + ">", false}}) {
    auto s = take(StatsSource::over_file(dir.write("c.html", c.text), flag()));
    EXPECT_EQ(take(parse_tag(s, 0, c.text.size())).has_value(), c.tag) << c.text;
  }
}

TEST(HtmlTag, CharacterReferences) {
  struct Case {
    std::string text;
    std::optional<std::string> decoded;
  };
  // Zero, a surrogate such as D800 and 110000, one past the last code point, still decode, to
  // U+FFFD. The eleven-digit number and a name without its semicolon give no value.
  const std::vector<Case> cases{
      {"&#x80;", "\u20AC"},       {"&#0;", "\uFFFD"},        {"&#x81;", "\u0081"},     {"&#128;", "\u20AC"},
      {"&#xD800;", "\uFFFD"},     {"&#x110000;", "\uFFFD"},  {"&#+65;", "A"},          {"&#x+41;", "A"},
      {"&#99999999999;", std::nullopt}, {"&#;", std::nullopt}, {"&#x4g;", std::nullopt}, {"&amp;", "&"},
      {"&NotNestedGreaterGreater;", "\u2AA2\u0338"},         {"&nosuch;", std::nullopt}, {"&amp", std::nullopt},
      {"&" + std::string(33, 'a') + ";", std::nullopt},
  };
  test::TempDir dir{"kova-ref"};
  for (const auto& c : cases) {
    auto s = take(StatsSource::over_file(dir.write("r.txt", c.text), flag()));
    auto r = take(decode_char_ref(s, 0, c.text.size()));
    // This must stop the test: if a value came back where none is expected, dereferencing
    // c.decoded below would be undefined.
    ASSERT_EQ(r.has_value(), c.decoded.has_value()) << c.text;
    if (r) {
      EXPECT_EQ(r->text, *c.decoded) << c.text;
      EXPECT_EQ(r->next, c.text.size()) << c.text;
    }
  }
}

}  // namespace
}  // namespace kova::writing_stats
