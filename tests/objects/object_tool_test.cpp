// kova-tool object as a user runs it, and the case tables of this folder run through it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "subprocess.h"
#include "temp_dir.h"

namespace {

// Runs the tool with "object" put before args and input as its standard input. args is taken by
// value because it is changed here.
kova::test::ProcessResult object(std::vector<std::string> args, const std::string& input = {}) {
  kova::test::ProcessOptions options;
  options.stdin_data = input;
  args.insert(args.begin(), "object");
  return kova::test::run_process(kova::test::kova_tool_binary(), args, options);
}

TEST(ObjectTool, OneJsonLinePerResultAndRefusalsExitOne) {
  // The content has a line of three backticks, so the fence grows to four; a fence of three would
  // be closed by that line.
  auto r = object({"compose", "code"}, R"({"source":"```\n```\n","content":"~~~\n```"})");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "{\"text\":\"````\\n~~~\\n```\\n````\\n\"}\n");
  // A refusal is still one JSON line on standard output, so a caller reads results and refusals
  // from the same stream and tells them apart by exit code.
  r = object({"compose", "math-block"}, R"({"source":"$$\nx\n$$","content":"a $$ b"})");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "{\"error\":\"Unsupported\",\"text\":\"当前控件尚不支持：公式内容不能包含块围栏\"}\n");
  r = object({"image", "write", "--inline"}, R"({"src":"b.png","alt":"a","width":"50%","existing":"![a](b.png)\n"})");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "{\"text\":\"![a](<b.png>){width=50%}\\n\"}\n");
  r = object({"image", "write"}, R"({"src":"a.png","align":"middle"})");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "{\"error\":\"Range\",\"text\":\"窗口或编辑范围无效\"}\n");
  // Exit code 1 stands for input that the object code refuses, 2 for a call the tool cannot make
  // sense of: an unknown kind, malformed JSON or an unknown flag.
  EXPECT_EQ(object({"split", "table"}, "x").exit_code, 1);
  EXPECT_EQ(object({"split", "bogus"}, "x").exit_code, 2);
  EXPECT_EQ(object({"compose", "code"}, "not json").exit_code, 2);
  EXPECT_EQ(object({"image", "write", "--bogus"}, "{}").exit_code, 2);
}

TEST(ObjectTool, ImageListReadsMarkdownImagesAndTags) {
  const auto file = kova::test::source_dir() / "tests" / "objects" / "fixtures" / "images.md";
  auto r = object({"image", "list", file.string()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // Results come in source order. The tag marked as not editable has no width or align field,
  // while the others carry both, empty when unset.
  EXPECT_EQ(r.out,
            "{\"src\":\"a.png\",\"alt\":\"A\",\"title\":\"\",\"width\":\"50%\",\"align\":\"\",\"start\":2,\"end\":24,"
            "\"form\":\"markdown\"}\n"
            "{\"src\":\"ref.png\",\"alt\":\"r\",\"title\":\"T\",\"width\":\"\",\"align\":\"\",\"start\":25,\"end\":32,"
            "\"form\":\"markdown\"}\n"
            "{\"src\":\"b.png\",\"alt\":\"\",\"title\":\"\",\"width\":\"\",\"align\":\"\",\"start\":34,\"end\":51,"
            "\"form\":\"html\"}\n"
            "{\"src\":\"c.png\",\"alt\":\"\",\"title\":\"\",\"start\":53,\"end\":82,\"editable\":false,\"form\":\"html\"}\n");
}

TEST(ObjectTool, CaseTables) {
  const auto folder = kova::test::source_dir() / "tests" / "objects";
  int tables = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() != ".tsv") continue;
    ++tables;
    auto r = object({"--cases", entry.path().string()});
    EXPECT_EQ(r.exit_code, 0) << entry.path() << '\n' << r.out << r.err;
    // The summary line is checked as well as the exit code, to show that the table was run to its
    // end.
    EXPECT_NE(r.out.find(" passed, 0 failed\n"), std::string::npos) << r.out;
  }
  // Without this, a folder with no tables would pass, as the loop would check nothing.
  EXPECT_GE(tables, 1);
  // A failing row is reported with its line.
  kova::test::TempDir dir;
  const auto bad = dir.path() / "bad.tsv";
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before the tool opens it.
  std::ofstream(bad) << "50%\twidth\t!none\n";
  auto r = object({"--cases", bad.string()});
  EXPECT_EQ(r.exit_code, 1);
  // The row wants no width, but 50% parses to one, so it must fail. The match starts at the colon
  // after the path, which leaves out the temporary folder's name.
  EXPECT_NE(r.out.find(":1: got {\"unit\":\"%\",\"value\":50.0}, want !none"), std::string::npos) << r.out;
}

}  // namespace
