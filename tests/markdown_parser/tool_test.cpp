// kova-tool md-html and md-events as a user runs them.
#include <gtest/gtest.h>

#include "subprocess.h"

namespace {

// Runs the tool to completion with input as its standard input; args holds the subcommand and its
// options.
kova::test::ProcessResult tool(const std::vector<std::string>& args, const std::string& input) {
  kova::test::ProcessOptions o;
  o.stdin_data = input;
  return kova::test::run_process(kova::test::kova_tool_binary(), args, o);
}

TEST(MarkdownTool, HtmlWithAndWithoutExtensions) {
  auto plain = tool({"md-html"}, "# A\n\n~~b~~\n");
  EXPECT_EQ(plain.exit_code, 0) << plain.err;
  EXPECT_EQ(plain.out, "<h1>A</h1>\n<p>~~b~~</p>\n");
  auto gfm = tool({"md-html", "--ext", "strikethrough"}, "~~b~~\n");
  EXPECT_EQ(gfm.out, "<p><del>b</del></p>\n");
}

// Ranges are offsets into the input, end exclusive. The paragraph covers all six bytes with the
// newline, and the formula's 2..5 takes in both dollar signs although its text is just "x".
TEST(MarkdownTool, EventsAreJsonLinesWithRanges) {
  auto r = tool({"md-events", "--ext=math"}, "a $x$\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out,
            "{\"kind\":\"start\",\"tag\":\"paragraph\",\"start\":0,\"end\":6}\n"
            "{\"kind\":\"text\",\"text\":\"a \",\"start\":0,\"end\":2}\n"
            "{\"kind\":\"inline_math\",\"text\":\"x\",\"start\":2,\"end\":5}\n"
            "{\"kind\":\"end\",\"tag\":\"paragraph\",\"start\":0,\"end\":6}\n");
}

// One bad name rejects the whole list, even after a valid one, and nothing reaches standard
// output.
TEST(MarkdownTool, UnknownExtensionIsAnError) {
  auto r = tool({"md-html", "--ext", "tables,nonsense"}, "x\n");
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_NE(r.err.find("nonsense"), std::string::npos);
  EXPECT_TRUE(r.out.empty());
}

}  // namespace
