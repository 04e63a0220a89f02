// kova-tool front-matter as a user runs it.
#include <gtest/gtest.h>

#include "subprocess.h"

namespace {

kova::test::ProcessResult run(const std::string& input) {
  kova::test::ProcessOptions options;
  options.stdin_data = input;
  return kova::test::run_process(kova::test::kova_tool_binary(), {"front-matter"}, options);
}

TEST(FrontMatterTool, PrintsThePropertiesCard) {
  auto r = run("---\ntitle: Notes\ntags: [a, b]\nowner: me\n---\n# Body\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out,
            "{\"title\":\"Notes\",\"status\":null,\"created\":null,\"updated\":null,\"tags\":[\"a\",\"b\"],"
            "\"unknown_count\":1,\"complex\":false}\n");
  auto none = run("# No front matter\n");
  EXPECT_EQ(none.out, "{}\n");
}

}  // namespace
