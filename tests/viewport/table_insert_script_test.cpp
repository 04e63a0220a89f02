// The size popover's table insertion in the document area and Ctrl+Z after it: the table lands
// inside its container, and the undo gives back the bytes and the very picture the area showed
// before (every block drawn again, not only the one the edit touched).
#include <gtest/gtest.h>

#include <QImage>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "temp_dir.h"
#include "view_script.h"

namespace kova::window_panes {
namespace {

TEST(TableInsertScript, InsertThenUndoShowsTheDocumentAgain) {
  const std::string doc = "- first item\n- second item\n\n> quoted line\n\n<p>html para</p>\n\n```\ncode line\n```\n";
  // A header, the delimiter row and three body rows, as "table 3 3" makes them. Later lines carry
  // the two spaces that keep them inside the list item; the first gets its indent from the text
  // put before it.
  const std::string table = "|  |  |  |\n  | --- | --- | --- |\n  |  |  |  |\n  |  |  |  |\n  |  |  |  |\n";
  struct Case {
    const char* name;
    const char* keys;  // to the insertion point
    // The whole document expected after the insertion, not just the table.
    std::string inserted;
  } cases[] = {
      {"the end of a list item", "press ctrl-home end",
       "- first item\n  \n  " + table + "  \n- second item\n\n> quoted line\n\n<p>html para</p>\n\n```\ncode line\n```\n"},
      {"the end of a quote line", "press ctrl-home down down end",
       "- first item\n- second item\n\n> quoted line\n> \n> |  |  |  |\n> | --- | --- | --- |\n> |  |  |  |\n"
       "> |  |  |  |\n> |  |  |  |\n\n<p>html para</p>\n\n```\ncode line\n```\n"},
      {"inside an HTML paragraph", "press ctrl-home down down down end left left left left left",
       "- first item\n- second item\n\n> quoted line\n\n<p>html</p>\n\n<table data-kova-table=\"semantic\"><tbody>"
       "<tr><th><p></p></th><th><p></p></th><th><p></p></th></tr>"
       "<tr><td><p></p></td><td><p></p></td><td><p></p></td></tr>"
       "<tr><td><p></p></td><td><p></p></td><td><p></p></td></tr>"
       "<tr><td><p></p></td><td><p></p></td><td><p></p></td></tr></tbody></table>\n\n<p> para</p>\n\n"
       "```\ncode line\n```\n"},
  };
  for (const Case& c : cases) {
    kova::test::TempDir dir;
    const auto file = dir.path() / "doc.md";
    // The temporary stream closes at the end of this statement, so the bytes are on disk before
    // the script opens the file.
    std::ofstream(file, std::ios::binary) << doc;
    const std::string before = (dir.path() / "before.png").string(), after = (dir.path() / "after.png").string();
    // Eight commands give eight results; the checks below rely on their positions: 3 is the source
    // with the table, 5 the source after the undo and 7 the panes.
    const std::string script = std::string(c.keys) + "\nshot " + before + "\ntable 3 3\nsource\npress ctrl-z\nsource\nshot " +
                               after + "\npanes\n";
    const auto lines = run_view_script(file.string(), script);
    ASSERT_EQ(lines.size(), 8u) << c.name;
    for (const auto& line : lines) EXPECT_TRUE(line.value("ok", false)) << c.name << ' ' << line.dump();
    EXPECT_EQ(lines[3]["source"], c.inserted) << c.name;
    EXPECT_EQ(lines[5]["source"], doc) << c.name;
    // After the undo the listed windows must again begin at byte 0 and end at the document's last
    // byte.
    const auto& windows = lines[7]["panes"][0]["windows"];
    ASSERT_FALSE(windows.empty()) << c.name;
    EXPECT_EQ(windows.front()["start"], 0) << c.name;
    EXPECT_EQ(windows.back()["end"], doc.size()) << c.name;
    const QImage shown(QString::fromStdString(before)), again(QString::fromStdString(after));
    // Two images that failed to load would compare equal, so the first must be known to have
    // loaded.
    ASSERT_FALSE(shown.isNull()) << c.name;
    EXPECT_TRUE(shown == again) << c.name << ": the area after Ctrl+Z differs from the area before the insertion";
  }
}

}  // namespace
}  // namespace kova::window_panes
