// kova-tool page-geometry: block summaries in, one group a line out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "subprocess.h"

namespace kova::session_window {
namespace {

// Runs the tool binary as a child process with page-geometry as its first argument, ahead of the
// test's own arguments, and `input` as its standard input. The result carries exit_code, out and
// err, which the tests check separately.
kova::test::ProcessResult run_page_geometry_tool(const std::vector<std::string>& args, const std::string& input) {
  kova::test::ProcessOptions options;
  // A leak report at the child's exit would change the exit code and add text to stderr, so leak
  // detection is turned off there.
  options.env["ASAN_OPTIONS"] = "detect_leaks=0";
  options.stdin_data = input;
  std::vector<std::string> all{"page-geometry"};
  all.insert(all.end(), args.begin(), args.end());
  return kova::test::run_process(kova::test::kova_tool_binary(), all, options);
}

// Builds one JSON object ended by a newline. `id` and `kind` go in without escaping, so a quote or
// backslash in them would break the line.
std::string page_geometry_line(const char* id, int from, int to, const char* kind = "paragraph") {
  return std::string(R"({"id":")") + id + R"(","fromByte":)" + std::to_string(from) + R"(,"toByte":)" +
         std::to_string(to) + R"(,"fromLine":0,"toLine":0,"mode":"semantic","kind":")" + kind +
         R"(","semanticComplete":true,"layoutUnits":1})" + "\n";
}

TEST(PageGeometryTool, PrintsGroupsAndRefusals) {
  // The extra newline between b and c leaves a blank line in the input. The first case still
  // counts three blocks and joins them: 3 * 32 = 96.
  const std::string three =
      page_geometry_line("a", 0, 100) + page_geometry_line("b", 100, 200) + "\n" + page_geometry_line("c", 200, 300);
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string input;
    int exit_code;
    std::string out;
  } cases[] = {
      {"one group", {}, three, 0, R"({"id":"a","start":0,"end":300,"count":3,"height":96.0,"mergeable":true})" "\n"},
      {"a keep range splits",
       {"--keep", "100:300"},
       three,
       0,
       R"({"id":"a","start":0,"end":100,"count":1,"height":32.0,"mergeable":true})" "\n"
       R"({"id":"b","start":100,"end":300,"count":2,"height":64.0,"mergeable":true})" "\n"},
      {"a gap",
       {},
       page_geometry_line("a", 0, 100) + page_geometry_line("b", 101, 200),
       1,
       R"({"error":"context","detail":"原版索引尚未提供连续结构范围"})" "\n"},
      {"an empty block", {}, page_geometry_line("a", 5, 5), 1, R"({"error":"range","detail":""})" "\n"},
      {"no blocks", {}, "", 0, ""},
  };
  for (const auto& c : cases) {
    const auto r = run_page_geometry_tool(c.args, c.input);
    EXPECT_EQ(r.exit_code, c.exit_code) << c.name << ": " << r.err;
    EXPECT_EQ(r.out, c.out) << c.name;
  }
}

TEST(PageGeometryTool, BadInputIsRefused) {
  const auto bad_line = run_page_geometry_tool({}, page_geometry_line("a", 0, 10) + "{\"id\":\"b\"}\n");
  EXPECT_EQ(bad_line.exit_code, 2);
  EXPECT_NE(bad_line.out.find(R"("line":2)"), std::string::npos) << bad_line.out;
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--keep"}, {"--keep", "5"}, {"--keep", "9:3"}, {"--keep", "a:b"}, {"--other"}}) {
    const auto r = run_page_geometry_tool(args, "");
    EXPECT_EQ(r.exit_code, 2) << args.back();
    EXPECT_NE(r.err.find("usage"), std::string::npos) << args.back();
  }
}

}  // namespace
}  // namespace kova::session_window
