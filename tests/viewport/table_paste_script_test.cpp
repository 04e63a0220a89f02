// A grid pasted into a table cell of the document area and a drag across cells with typing,
// Delete and Ctrl+B over it, through real keys and pointer events: only the table changes, and
// Ctrl+Z gives the document back.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "temp_dir.h"
#include "view_script.h"

namespace kova::window_panes {
namespace {

const std::string kDoc = "# Sheet\n\nBefore.\n\n| a | b | c |\n| --- | --- | --- |\n| d | e | f |\n| g | h | i |\n\nAfter.\n";

std::string with_table(const std::string& rows) {
  return "# Sheet\n\nBefore.\n\n| a | b | c |\n| --- | --- | --- |\n" + rows + "\nAfter.\n";
}

TEST(TablePasteScript, PasteAndCellSelectionCommands) {
  kova::test::TempDir dir;
  const auto file = dir.path() / "doc.md";
  std::ofstream(file, std::ios::binary) << kDoc;
  // Text, then HTML with a merged cell, pasted with the caret in the header cell "a".
  auto lines = run_view_script(file.string(),
                               "goto 20\nclipboard-set \"1\\t2\\n3\\t4\\n\"\npress ctrl-v\nsource\npress ctrl-z\nsource\n"
                               "clipboard-set \"x\" \"<table data-kova-table=\\\"semantic\\\"><tbody><tr><td colspan=\\\"2\\\">"
                               "<p>M</p></td></tr></tbody></table>\"\npress ctrl-v\nsource\n");
  ASSERT_EQ(lines.size(), 9u);
  for (const auto& line : lines) EXPECT_TRUE(line.value("ok", false)) << line.dump();
  EXPECT_EQ(lines[3]["source"], "# Sheet\n\nBefore.\n\n| 1 | 2 | c |\n| --- | --- | --- |\n| 3 | 4 | f |\n| g | h | i |\n\nAfter.\n");
  EXPECT_EQ(lines[5]["source"], kDoc);
  EXPECT_EQ(lines[8]["source"],
            "# Sheet\n\nBefore.\n\n<table data-kova-table=\"semantic\"><tbody><tr><td colspan=\"2\"><p>M</p></td>"
            "<th><p>c</p></th></tr><tr><td><p>d</p></td><td><p>e</p></td><td><p>f</p></td></tr>"
            "<tr><td><p>g</p></td><td><p>h</p></td><td><p>i</p></td></tr></tbody></table>\n\nAfter.\n");

  // A drag from "d" to "h" selects the 2 x 2 cells of rows 1 and 2, columns 0 and 1.
  lines = run_view_script(file.string(), "point 54\npoint 73\n");
  ASSERT_EQ(lines.size(), 2u);
  const auto from = lines[0]["rect"], to = lines[1]["rect"];
  const std::string drag = "drag " + std::to_string(from[0].get<double>() + 1) + " " +
                           std::to_string(from[1].get<double>() + 10) + " " + std::to_string(to[0].get<double>()) + " " +
                           std::to_string(to[1].get<double>() + 10) + "\n";
  struct Case {
    const char* keys;
    std::string after;
  } cases[] = {
      {"type Z", with_table("| Z |  | f |\n|  |  | i |\n")},
      {"press delete", with_table("|  |  | f |\n|  |  | i |\n")},
      {"press ctrl-b", with_table("| **d** | **e** | f |\n| **g** | **h** | i |\n")},
  };
  for (const Case& c : cases) {
    lines = run_view_script(file.string(), drag + c.keys + "\nsource\npress ctrl-z\nsource\nsave\n");
    ASSERT_EQ(lines.size(), 6u) << c.keys;
    EXPECT_EQ(lines[2]["source"], c.after) << c.keys;
    EXPECT_EQ(lines[4]["source"], kDoc) << c.keys;
  }
}

}  // namespace
}  // namespace kova::window_panes
