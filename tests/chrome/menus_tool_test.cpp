// kova-tool menus: the rows of a menu for a state file, as the edge cases list them.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "subprocess.h"
#include "temp_dir.h"

using namespace kova;
using Json = nlohmann::json;

namespace {

// Runs kova-tool as a child process on a state file and checks the menu rows it prints, one JSON
// object per line. rows() writes the state, starts the tool and parses its output; by_label() then
// picks one row, and the tests compare a single field of it. The state goes in as JSON text, while
// the menu number and the language go in as arguments. The last test starts the tool itself,
// because rows() expects exit code 0.
std::vector<Json> rows(const test::TempDir& dir, const std::string& state, const std::vector<std::string>& extra) {
  const auto file = dir.write("state.json", state);
  std::vector<std::string> args = {"menus", "--state", file.string()};
  args.insert(args.end(), extra.begin(), extra.end());
  const auto r = test::run_process(test::kova_tool_binary(), args);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  std::vector<Json> out;
  std::istringstream lines(r.out);
  // Json::parse throws on a line that is not one whole JSON value, a blank line included, and that
  // fails the test.
  for (std::string line; std::getline(lines, line);) out.push_back(Json::parse(line));
  return out;
}

Json by_label(const std::vector<Json>& rows, const std::string& label) {
  for (const auto& r : rows) {
    // The rows are const, so operator[] cannot add a missing key: separators and other rows passed
    // on the way must carry a label too.
    if (r["label"] == label) return r;
  }
  ADD_FAILURE() << "no row " << label;
  return Json::object();
}

TEST(MenusTool, RowsForAState) {
  test::TempDir dir("kova-menus-tool");
  const std::string doc = R"({"available": [0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,21,22],
                              "view": {"editor_mode": 0}, "can_undo": true})";
  // value is a Json so that one table can expect booleans, strings and, through nullptr, a JSON
  // null.
  struct Case {
    std::string state, menu, label, field;
    Json value;
  };
  // The same label under two states shows what the state decides: Undo is disabled for {} and
  // enabled once can_undo is true.
  const Case cases[] = {
      {"{}", "0", "Save", "enabled", false},
      {"{}", "1", "Undo", "enabled", false},
      {"{}", "0", "Recover unsaved documents…", "enabled", true},
      {"{}", "0", "Quit", "shortcut", "Ctrl+Q"},
      {"{}", "0", "Quit", "action", "command:14"},
      {"{}", "0", "Open recent", "action", "submenu:8"},
      {"{}", "0", "Close window", "shortcut", "Alt + F4"},
      {doc, "1", "Redo", "shortcut", "Ctrl+Y / Ctrl+Shift+Z"},
      {doc, "1", "Undo", "enabled", true},
      {doc, "1", "Lock editing", "checked", false},
      {doc, "0", "Save", "action", "workspace::Save"},
      {R"({"view": {"editor_mode": 0, "edit_locked": 1}})", "1", "Lock editing", "checked", true},
      {R"({"view": {"editor_mode": 0, "edit_locked": 1}})", "2", "Heading", "enabled", false},
      {R"({"available": [10], "view": {"editor_mode": 1}})", "2", "Inline formula", "enabled", false},
      {R"({"recent": [{"path": "/d", "label": "d", "folder": true}], "available": [1]})", "8", "d", "icon",
       "icons/folder.svg"},
      {"{}", "12", "Minimize", "action", "minimize"},
  };
  for (const auto& c : cases) {
    // Labels are matched as displayed text, so the language has to be fixed.
    const auto row = by_label(rows(dir, c.state, {"--menu", c.menu, "--lang", "en-US"}), c.label);
    EXPECT_EQ(row[c.field], c.value) << c.state << " " << c.label << " " << c.field;
  }
  EXPECT_EQ(by_label(rows(dir, "{}", {"--menu", "12", "--lang", "en-US", "--maximized"}), "Restore")["action"],
            "toggle-maximize");
  EXPECT_EQ(rows(dir, "{}", {"--menu", "0", "--lang", "zh-CN"})[0]["label"], "新建 Markdown");
  // The separator is taken by its place, the third row, since it has no text of its own to look
  // up.
  const auto sep = rows(dir, "{}", {"--menu", "0", "--lang", "en-US"})[2];
  EXPECT_EQ(sep["separator"], true);
  EXPECT_EQ(sep["action"], "none");
  EXPECT_TRUE(sep["icon"].is_null());
}

TEST(MenusTool, TheViewMenus) {
  test::TempDir dir("kova-menus-tool");
  const std::string none = "{}";
  const std::string source = R"({"view": {"editor_mode": 1, "split_available": 1, "outline_visible": 1}})";
  const std::string split_off = R"({"view": {"editor_mode": 2, "split_available": 0}})";
  const std::string guides = R"({"view": {"editor_mode": 0, "split_guide": 1, "lint_indicator": 2}})";
  struct Case {
    std::string state, menu, label, field;
    Json value;
  };
  // A toggle that is off has checked false, a plain action such as Reset outline position has
  // null. Checked and enabled are independent: editor_mode 2 with split_available 0 gives Split
  // checked yet disabled.
  const Case cases[] = {
      {none, "4", "Semantic", "enabled", false},
      {none, "4", "Show outline", "enabled", false},
      {none, "4", "Show outline", "checked", false},
      {none, "4", "Reset outline position", "checked", nullptr},
      {none, "4", "Document", "action", "submenu:5"},
      {none, "4", "Appearance & Zoom", "action", "submenu:7"},
      {source, "4", "Source", "checked", true},
      {source, "4", "Semantic", "checked", false},
      {source, "4", "Split", "enabled", true},
      {source, "4", "Show outline", "checked", true},
      {split_off, "4", "Split", "enabled", false},
      {split_off, "4", "Split", "checked", true},
      {guides, "5", "Scroll sync guide", "checked", true},
      {none, "5", "Scroll sync guide", "enabled", false},
      {guides, "6", "Format check indicator", "enabled", false},
      {guides, "6", "Format check indicator", "checked", false},
      {none, "6", "Zoom control", "action", "workspace::ToggleZoomControl"},
      {none, "7", "Switch theme", "action", "workspace::ToggleTheme"},
      {none, "7", "Follow system appearance", "checked", false},
  };
  for (const auto& c : cases) {
    const auto row = by_label(rows(dir, c.state, {"--menu", c.menu, "--lang", "en-US"}), c.label);
    EXPECT_EQ(row[c.field], c.value) << c.state << " " << c.label << " " << c.field;
  }
  const auto view = rows(dir, none, {"--menu", "4", "--lang", "en-US"});
  // Stops the test before view[3] could read past a shorter list.
  ASSERT_EQ(view.size(), 12u);
  EXPECT_EQ(view[3]["separator"], true);
  EXPECT_EQ(rows(dir, none, {"--menu", "7", "--lang", "zh-CN"})[0]["label"], "放大");
}

TEST(MenusTool, RefusesWhatItCannotRead) {
  test::TempDir dir("kova-menus-tool");
  const auto bad = dir.write("bad.json", "[1");
  // An unclosed array is not valid JSON, so the tool exits with 1; wrong arguments below give 2.
  EXPECT_EQ(test::run_process(test::kova_tool_binary(), {"menus", "--state", bad.string(), "--menu", "0"}).exit_code, 1);
  const auto good = dir.write("good.json", "{}");
  // The state file is readable here, so the refusal comes from the menu number: 12 is accepted
  // above, 13 is not.
  EXPECT_EQ(test::run_process(test::kova_tool_binary(), {"menus", "--state", good.string(), "--menu", "13"}).exit_code, 2);
  EXPECT_EQ(test::run_process(test::kova_tool_binary(), {"menus", "--menu", "0"}).exit_code, 2);
}

}  // namespace
