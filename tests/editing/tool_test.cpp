// kova-tool front-matter and edit's script scanner as a user runs them.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "subprocess.h"
#include "temp_dir.h"

namespace {

// Passes the document on standard input, with no file name among the arguments.
kova::test::ProcessResult run(const std::string& input) {
  kova::test::ProcessOptions options;
  options.stdin_data = input;
  return kova::test::run_process(kova::test::kova_tool_binary(), {"front-matter"}, options);
}

// A property without a value in the document prints as null, and the unrecognised "owner" raises
// unknown_count to 1. A document without front matter prints an empty object rather than a card of
// nulls.
TEST(FrontMatterTool, PrintsThePropertiesCard) {
  auto r = run("---\ntitle: Notes\ntags: [a, b]\nowner: me\n---\n# Body\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out,
            "{\"title\":\"Notes\",\"status\":null,\"created\":null,\"updated\":null,\"tags\":[\"a\",\"b\"],"
            "\"unknown_count\":1,\"complex\":false}\n");
  auto none = run("# No front matter\n");
  EXPECT_EQ(none.out, "{}\n");
}

// Covers CR LF line ends and a list written one item per line. The quotes escaped in the title are
// decoded when read and escaped again for JSON. A missing file ends with exit code 2.
TEST(FrontMatterTool, ReadsANamedFile) {
  kova::test::TempDir dir("kova-fm-tool");
  const auto path = dir.write("a.md", "---\r\ntitle: \"say \\\"hi\\\"\"\r\ntags:\r\n- x\r\n- y\r\n---\r\n");
  auto r = kova::test::run_process(kova::test::kova_tool_binary(), {"front-matter", path.string()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out,
            "{\"title\":\"say \\\"hi\\\"\",\"status\":null,\"created\":null,\"updated\":null,\"tags\":[\"x\",\"y\"],"
            "\"unknown_count\":0,\"complex\":false}\n");
  auto missing = kova::test::run_process(kova::test::kova_tool_binary(), {"front-matter", (dir / "none.md").string()});
  EXPECT_EQ(missing.exit_code, 2);
}

// The start and end events both carry the span with its tildes, 1 to 4, while the text inside has
// its own range, 2 to 3.
TEST(EditTool, ScriptsPrintsTheScannersEvents) {
  kova::test::ProcessOptions options;
  options.stdin_data = "H~2~O";
  auto r = kova::test::run_process(kova::test::kova_tool_binary(), {"edit", "-", "scripts"}, options);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out,
            "{\"kind\":\"text\",\"start\":0,\"end\":1,\"text\":\"H\"}\n"
            "{\"kind\":\"start\",\"tag\":\"subscript\",\"start\":1,\"end\":4}\n"
            "{\"kind\":\"text\",\"start\":2,\"end\":3,\"text\":\"2\"}\n"
            "{\"kind\":\"end\",\"tag\":\"subscript\",\"start\":1,\"end\":4}\n"
            "{\"kind\":\"text\",\"start\":4,\"end\":5,\"text\":\"O\"}\n");
}

}  // namespace

namespace {

TEST(QuickInsertTool, ListsTheMatchingItemsInCatalogueOrder) {
  // The labels are in the interface language, here the system's.
  kova::test::ProcessOptions chinese;
  chinese.env["LANGUAGE"] = "zh_CN";
  // The query is in capitals and the keywords in small letters, so matching must ignore case.
  auto r = kova::test::run_process(kova::test::kova_tool_binary(), {"quick-insert", "CODE"}, chinese);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out,
            "{\"label\":\"行内代码\",\"command\":\"ToggleInline\",\"keywords\":\"code\"}\n"
            "{\"label\":\"代码块\",\"command\":\"InsertCodeBlock\",\"keywords\":\"code block\"}\n");
  kova::test::ProcessOptions english;
  english.env["LANGUAGE"] = "en_US";
  EXPECT_EQ(kova::test::run_process(kova::test::kova_tool_binary(), {"quick-insert", "CODE"}, english).out,
            "{\"label\":\"Inline code\",\"command\":\"ToggleInline\",\"keywords\":\"code\"}\n"
            "{\"label\":\"Code block\",\"command\":\"InsertCodeBlock\",\"keywords\":\"code block\"}\n");
  auto all = kova::test::run_process(kova::test::kova_tool_binary(), {"quick-insert"});
  // One line is printed per item, so this number has to change whenever the catalogue gains or
  // loses one. The language does not matter for the count.
  EXPECT_EQ(std::count(all.out.begin(), all.out.end(), '\n'), 39);
  // More than one search word is a usage error.
  EXPECT_EQ(kova::test::run_process(kova::test::kova_tool_binary(), {"quick-insert", "a", "b"}).exit_code, 2);
}

}  // namespace
