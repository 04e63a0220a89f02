// The advanced pass: fixture lines and the exact JSON lines `kova-tool lint` prints for its
// rules (only those rules' lines), display widths, and the pass's deadline.
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "lint_fixture.h"
#include "markdown_lint/advanced.h"
#include "markdown_lint/advanced_state.h"
#include "markdown_lint/rules.h"
#include "markdown_lint/display_width.h"
#include "markdown_lint/report_lines.h"

namespace kova::markdown_lint {
namespace {

using testing::configure;
using testing::lint_report_of;

// Lints short Markdown texts and compares the JSON lines of the rules in this set with exact
// expected strings. Each table row passes through run_advanced_cases, which gets the filtered
// lines from advanced_rule_lines. Findings of rules outside the set are dropped, so an empty
// expectation says nothing about them. Offsets count bytes from 0 over the entire text, while
// lines and columns count from 1, so a configuration line put in front shifts both offsets and
// line numbers. Display width and cancellation are tested by direct calls, without the JSON.
const std::set<std::string> kAdvancedRuleIds = {"MD005", "MD007", "MD013", "MD027", "MD028", "MD029", "MD030",
                                                "MD032", "MD034", "MD037", "MD051", "MD053", "MD060"};

// Renders the full report as JSON lines and filters them by text, keeping the report's order.
// Since getline drops the line feed, expected strings carry none.
std::vector<std::string> advanced_rule_lines(const std::string& text) {
  const LintReport report = lint_report_of(text);
  std::istringstream in(report_json_lines(report, text, 0));
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) {
    const auto id = line.find("\"rule\":\"");
    if (id == std::string::npos) continue;
    // The searched key text is 8 characters long, so the rule id starts at id + 8; the ids in the
    // set are all 5 characters.
    if (kAdvancedRuleIds.count(line.substr(id + 8, 5))) out.push_back(line);
  }
  return out;
}

// The expected lines are compared as a whole vector, so their order, their number and any
// duplicates matter.
struct AdvancedCase {
  std::string name;
  std::string text;
  std::vector<std::string> lines;
};

// A mismatch does not stop the loop, so one run shows every failing case, each with its name and
// source text.
void run_advanced_cases(const std::vector<AdvancedCase>& cases) {
  for (const auto& c : cases)
    EXPECT_EQ(advanced_rule_lines(c.text), c.lines) << c.name << ":\n" << c.text;
}

TEST(LintAdvanced, EmptyDocumentReportsNothing) { run_advanced_cases({{"empty", "", {}}}); }

// A heading's fragment is its text in lower case, without punctuation and with hyphens for spaces.
// Code span text counts and images do not, so "# `x` y ![i](p.png)" gives "x-y-", the last hyphen
// coming from the space before the image. Repeats are numbered: three "# A" headings give a, a-1
// and a-2, so #a-3 is reported.
TEST(LintAdvanced, LinkFragments) {
  // #top is valid without a heading, and the first "Top" heading shares that entry, so the second
  // one becomes top-1 and #top-2 is reported. A name attribute defines an anchor on an a element
  // but not on a span, and an id on the same element replaces it. Line fragments need the capital
  // letters: #L10 passes, #l10 does not.
  run_advanced_cases({
      {"top always valid", "[a](#top)\n", {}},
      {"TOP only with ignore_case", "[a](#TOP)\n",
       {R"({"rule":"MD051","line":1,"column":1,"length":9,"start":0,"end":9,"detail":"Fragment: #TOP"})"}},
      {"ignore_case", configure(R"({"MD051":{"ignore_case":true}})") + "[a](#TOP)\n", {}},
      {"repeated slugs number from 1", "# A\n\n# A\n\n# A\n\n[x](#a) [y](#a-1) [z](#a-2) [w](#a-3)\n",
       {R"({"rule":"MD051","line":7,"column":29,"length":9,"start":43,"end":52,"detail":"Fragment: #a-3"})"}},
      {"a heading Top takes the built-in entry", "# Top\n\n# Top\n\n[a](#top-1) [b](#top-2)\n",
       {R"({"rule":"MD051","line":5,"column":13,"length":11,"start":26,"end":37,"detail":"Fragment: #top-2"})"}},
      {"full lower-case mapping, marks and digits kept", "# Über 2 Äpfel\n\n[a](#über-2-äpfel)\n", {}},
      {"punctuation removed", "# Hello, World!\n\n[a](#hello-world)\n", {}},
      {"code spans count, images do not", "# `x` y ![i](p.png)\n\n[a](#x-y-)\n", {}},
      {"line fragments", "[a](#L10) [b](#L3C2-L7) [c](#L3-L7C1) [d](#l10)\n",
       {R"({"rule":"MD051","line":1,"column":39,"length":9,"start":38,"end":47,"detail":"Fragment: #l10"})"}},
      {"case kept without ignore_case", "# Intro\n\n[a](#Intro)\n",
       {R"({"rule":"MD051","line":3,"column":1,"length":11,"start":9,"end":20,"detail":"Fragment: #Intro"})"}},
      {"custom anchor", "# Setup {#setup-2}\n\n[a](#setup-2)\n", {}},
      {"HTML anchors", "<a name=\"here\"></a> <span name=\"s\"></span> <div id=\"box\"></div>\n\n[a](#here) [b](#s) [c](#box)\n",
       {R"({"rule":"MD051","line":3,"column":12,"length":7,"start":76,"end":83,"detail":"Fragment: #s"})"}},
      {"id wins over name", "<a name=\"n\" id=\"i\"></a>\n\n[a](#i) [b](#n)\n",
       {R"({"rule":"MD051","line":3,"column":9,"length":7,"start":33,"end":40,"detail":"Fragment: #n"})"}},
      {"anchors in comments and headings of punctuation define nothing",
       "<!-- <a id=\"c\"></a> -->\n\n# !!!\n\n[a](#c) [b](#-)\n",
       {R"({"rule":"MD051","line":5,"column":1,"length":7,"start":32,"end":39,"detail":"Fragment: #c"})",
        R"({"rule":"MD051","line":5,"column":9,"length":7,"start":40,"end":47,"detail":"Fragment: #-"})"}},
      {"definition destinations", "[d]: #nope\n\n[d]\n",
       {R"({"rule":"MD051","line":1,"column":1,"length":10,"start":0,"end":10,"detail":"Fragment: #nope"})"}},
      {"hash alone is not checked", "[a](#)\n", {}},
  });
}

// By default trailing spaces are not measured: 78 characters and 5 spaces pass, while strict
// counts 83 and reports the 3 past the limit. Stern also measures them but lets a line of one long
// word pass. The reported range starts at the first character past the limit, so in the second
// line, which starts at byte 81, it begins at byte 161.
TEST(LintAdvanced, LineLength) {
  const std::string l80(80, 'a'), l81(81, 'b');
  // These are exactly 80 characters, so the three spaces added in the stern case are all that goes
  // over the limit.
  const std::string two_words = std::string(78, 'c') + " d";
  // Columns and offsets use different units. The emoji after 79 letters counts 2 for the length,
  // giving 81, but takes 4 bytes, so the empty range sits at column 82 and byte 83. A heading
  // limit of 0 does not mean zero characters: the 99-character heading goes unreported.
  run_advanced_cases({
      {"80 passes, 81 from the 81st character", l80 + "\n" + l81 + "\n",
       {R"({"rule":"MD013","line":2,"column":81,"length":1,"start":161,"end":162,"detail":"Expected: 80; Actual: 81"})"}},
      {"trailing spaces not measured", std::string(78, 'x') + "     \n", {}},
      {"strict measures them", configure(R"({"MD013":{"strict":true}})") + std::string(78, 'x') + "     \n",
       {R"({"rule":"MD013","line":2,"column":81,"length":3,"start":143,"end":146,"detail":"Expected: 80; Actual: 83"})"}},
      {"stern exempts one long word", configure(R"({"MD013":{"stern":true}})") + std::string(90, 'w') + "\n", {}},
      {"stern reports two words", configure(R"({"MD013":{"stern":true}})") + two_words + "   \n",
       {R"({"rule":"MD013","line":2,"column":81,"length":3,"start":142,"end":145,"detail":"Expected: 80; Actual: 83"})"}},
      // No character starts at column 80 or later: the range is empty at the line end.
      {"a four-byte character counts 2", std::string(79, 'e') + "\xF0\x9F\x98\x80\n",
       {R"({"rule":"MD013","line":1,"column":82,"length":0,"start":83,"end":83,"detail":"Expected: 80; Actual: 81"})"}},
      {"a link-only line is exempt", "[" + std::string(90, 'k') + "](u)\n", {}},
      {"a link with text in a tight list item is not exempt",
       "- " + std::string(60, 'q') + " [link](u) " + std::string(20, 'r') + "\n",
       {R"({"rule":"MD013","line":1,"column":81,"length":13,"start":80,"end":93,"detail":"Expected: 80; Actual: 93"})"}},
      {"a definition line is exempt", "[d]: http://x/" + std::string(90, 'p') + "\n\n[d]\n", {}},
      {"headings take their own limit", configure(R"({"MD013":{"line_length":100,"heading_line_length":0}})") +
           "# " + std::string(97, 'h') + "\n" + std::string(101, 'p') + "\n",
       {R"({"rule":"MD013","line":3,"column":101,"length":1,"start":291,"end":292,"detail":"Expected: 100; Actual: 101"})"}},
  });
}

// Only references by label use a definition, as text or as an image; an inline link to the same
// address does not. Labels match after collapsing spaces and folding case, where ß equals SS. A
// second definition of a label is reported even though the label is used.
TEST(LintAdvanced, ReferenceDefinitions) {
  run_advanced_cases({
      {"used by an inline destination only", "[x]: http://a\n\n[a](http://a)\n",
       {R"({"rule":"MD053","line":1,"column":1,"length":13,"start":0,"end":13,"detail":"Unused reference: x"})"}},
      {"used by full, collapsed and shortcut references", "[a][x] [y][] ![z]\n\n[x]: u\n[y]: v\n[z]: w\n", {}},
      {"labels normalise", "[Foo  Bar]\n\n[foo bar]: u\n[SS]: v\n\n[ß]\n", {}},
      {"comment definitions ignored by default", "[//]: # (note)\n", {}},
      {"duplicate over its line", "[y]: http://b\n\n[y]\n\n[y]: http://c\n",
       {R"({"rule":"MD053","line":5,"column":1,"length":13,"start":20,"end":33,"detail":"Duplicate reference: y"})"}},
      {"inside a code block is nothing", "[y]: u\n\n[y]\n\n```\n[y]: v\n```\n", {}},
  });
}

// Numbering passes as all ones, or counting up from 0 or 1. Anything else is held against a count
// from 1, so 3, 4, 5 gives three findings that expect 1, 2 and 3. The range covers the number and
// its delimiter: 2 bytes for "3." and 3 for "10.".
TEST(LintAdvanced, Lists) {
  // Indentation is measured inside the container, so a quote marker or the 4 columns of a footnote
  // definition do not count against a bullet. One bullet can break two rules at the same place: "
  // - b" after "- a" yields MD005 and then MD007. With five spaces after the marker the content is
  // indented code, so the spacing rule stays silent.
  run_advanced_cases({
      {"nested at 2 passes", "- a\n  - b\n", {}},
      {"nested at 4", "- a\n    - b\n",
       {R"({"rule":"MD007","line":2,"column":5,"length":1,"start":8,"end":9,"detail":"Expected: 2; Actual: 4"})"}},
      {"start_indented", configure(R"({"MD007":{"start_indented":true}})") + "\n- a\n",
       {R"({"rule":"MD007","line":3,"column":1,"length":1,"start":72,"end":73,"detail":"Expected: 2; Actual: 0"})"}},
      {"bullets in an ordered list are not checked", "1. a\n\n   - b\n", {}},
      {"in a block quote after the marker", "> - a\n>   - b\n", {}},
      {"three spaces after the marker", "-   a\n",
       {R"({"rule":"MD030","line":1,"column":2,"length":3,"start":1,"end":4,"detail":"Expected: 1; Actual: 3"})"}},
      {"five spaces are code", "-     a\n", {}},
      {"1, 1, 1", "1. a\n1. b\n1. c\n", {}},
      {"0, 1, 2", "0. a\n1. b\n2. c\n", {}},
      {"1, 3", "1. a\n3. b\n",
       {R"({"rule":"MD029","line":2,"column":1,"length":2,"start":5,"end":7,"detail":"Expected: 2; Actual: 3"})"}},
      {"a single 5", "5. a\n",
       {R"({"rule":"MD029","line":1,"column":1,"length":2,"start":0,"end":2,"detail":"Expected: 1; Actual: 5"})"}},
      {"zero style", configure(R"({"MD029":{"style":"zero"}})") + "\n0. a\n1. b\n",
       {R"({"rule":"MD029","line":4,"column":1,"length":2,"start":70,"end":72,"detail":"Expected: 0; Actual: 1"})"}},
      {"3, 4, 5", "3. a\n4. b\n5. c\n",
       {R"({"rule":"MD029","line":1,"column":1,"length":2,"start":0,"end":2,"detail":"Expected: 1; Actual: 3"})",
        R"({"rule":"MD029","line":2,"column":1,"length":2,"start":5,"end":7,"detail":"Expected: 2; Actual: 4"})",
        R"({"rule":"MD029","line":3,"column":1,"length":2,"start":10,"end":12,"detail":"Expected: 3; Actual: 5"})"}},
      {"right-aligned 9 above 10", " 9. a\n10. b\n",
       {R"({"rule":"MD029","line":1,"column":2,"length":2,"start":1,"end":3,"detail":"Expected: 1; Actual: 9"})",
        R"({"rule":"MD029","line":2,"column":1,"length":3,"start":6,"end":9,"detail":"Expected: 2; Actual: 10"})"}},
      {"misaligned bullet", "- a\n - b\n",
       {R"({"rule":"MD005","line":2,"column":2,"length":1,"start":5,"end":6,"detail":"Expected: 0; Actual: 1"})",
        R"({"rule":"MD007","line":2,"column":2,"length":1,"start":5,"end":6,"detail":"Expected: 0; Actual: 1"})"}},
      {"footnote definitions indent 4 further", "x[^1]\n\n[^1]: note\n\n    - a\n    - b\n", {}},
      {"list right after text", "text\n- a\n",
       {R"({"rule":"MD032","line":2,"column":1,"length":3,"start":5,"end":8,"detail":"Above"})"}},
  });
}

// Each empty line between two quotes gets its own zero-length finding, so two empty lines give
// offsets 4 and 5. Quotes at different nesting levels are not taken as a split pair. For extra
// spaces the range skips the one allowed after the marker: ">  text" reports byte 2 only, and "> >
// a" byte 4.
TEST(LintAdvanced, BlockQuotes) {
  run_advanced_cases({
      {"one empty line between quotes", "> a\n\n> b\n",
       {R"({"rule":"MD028","line":2,"column":1,"length":0,"start":4,"end":4,"detail":""})"}},
      {"two empty lines", "> a\n\n\n> b\n",
       {R"({"rule":"MD028","line":2,"column":1,"length":0,"start":4,"end":4,"detail":""})",
        R"({"rule":"MD028","line":3,"column":1,"length":0,"start":5,"end":5,"detail":""})"}},
      {"a paragraph between", "> a\n\nb\n\n> c\n", {}},
      {"a quote in an item and one at the top level", "- a\n\n  > q\n\n> r\n", {}},
      {"code in a quote", "> ```\n>  code\n> ```\n", {}},
      {"two spaces", ">  text\n", {R"({"rule":"MD027","line":1,"column":3,"length":1,"start":2,"end":3,"detail":""})"}},
      {"only spaces", ">   \n", {}},
      {"nested with single spaces", "> > a\n", {}},
      {"nested with two spaces", "> >  a\n",
       {R"({"rule":"MD027","line":1,"column":5,"length":1,"start":4,"end":5,"detail":""})"}},
      {"item continuation at the content column", "> - a\n>   b\n", {}},
  });
}

TEST(LintAdvanced, BareUrls) {
  run_advanced_cases({
      {"full stop left out", "see https://x.org.\n",
       {R"({"rule":"MD034","line":1,"column":5,"length":13,"start":4,"end":17,"detail":""})"}},
      {"www with one dot is not reported", "see www.x and www.x.org, mail a@b.co\n",
       {R"({"rule":"MD034","line":1,"column":15,"length":9,"start":14,"end":23,"detail":""})",
        R"({"rule":"MD034","line":1,"column":31,"length":6,"start":30,"end":36,"detail":""})"}},
      {"code, links, autolinks and HTML elements", "`http://a.b` [http://c.d](http://e.f) <http://g.h> <b>http://i.j</b>\n", {}},
      {"after a letter", "xhttp://a.b\n", {}},
      {"unbalanced parenthesis", "(see http://a.b/c)\n",
       {R"({"rule":"MD034","line":1,"column":6,"length":12,"start":5,"end":17,"detail":""})"}},
      {"balanced parenthesis kept", "http://a.b/c_(d)\n",
       {R"({"rule":"MD034","line":1,"column":1,"length":16,"start":0,"end":16,"detail":""})"}},
      {"character reference at the end", "http://a.b/c&amp;\n",
       {R"({"rule":"MD034","line":1,"column":1,"length":12,"start":0,"end":12,"detail":""})"}},
      {"void element opens nothing", "<br> http://a.b\n",
       {R"({"rule":"MD034","line":1,"column":6,"length":10,"start":5,"end":15,"detail":""})"}},
      {"tight list item", "* see http://a.b\n  * and http://c.d\n",
       {R"({"rule":"MD034","line":1,"column":7,"length":10,"start":6,"end":16,"detail":""})",
        R"({"rule":"MD034","line":2,"column":9,"length":10,"start":25,"end":35,"detail":""})"}},
      {"a closing tag alone excludes only itself", "a </b> http://a.b\n",
       {R"({"rule":"MD034","line":1,"column":8,"length":10,"start":7,"end":17,"detail":""})"}},
      {"heading and cell", "# http://a.b\n\n| h |\n| - |\n| http://c.d |\n",
       {R"({"rule":"MD034","line":1,"column":3,"length":10,"start":2,"end":12,"detail":""})",
        R"({"rule":"MD034","line":5,"column":3,"length":10,"start":28,"end":38,"detail":""})"}},
  });
}

// Each finding is a space on the inner side of a marker, one per side: in "x * a * y" bytes 3 and
// 5 are reported, while the outer spaces at 1 and 7 are not. Markers must pair up within one
// paragraph; escaped ones and runs of four or more take no part.
TEST(LintAdvanced, EmphasisSpacing) {
  run_advanced_cases({
      {"star space word space star", "x * a * y\n",
       {R"({"rule":"MD037","line":1,"column":4,"length":1,"start":3,"end":4,"detail":""})",
        R"({"rule":"MD037","line":1,"column":6,"length":1,"start":5,"end":6,"detail":""})"}},
      {"space before closing pair", "**a **\n",
       {R"({"rule":"MD037","line":1,"column":4,"length":1,"start":3,"end":4,"detail":""})"}},
      {"correct emphasis", "*a* and **b**\n", {}},
      {"underscores inside words", "snake_case_name and a_b\n", {}},
      {"escaped", "x \\* a \\* y\n", {}},
      {"four or more", "x **** a **** y\n", {}},
      {"unpaired", "x * a\n", {}},
      {"tight list item", "- x * a * y\n",
       {R"({"rule":"MD037","line":1,"column":6,"length":1,"start":5,"end":6,"detail":""})",
        R"({"rule":"MD037","line":1,"column":8,"length":1,"start":7,"end":8,"detail":""})"}},
      {"not across paragraphs", "x * a\n\nb * y\n", {}},
  });
}

TEST(LintAdvanced, TableStyle) {
  // Both the first and the second row take 10 bytes with their line feed, so the rows start at 0,
  // 10 and 20, and the pipes sit 0, 4 and 8 bytes into each row.
  const std::string table = "| a | b |\n|---|---|\n| c | d |\n";
  // Builds the expected line for a single pipe, which is one byte long, so end is start + 1. The
  // column and the byte offset are passed separately because the offset also includes the text
  // before the table.
  const auto pipe = [](int line, int column, int start, const char* style) {
    return "{\"rule\":\"MD060\",\"line\":" + std::to_string(line) + ",\"column\":" + std::to_string(column) +
           ",\"length\":1,\"start\":" + std::to_string(start) + ",\"end\":" + std::to_string(start + 1) +
           ",\"detail\":\"Style: " + style + "\"}";
  };
  const std::string compact = configure(R"({"MD060":{"style":"compact"}})") + "\n";
  const std::string tight = configure(R"({"MD060":{"style":"tight"}})") + "\n";
  const size_t c = compact.size(), t = tight.size();
  run_advanced_cases({
      {"any", table, {}},
      {"compact: the delimiter row, inner pipes twice",
       compact + table,
       {pipe(4, 1, c + 10, "compact"), pipe(4, 5, c + 14, "compact"), pipe(4, 5, c + 14, "compact"),
        pipe(4, 9, c + 18, "compact")}},
      {"tight: the padded rows",
       tight + table,
       {pipe(3, 1, t, "tight"), pipe(3, 5, t + 4, "tight"), pipe(3, 5, t + 4, "tight"), pipe(3, 9, t + 8, "tight"),
        pipe(5, 1, t + 20, "tight"), pipe(5, 5, t + 24, "tight"), pipe(5, 5, t + 24, "tight"),
        pipe(5, 9, t + 28, "tight")}},
  });
  // Han characters take two columns: the ASCII body lines up under them.
  const std::string aligned = configure(R"({"MD060":{"style":"aligned"}})") + "\n";
  const size_t a = aligned.size();
  // Pipes are compared by display column with those of the header. The two Han characters are 6
  // bytes but 4 columns wide, which puts the header's pipes at columns 0, 7 and 11; under "---"
  // they fall at 0, 6 and 10, so the last two of each following row are reported. An escaped pipe
  // is cell text, and its backslash takes a column too.
  run_advanced_cases({
      {"CJK header lines up", aligned + "| 表格 | b |\n| ---- | - |\n| abcd | c |\n", {}},
      {"CJK header one column off", aligned + "| 表格 | b |\n| --- | - |\n| abc | c |\n",
       {pipe(4, 7, a + 21, "aligned"), pipe(4, 11, a + 25, "aligned"), pipe(5, 7, a + 33, "aligned"),
        pipe(5, 11, a + 37, "aligned")}},
      {"pipes beyond the header's are not misaligned", aligned + "| a | b |\n|---|---|\n| c | d | e | f |\n", {}},
      {"escaped pipe", aligned + "| a\\|b | c |\n| ---- | - |\n", {}},
  });
}

// Width belongs to the joined character, not to the sum of its code points: three emoji linked by
// joiners take 2 columns, not 6, and three jamo forming one syllable take 2. The variation
// selector FE0F widens the smiley from 1 to 2. Colour escapes and tabs count 0.
TEST(LintAdvanced, DisplayWidth) {
  struct WidthCase {
    const char* name;
    std::string text;
    uint64_t width;
  } cases[] = {
      {"tab", "\t", 0},
      {"combining accent", "e\xCC\x81", 1},
      {"combining accent alone", "\xCC\x81", 0},
      {"family with ZWJ", "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7", 2},
      {"flag", "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA", 2},
      {"lone regional indicator", "\xF0\x9F\x87\xA9", 1},
      {"keycap", "1\xEF\xB8\x8F\xE2\x83\xA3", 2},
      {"smiley with FE0F", "\xE2\x98\xBA\xEF\xB8\x8F", 2},
      {"smiley without FE0F", "\xE2\x98\xBA", 1},
      {"three conjoining jamo", "\xE1\x84\x80\xE1\x85\xA1\xE1\x86\xA8", 2},
      {"halfwidth katakana with voiced mark", "\xEF\xBD\xB6\xEF\xBE\x9E", 2},
      {"colour escape", "\x1b[31m", 0},
      {"coloured ASCII", "\x1b[31mab\x1b[0m", 2},
      {"Han", "\xE8\xA1\xA8", 2},
      {"ASCII", "abc", 3},
  };
  for (const auto& c : cases) EXPECT_EQ(width::display_width(c.text), c.width) << c.name;
}

TEST(LintAdvanced, CancelledRunStops) {
  // Uncancelled, this text would give findings for the empty line between the quotes and for the
  // 100-character line, so an empty report shows that the pass stopped before adding any.
  const std::string text = "> a\n\n> b\n" + std::string(100, 'x') + "\n";
  auto p = testing::prepare(text);
  // The context is dereferenced below, so the test has to end here if preparing the text failed.
  ASSERT_TRUE(p.ctx);
  // Set before the pass starts, so the outcome does not depend on timing.
  std::atomic<bool> cancel{true};
  const LintTimer timer{cancel, LintClock::now(), {}};
  LintReport report = lint_report::make("doc", 1, 1);
  IssueSink sink(report, p.ctx->text, p.ctx->lines, p.ctx->config.line_masks);
  const auto ends = matching_end(p.ctx->events);
  auto r = check_advanced_rules(*p.ctx, ends, sink, timer);
  // error() may only be read from a failed result, so an unexpected success must end the test
  // here.
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, "lint-cancelled");
  EXPECT_TRUE(report.issues.empty());
}

}  // namespace
}  // namespace kova::markdown_lint
