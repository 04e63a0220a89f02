// The kova-tool subcommands of the text layout.
#include <gtest/gtest.h>

#include "subprocess.h"

namespace kova::layout {
namespace {

using test::ProcessOptions;
using test::run_process;

// Bundles the text piped to the tool's standard input. Leak detection is switched off because a
// leak report makes a sanitizer build exit non-zero, and the tests compare exact exit codes.
ProcessOptions with_input(std::string input) {
  ProcessOptions options;
  options.stdin_data = std::move(input);
  options.env["ASAN_OPTIONS"] = "detect_leaks=0";
  return options;
}

TEST(TextLayoutToolTest, Hyphenate) {
  // The second word ends in CRLF but is expected back with a bare LF. The last word already has a
  // hyphen and gets no further break points.
  auto r = run_process(test::kova_tool_binary(), {"hyphenate"},
                       with_input("hyphenation\ntypesetting\r\nParagraph\nhyphen-ated\n"));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "hy-phen-ation\ntype-set-ting\nPara-graph\nhyphen-ated\n");
}

TEST(TextLayoutToolTest, LayoutPrintsLines) {
  auto r = run_process(test::kova_tool_binary(), {"layout", "--width", "400", "--first-fit"},
                       with_input("one two three\nfour"));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // Ranges are half-open offsets into the whole input: 13 characters, the newline at 13, then four
  // more from 14 to 18.
  EXPECT_NE(r.out.find("[0, 13) width "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("[14, 18) width "), std::string::npos) << r.out;
  EXPECT_EQ(run_process(test::kova_tool_binary(), {"layout"}, with_input("x")).exit_code, 2);
  EXPECT_EQ(run_process(test::kova_tool_binary(), {"layout", "--width", "wide"}, with_input("x")).exit_code, 2);
}

TEST(TextLayoutToolTest, LayoutPrintsTheVisualRunsOfRightToLeftLines) {
  auto r = run_process(test::kova_tool_binary(), {"layout", "--width", "400"},
                       with_input("English \u0639\u0631\u0628\u064A English\nplain"));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // Offsets count UTF-8 bytes: 8 for "English ", 4 letters of 2 bytes up to 16, then 8 more to 24.
  EXPECT_NE(r.out.find(" visual >[0, 8) <[8, 16) >[16, 24)  English"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("visual", r.out.find("[25, 30)")), std::string::npos) << r.out;
}

}  // namespace
}  // namespace kova::layout
