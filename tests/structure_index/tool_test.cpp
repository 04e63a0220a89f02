// kova-tool index as a user runs it: the temporary stores that killed runs left behind.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "subprocess.h"
#include "temp_dir.h"

namespace {

// The id of a process that has ended (and been reaped).
pid_t index_tool_ended_process() {
  pid_t pid = fork();
  if (pid == 0) _exit(0);
  int status = 0;
  waitpid(pid, &status, 0);
  return pid;
}

TEST(IndexTool, RemovesTheStoresOfEndedRunsAndNothingElse) {
  kova::test::TempDir dir;
  const auto temp = dir.path() / "tmp";
  const std::string dead = std::to_string(index_tool_ended_process());
  const std::vector<std::string> stale = {"kova-index-" + dead};
  const std::vector<std::string> kept = {"kova-index-" + std::to_string(getpid()), "kova-index-bench-" + dead,
                                         "kova-index-" + dead + "x", "kova-index-", "other-" + dead};
  for (const auto& name : stale) {
    std::filesystem::create_directories(temp / name);
    std::ofstream(temp / name / "structure-1-2-3.sqlite") << "left behind";
  }
  for (const auto& name : kept) std::filesystem::create_directories(temp / name);
  const std::string doc = (dir.path() / "doc.md").string();
  std::ofstream(doc, std::ios::binary) << "# Title\n\ntext\n";

  kova::test::ProcessOptions options;
  options.env["TMPDIR"] = temp.string();
  auto r = kova::test::run_process(kova::test::kova_tool_binary(), {"index", doc}, options);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("\"title\":\"Title\""), std::string::npos) << r.out;
  for (const auto& name : stale) EXPECT_FALSE(std::filesystem::exists(temp / name)) << name;
  for (const auto& name : kept) EXPECT_TRUE(std::filesystem::exists(temp / name)) << name;
}

}  // namespace
