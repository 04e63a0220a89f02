/*
 * Exports small Markdown samples holding raw HTML and compares what comes out. raw_body runs the
 * export for a document at a fixed path, records any error it reports and returns the body; the
 * tests feed it tables of input and expected output, except the last, which calls the exporter
 * itself. The tables pin what is kept, rewritten, dropped or shown as text, often down to single
 * spaces and newlines.
 */
#include <gtest/gtest.h>

#include "page_fixture.h"

namespace kova::test {
namespace {

namespace de = document_export;

std::string raw_body(std::string_view markdown) {
  auto run = export_page(markdown, {}, std::string("/notes/doc.md"), true);
  // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
  // function that returns a string. After a failed export the caller still compares whatever HTML
  // there is.
  EXPECT_EQ(run.error, std::nullopt) << markdown;
  return run.html;
}

// A refused attribute goes while its element stays. For start, +5 and 65535 are kept, while -1 and
// 70000 are dropped. Kept values may be rewritten: color:red becomes #ff0000ff, and a space in an
// address becomes %20.
TEST(RawHtml, TheAllowListKeepsCheckedTagsAndAttributes) {
  struct Case {
    std::string markdown, html;
  } cases[] = {
      {"<b>raw</b>\n", "<p><b>raw</b></p>\n"},
      {"a <span onclick=\"x()\" style=\"color:red; position:fixed\">t</span> b\n",
       "<p>a <span style=\"color:#ff0000ff\">t</span> b</p>\n"},
      {"a <span onclick=\"x()\">t</span>\n", "<p>a <span>t</span></p>\n"},
      {"<ol start=\"+5\"><li>x</li></ol>\n", "<ol start=\"+5\"><li>x</li></ol>\n"},
      {"<ol start=\"-1\"><li>x</li></ol>\n", "<ol><li>x</li></ol>\n"},
      {"<ol start=\"70000\"><li>x</li></ol>\n", "<ol><li>x</li></ol>\n"},
      {"<ol start=\"65535\"><li>x</li></ol>\n", "<ol start=\"65535\"><li>x</li></ol>\n"},
      {"<div align=\"center\" data-align=\"Left\" title='a\"b'>d</div>\n",
       "<div align=\"center\" title=\"a&quot;b\">d</div>\n"},
      {"a&nbsp;b <b>x&lt;y&amp;</b>\n", "<p>a\u00a0b <b>x&lt;y&amp;</b></p>\n"},
      {"<p>x&nbsp;&#60;&#x3c;</p>\n", "<p>x\u00a0&lt;&lt;</p>\n"},
      {"<details open><summary>s</summary>\n\nbody\n\n</details>\n",
       "<details open=\"\"><summary>s</summary><p>body</p>\n</details>"},
      {"<a href=\"javascript:alert(1)\" title=\"t\">j</a>\n", "<p><a title=\"t\">j</a></p>\n"},
      {"<a href=\"https://x.example/a b\">h</a>\n", "<p><a href=\"https://x.example/a%20b\">h</a></p>\n"},
      {"<p href=\"https://x.example/\">p</p>\n", "<p>p</p>\n"},
      {"<br/>x<hr />\n", "<p><br>x<hr></p>\n"},
      {"<font color=\"red\" face=\"Serif\" size=\"5\">f</font>\n", ""},
      {"<svg onload=\"alert(1)\"><circle/></svg> after\n", "<p> after</p>\n"},
      {"<table><tr><td colspan=\"2\" rowspan=\"x\">c</td></tr></table>\n",
       "<table><tr><td colspan=\"2\">c</td></tr></table>\n"},
      {"<meta http-equiv=\"refresh\" content=\"0;url=https://evil.example\"><base href=\"https://evil.example/\">k\n",
       "<p>k</p>\n"},
  };
  for (const auto& c : cases) {
    // An empty expectation marks the font row, whose exact output is not pinned; looser checks
    // follow the loop.
    if (c.html.empty()) continue;
    EXPECT_EQ(raw_body(c.markdown), c.html) << c.markdown;
  }
  // Legacy font attributes become what the style reader makes of them.
  const std::string font = raw_body("<font color=\"red\" face=\"Serif\" size=\"5\" onclick=\"x\">f</font>\n");
  EXPECT_EQ(font.find("onclick"), std::string::npos) << font;
  EXPECT_TRUE(font.starts_with("<p><font ")) << font;
}

// A refused id leaves its element in place. Of two anchors called d the second loses the id, and
// the heading Top takes the id top before the anchor below it can.
TEST(RawHtml, DocumentAnchorsBecomeCheckedUniqueIds) {
  struct Case {
    std::string markdown, html;
  } cases[] = {
      {"<a id=\"20.20.2\"></a> v\n", "<p><a id=\"20.20.2\"></a> v</p>"},
      {"<a name=\"old_one\">t</a>\n", "<p><a id=\"old_one\">t</a></p>"},
      {"<span id=\"s:1\">t</span>\n", "<p><span id=\"s:1\">t</span></p>"},
      // Not an id a link could name, or one the exporter's own names or an earlier one hold.
      {"<span id=\"a b\">t</span>\n", "<p><span>t</span></p>"},
      {"<span id=\"x&quot;y\">t</span>\n", "<p><span>t</span></p>"},
      {"<span id=\"kova-footnote-1\">t</span>\n", "<p><span>t</span></p>"},
      {"<a id=\"d\"></a><a id=\"d\"></a>\n", "<p><a id=\"d\"></a><a></a></p>"},
      {"# Top\n\n<a id=\"top\"></a>\n", "<h1 id=\"top\">Top</h1>\n<p><a></a></p>"},
      // A self-closed anchor ends at once; void elements stay as they are.
      {"<a name=\"x\" /> after\n", "<p><a id=\"x\"></a> after</p>"},
      {"a<br/>b\n", "<p>a<br>b</p>"},
  };
  // The rows leave out the trailing newline, so the expected part is searched for, not compared
  // whole. The second raw_body runs only when the check fails.
  for (const auto& c : cases) EXPECT_NE(raw_body(c.markdown).find(c.html), std::string::npos) << c.markdown << "\n" << raw_body(c.markdown);
}

// The two spaces in the first result are those on either side of the script element, both kept. In
// the SCRIPT row the tags match despite their letter case, and the blank lines between them do not
// end the element.
TEST(RawHtml, DroppedElementsVanishWithTheirContentAndTheTextAfterStays) {
  struct Case {
    std::string markdown, html;
  } cases[] = {
      {"a <script>alert(1)</script> after\n", "<p>a  after</p>\n"},
      {"<script>alert(\"block\")</script>\n\nnext\n", "\n<p>next</p>\n"},
      {"<style>body{display:none}</style><iframe src=\"https://evil.example\">in</iframe>k\n", "k\n"},
      {"<SCRIPT>\n\n*md between*\n\n</Script>\n\nafter\n", "\n<p>after</p>\n"},
      {"<textarea>t</textarea><object data=\"x\">o</object><xmp>x</xmp>left\n", "left\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(raw_body(c.markdown), c.html) << c.markdown;
}

TEST(RawHtml, AnElementWithoutItsEndTagDropsOnlyTheTag) {
  struct Case {
    std::string markdown, html;
  } cases[] = {
      {"use the <script> tag\n\nmore\n\nand more\n", "<p>use the  tag</p>\n<p>more</p>\n<p>and more</p>\n"},
      // A block that opens with one and never closes is the rest of the document, shown as the
      // source it is, its tag included.
      {"<style>\n\n# Title\n", "<pre>&lt;style&gt;\n\n# Title\n</pre>\n"},
      {"an <iframe> and a <script> word, then <b>bold</b>\n",
       "<p>an  and a  word, then <b>bold</b></p>\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(raw_body(c.markdown), c.html) << c.markdown;
}

// Where an opener stands decides how far its end is looked for. At the start of a line it opens an
// HTML block that runs across blank lines up to the end mark. Inside a paragraph the search stops
// with that paragraph, so both the opener and a later end mark come out as escaped text.
TEST(RawHtml, CommentsAreDroppedAndAnUnterminatedOpenerIsText) {
  struct Case {
    std::string markdown, html;
  } cases[] = {
      {"a <!-- note --> b\n", "<p>a  b</p>\n"},
      {"a <!-- toc --> b\n", "<p>a  b</p>\n"},
      {"a <!--  --> b\n", "<p>a  b</p>\n"},
      {"<!-- markdownlint-disable MD033 -->\n\ntext\n", "\n<p>text</p>\n"},
      {"<!-- open\n\nstill hidden\n\n-->\n\nshown\n",
       "<p>shown</p>\n"},
      {"a <!-- open\n\nstill --> b\n", "<p>a &lt;!-- open</p>\n<p>still --&gt; b</p>\n"},
      {"<!-- never closed\n\nvisible text\n", "&lt;!-- never closed\n\nvisible text\n"},
      {"a <!-- never closed\n\nvisible text\n", "<p>a &lt;!-- never closed</p>\n<p>visible text</p>\n"},
      {"<div><!-- open</div>\n\nparagraph --> more\n\nlast\n", "<div> more</p>\n<p>last</p>\n"},
      {"<!-- <script>alert(16)</script> --> after comment\n", ""},
  };
  for (const auto& c : cases) {
    if (c.html.empty()) continue;
    EXPECT_EQ(raw_body(c.markdown), c.html) << c.markdown;
  }
  const std::string hidden_script = raw_body("<!-- <script>alert(16)</script> --> after comment\n");
  EXPECT_EQ(hidden_script.find("<script"), std::string::npos) << hidden_script;
  EXPECT_NE(hidden_script.find("after comment"), std::string::npos) << hidden_script;
}

TEST(RawHtml, AtomsAreWrittenAsTheirObjects) {
  // The sup carries the id of the note defined at the end, so it becomes a link to the first
  // footnote, labelled n instead of [n].
  const std::string body = raw_body("x<sup class=\"footnote-ref\" data-footnote-id=\"n\">[n]</sup> <img src=\"missing.png\" alt=\"A\" onerror=\"x\">\n\n[^n]: N\n");
  EXPECT_NE(body.find("<sup><a href=\"#kova-footnote-1\">n</a></sup>"), std::string::npos) << body;
  EXPECT_NE(body.find("<span class=\"resource-missing\" title=\"missing.png\">[图片：A]</span>"), std::string::npos)
      << body;
  EXPECT_EQ(body.find("onerror"), std::string::npos) << body;
}

// Each repeat is 14 bytes, so a line holds about 280,000. Searching from every comment opener to
// the end would read 140,000 bytes on average, or 2.8 billion for 20,000 openers. No time is
// measured here; a slow scan shows as a long run or an export error.
TEST(RawHtml, AnUnclosedElementStaysLinearInTheNumberOfTags) {
  // Inline in a paragraph, and as an HTML block that runs to the end of the page.
  for (const char* line_start : {"x ", ""}) {
    std::string md = line_start;
    for (int i = 0; i < 20000; ++i) md += "<!-- <script> ";
    md += "\n";
    auto run = export_page(md, {}, std::nullopt, true);
    EXPECT_EQ(run.error, std::nullopt);
    EXPECT_NE(run.html.find("&lt;!-- "), std::string::npos);
  }
}

}  // namespace
}  // namespace kova::test
