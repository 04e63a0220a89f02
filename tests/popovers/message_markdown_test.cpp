// Dialog message Markdown: one table of bodies, each read directly and back through
// kova-tool dialog-md, so the tool and the dialogs agree; then the limits.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "popovers/message_markdown.h"
#include "popovers/release_notes.h"
#include "subprocess.h"

using namespace kova;
using json = nlohmann::json;

namespace {

// Gives parsed paragraphs the same shape as the tool's output, so one checker serves both. A run
// without a link gets an explicit null, which describe_run relies on.
json to_json(const std::vector<dialogs::MessageParagraph>& paras) {
  json out = json::array();
  for (const auto& p : paras) {
    json runs = json::array();
    for (const auto& r : p.runs)
      runs.push_back({{"start", r.start}, {"end", r.end}, {"bold", r.bold}, {"italic", r.italic},
                      {"code", r.code}, {"link", r.link ? json(*r.link) : json(nullptr)}});
    out.push_back({{"text", p.text}, {"heading", p.heading}, {"code", p.code}, {"runs", runs}});
  }
  return out;
}

// Exceptions are turned off for the parse, so unreadable output becomes a discarded value instead
// of a throw. That value is not an array, and expect_paragraphs then reports it along with the
// body that caused it.
json through_tool(const std::string& markdown) {
  test::ProcessOptions options;
  options.stdin_data = markdown;
  const auto r = test::run_process(test::kova_tool_binary(), {"dialog-md"}, options);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  return json::parse(r.out, nullptr, false);
}

// A run as the table writes it: its text, then "b", "i", "c" for bold, italic and inline
// code, then "->" and the link.
std::string describe_run(const json& para, const json& run) {
  // Start and end are byte offsets into the UTF-8 text, with the end exclusive. For the text "a b
  // c", a bold run from 0 to 1 is described as "a|b", and the plain run after it as " b |".
  const std::string text = para["text"];
  const std::size_t s = run["start"], e = run["end"];
  std::string out = text.substr(s, e - s) + "|";
  if (run["bold"]) out += "b";
  if (run["italic"]) out += "i";
  if (run["code"]) out += "c";
  if (!run["link"].is_null()) out += "->" + run["link"].get<std::string>();
  return out;
}

// Leaving out the last two members means an ordinary paragraph, so the tables name them just for
// headings and code blocks.
struct Para {
  std::string text;
  std::vector<std::string> runs;
  bool heading = false;
  bool code = false;
};

// The ASSERT checks return from this helper alone, so the calling loop goes on to its next body.
// The size is compared before the loop, which keeps the indexing of got within bounds.
void expect_paragraphs(const json& got, const std::vector<Para>& want, const std::string& where) {
  ASSERT_TRUE(got.is_array()) << where;
  ASSERT_EQ(got.size(), want.size()) << where << "\n" << got.dump();
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i]["text"], want[i].text) << where << " #" << i;
    EXPECT_EQ(got[i]["heading"], want[i].heading) << where << " #" << i;
    EXPECT_EQ(got[i]["code"], want[i].code) << where << " #" << i;
    std::vector<std::string> runs;
    for (const auto& r : got[i]["runs"]) runs.push_back(describe_run(got[i], r));
    EXPECT_EQ(runs, want[i].runs) << where << " #" << i;
  }
}

TEST(MessageMarkdown, BodiesReadAsStyledParagraphs) {
  const char* bullet = "\xE2\x80\xA2 ";
  // Held as a std::string because two C string literals cannot be joined with +. The bullet and
  // its blank take four bytes, so in "- x" the run for x starts at offset 4; no run covers the
  // bullet itself.
  const std::string b = bullet;
  struct Case {
    std::string markdown;
    std::vector<Para> want;
  } cases[] = {
      {"**a** b *c*", {{"a b c", {"a|b", " b |", "c|i"}}}},
      {"***both*** __x__", {{"both x", {"both|bi", " |", "x|b"}}}},
      {"- x\n- y\n", {{b + "x", {"x|"}}, {b + "y", {"y|"}}}},
      {"- x\n\n- y\n", {{b + "x", {"x|"}}, {b + "y", {"y|"}}}},
      {"1. one\n2. two\n", {{b + "one", {"one|"}}, {b + "two", {"two|"}}}},
      // A tight item followed by a nested list or code block: each block on its own.
      {"- a\n  - b\n- c\n", {{b + "a", {"a|"}}, {b + "b", {"b|"}}, {b + "c", {"c|"}}}},
      {"- a\n  ```\n  k\n  ```\n", {{b + "a", {"a|"}}, {"k\n", {"k\n|"}, false, true}}},
      {"- - x\n", {{b + b + "x", {"x|"}}}},
      {"[a](http://x.org)", {{"a", {"a|"}}}},
      {"[a](mailto:m@x.org)", {{"a", {"a|"}}}},
      {"[a](rel.md)", {{"a", {"a|"}}}},
      {"[a](javascript:alert(1))", {{"a", {"a|"}}}},
      {"[a](file:///etc/passwd)", {{"a", {"a|"}}}},
      {"<http://x.org>", {{"http://x.org", {"http://x.org|"}}}},
      {"[a](https://example.org)", {{"a", {"a|->https://example.org/"}}}},
      {"[a](HTTPS://Example.ORG:443/p/../q)", {{"a", {"a|->https://example.org/q"}}}},
      {"[**a** `b`](https://x.org/) c",
       {{"a b c", {"a|b->https://x.org/", " |->https://x.org/", "b|c->https://x.org/", " c|"}}}},
      {"[ref]\n\n[ref]: https://x.org/r", {{"ref", {"ref|->https://x.org/r"}}}},
      {"![alt](https://x.org/i.png)", {{"alt", {"alt|"}}}},
      {"```\ncode\n```\n", {{"code\n", {"code\n|"}, false, true}}},
      {"    indented\n", {{"indented\n", {"indented\n|"}, false, true}}},
      {"`c`", {{"c", {"c|c"}}}},
      {"# Title *x*\n\ntext", {{"Title x", {"Title |", "x|i"}, true}, {"text", {"text|"}}}},
      {"a\nb  \nc", {{"a\nb\nc", {"a|", "b|", "c|"}}}},
      {"> quoted\n\n---\n\n<div>html</div>\n", {{"quoted", {"quoted|"}}}},
      {"| a | b |\n|---|---|\n| 1 | 2 |\n", {{"| a | b |\n|---|---|\n| 1 | 2 |",
                                             {"| a | b ||", "|---|---||", "| 1 | 2 ||"}}}},
      {"~~no~~", {{"~~no~~", {"~~no~~|"}}}},
      {"", {}},
      {"\n\n   \n", {}},
  };
  // The body is part of the label, prefixed with the route it took, so a failure tells whether the
  // parser or the tool went astray.
  for (const auto& c : cases) {
    expect_paragraphs(to_json(dialogs::parse_message_markdown(c.markdown)), c.want, "direct: " + c.markdown);
    expect_paragraphs(through_tool(c.markdown), c.want, "tool: " + c.markdown);
  }
}

// A list item made of HTML keeps its words (never the markup); "https:" without "//" names no
// host and is no link.
TEST(MessageMarkdown, HtmlItemsKeepTheirWordsAndHostlessHttpsIsNoLink) {
  const std::string b = "\xE2\x80\xA2 ";
  // Tags inside an item add no styling: the words in <b> come out as a plain run. Text from the
  // markup and text after it join into one run, as "rawa" shows, and the indentation of inner
  // lines is dropped.
  struct Case {
    std::string markdown;
    std::vector<Para> want;
  } cases[] = {
      {"- <div><b>bold html</b></div>\n", {{b + "bold html", {"bold html|"}}}},
      {"- <script>raw</script>a\n", {{b + "rawa", {"rawa|"}}}},
      {"- <section>\n  one\n  two\n  </section>\n", {{b + "one\ntwo", {"one|", "two|"}}}},
      // Markup outside a list stays out.
      {"<div>html</div>\n\n- <p>kept</p>\n", {{b + "kept", {"kept|"}}}},
      {"[x](https:evil)", {{"x", {"x|"}}}},
      {"[x](https:/evil)", {{"x", {"x|"}}}},
      {"[x](HTTPS://ok.org)", {{"x", {"x|->https://ok.org/"}}}},
  };
  for (const auto& c : cases) {
    expect_paragraphs(to_json(dialogs::parse_message_markdown(c.markdown)), c.want, "direct: " + c.markdown);
    expect_paragraphs(through_tool(c.markdown), c.want, "tool: " + c.markdown);
  }
}

TEST(MessageMarkdown, ToolPrintsTheFieldsInOrder) {
  test::ProcessOptions options;
  options.stdin_data = "[a](https://example.org)";
  const auto r = test::run_process(test::kova_tool_binary(), {"dialog-md"}, options);
  // Compared as raw text because nlohmann's default json type sorts its keys, so a parsed result
  // could not show the printed order. The final newline is part of the expectation.
  EXPECT_EQ(r.out,
            "[{\"text\":\"a\",\"heading\":false,\"code\":false,\"runs\":[{\"start\":0,\"end\":1,\"bold\":false,"
            "\"italic\":false,\"code\":false,\"link\":\"https://example.org/\"}]}]\n");
  // Empty input still prints a valid, empty array and not an empty output.
  options.stdin_data = "";
  EXPECT_EQ(test::run_process(test::kova_tool_binary(), {"dialog-md"}, options).out, "[]\n");
  // An argument the command does not know ends with exit code 2.
  EXPECT_EQ(test::run_process(test::kova_tool_binary(), {"dialog-md", "--x"}).exit_code, 2);
}

TEST(MessageMarkdown, LimitsOfParagraphsRunsAndEvents) {
  // 600 paragraphs: the first 512.
  std::string many;
  // The blank line after each piece makes it a paragraph of its own. Numbering starts at 0, so the
  // 512th and last one kept is "p511".
  for (int i = 0; i < 600; ++i) many += "p" + std::to_string(i) + "\n\n";
  auto paras = dialogs::parse_message_markdown(many);
  ASSERT_EQ(paras.size(), dialogs::kMessageParagraphLimit);
  EXPECT_EQ(paras.back().text, "p511");
  EXPECT_EQ(through_tool(many).size(), 512u);

  // One paragraph of "*a* " pieces, four events each after the paragraph's start: the budget
  // of 8,192 ends right after the end of the 2,048th emphasis.
  std::string dense;
  // The four events are the emphasis start, its text, its end and the blank that follows. The
  // 2,048th emphasis thus ends at event 1 + 4 * 2047 + 3 = 8192, and its trailing blank is already
  // past the budget.
  for (int i = 0; i < 3000; ++i) dense += "*a* ";
  paras = dialogs::parse_message_markdown(dense);
  ASSERT_EQ(paras.size(), 1u);
  std::string expected;
  for (int i = 0; i < 2048; ++i) expected += i ? " a" : "a";
  EXPECT_EQ(paras[0].text, expected);
  // There are 2,048 italic runs and 2,047 blanks between them, 4,095 in all. That is one below the
  // run limit, so the event budget alone does the cutting here.
  EXPECT_EQ(paras[0].runs.size(), 2u * 2048 - 1);
  EXPECT_TRUE(paras[0].runs.back().italic);
  const json via_tool = through_tool(dense);
  ASSERT_EQ(via_tool.size(), 1u);
  EXPECT_EQ(via_tool[0]["text"], expected);

  // 3,000 code spans with blanks between them: 5,999 pieces, the runs stop at 4,096 while the
  // text goes on.
  std::string spans;
  for (int i = 0; i < 3000; ++i) spans += i ? " `c`" : "`c`";
  paras = dialogs::parse_message_markdown(spans);
  ASSERT_EQ(paras.size(), 1u);
  // 3,000 letters and 2,999 blanks make 5,999 bytes, which shows that the text is complete
  // although the runs are cut.
  EXPECT_EQ(paras[0].text.size(), 3000u * 2 - 1);
  ASSERT_EQ(paras[0].runs.size(), dialogs::kMessageRunLimit);
  // Each run is one byte long and they follow one another without gaps, so the 4,096th run ends at
  // byte 4,096.
  EXPECT_EQ(paras[0].runs.back().end, dialogs::kMessageRunLimit);
}

TEST(MessageMarkdown, ReleaseNotesTakeTheSameParagraphs) {
  const std::string notes =
      "## 1.4\n\n- **Faster** opening\n- see [web](https://example.org/n) or [old](http://example.org)\n";
  // Both sides go through to_json, which compares texts, flags, offsets and links in one step.
  EXPECT_EQ(to_json(links::collect_link_urls(notes)), to_json(dialogs::parse_message_markdown(notes)));
  const auto runs = links::link_runs(links::collect_link_urls(notes));
  // The notes hold two links, but the http one is not kept as a link, which leaves the https one.
  ASSERT_EQ(runs.size(), 1u);
}

}  // namespace
