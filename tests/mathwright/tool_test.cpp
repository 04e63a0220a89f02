// kova-tool math-parse as a user runs it.
#include <gtest/gtest.h>

#include "subprocess.h"

namespace {

// Runs the real binary in a child process with the input on its stdin, so exit codes and output
// streams are tested too.
kova::test::ProcessResult tool(const std::vector<std::string>& args, const std::string& input) {
  kova::test::ProcessOptions o;
  o.stdin_data = input;
  return kova::test::run_process(kova::test::kova_tool_binary(), args, o);
}

TEST(MathTool, TreeOrError) {
  auto ok = tool({"math-parse"}, "x^2\n");
  EXPECT_EQ(ok.exit_code, 0) << ok.err;
  EXPECT_EQ(ok.out, "(sup (atom Ord \"x\") (atom Ord \"2\"))\n");
  auto bad = tool({"math-parse"}, "\\foo");
  EXPECT_EQ(bad.exit_code, 1);
  // The parse error is expected on stdout, where the tree would otherwise go.
  EXPECT_EQ(bad.out, "unknown command: \\foo\n");
}

TEST(MathTool, JsonLinesWithLimitsAndOptions) {
  // Each input line gets its own JSON result, and a failing line leaves the exit code at 0. The
  // third line is a lone double quote, which the tree prints in single quotes and JSON then
  // escapes.
  auto r = tool({"math-parse", "--jsonl", "--max-depth", "2", "--options", "prime-symbol"}, "x'\n{{x}}\n\"\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out,
            "{\"ok\":true,\"tree\":\"(sup (atom Ord \\\"x\\\") (symbol prime))\"}\n"
            "{\"ok\":false,\"error\":\"malformed: input nests deeper than 2 levels\"}\n"
            "{\"ok\":true,\"tree\":\"(atom Ord '\\\"')\"}\n");
  auto unknown = tool({"math-parse", "--options", "nonsense"}, "x");
  // Exit code 2 marks a bad option value, as opposed to 1 for a formula that fails.
  EXPECT_EQ(unknown.exit_code, 2);
}

}  // namespace

namespace {

TEST(MathTool, BoxTreeAndSvg) {
  auto box = tool({"math-box", "--inline"}, "x");
  ASSERT_EQ(box.exit_code, 0) << box.err;
  // The 14 characters cover "glyph", the code point and the space after it; the metrics that
  // follow are left unchecked.
  EXPECT_EQ(box.out.substr(0, 14), "glyph U+1D465 ");
  auto metrics = tool({"math-svg", "--metrics"}, "\\frac{a}{b}");
  ASSERT_EQ(metrics.exit_code, 0) << metrics.err;
  EXPECT_EQ(metrics.out, "width 0.555 height 1.119 depth 0.652\n");
  auto svg = tool({"math-svg", "--em", "24", "--color", "FF0080"}, "x");
  ASSERT_EQ(svg.exit_code, 0) << svg.err;
  // The colour was given in upper case and comes out in lower case.
  EXPECT_NE(svg.out.find("<g fill=\"#ff0080\">"), std::string::npos);
  EXPECT_NE(svg.out.find("width=\"13.416pt\""), std::string::npos) << svg.out;  // 0.559 em at 24 pt
  auto error = tool({"math-svg"}, "\\ref{nowhere}");
  EXPECT_EQ(error.exit_code, 1);
  EXPECT_EQ(error.out, "unsupported: undefined label nowhere\n");
  EXPECT_EQ(tool({"math-svg", "--color", "red"}, "x").exit_code, 2);
  EXPECT_EQ(tool({"math-svg", "--em", "big"}, "x").exit_code, 2);
}

}  // namespace
