// kova-tool index as a user runs it: the temporary stores that killed runs left behind.
#include <gtest/gtest.h>
#include <sched.h>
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

// The workers a command starts (the index's, the statistics scan's) end before its static
// destructors run: on one core the detached index worker used to tear its store down while the
// exit freed what that reached, and the sanitizers reported it in about one run of four.
TEST(IndexTool, CommandsWithBackgroundWorkersEndCleanlyRunAfterRun) {
  kova::test::TempDir dir;
  const std::string doc = (dir.path() / "doc.md").string();
  std::ofstream(doc, std::ios::binary) << "# Title\n\ntext\n\n- one\n- two\n";
  kova::test::ProcessOptions options;
  options.env["TMPDIR"] = dir.path().string();
  struct Restore {
    cpu_set_t cpus;
    ~Restore() { sched_setaffinity(0, sizeof cpus, &cpus); }
  } before;
  ASSERT_EQ(sched_getaffinity(0, sizeof before.cpus, &before.cpus), 0);
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(sched_getcpu(), &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);  // inherited by the runs
  struct Run {
    std::vector<std::string> args;
    std::string output;
  };
  const std::vector<Run> runs = {{{"index", doc}, "\"title\":\"Title\""}, {{"stats", doc}, "\"words\""}};
  for (int i = 0; i < 25; ++i) {
    for (const auto& run : runs) {
      auto r = kova::test::run_process(kova::test::kova_tool_binary(), run.args, options);
      ASSERT_EQ(r.exit_code, 0) << run.args[0] << " run " << i << "\n" << r.err;
      EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
      EXPECT_NE(r.out.find(run.output), std::string::npos) << r.out;
    }
  }
}

}  // namespace
