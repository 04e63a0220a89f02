// kova-tool lint: JSON lines per issue and the closing status line.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>

#include "subprocess.h"
#include "temp_dir.h"

namespace {

// Runs the built `kova-tool` as a separate process on files in a temporary directory and checks
// what it prints. Each line of output is parsed as JSON by itself: one object per issue, then a
// closing object with the totals. A bad configuration gives exit code 1, a message on the error
// stream and no output.
std::vector<nlohmann::ordered_json> json_lines(const std::string& out) {
  std::vector<nlohmann::ordered_json> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::ordered_json::parse(line));
  return lines;
}

TEST(LintTool, PrintsIssuesAndStatus) {
  const std::string tool = kova::test::kova_tool_binary();
  if (tool.empty() || !std::filesystem::exists(tool)) GTEST_SKIP() << "kova-tool is not built";
  kova::test::TempDir dir("kova-lint-tool");
  const auto file = dir.write("a.md", "#Title\n\xF0\x9F\x98\x80\tx \xE4\xB8\xAD\n");
  auto run = kova::test::run_process(tool, {"lint", file.string()});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  auto lines = json_lines(run.out);
  ASSERT_EQ(lines.size(), 4u) << run.out;
  // The dumped text is compared, so the order of the keys is part of the check. `ordered_json`
  // keeps them as printed.
  EXPECT_EQ(lines[0].dump(),
            R"({"rule":"MD018","line":1,"column":1,"length":2,"start":0,"end":2,"detail":""})");
  EXPECT_EQ(lines[1].dump(),
            R"({"rule":"MD041","line":1,"column":1,"length":6,"start":0,"end":6,"detail":""})");
  // The first line takes 7 bytes and the emoji 4, so the tab is at byte 11. Its column is 3, as
  // the emoji counts as two UTF-16 units.
  EXPECT_EQ(lines[2].dump(),
            R"({"rule":"MD010","line":2,"column":3,"length":1,"start":11,"end":12,"detail":""})");
  EXPECT_EQ(lines[3]["status"], 255);
  EXPECT_EQ(lines[3]["total"], 3);
  EXPECT_TRUE(lines[3]["ms"].is_number());

  // The relaxed set leaves tabs alone.
  auto relaxed = kova::test::run_process(tool, {"lint", file.string(), "--relaxed"});
  ASSERT_EQ(relaxed.exit_code, 0) << relaxed.err;
  EXPECT_EQ(json_lines(relaxed.out).size(), 2u);

  const auto bad = dir.write("b.md", "<!-- markdownlint-configure-file [1] -->\n");
  auto failed = kova::test::run_process(tool, {"lint", bad.string()});
  EXPECT_EQ(failed.exit_code, 1);
  EXPECT_EQ(failed.out, "");
  EXPECT_NE(failed.err.find("lint-config-invalid"), std::string::npos) << failed.err;
  EXPECT_NE(failed.err.find("第 1 行"), std::string::npos) << failed.err;
}

}  // namespace
