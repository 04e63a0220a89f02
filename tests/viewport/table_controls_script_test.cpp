// The table controls as a user reaches them through kova-tool view --script: the elements listed
// with the caret in a cell, a click on insert-column-after-last, a row's delete button, the size
// picker's cell and the header toggle, each saved, and undone byte for byte.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "temp_dir.h"
#include "view_script.h"

namespace kova::window_panes {
namespace {

const std::string kFile = "Intro.\n\n| Name | Size |\n| --- | ---: |\n| a | 1 |\n| b | 2 |\n\nEnd.\n";

std::string go_to_cell() { return "goto " + std::to_string(kFile.find("| a") + 2) + "\n"; }

TEST(TableControlsScript, TheControlsAreListedAndTheirClicksSaved) {
  kova::test::TempDir dir;
  const auto file = dir.write("a.md", kFile);
  const auto lines = run_view_script(file.string(), go_to_cell() + "elements table-\nelement table-util-3\nsave\n");
  ASSERT_EQ(lines.size(), 4u);
  const auto& elements = lines[1]["elements"];
  std::vector<std::string> ids;
  for (const auto& e : elements) ids.push_back(e["id"]);
  ASSERT_FALSE(ids.empty());
  EXPECT_EQ(ids[0], "table-controls");
  EXPECT_EQ(elements[0]["n"], kFile.find("| Name"));
  EXPECT_EQ(ids.back(), "table-util-9");
  size_t deletes = 0, inserts = 0;
  for (const auto& id : ids) {
    deletes += id.rfind("table-row-delete-", 0) == 0 || id.rfind("table-col-delete-", 0) == 0;
    inserts += id.find("-add-") != std::string::npos;
  }
  EXPECT_EQ(deletes, 3u + 2u);
  EXPECT_EQ(inserts, 2u * 2 + 1u * 2);
  EXPECT_EQ(lines[2]["element"]["tooltip"], "在最后一列后插入列");
  EXPECT_EQ(kova::test::read_file(file),
            "Intro.\n\n| Name | Size |  |\n| --- | ---: | --- |\n| a | 1 |  |\n| b | 2 |  |\n\nEnd.\n");

  // Undone, the file is the original again.
  const auto undone = dir.write("b.md", kFile);
  run_view_script(undone.string(), go_to_cell() + "element table-util-3\npress ctrl-z\nsave\n");
  EXPECT_EQ(kova::test::read_file(undone), kFile);
}

TEST(TableControlsScript, DeleteButtonsThePickerAndTheHeaderToggle) {
  kova::test::TempDir dir;
  const auto rows = dir.write("rows.md", kFile);
  run_view_script(rows.string(), go_to_cell() + "element table-row-delete-2\nsave\n");
  EXPECT_EQ(kova::test::read_file(rows), "Intro.\n\n| Name | Size |\n| --- | ---: |\n| a | 1 |\n\nEnd.\n");

  // The picker: opened from the toolbar, pointed at 4 × 5 and clicked.
  const auto sized = dir.write("sized.md", kFile);
  const auto lines = run_view_script(sized.string(),
                                     go_to_cell() + "element table-util-8\nelements table-size-picker\n"
                                                    "hover table-size-cell 137\nelements table-size-picker\n"
                                                    "element table-size-cell 137\nelements table-size\nsave\n");
  ASSERT_EQ(lines.size(), 8u);
  ASSERT_EQ(lines[2]["elements"].size(), 1u);
  EXPECT_EQ(lines[2]["elements"][0]["text"], "调整行列数    3 × 2");
  EXPECT_EQ(lines[2]["elements"][0]["rect"][2], 202);
  EXPECT_EQ(lines[4]["elements"][0]["text"], "调整行列数    4 × 5");
  EXPECT_EQ(lines[5]["element"]["tooltip"], "调整为 4 行 5 列");
  EXPECT_TRUE(lines[6]["elements"].empty());  // the picker closed
  EXPECT_EQ(kova::test::read_file(sized),
            "Intro.\n\n| Name | Size |  |  |  |\n| --- | ---: | --- | --- | --- |\n| a | 1 |  |  |  |\n"
            "| b | 2 |  |  |  |\n|  |  |  |  |  |\n\nEnd.\n");

  // The header toggle turns the pipe table into a semantic one; Ctrl+Z brings the pipes back.
  const auto header = dir.write("header.md", kFile);
  run_view_script(header.string(), go_to_cell() + "element table-util-7\nsave\n");
  const std::string semantic = kova::test::read_file(header);
  EXPECT_NE(semantic.find("<table data-kova-table=\"semantic\">"), std::string::npos);
  EXPECT_EQ(semantic.find("| Name"), std::string::npos);
  const auto back = dir.write("back.md", kFile);
  run_view_script(back.string(), go_to_cell() + "element table-util-7\npress ctrl-z\nsave\n");
  EXPECT_EQ(kova::test::read_file(back), kFile);
}

}  // namespace
}  // namespace kova::window_panes
