// kova-tool treedrag: a script in, one JSON line per hover and drop out; a bad line is refused.
#include <gtest/gtest.h>

#include "subprocess.h"

using namespace kova;

namespace {

// A drop in a script prints a plan but leaves the drag running, so the second hover and drop work
// on the same rows. At y 15 the pointer is in the middle of a/, at y 3 in its top strip. The
// siblings in each plan leave out the dragged entry.
TEST(TreeDragTool, RunsAScript) {
  test::ProcessOptions options;
  options.stdin_data =
      "row 0 d /w/a\nrow 1 f /w/a/x.md\nrow 0 f /w/b.md\ndrag /w/b.md\nhover 50 15\ndrop\nhover 50 3\ndrop\n";
  const auto r = test::run_process(test::kova_tool_binary(), {"treedrag"}, options);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out,
            "{\"hover\":\"inside\",\"folder\":0,\"slot\":1,\"changed\":true}\n"
            "{\"plan\":{\"target\":\"/w/a\",\"siblings\":[\"/w/a/x.md\"],\"before\":\"/w/a/x.md\",\"after\":null}}\n"
            "{\"hover\":\"root\",\"folder\":null,\"slot\":0,\"changed\":true}\n"
            "{\"plan\":{\"target\":\"\",\"siblings\":[\"/w/a\"],\"before\":\"/w/a\",\"after\":null}}\n");
}

TEST(TreeDragTool, RefusesBadLines) {
  test::ProcessOptions options;
  options.stdin_data = "row 0 d /w/a\nhover 1\n";
  const auto r = test::run_process(test::kova_tool_binary(), {"treedrag"}, options);
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_NE(r.err.find("line 2"), std::string::npos) << r.err;
  EXPECT_EQ(test::run_process(test::kova_tool_binary(), {"treedrag", "extra"}).exit_code, 2);
}

}  // namespace
