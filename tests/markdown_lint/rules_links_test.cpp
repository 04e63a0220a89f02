// Link, image, inline HTML and emphasis checks: small fixtures and the exact JSON lines
// `kova-tool lint` prints for them (only the lines of these checks' rules).
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>

#include "lint_fixture.h"
#include "markdown_lint/catalogue.h"
#include "markdown_lint/report_lines.h"
#include "markdown_lint/rules_links.h"
#include "subprocess.h"
#include "temp_dir.h"

namespace kova::markdown_lint {
namespace {

using testing::configure;
using testing::lint_report_of;

// A fixture must list its issues for all ten of these rules, not just the one it is about, which
// is why some cases carry an extra MD052 or MD033 line. Issues of other rules, such as MD041 for a
// first block that is no heading, are dropped. An id added here must have five characters, because
// the filters below cut exactly that many.
const std::set<std::string> kLinkRuleIds = {"MD054", "MD042", "MD039", "MD045", "MD059",
                                            "MD011", "MD033", "MD049", "MD050", "MD052"};

// The issue lines of the report for the rules above, as the tool prints them.
std::vector<std::string> link_rule_lines(const std::string& text) {
  const LintReport report = lint_report_of(text);
  std::istringstream in(report_json_lines(report, text, 0));
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) {
    // The line is searched as text instead of being parsed. The key with its quotes and colon is 8
    // characters long, so in a line starting with a brace it is found at 1 and the id is read from
    // 9 to 13. The closing status line has no such key and is skipped.
    const auto id = line.find("\"rule\":\"");
    if (id == std::string::npos) continue;
    if (kLinkRuleIds.count(line.substr(id + 8, 5))) out.push_back(line);
  }
  return out;
}

// The name is used only in failure messages. The lines are in report order, and an empty list
// states that none of the rules above may report anything.
struct FixtureCase {
  std::string name;
  std::string text;
  std::vector<std::string> lines;
};

void run_cases(const std::vector<FixtureCase>& cases) {
  // Whole lists are compared, so a missing, extra or reordered line fails the case. EXPECT_EQ lets
  // the remaining cases run after a failure.
  for (const auto& c : cases) EXPECT_EQ(link_rule_lines(c.text), c.lines) << c.name << ":\n" << c.text;
}

TEST(LintLinkChecks, LinksAndImages) {
  // MD039 covers the space and the character next to it: in "x [a ](u)" that is bytes 3 to 5.
  // MD059 compares the normalized text but reports the original, so "click  HERE" keeps its 11
  // characters. Code or HTML inside the link text takes it out of MD059. A lone hash counts as an
  // empty destination, a named fragment does not, and images are exempt from MD042.
  run_cases({
      {"empty destination", "[a]()\n",
       {R"({"rule":"MD042","line":1,"column":1,"length":5,"start":0,"end":5,"detail":""})"}},
      {"hash destination", "[a](#)\n",
       {R"({"rule":"MD042","line":1,"column":1,"length":6,"start":0,"end":6,"detail":""})"}},
      {"image with empty destination", "![a]()\n", {}},
      {"fragment destination", "[a](#x)\n", {}},
      {"leading space in text", "[ a](u)\n",
       {R"({"rule":"MD039","line":1,"column":2,"length":2,"start":1,"end":3,"detail":""})"}},
      {"trailing space in text", "x [a ](u)\n",
       {R"({"rule":"MD039","line":1,"column":4,"length":2,"start":3,"end":5,"detail":""})"}},
      {"image without alt text", "![](i.png)\n",
       {R"({"rule":"MD045","line":1,"column":1,"length":10,"start":0,"end":10,"detail":""})"}},
      {"image with alt text", "![a](i.png)\n", {}},
      {"undefined label inside a link text", "[a [b] c](u)\n", {R"({"rule":"MD052","line":1,"column":4,"length":3,"start":3,"end":6,"detail":""})"}},
      {"click here spaced and in capitals", "[click  HERE](u)\n",
       {R"({"rule":"MD059","line":1,"column":2,"length":11,"start":1,"end":12,"detail":""})"}},
      {"more", "See [More](u).\n",
       {R"({"rule":"MD059","line":1,"column":6,"length":4,"start":5,"end":9,"detail":""})"}},
      {"inline code in the text", "[`click` here](u)\n", {}},
      {"inline HTML in the text", "[<b>here</b>](u)\n",
       {R"({"rule":"MD033","line":1,"column":2,"length":3,"start":1,"end":4,"detail":"Element: b"})"}},
      {"descriptive text", "[the install guide](u)\n", {}},
      {"image text is not checked", "![here](i.png)\n", {}},
      // The parser tries the label again as a shortcut after the full reference.
      // One reference, one issue: the shortcut the parser tries inside it is not another.
      {"undefined reference", "[a][nowhere]\n", {R"({"rule":"MD052","line":1,"column":1,"length":12,"start":0,"end":12,"detail":""})"}},
  });
}

TEST(LintLinkChecks, LinkParameters) {
  run_cases({
      {"prohibited texts replaced", configure(R"({"MD059":{"prohibited_texts":["Read  ME"]}})") + "[read me](u) [here](v)\n",
       {R"({"rule":"MD059","line":2,"column":2,"length":7,"start":82,"end":89,"detail":""})"}},
      {"empty prohibited list", configure(R"({"MD059":{"prohibited_texts":[]}})") + "[here](u)\n", {}},
      {"shortcut forbidden", configure(R"({"MD054":{"shortcut":false}})") + "[a]\n\n[a]: u\n",
       {R"({"rule":"MD054","line":2,"column":1,"length":3,"start":66,"end":69,"detail":"Style: shortcut"})"}},
      {"inline forbidden", configure(R"({"MD054":{"inline":false}})") + "[a](u) ![b](i)\n",
       {R"({"rule":"MD054","line":2,"column":1,"length":6,"start":64,"end":70,"detail":"Style: inline"})",
        R"({"rule":"MD054","line":2,"column":8,"length":7,"start":71,"end":78,"detail":"Style: inline"})"}},
      {"inline forbidden, empty destination", configure(R"({"MD054":{"inline":false}})") + "[a]()\n",
       {R"({"rule":"MD042","line":2,"column":1,"length":5,"start":64,"end":69,"detail":""})"}},
      {"autolink forbidden", configure(R"({"MD054":{"autolink":false}})") + "<https://a.example>\n",
       {R"({"rule":"MD054","line":2,"column":1,"length":19,"start":66,"end":85,"detail":"Style: autolink"})"}},
      {"full and collapsed forbidden",
       configure(R"({"MD054":{"full":false,"collapsed":false}})") + "[a][b] [b][]\n\n[b]: u\n",
       {R"({"rule":"MD054","line":2,"column":1,"length":6,"start":80,"end":86,"detail":"Style: full"})",
        R"({"rule":"MD054","line":2,"column":8,"length":5,"start":87,"end":92,"detail":"Style: collapsed"})"}},
      {"url as its own text", configure(R"({"MD054":{"url_inline":false}})") + "[https://a.example/x](https://a.example/x)\n",
       {R"({"rule":"MD054","line":2,"column":1,"length":42,"start":68,"end":110,"detail":"Style: url_inline"})"}},
      {"url as its own text with a title",
       configure(R"({"MD054":{"url_inline":false}})") + "[https://a.example](https://a.example \"t\")\n", {}},
      {"relative url as its own text", configure(R"({"MD054":{"url_inline":false}})") + "[docs/a.md](docs/a.md)\n", {}},
      {"url_inline needs inline allowed",
       configure(R"({"MD054":{"url_inline":false,"autolink":false}})") + "[mailto:a](mailto:a)\n", {}},
  });
}

TEST(LintLinkChecks, ReversedLinks) {
  // The MD011 range runs from the opening parenthesis to the closing bracket, bytes 4 to 16 in the
  // first case. An escaped parenthesis, a label starting with a caret or an enclosing link
  // prevents MD011, but the undefined label still gives MD052. Inside code and HTML blocks neither
  // is reported.
  run_cases({
      // The bracketed word is an undefined shortcut reference as well.
      {"reversed", "See (text)[link].\n", {R"({"rule":"MD011","line":1,"column":5,"length":12,"start":4,"end":16,"detail":""})", R"({"rule":"MD052","line":1,"column":11,"length":6,"start":10,"end":16,"detail":""})"}},
      {"escaped parenthesis", "See \\(text)[link].\n", {R"({"rule":"MD052","line":1,"column":12,"length":6,"start":11,"end":17,"detail":""})"}},
      {"footnote-like label", "(a)[^b]\n", {R"({"rule":"MD052","line":1,"column":4,"length":4,"start":3,"end":7,"detail":""})"}},
      {"in a code span", "`(text)[link]`\n", {}},
      {"in a code block", "    (text)[link]\n", {}},
      {"in an HTML block", "<div>\n(text)[link]\n</div>\n", {R"({"rule":"MD033","line":1,"column":1,"length":5,"start":0,"end":5,"detail":"Element: div"})"}},
      {"inside a link text", "[(a)[b]](u)\n", {R"({"rule":"MD052","line":1,"column":5,"length":3,"start":4,"end":7,"detail":""})"}},
  });
}

TEST(LintLinkChecks, InlineHtml) {
  // Element names are matched without regard to case, while the detail keeps the spelling of the
  // source, as in "IMG". Only opening tags are reported, and tags inside a comment are ignored
  // even within an HTML block. MD045 is separate from MD033: allowing img silences the latter
  // only. An empty alt or aria-hidden set to true satisfies MD045; aria-hidden set to false does
  // not.
  run_cases({
      {"span", "a <span>b</span>\n",
       {R"({"rule":"MD033","line":1,"column":3,"length":6,"start":2,"end":8,"detail":"Element: span"})"}},
      {"allowed in another case", configure(R"({"MD033":{"allowed_elements":["SPAN"]}})") + "a <span>b</span>\n", {}},
      {"image with empty alt", "<img src=x alt=\"\">\n",
       {R"({"rule":"MD033","line":1,"column":1,"length":18,"start":0,"end":18,"detail":"Element: img"})"}},
      {"image without alt", "<img src=x>\n",
       {R"({"rule":"MD033","line":1,"column":1,"length":11,"start":0,"end":11,"detail":"Element: img"})",
        R"({"rule":"MD045","line":1,"column":1,"length":11,"start":0,"end":11,"detail":""})"}},
      {"hidden image", "a <IMG src=x aria-hidden=\"true\"/> b\n",
       {R"({"rule":"MD033","line":1,"column":3,"length":31,"start":2,"end":33,"detail":"Element: IMG"})"}},
      {"hidden false is no alt", "a <img src=x aria-hidden=false> b\n",
       {R"({"rule":"MD033","line":1,"column":3,"length":29,"start":2,"end":31,"detail":"Element: img"})",
        R"({"rule":"MD045","line":1,"column":3,"length":29,"start":2,"end":31,"detail":""})"}},
      {"allowed image still needs alt", configure(R"({"MD033":{"allowed_elements":["img"]}})") + "<img src=x>\n",
       {R"({"rule":"MD045","line":2,"column":1,"length":11,"start":76,"end":87,"detail":""})"}},
      {"comment line", "<!-- <b>x</b> -->\n", {}},
      {"closing tag only", "a </span> b\n", {}},
      {"comment inside an HTML block", "<div>\n<!--\n<img src=x>\n-->\n</div>\n",
       {R"({"rule":"MD033","line":1,"column":1,"length":5,"start":0,"end":5,"detail":"Element: div"})"}},
  });
}

TEST(LintLinkChecks, HtmlInTables) {
  // The first two rows take 10 bytes each, so the third starts at 20 and its br tag at 23.
  const std::string table = "| a | b |\n|---|---|\n| x<br>y | z |\n";
  // The table list adds exceptions inside tables only, as the last case shows with the same tag in
  // a paragraph; the general list covers tables as well.
  run_cases({
      {"break in a table", table,
       {R"({"rule":"MD033","line":3,"column":4,"length":4,"start":23,"end":27,"detail":"Element: br"})"}},
      {"table-allowed", configure(R"({"MD033":{"table_allowed_elements":["BR"]}})") + table, {}},
      {"allowed anywhere", configure(R"({"MD033":{"allowed_elements":["br"]}})") + table, {}},
      {"table-allowed outside a table", configure(R"({"MD033":{"table_allowed_elements":["br"]}})") + "a<br>b\n",
       {R"({"rule":"MD033","line":2,"column":2,"length":4,"start":82,"end":86,"detail":"Element: br"})"}},
  });
}

TEST(LintLinkChecks, EmphasisAndStrongStyle) {
  // Each wrong emphasis gives two issues, one for each marker, and the text between them is not in
  // the range. MD049 and MD050 remember their first marker separately, so strong underscores and
  // emphasis asterisks can live together. Asterisks inside a word are exempt even under the
  // underscore style, because underscores cannot form emphasis there.
  run_cases({
      {"asterisk then underscore", "*a* and _b_\n",
       {R"({"rule":"MD049","line":1,"column":9,"length":1,"start":8,"end":9,"detail":""})",
        R"({"rule":"MD049","line":1,"column":11,"length":1,"start":10,"end":11,"detail":""})"}},
      {"underscore then asterisk in a word", "_a_ and b*c*d\n", {}},
      {"underscore then asterisk", "_a_ and *c*\n",
       {R"({"rule":"MD049","line":1,"column":9,"length":1,"start":8,"end":9,"detail":""})",
        R"({"rule":"MD049","line":1,"column":11,"length":1,"start":10,"end":11,"detail":""})"}},
      {"separate first markers", "__a__ and *b* and __c__\n", {}},
      {"strong mixed", "**a** and __b__\n",
       {R"({"rule":"MD050","line":1,"column":11,"length":2,"start":10,"end":12,"detail":""})",
        R"({"rule":"MD050","line":1,"column":14,"length":2,"start":13,"end":15,"detail":""})"}},
      {"asterisk style", configure(R"({"MD049":{"style":"asterisk"}})") + "_a_\n",
       {R"({"rule":"MD049","line":2,"column":1,"length":1,"start":68,"end":69,"detail":""})",
        R"({"rule":"MD049","line":2,"column":3,"length":1,"start":70,"end":71,"detail":""})"}},
      {"underscore style", configure(R"({"MD050":{"style":"underscore"}})") + "**a** x**b**y\n",
       {R"({"rule":"MD050","line":2,"column":1,"length":2,"start":70,"end":72,"detail":""})",
        R"({"rule":"MD050","line":2,"column":4,"length":2,"start":73,"end":75,"detail":""})"}},
  });
}

TEST(LintLinkChecks, NormalizeLinkText) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"Click  HERE", "click here"}, {"  a\tb\n", "a b"}, {"", ""}, {"\xC3\x89T\xC3\x89", "\xC3\x89t\xC3\x89"},
               {"a\xE3\x80\x80" "b", "a b"}};
  // Whitespace runs become one space and the ends are trimmed; the ideographic space counts as
  // whitespace. Only ASCII letters are lowered, so the accented capitals stay while the T between
  // them changes. The last input is split into two literals because the b would otherwise be read
  // as part of the hex escape.
  for (const Case& c : cases) EXPECT_EQ(normalize_link_text(c.in), c.out) << c.in;
}

TEST(LintLinkChecks, ToolPrintsTheSameLines) {
  const std::string tool = kova::test::kova_tool_binary();
  // The other tests call the linter in process; this one needs the built program and is skipped
  // without it.
  if (tool.empty() || !std::filesystem::exists(tool)) GTEST_SKIP() << "kova-tool is not built";
  kova::test::TempDir dir("kova-lint-links");
  const std::string text = "# T\n\n[click  HERE](u) and *a* and _b_ and <img src=x>\n";
  auto run = kova::test::run_process(tool, {"lint", dir.write("a.md", text).string()});
  // The tool exits with 0 although the text has issues, so a failure here means that the run
  // itself went wrong.
  ASSERT_EQ(run.exit_code, 0) << run.err;
  std::vector<std::string> lines;
  std::istringstream in(run.out);
  for (std::string line; std::getline(in, line);)
    if (const auto id = line.find("\"rule\":\""); id != std::string::npos && kLinkRuleIds.count(line.substr(id + 8, 5)))
      lines.push_back(line);
  EXPECT_EQ(lines, link_rule_lines(text));
  // The five are MD059 for the link text, MD049 for each underscore, and MD033 and MD045 for the
  // image. Without this count, two empty lists would also compare equal above.
  EXPECT_EQ(lines.size(), 5u) << run.out;
}

}  // namespace
}  // namespace kova::markdown_lint
