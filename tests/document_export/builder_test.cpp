/*
 * Runs short Markdown and raw HTML samples through the export builder and checks the block tree
 * that comes out. build() gathers the link definitions, walks the text, closes the last paragraph
 * and turns the tree into one JSON object per block, so the tests look at serialised lines and not
 * at builder types. A test then compares block texts through plains(), exact runs, or chosen
 * fields through export_line_has(). The budget tests look only at the returned error and put
 * inputs on both sides of a limit. Each build() call makes its own builder, so list ids and
 * heading ids start afresh for each sample.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "document_export/builder.h"
#include "document_export/model_json.h"

namespace kova::test {
namespace {

namespace de = document_export;
namespace m = document_export::model;

// error is nullopt when both the walk and the final flush succeeded. lines holds one parsed JSON
// object per block in document order, and stays empty when build() was told to leave the lines
// out.
struct Built {
  std::optional<std::string> error;
  std::vector<nlohmann::json> lines;
  de::ExportNotes notes;
};

// depth is the nesting level the walk starts from, so a test can reach the details limit without
// writing the tags. stretch is the length after which text inside a block goes on in a new
// paragraph; tests lower it to keep samples short. The cancel flag is never set here, so no sample
// ends through it.
Built build(std::string_view markdown, int depth = 0, bool with_lines = true, size_t stretch = de::kTreeStretchBytes) {
  std::atomic<bool> cancel{false};
  Built out;
  auto definitions = de::collect_link_definitions(markdown);
  // out.notes is handed to the builder and filled while it runs. out, cancel and definitions are
  // declared before b, so they outlive it.
  m::ExportBuilder b(de::ExportDeadline{&cancel, de::Clock::now()}, out.notes, *definitions);
  b.stretch = stretch;
  out.error = m::build_export_tree(b, markdown, depth);
  // Text at the end of the input can still sit in an open paragraph, which reaches the document
  // only when flushed. The flush is skipped after an error so that the first error is the one
  // reported.
  if (!out.error) out.error = b.flush_paragraph();
  // Serialising and parsing back a tree of 100,000 blocks costs time, and the budget tests need
  // only the error.
  if (!with_lines) return out;
  for (const auto& line : m::json_lines(b.document)) out.lines.push_back(nlohmann::json::parse(line));
  return out;
}

// Gives one string per block. A block without a plain field, such as a rule, a table or a code
// block, shows up as its kind, so "a\n\n---\n\nb\n" reads as a, Rule, b and the order of mixed
// blocks can be checked in one comparison.
std::vector<std::string> plains(const Built& b) {
  std::vector<std::string> out;
  for (const auto& l : b.lines) out.push_back(l.value("plain", l.value("kind", "")));
  return out;
}

// `expected` holds only the fields a case cares about; a null field must be absent.
bool export_line_has(const nlohmann::json& actual, const nlohmann::json& expected) {
  // Objects are matched as subsets: extra fields in actual are ignored, and the same holds at each
  // nested level.
  if (expected.is_object()) {
    if (!actual.is_object()) return false;
    for (const auto& [key, value] : expected.items()) {
      // A null asks for a missing key, so a field that is present but holds null fails too. In the
      // other branch contains() has to come before actual[key], because the const operator[] needs
      // a key that exists.
      if (value.is_null()) {
        if (actual.contains(key)) return false;
      } else if (!actual.contains(key) || !export_line_has(actual[key], value)) {
        return false;
      }
    }
    return true;
  }
  // Arrays must agree in length and order, while their elements may again name only some fields.
  // An expected "runs":[] therefore demands an empty array, and a list of blocks fails if an extra
  // block appears.
  if (expected.is_array()) {
    if (!actual.is_array() || actual.size() != expected.size()) return false;
    for (size_t i = 0; i < expected.size(); ++i)
      if (!export_line_has(actual[i], expected[i])) return false;
    return true;
  }
  return actual == expected;
}

// An attribute group after an image disappears only when it is closed and understood: {width=50%
// align=center} leaves "i after", while {nothing} and an unclosed group stay in the text. An empty
// document and a bare "-" both give no block.
TEST(ExportTree, BlocksAndRunsOfTheMarkdown) {
  struct Case {
    std::string markdown;
    std::vector<std::string> plain;  // per block: its plain text, or its kind
  } cases[] = {
      {"- [x] done\n", {"☑ done"}},
      {"3. a\n4. b\n5. c\n", {"a", "b", "c"}},
      {"> [!TIP]\n> one line\n", {"Tip", "one line"}},
      {"a\n\n---\n\nb\n", {"a", "Rule", "b"}},
      {"- x\n\n  before $$z$$ after\n", {"x", "before ", "z", " after"}},
      {"```js info\nlet a;\n```\n", {"CodeBlock"}},
      {"![i](p.png){width=50% align=center} after\n", {"i after"}},
      {"![i](p.png){nothing} after\n", {"i{nothing} after"}},
      {"![i](p.png){width=50% after\n", {"i{width=50% after"}},
      {"", {}},
      {"-\n", {}},
  };
  for (const auto& c : cases) {
    auto b = build(c.markdown);
    ASSERT_EQ(b.error, std::nullopt) << c.markdown;
    EXPECT_EQ(plains(b), c.plain) << c.markdown;
  }
}

// Numbers go on from the list's own start, 3, 4, 5, and the items share one list_id. The task list
// that follows gets id 2 although it is unordered, so both kinds draw from the same count. Its
// checkbox is a run of its own before the item's text.
TEST(ExportTree, ListMarkersNumberTheItemsOfOneList) {
  auto b = build("3. a\n4. b\n5. c\n\n- [x] done\n");
  ASSERT_EQ(b.lines.size(), 4u);
  // b is not const, so a missing key reads as null and fails the comparison.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(b.lines[i]["marker"]["number"], 3 + i);
    EXPECT_EQ(b.lines[i]["marker"]["list_id"], 1);
    EXPECT_EQ(b.lines[i]["marker"]["ordered"], true);
  }
  EXPECT_EQ(b.lines[3]["runs"], nlohmann::json::parse(R"([{"text":"☑ "},{"text":"done"}])"));
  EXPECT_EQ(b.lines[3]["marker"]["list_id"], 2);
}

// The display formula splits the item into three blocks: "before ", the formula, " after". A
// marker on the later two would draw further bullets for the same item.
TEST(ExportTree, ADisplayFormulaStandsAloneAndOnlyTheFirstParagraphKeepsTheMarker) {
  auto b = build("- before $$z$$ after\n");
  ASSERT_EQ(b.lines.size(), 3u);
  EXPECT_TRUE(b.lines[0].contains("marker"));
  EXPECT_FALSE(b.lines[1].contains("marker"));
  EXPECT_FALSE(b.lines[2].contains("marker"));
  EXPECT_EQ(b.lines[1]["runs"], nlohmann::json::parse(R"([{"math":{"tex":"z","display":true}}])"));
}

// Runs are compared exactly, so the spaces between styled words must appear as plain runs of their
// own. The mail address gains "mailto:" in the link only, not in the visible text.
TEST(ExportTree, SuperscriptsLinksAndCodeStyleTheirRuns) {
  auto b = build("2^10^ <me@x.org> `c` **b**\n");
  ASSERT_EQ(b.lines.size(), 1u);
  EXPECT_EQ(b.lines[0]["runs"], nlohmann::json::parse(R"([{"text":"2"},{"vertical":1,"text":"10"},{"text":" "},
    {"link":"mailto:me@x.org","text":"me@x.org"},{"text":" "},{"code":true,"text":"c"},{"text":" "},
    {"bold":true,"text":"b"}])"));
}

// The alignment codes follow the delimiter row: ":-" gives 1, ":-:" gives 2 and "--" gives 0. The
// delimiter row is no row of the table, so the header and one body row make 2.
TEST(ExportTree, TablesBecomeOneBlockWithAlignedCells) {
  auto b = build("| a | b | c |\n|:-|:-:|--|\n| 1 | 2 | 3 |\n");
  ASSERT_EQ(b.lines.size(), 1u);
  const auto& t = b.lines[0];
  EXPECT_EQ(t["kind"], "Table");
  EXPECT_EQ(t["rows"], 2);
  EXPECT_EQ(t["columns"], 3);
  // Cells are listed row by row, so with 3 columns index 4 is row 1, column 1, the cell holding
  // "2".
  ASSERT_EQ(t["cells"].size(), 6u);
  EXPECT_EQ(t["cells"][0]["align"], 1);
  EXPECT_EQ(t["cells"][1]["align"], 2);
  EXPECT_EQ(t["cells"][2]["align"], 0);
  EXPECT_EQ(t["cells"][4]["row"], 1);
  EXPECT_EQ(t["cells"][4]["header"], false);
  EXPECT_EQ(t["cells"][4]["plain"], "2");
}

// Raw HTML blocks keep their structure as their Markdown equivalents do: headings, bullets and
// numbers, centring (inherited from a container, ended by a Markdown block after an unclosed p)
// and a picture inside a link linked to the link's address.
TEST(ExportTree, RawHtmlHeadingsListsAlignmentAndLinkedPictures) {
  const Built b = build(
      "<h2>Raw heading</h2>\n\n"
      "<p align=\"center\">Centred words</p>\n\n"
      "<ul>\n<li>one</li>\n<li>two\n</ul>\n\n"
      "<ol start=\"4\">\n  <li>four</li>\n  <li>five</li>\n</ol>\n\n"
      "<p align=\"center\"><a href=\"https://example.com/x\"><img src=\"pic.png\" alt=\"logo\"></a></p>\n\n"
      "<div align=\"center\">\n  <h1>Big</h1>\n  <p>Under it</p>\n</div>\n\n"
      "<p align=\"right\">open\n\n"
      "After.\n");
  ASSERT_EQ(b.error, std::nullopt);
  // A brace list made only of pairs that begin with a string becomes a JSON object. The runs entry
  // needs one more pair of braces to become an array holding a single object. Fields set to
  // nullptr must be absent from the line.
  const nlohmann::json expected[] = {
      {{"heading_level", 2}, {"plain", "Raw heading"}, {"align", nullptr}},
      {{"align", 2}, {"plain", "Centred words"}, {"heading_level", nullptr}},
      {{"marker", {{"ordered", false}, {"depth", 0}}}, {"plain", "one"}},
      {{"marker", {{"ordered", false}, {"depth", 0}}}, {"plain", "two\n"}},  // an li left open
      {{"marker", {{"ordered", true}, {"number", 4}}}, {"plain", "four"}},
      {{"marker", {{"ordered", true}, {"number", 5}}}, {"plain", "five"}},
      {{"align", 2}, {"runs", {{{"link", "https://example.com/x"}, {"image", {{"src", "pic.png"}}}}}}},
      {{"heading_level", 1}, {"align", 2}, {"plain", "Big"}},
      {{"align", 2}, {"plain", "Under it"}, {"heading_level", nullptr}},
      {{"align", 3}, {"plain", "open\n"}},
      {{"align", nullptr}, {"plain", "After."}, {"marker", nullptr}},
  };
  // The loop below indexes both sequences with the same i, so a wrong count has to stop the test
  // here; the dump shows which block is extra or lost.
  ASSERT_EQ(b.lines.size(), std::size(expected)) << nlohmann::json(b.lines).dump(1);
  for (size_t i = 0; i < b.lines.size(); ++i)
    EXPECT_TRUE(export_line_has(b.lines[i], expected[i])) << i << " " << b.lines[i].dump();
}

// Limits are tried from both sides where possible: the largest input that passes, then one step
// more. Lists differ, as too deep a list is flattened and not refused.
TEST(ExportTree, BudgetsOfListsTablesAndTextRuns) {
  auto nested = [](int depth) {
    std::string md;
    // Item i is indented by 2 * i spaces, the width of its parent's "- ", so each item nests in
    // the one before. nested(9) gives depths 0 to 8.
    for (int i = 0; i < depth; ++i) md += std::string(i * 2, ' ') + "- l\n";
    return md;
  };
  EXPECT_EQ(build(nested(9)).error, std::nullopt);
  // Deeper lists keep the ninth level's indent and every item's text, in order.
  const Built deep = build(nested(12));
  EXPECT_EQ(deep.error, std::nullopt);
  std::vector<uint64_t> depths;
  for (const auto& l : deep.lines)
    if (l.contains("marker")) depths.push_back(l["marker"].value("depth", uint64_t{99}));
  EXPECT_EQ(depths, (std::vector<uint64_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 8, 8, 8}));
  auto table = [](int body_rows) {
    std::string md = "| h |\n|---|\n";
    for (int i = 0; i < body_rows; ++i) md += "| r |\n";
    return md;
  };
  // The header counts as a row: 2047 body rows make 2048 and pass, 2048 make 2049 and fail.
  EXPECT_EQ(build(table(2047)).error, std::nullopt);
  EXPECT_EQ(build(table(2048)).error, std::optional<std::string>(m::kTooManyRows.text));
  std::string wide = "|";
  std::string rule = "|";
  // The comma keeps both appends in the loop body. The delimiter row needs as many cells as the
  // header, or the text would not be read as a table at all.
  for (int i = 0; i < 65; ++i) wide += " c |", rule += "---|";
  EXPECT_EQ(build(wide + "\n" + rule + "\n").error, std::optional<std::string>(m::kTooManyColumns.text));
  std::string marks(16384, '^');
  // The same line passes with 16,384 carets and is refused once a single "~" is added.
  EXPECT_EQ(build("a" + marks + "\n").error, std::nullopt);
  EXPECT_EQ(build("a" + marks + "~\n").error, std::optional<std::string>(m::kTextRunTooLong.text));
  // The text holds no details element; the starting depth of 17 alone is enough to be refused.
  EXPECT_EQ(build("x", 17).error, std::optional<std::string>(m::kBuildDetailsTooDeep.text));
}

// Text in a list item, quote or footnote goes on in a paragraph of its own once it has run a
// stretch, cut after a space, with the same indent and quote and no second marker; headings
// and table cells stay whole.
TEST(ExportTree, LongTextInsideBlocksIsSetInStretches) {
  // With 12, "alpha beta " is 11 bytes and still too short, so the cut comes after the next space,
  // at 17, giving "alpha beta gamma ". The rest, "delta epsilon", has no space past 12 and stays
  // whole. The count runs over the text without its markup and across styled runs. Thirty letters
  // without a space are cut at 2 * 12 = 24, leaving 6.
  constexpr size_t kStretch = 12;
  struct Case {
    const char* name;
    std::string markdown;
    std::vector<std::string> plains;
  } cases[] = {
      {"item", "- alpha beta gamma delta epsilon\n", {"alpha beta gamma ", "delta epsilon"}},
      {"quote", "> alpha beta gamma delta epsilon\n", {"alpha beta gamma ", "delta epsilon"}},
      {"nested item", "- top\n  - alpha beta gamma delta\n", {"top", "alpha beta gamma ", "delta"}},
      {"styled words", "- **alpha** *beta* gamma **delta**\n", {"alpha beta gamma ", "delta"}},
      // Without a space the cut waits for twice the stretch.
      {"no spaces", "- " + std::string(30, 'x') + "\n", {std::string(24, 'x'), std::string(6, 'x')}},
      {"heading", "## alpha beta gamma delta epsilon\n", {"alpha beta gamma delta epsilon"}},
      {"cell", "| alpha beta gamma delta epsilon |\n|---|\n", {"Table"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto b = build(c.markdown, 0, true, kStretch);
    ASSERT_EQ(b.error, std::nullopt);
    EXPECT_EQ(plains(b), c.plains);
  }
  const auto item = build("- alpha beta gamma delta epsilon\n", 0, true, kStretch);
  ASSERT_EQ(item.lines.size(), 2u);
  EXPECT_TRUE(item.lines[0].contains("marker"));
  EXPECT_FALSE(item.lines[1].contains("marker"));
  EXPECT_EQ(item.lines[1]["indent_level"], item.lines[0]["indent_level"]);
  const auto quote = build("> alpha beta gamma delta epsilon\n", 0, true, kStretch);
  ASSERT_EQ(quote.lines.size(), 2u);
  EXPECT_EQ(quote.lines[1]["quoted"], true);
  const auto note = build("a[^n]\n\n[^n]: alpha beta gamma delta\n", 0, true, kStretch);
  ASSERT_EQ(note.lines.size(), 3u);
  EXPECT_EQ(note.lines[2]["footnote"], "n");
  EXPECT_EQ(note.lines[2]["plain"], "delta");
}

// The reference becomes a run with only footnote_ref and no text, placed after the run "a".
TEST(ExportTree, FootnoteBlocksComeLastUnderTheirLabel) {
  auto b = build("a[^n]\n\n[^n]: note\n");
  ASSERT_EQ(b.lines.size(), 2u);
  EXPECT_EQ(b.lines[0]["runs"][1], nlohmann::json::parse(R"({"footnote_ref":"n"})"));
  EXPECT_EQ(b.lines[1]["footnote"], "n");
  EXPECT_EQ(b.lines[1]["plain"], "note");
}

}  // namespace
}  // namespace kova::test

namespace kova::test {
namespace {

// Runs are compared exactly, including where they split: a removed tag or comment ends the run
// before it, so "a <!-- c --> b" gives "a " and " b" and not one merged run. A stray </br> counts
// as a line break, as in browsers.
TEST(ExportTreeHtml, RawHtmlBecomesRunsAndBlocks) {
  struct Case {
    std::string markdown;
    std::string runs;  // the first block's runs
    bool noted;
  } cases[] = {
      {"<b>bold</b> x\n", R"([{"bold":true,"text":"bold"},{"text":" x"}])", false},
      {"a <kbd>K</kbd>\n", R"([{"text":"a "},{"code":true,"text":"K"}])", false},
      {"H<sub>2</sub>O x<sup>2</sup>\n", R"([{"text":"H"},{"vertical":-1,"text":"2"},{"text":"O x"},{"vertical":1,"text":"2"}])", false},
      // An element Kova does not know is dropped and its text kept; hidden content goes with it.
      {"a <foo x=\"1\">b</foo> <abbr>c</abbr>\n", R"([{"text":"a "},{"text":"b"},{"text":" "},{"text":"c"}])", false},
      {"a <script>alert(1)</script>b\n", R"([{"text":"a "},{"text":"b"}])", false},
      {"x<br>y\n", R"([{"text":"x"},{"line_break":true},{"text":"y"}])", false},
      {"x</br>y\n", R"([{"text":"x"},{"line_break":true},{"text":"y"}])", false},
      {"a <!-- c --> b\n", R"([{"text":"a "},{"text":" b"}])", false},
      {"<a href=\"https://x/\">l</a>\n", R"([{"link":"https://x/","text":"l"}])", false},
      {"<span style=\"color:#ff0000\">r</span> p\n", R"([{"color":{"rgba":4278190335},"text":"r"},{"text":" p"}])",
       false},
      // A decoded reference is its own run; verbatim text around it merges as far as it goes.
      {"a &amp; <u>u</u>\n", R"([{"text":"a "},{"text":"&"},{"text":" "},{"underline":true,"text":"u"}])", false},
  };
  for (const auto& c : cases) {
    auto b = build(c.markdown);
    ASSERT_EQ(b.error, std::nullopt) << c.markdown;
    // Reading lines[0] needs at least one block, so this has to be an ASSERT.
    ASSERT_FALSE(b.lines.empty()) << c.markdown;
    EXPECT_EQ(b.lines[0]["runs"], nlohmann::json::parse(c.runs)) << c.markdown;
    EXPECT_EQ(b.notes.size(), c.noted ? 1u : 0u) << c.markdown;
  }
}

// Tables written in plain HTML, as a browser lays them out.
TEST(ExportTreeHtml, PlainHtmlTablesBecomeTables) {
  struct Case {
    std::string markdown;
    std::string lines;  // only the fields a case cares about
  } cases[] = {
      {"<table><tr><th>A</th><th>B</th></tr><tr><td>1</td><td>2</td></tr></table>\n",
       R"([{"kind":"Table","rows":2,"columns":2,"cells":[
           {"row":0,"column":0,"header":true,"plain":"A"},{"row":0,"column":1,"header":true,"plain":"B"},
           {"row":1,"column":0,"header":false,"plain":"1"},{"row":1,"column":1,"plain":"2"}]}])"},
      // A row span covers the column below it; the next cell of that row moves past it.
      {"<table>\n<thead><tr><td rowspan=\"2\" align=\"right\">a</td><td colspan=\"2\">b</td></tr></thead>\n"
       "<tbody><tr><td style=\"text-align: center\">c</td><td>d</td></tr></tbody>\n</table>\n",
       R"([{"kind":"Table","rows":2,"columns":3,"cells":[
           {"row":0,"column":0,"row_span":2,"align":3,"plain":"a"},{"row":0,"column":1,"col_span":2,"plain":"b"},
           {"row":1,"column":1,"align":2,"plain":"c"},{"row":1,"column":2,"align":1,"plain":"d"}]}])"},
      // Release notes: Markdown between the tags, a span running past the last row.
      {"<table>\n<tr>\n<td valign=\"top\" rowspan=\"5\">\n\n**New** things\n\nmore\n\n</td>\n</tr>\n</table>\n\nafter\n",
       R"([{"kind":"Table","rows":1,"columns":1,"cells":[{"row_span":1,"plain":"New things\nmore",
           "runs":[{"bold":true,"text":"New"},{"text":" things"},{"line_break":true},{"text":"more"}]}]},
           {"kind":"Paragraph","plain":"after"}])"},
      // Text outside any cell stands before the table; a table inside a cell is its text.
      {"<table>stray<tr><td>out<table><tr><td>i1</td><td>i2</td></tr><tr><td>i3</td></tr></table></td>"
       "<td>next</td></tr></table>\n",
       R"([{"plain":"stray"},{"kind":"Table","columns":2,"cells":[{"plain":"out\ni1 i2\ni3"},{"plain":"next"}]}])"},
      {"<table><tr><td>open\n", R"([{"kind":"Table","cells":[{"plain":"open"}]}])"},
      {"<table></table>\n\nx\n", R"([{"plain":"x"}])"},
  };
  for (const auto& c : cases) {
    auto b = build(c.markdown);
    ASSERT_EQ(b.error, std::nullopt) << c.markdown;
    // The whole list is compared, so the number of blocks counts as well: an empty paragraph left
    // over beside a table would fail here.
    EXPECT_TRUE(export_line_has(nlohmann::json(b.lines), nlohmann::json::parse(c.lines)))
        << c.markdown << "\n" << nlohmann::json(b.lines).dump();
    EXPECT_TRUE(b.notes.empty()) << c.markdown;
  }
}

// The summary becomes a paragraph before the body, and the body's Markdown is parsed, as the bold
// "b" in "body b" shows. Starting from depth 0, sixteen nested elements pass and the seventeenth
// is refused.
TEST(ExportTreeHtml, DetailsBodiesAreBuiltAgainUpToSixteenDeep) {
  auto b = build("<details><summary>Sum</summary>\n\nbody **b**\n\n</details>\n\nafter\n");
  ASSERT_EQ(b.error, std::nullopt);
  EXPECT_EQ(plains(b), (std::vector<std::string>{"Sum", "body b", "after"}));
  auto nested = [](int depth) {
    std::string md;
    for (int i = 0; i < depth; ++i) md += "<details><summary>L</summary>\n\n";
    md += "core\n\n";
    for (int i = 0; i < depth; ++i) md += "</details>\n\n";
    return md;
  };
  EXPECT_EQ(build(nested(16)).error, std::nullopt);
  EXPECT_EQ(build(nested(17)).error, std::optional<std::string>(m::kBuildDetailsTooDeep.text));
}

}  // namespace
}  // namespace kova::test

namespace kova::test {
namespace {

// The samples wrap cell text in p elements, which must not add blocks or line breaks. The two
// paragraphs in the div each become a block, so the table, "one", "two g" and "after" make four
// lines.
TEST(ExportTreeHtml, SemanticTablesAndBlockElementsAreReadWhole) {
  auto b = build(
      "<table data-kova-table=\"semantic\"><tbody><tr><th colspan=\"2\"><p>Head</p></th></tr>"
      "<tr><td rowspan=\"2\" data-align=\"center\"><p>a <b>b</b></p></td><td><p>c</p></td></tr>"
      "<tr><td><p>d</p></td></tr></tbody></table>\n\n"
      "<div><p>one</p><p>two <span style=\"color:#00ff00\">g</span></p></div>\n\nafter\n");
  ASSERT_EQ(b.error, std::nullopt);
  ASSERT_EQ(b.lines.size(), 4u) << "no stray text around the table";
  const auto& t = b.lines[0];
  EXPECT_EQ(t["kind"], "Table");
  EXPECT_EQ(t["rows"], 3);
  EXPECT_EQ(t["columns"], 2);
  // Only cells that start somewhere are listed, not the places a span covers: one in row 0, two in
  // row 1 and one in row 2, whose column 0 is held by the span from above.
  ASSERT_EQ(t["cells"].size(), 4u);
  EXPECT_EQ(t["cells"][0]["col_span"], 2);
  EXPECT_EQ(t["cells"][0]["header"], true);
  // This differs from a pipe table, where a column without a colon gives 0.
  EXPECT_EQ(t["cells"][0]["align"], 1) << "an unaligned HTML cell is left";
  EXPECT_EQ(t["cells"][1]["row_span"], 2);
  EXPECT_EQ(t["cells"][1]["align"], 2);
  EXPECT_EQ(t["cells"][1]["runs"], nlohmann::json::parse(R"([{"text":"a "},{"bold":true,"text":"b"}])"));
  EXPECT_EQ(plains(b), (std::vector<std::string>{"Table", "one", "two g", "after"}));
  // The colour is packed as red, green, blue, alpha from the highest byte down, with full alpha
  // added: #00ff00 becomes 0x00ff00ff.
  EXPECT_EQ(b.lines[2]["runs"][1]["color"]["rgba"], 0x00ff00ff);
  EXPECT_FALSE(b.lines[3]["runs"][0].contains("color")) << "the span closed with its element";
}

}  // namespace
}  // namespace kova::test

namespace kova::test {
namespace {

// Builds a table of rows by columns whose cells all hold "c". The attributes go straight after
// "<td" of the first cell, so a non-empty value must begin with a space.
std::string semantic_table(int rows, int columns, std::string_view first_cell_attributes = "") {
  std::string md = "<table data-kova-table=\"semantic\"><tbody>";
  for (int r = 0; r < rows; ++r) {
    md += "<tr>";
    for (int c = 0; c < columns; ++c)
      md += std::string("<td") + (r == 0 && c == 0 ? std::string(first_cell_attributes) : "") + "><p>c</p></td>";
    md += "</tr>";
  }
  return md + "</tbody></table>\n";
}

// Heading ids must be unique within a document. A heading without text gets "heading-1". With
// "Intro", "Intro 2", "Intro", the second heading already holds "intro-2", so the repeated one
// moves on to "intro-3". Letters beyond ASCII are kept and lowercased.
TEST(ExportTreeLines, EdgeCasesGiveTheseLines) {
  struct Case {
    std::string markdown;
    std::string lines;  // a JSON array, one entry per block line
    size_t notes = 0;
  } cases[] = {
      {"##\n\n# Intro\n", R"([{"heading_level":2,"heading_id":"heading-1","runs":[]},{"heading_id":"intro"}])"},
      {"# Intro\n# Intro 2\n# Intro\n",
       R"([{"heading_level":1,"heading_id":"intro"},{"heading_id":"intro-2"},{"heading_id":"intro-3"}])"},
      {"### Ünïcode Tëxt!\n", R"([{"heading_level":3,"heading_id":"ünïcode-tëxt","plain":"Ünïcode Tëxt!"}])"},
      {"para\n", R"([{"kind":"Paragraph","heading_level":null,"heading_id":null,"marker":null}])"},
      // A closing tag with no frame of its name leaves the open frames alone.
      {"**a</em>b**\n", R"([{"runs":[{"bold":true,"text":"a"},{"bold":true,"text":"b"}]}])"},
      {"- [x] done\n",
       R"([{"marker":{"ordered":false,"depth":0},"runs":[{"text":"☑ "},{"text":"done"}],"plain":"☑ done"}])"},
      {"- [ ] open\n", R"([{"runs":[{"text":"☐ "},{"text":"open"}]}])"},
      {"3. a\n4. b\n5. c\n",
       R"([{"marker":{"ordered":true,"number":3,"list_id":1}},{"marker":{"number":4,"list_id":1}},
           {"marker":{"number":5,"list_id":1}}])"},
      {"2^10^\n", R"([{"runs":[{"text":"2"},{"vertical":1,"text":"10"}]}])"},
      {"H~2~O\n", R"([{"runs":[{"text":"H"},{"vertical":-1,"text":"2"},{"text":"O"}]}])"},
      {"1. before $$z$$ after\n",
       R"([{"marker":{"ordered":true,"number":1},"plain":"before "},
           {"marker":null,"runs":[{"math":{"tex":"z","display":true}}]},{"marker":null,"plain":" after"}])"},
      {"<me@x.org>\n", R"([{"runs":[{"link":"mailto:me@x.org","text":"me@x.org"}]}])"},
      {"<https://x.org/>\n", R"([{"runs":[{"link":"https://x.org/","text":"https://x.org/"}]}])"},
      {"a <kbd>K</kbd>\n\n<kbd>L</kbd> <foo>\n", R"([{"plain":"a K"},{"plain":"L "}])"},
      {"x</br>y\n", R"([{"runs":[{"text":"x"},{"line_break":true},{"text":"y"}]}])"},
      {semantic_table(1, 2, " data-align=\"left\""),
       R"([{"kind":"Table","cells":[{"align":1,"plain":"c"},{"align":1}]}])"},
      {semantic_table(1, 2, " data-align=\"right\""), R"([{"kind":"Table","cells":[{"align":3},{"align":1}]}])"},
      {"a <!-- toc --> b <!-- note -->\n",
       R"([{"runs":[{"text":"a "},{"text":" b "}]}])"},
      {"<!-- markdownlint-disable MD033 -->\n\ntext\n", R"([{"plain":"text"}])"},
  };
  for (const auto& c : cases) {
    auto b = build(c.markdown);
    ASSERT_EQ(b.error, std::nullopt) << c.markdown;
    const auto expected = nlohmann::json::parse(c.lines);
    // Cases name only the fields they are about, but each must list all its blocks, with {} or a
    // single field for those of less interest.
    EXPECT_TRUE(export_line_has(nlohmann::json(b.lines), expected))
        << c.markdown << "\n" << nlohmann::json(b.lines).dump();
    EXPECT_EQ(b.notes.size(), c.notes) << c.markdown;
  }
}

TEST(ExportTreeLines, BudgetsOfTheTreeAndOfHtmlPieces) {
  // Each "***" line is a block of its own and costs one node, so the count passed in is the number
  // of nodes used.
  auto rules = [](int count) {
    std::string md;
    for (int i = 0; i < count; ++i) md += "***\n";
    return md;
  };
  // A block starting with a table tag, its source (line end included) exactly `size` bytes long.
  auto table_block = [](size_t size) {
    std::string head = "<table><tr><td>", tail = "</td></tr></table>\n";
    // The filler makes up the difference: head is 15 bytes and tail 19, so 524,288 bytes need
    // 524,254 letters. size must not be smaller than head and tail together, as the unsigned
    // subtraction would wrap round to a huge length.
    return head + std::string(size - head.size() - tail.size(), 'x') + tail;
  };
  // An inline opening tag exactly `size` bytes long.
  auto long_tag = [](size_t size) {
    std::string head = "<span title=\"", tail = "\">";
    // Only the opening tag counts towards size; the leading "a " and the closing "s</span>" line
    // come on top.
    return "a " + head + std::string(size - head.size() - tail.size(), 'x') + tail + "s</span>\n";
  };
  // The messages are spelled out here and not taken from the model's constants, so a change of
  // wording has to be made in both places.
  const std::string node_budget = "导出结构超过预算（10 万节点／48 MiB），原文未改动。";
  // HTML tables report this same text for too many rows and for too many columns.
  const std::string html_table_budget = "表格超过导出预算（2048 行／64 列）。";
  // The pairs at 524,288 and 524,289 bytes expect success on both sides, for the table block as
  // for the tag: crossing that size must not make the export fail. Column spans count in full
  // towards the 64 columns, so one cell spanning 64 passes, while a plain cell before it makes 65
  // and is refused.
  struct Case {
    std::string name, markdown;
    std::optional<std::string> error;
  } cases[] = {
      {"100,000 nodes", rules(100000), std::nullopt},
      {"100,001 nodes", rules(100001), node_budget},
      {"HTML table 2,048 rows", semantic_table(2048, 1), std::nullopt},
      {"HTML table 2,049 rows", semantic_table(2049, 1), html_table_budget},
      {"HTML table 64 columns", semantic_table(1, 64), std::nullopt},
      {"HTML table 65 columns", semantic_table(1, 65), html_table_budget},
      {"table block of 512 KiB", table_block(524288), std::nullopt},
      {"table block over 512 KiB", table_block(524289), std::nullopt},
      {"tag of 512 KiB", long_tag(524288), std::nullopt},
      {"tag over 512 KiB", long_tag(524289), std::nullopt},
      {"plain table of 65 columns", [] {
         std::string md = "<table><tr>";
         for (int i = 0; i < 65; ++i) md += "<td>c</td>";
         return md + "</tr></table>\n";
       }(), html_table_budget},
      {"plain table of 2,049 rows", [] {
         std::string md = "<table>";
         for (int i = 0; i < 2049; ++i) md += "<tr><td>r</td></tr>";
         return md + "</table>\n";
       }(), html_table_budget},
      {"a span of 64 columns", "<table><tr><td colspan=\"64\">w</td></tr></table>\n", std::nullopt},
      {"a span past 64 columns", "<table><tr><td>a</td><td colspan=\"64\">w</td></tr></table>\n", html_table_budget},
  };
  // Lines are left out, so c.name is the only hint to which case failed; printing the Markdown
  // itself could mean hundreds of kilobytes.
  for (const auto& c : cases) EXPECT_EQ(build(c.markdown, 0, false).error, c.error) << c.name;
}

}  // namespace
}  // namespace kova::test
