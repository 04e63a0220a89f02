// kova-tool structure as a user runs it.
#include <gtest/gtest.h>

#include <fstream>

#include "subprocess.h"
#include "temp_dir.h"

namespace {

TEST(StructureTool, BlocksAsJsonLines) {
  kova::test::TempDir dir;
  std::string path = (dir.path() / "doc.md").string();
  // The stream is a temporary that closes at the end of this statement, so the text is on disk
  // before the tool starts.
  std::ofstream(path, std::ios::binary) << "# Title\n\ntext\n";
  auto r = kova::test::run_process(kova::test::kova_tool_binary(), {"structure", path}, {});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::size_t lines = 0;
  for (char c : r.out) lines += c == '\n';
  // One line per block: the heading and the paragraph.
  EXPECT_EQ(lines, 2u);
  EXPECT_NE(r.out.find("\"kind\":\"heading_open\",\"mode\":\"semantic\""), std::string::npos);
  EXPECT_NE(r.out.find("\"headings\":[{\"level\":1,\"text\":\"Title\",\"title\":\"Title\",\"byte\":0,\"line\":1}]"),
            std::string::npos);
  // Searching backwards from position 0 can match only there, which makes this a prefix check.
  EXPECT_EQ(r.out.rfind("{\"id\":\"native-block-", 0), 0u);

  // A file that cannot be read is a failure of the run, reported as exit code 1.
  auto missing = kova::test::run_process(kova::test::kova_tool_binary(), {"structure", (dir.path() / "none.md").string()}, {});
  EXPECT_EQ(missing.exit_code, 1);
}

}  // namespace
