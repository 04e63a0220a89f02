// `kova-tool find --regex` opens its file the way the session opens a document.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "subprocess.h"
#include "temp_dir.h"

namespace kova::test {
namespace {

TEST(FindTool, RegexQueriesMeetTheSessionsRulesForFiles) {
  const std::string tool = kova_tool_binary();
  if (tool.empty() || !std::filesystem::exists(tool)) GTEST_SKIP() << "kova-tool is not built";
  TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "fifo.md").c_str(), 0600), 0);
  const auto gbk = dir.write("gbk.md", "a\xD6\xD0\xCE\xC4" "b");  // "a中文b"
  const auto bad = dir.write("bad.md", "\xFF\xFF\xFF\x80");      // neither UTF-8 nor GBK
  struct Case {
    std::string file;
    int exit_code;
    std::string out_or_error;
  };
  const Case cases[] = {
      {(dir / "fifo.md").string(), 1, "open-failed"},
      {"/dev/zero", 1, "open-failed"},
      {bad.string(), 1, "invalid-markdown-encoding"},
      {gbk.string(), 0, "1\n1 7\n"},  // byte offsets in the decoded UTF-8 text
  };
  for (const auto& c : cases) {
    ProcessOptions options;
    options.timeout = std::chrono::milliseconds(20000);
    auto r = run_process(tool, {"find", c.file, "中.", "--regex"}, options);
    EXPECT_FALSE(r.timed_out) << c.file;
    EXPECT_EQ(r.exit_code, c.exit_code) << c.file << " " << r.err;
    if (c.exit_code == 0) {
      EXPECT_EQ(r.out, c.out_or_error);
    } else {
      EXPECT_NE(r.err.find(c.out_or_error), std::string::npos) << c.file << " " << r.err;
    }
  }
}

}  // namespace
}  // namespace kova::test
