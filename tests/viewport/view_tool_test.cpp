// kova-tool view --script over the host's document area: split mode, pane listing, scrolling,
// zoom, the divider's keys and the table keys, as a user drives them.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "temp_dir.h"
#include "view_script.h"

namespace kova::window_panes {
namespace {

std::string view_tool_document() {
  std::string text = "# Title\n\n";
  for (int i = 0; i < 80; ++i)
    text += "## Part " + std::to_string(i) + "\n\nA paragraph of plain words that wraps at the column's width, " +
            "number " + std::to_string(i) + ", and goes on for a while.\n\n";
  return text;
}

TEST(ViewTool, ScrollZoomAndPanesInOneAndTwoPanes) {
  kova::test::TempDir dir;
  const auto file = dir.write("doc.md", view_tool_document()).string();
  auto lines = run_view_script(file,
                               "wait 300\npanes\nscroll 0 1200\nwait 300\npanes\nscroll 0 -100000\npanes\n"
                               "zoom 0 120\nzoom 0 200\nscroll 3 10\nmode split\nwait 300\npanes\n");
  ASSERT_EQ(lines.size(), 13u);
  const auto& one = lines[1]["panes"];
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0]["scroll"], 0.0);
  EXPECT_EQ(one[0]["height"], 900.0);
  ASSERT_FALSE(one[0]["windows"].empty());
  EXPECT_EQ(one[0]["windows"][0]["start"], 0);
  EXPECT_EQ(lines[4]["panes"][0]["scroll"], 1200.0);
  EXPECT_EQ(lines[6]["panes"][0]["scroll"], 0.0);  // past the top: clamped
  EXPECT_TRUE(lines[7]["ok"]);
  EXPECT_FALSE(lines[8]["ok"]);  // 200 %: outside 80..160
  EXPECT_FALSE(lines[9]["ok"]);  // no pane 3
  const auto& two = lines[12]["panes"];
  ASSERT_EQ(two.size(), 2u);
  EXPECT_NE(two[0]["id"], two[1]["id"]);
  EXPECT_TRUE(two[0]["semantic"]);
  EXPECT_FALSE(two[1]["semantic"]);
  // The split's source pane shows its window as source, not a rendered surface.
  EXPECT_EQ(two[0]["surface"], "semantic");
  EXPECT_EQ(two[1]["surface"], "source");
}

TEST(ViewTool, TheFocusedDividerMovesWithShiftRight) {
  kova::test::TempDir dir;
  const auto file = dir.write("doc.md", view_tool_document()).string();
  // The divider sits at x 500..508 of a 1000 px area at ratio 0.5; a click focuses it.
  auto lines = run_view_script(file, "wait 300\nclick 504 300\npress shift-right\npanes\n", {"--mode", "split"});
  ASSERT_EQ(lines.size(), 4u);
  const auto& panes = lines[3]["panes"];
  ASSERT_EQ(panes.size(), 2u);
  // The left pane now takes 0.6 of the width.
  EXPECT_NEAR(panes[0]["width"].get<double>(), 600.0, 1.0);
}

// Tab in the last cell of a table inside a list item grows the table, typing lands in the new
// row's first cell, Ctrl+Enter there adds a row below it; the saved file has both rows.
TEST(ViewTool, TableKeysGrowATableInAListItemAndSave) {
  kova::test::TempDir dir;
  const auto file = dir.write("doc.md", "- item\n\n  | a | b |\n  | --- | --- |\n  | c | d |\n").string();
  auto lines = run_view_script(file,
                               "wait 300\nclick 300 60\npress ctrl-end\npress left\npress tab\ntype x\n"
                               "press ctrl-enter\ntype y\nsave\n");
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_TRUE(lines[8]["ok"]) << lines[8];
  std::ifstream in(file, std::ios::binary);
  const std::string saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A new cell takes its text between its blanks: one stays before the closing pipe.
  EXPECT_EQ(saved, "- item\n\n  | a | b |\n  | --- | --- |\n  | c | d |\n  | x |  |\n  | y |  |\n");
}

// The end of a document is the end of its last block, outside its last inline node: Ctrl+End
// (and End on that line) then typing writes after a link or an emphasis, not into its label, in
// the rendered view and after a trip through the source view.
TEST(ViewTool, CtrlEndTypesAfterTheLastInlineNode) {
  struct Case {
    const char* name;
    std::string text;
    std::string script;
    std::string want;
  } cases[] = {
      {"a final link", "Intro.\n\nThe end, see [label](http://x)\n", "press ctrl-end\ntype Z\n",
       "Intro.\n\nThe end, see [label](http://x)Z\n"},
      {"a final link with no line feed", "see [label](http://x)", "press ctrl-end\ntype Z\n", "see [label](http://x)Z"},
      {"a final emphasis", "a *em*\n", "press ctrl-end\ntype Z\n", "a *em*Z\n"},
      {"a heading's link", "# See [l](u)\n", "press ctrl-end\ntype Z\n", "# See [l](u)Z\n"},
      {"End on a line that ends in a link", "see [l](u)\n\nnext\n", "press ctrl-home\npress end\ntype Z\n",
       "see [l](u)Z\n\nnext\n"},
      {"Ctrl+End, source and back", "x\n\nsee [label](http://x)\n",
       "press ctrl-end\nmode source\nmode semantic\nwait 200\ntype Z\n", "x\n\nsee [label](http://x)Z\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    kova::test::TempDir dir;
    const auto file = dir.write("doc.md", c.text);
    const auto lines = run_view_script(file.string(), "wait 200\n" + c.script + "save\n");
    ASSERT_FALSE(lines.empty());
    for (const auto& l : lines) EXPECT_TRUE(l["ok"].get<bool>()) << l.dump();
    std::ifstream in(file, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), c.want);
  }
}

// A pipe table past 32 KiB but within the table limits (500 rows of 8 columns, about 40 KB) is
// drawn and edited as a table: Tab from a cell in its middle moves to the next cell, and the
// typed text lands there; in raw text the Tab would be typed.
TEST(ViewTool, ATableOverTheWindowIsEditedAsATable) {
  std::string text = "# Big\n\n| h0 | h1 | h2 | h3 | h4 | h5 | h6 | h7 |\n|";
  for (int c = 0; c < 8; ++c) text += " --- |";
  text += "\n";
  for (int r = 1; r < 500; ++r) {
    text += "|";
    for (int c = 0; c < 8; ++c) text += " r" + std::to_string(r) + "c" + std::to_string(c) + "xx |";
    text += "\n";
  }
  text += "\nAfter the table.\n";
  ASSERT_GT(text.size(), 36000u);
  kova::test::TempDir dir;
  const auto file = dir.write("doc.md", text);
  const uint64_t cell = text.find("r250c3xx") + 8;
  const auto lines =
      run_view_script(file.string(), "wait 300\ngoto " + std::to_string(cell) + "\npress tab\ntype Q\nsave\n");
  ASSERT_EQ(lines.size(), 5u);
  for (const auto& l : lines) EXPECT_TRUE(l["ok"].get<bool>()) << l.dump();
  std::ifstream in(file, std::ios::binary);
  const std::string saved(std::istreambuf_iterator<char>(in), {});
  std::string want = text;
  want.insert(text.find("r250c4xx"), "Q");
  EXPECT_EQ(saved.size(), want.size());
  EXPECT_TRUE(saved == want) << saved.substr(text.find("r250c0"), 120);

  // The heading and the table are two windows: Down from the heading goes on into the table's
  // head row (not into the gap at the heading window's end, where typing broke the head row).
  const auto file2 = dir.write("doc2.md", text);
  const auto down = run_view_script(file2.string(), "wait 300\npress ctrl-home\npress down\npress end\ntype Qa\n"
                                                    "press tab\ntype Wb\nsave\n");
  for (const auto& l : down) EXPECT_TRUE(l["ok"].get<bool>()) << l.dump();
  std::ifstream in2(file2, std::ios::binary);
  const std::string saved2(std::istreambuf_iterator<char>(in2), {});
  EXPECT_EQ(saved2.substr(0, 40), "# Big\n\n| h0Qa | Wbh1 | h2 | h3 | h4 | h5");
}

TEST(ViewTool, AClickOnAControlScrolledOutOfViewFailsAndChangesNothing) {
  // The table scrolled wholly above the pane (the caret still in it): its toolbar went with it,
  // and a click on a button there fails and changes nothing.
  std::string table = "| Architecture | Compiler |\n| --- | --- |\n";
  for (int r = 0; r < 73; ++r) table += "| arch" + std::to_string(r) + " | GCC |\n";
  std::string text = table + "\n";
  for (int p = 0; p < 120; ++p) text += "Paragraph " + std::to_string(p) + " after the table.\n\n";
  kova::test::TempDir dir;
  const auto file = dir.write("t.md", text);
  const std::string head = std::to_string(text.find(" |"));
  const std::string last = std::to_string(table.rfind("GCC") + 3);
  const auto lines =
      run_view_script(file.string(), "goto " + head + "\nscroll 0 4000\nelement table-util-2\nsource\n");
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_TRUE(lines[1]["ok"].get<bool>()) << lines[1].dump();
  const auto& click = lines[2];
  ASSERT_EQ(click["cmd"], "element");
  EXPECT_FALSE(click["ok"].get<bool>()) << click.dump();
  EXPECT_EQ(lines[3]["source"], text);

  // From the last row back to the head row the view scrolls only as far as the caret, the head
  // row at the pane's top: the toolbar keeps to the pane's top over it, and its button adds the
  // row; in view from the top, the same.
  for (const std::string& go : {"goto " + last + "\ngoto " + head + "\n", "goto " + head + "\n"}) {
    SCOPED_TRACE(go);
    const auto shown = run_view_script(file.string(), go + "element table-util-2\nsource\n");
    ASSERT_GE(shown.size(), 3u);
    const auto& hit = shown[shown.size() - 2];
    EXPECT_GE(hit["element"]["rect"][1].get<double>(), 0.0) << hit.dump();
    EXPECT_TRUE(hit["ok"].get<bool>()) << hit.dump();
    EXPECT_EQ(shown.back()["source"], table + "|  |  |\n" + text.substr(table.size()));
  }
}

}  // namespace
}  // namespace kova::window_panes
