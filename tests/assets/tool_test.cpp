// The kova-tool subcommands over the assets, fonts and patterns.
#include <gtest/gtest.h>

#include "subprocess.h"

using kova::test::ProcessOptions;
using kova::test::run_process;

// The listing is compared whole, so a second asset under app/ would fail this test.
TEST(AssetTool, ListsAssetsAndReportsMissingOnes) {
  auto listed = run_process(kova::test::kova_tool_binary(), {"asset-list", "app/"});
  EXPECT_EQ(listed.exit_code, 0);
  EXPECT_EQ(listed.out, "app/128x128.png\n");

  // Asset names match by exact case: icons/check.svg prints its content, while icons/CHECK.svg
  // exits with 1.
  auto cat = run_process(kova::test::kova_tool_binary(), {"asset-cat", "icons/check.svg"});
  EXPECT_EQ(cat.exit_code, 0);
  EXPECT_TRUE(cat.out.starts_with("<svg"));
  auto missing = run_process(kova::test::kova_tool_binary(), {"asset-cat", "icons/CHECK.svg"});
  EXPECT_EQ(missing.exit_code, 1);
}

// Each match prints as start, end and text, in byte offsets with the end exclusive: the first
// character fills bytes 0 to 2, "a" is byte 3, the second runs from 4 to 7. The input literal is
// split around "a" because a is a hex digit and would otherwise extend the \xAD escape. An unknown
// pattern name exits with 2.
TEST(AssetTool, PatternTestPrintsByteRanges) {
  ProcessOptions options;
  options.stdin_data = "\xE4\xB8\xAD" "a" "\xE6\x96\x87";
  auto han = run_process(kova::test::kova_tool_binary(), {"pattern-test", "han_script"}, options);
  EXPECT_EQ(han.exit_code, 0);
  EXPECT_EQ(han.out, "0\t3\t\xE4\xB8\xAD\n4\t7\t\xE6\x96\x87\n");
  auto unknown = run_process(kova::test::kova_tool_binary(), {"pattern-test", "19"}, options);
  EXPECT_EQ(unknown.exit_code, 2);
}

// For a role, the family line keeps the requested Arial, and only the face line shows the
// substitute.
TEST(AssetTool, FontResolveGoesThroughTheAliases) {
  auto r = run_process(kova::test::kova_tool_binary(), {"font-resolve", "Consolas"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_TRUE(r.out.starts_with("JetBrains Mono\t")) << r.out;
  ProcessOptions options;
  options.env["KOVA_TEXT_FONT"] = "Arial";
  auto role = run_process(kova::test::kova_tool_binary(), {"font-resolve", "--role=document", "--bold"}, options);
  EXPECT_EQ(role.exit_code, 0);
  EXPECT_NE(role.out.find("family: Arial\n"), std::string::npos) << role.out;
  EXPECT_NE(role.out.find("weight: 700\n"), std::string::npos);
  EXPECT_NE(role.out.find("face: Liberation Sans\t"), std::string::npos) << role.out;
}
