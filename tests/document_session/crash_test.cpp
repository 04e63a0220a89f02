// A child kova-tool is killed with SIGKILL inside a save and during a burst of edits; the
// recovery folder it leaves must give back every committed edit and the undo history, and the
// file must hold either the old or the new text.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "session_fixture.h"
#include "subprocess.h"

namespace kova::test {
namespace {

namespace fs = std::filesystem;

ProcessResult run_script(const fs::path& session, const std::string& script) {
  ProcessOptions o;
  o.stdin_data = script;
  return run_process(kova_tool_binary(), {"session", "--recovery", session.string()}, o);
}

TEST(Crash, EachStageOfASaveLeavesTheOldOrTheNewFile) {
  struct Case {
    const char* stage;
    const char* file_after;
  };
  const Case cases[] = {
      {"before-intent", "old\n"},
      {"after-intent", "old\n"},
      {"after-write", "new old\n"},
      {"after-manifest", "new old\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stage);
    TempDir dir;
    auto doc = dir.write("doc.md", "old\n");
    const auto session = dir / "session";
    auto killed = run_script(session, "open " + doc.string() + "\ninsert 0 new \ncrash " + c.stage + "\nsave\n");
    EXPECT_EQ(killed.signal, SIGKILL) << killed.err;
    EXPECT_EQ(read_file(doc), c.file_after);
    // Restore: the edit and its undo step are there, and a save goes through without a false
    // external-change alarm.
    auto back = run_script(session, "restore\nprint\nundo\nprint\nredo\nsave\n");
    EXPECT_EQ(back.exit_code, 0) << back.err;
    EXPECT_EQ(back.out, "new old\nold\n");
    EXPECT_EQ(read_file(doc), "new old\n");
    for (const auto& e : fs::directory_iterator(*fs::directory_iterator(session))) {
      EXPECT_NE(e.path().filename(), "pending-save.json");
    }
  }
}

TEST(SessionTool, ErrorsPrintTheMessageAndExitOne) {
  TempDir dir;
  auto doc = dir.write("doc.md", "ab");
  auto r = run_script(dir / "session", "open " + doc.string() + "\ninsert 1 \\n\\t\\\\\nprint\ndelete 9 1\nprint\n");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "a\n\t\\b");
  EXPECT_EQ(r.err, "invalid-edit-range: 事务范围重叠、越界或切开了 Unicode/CRLF\n");
  EXPECT_EQ(run_script(dir / "other", "restore\n").err, "recovery-missing: 文档恢复资料已不存在\n");
}

TEST(Crash, ABurstOfEditsKeepsEveryCommittedOne) {
  TempDir dir;
  auto doc = dir.write("doc.md", "");
  const auto session = dir / "session";
  int in[2], out[2];
  ASSERT_EQ(::pipe(in), 0);
  ASSERT_EQ(::pipe(out), 0);
  const std::string tool = kova_tool_binary();
  const std::string folder = session.string();
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::close(in[1]);
    ::close(out[0]);
    ::execl(tool.c_str(), tool.c_str(), "session", "--recovery", folder.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  auto send = [&](const std::string& s) { ASSERT_EQ(::write(in[1], s.data(), s.size()), ssize_t(s.size())); };
  // Each token is committed, then printed: a print seen on stdout proves its commit returned.
  std::string expected_stdout;
  std::string text;
  send("open " + doc.string() + "\n");
  constexpr int kAcknowledged = 20;
  for (int i = 0; i < kAcknowledged; ++i) {
    const std::string token = "t" + std::to_string(i) + ";";
    send("insert " + std::to_string(text.size()) + " " + token + "\nprint\n");
    text += token;
    expected_stdout += text;
  }
  std::string got;
  char buf[4096];
  while (got.size() < expected_stdout.size()) {
    const ssize_t n = ::read(out[0], buf, sizeof buf);
    ASSERT_GT(n, 0);
    got.append(buf, static_cast<size_t>(n));
  }
  EXPECT_EQ(got, expected_stdout);
  // Then a burst without waiting, killed in the middle.
  std::string burst;
  std::string all = text;
  for (int i = kAcknowledged; i < 400; ++i) {
    const std::string token = "t" + std::to_string(i) + ";";
    burst += "insert " + std::to_string(all.size()) + " " + token + "\n";
    all += token;
  }
  send(burst);
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::close(in[1]);
  ::close(out[0]);
  auto back = run_script(session, "restore\nprint\n");
  ASSERT_EQ(back.exit_code, 0) << back.err;
  // Every acknowledged token, then some prefix of the burst: never a torn or missing edit.
  EXPECT_EQ(all.rfind(back.out, 0), 0u) << back.out;
  EXPECT_GE(back.out.size(), text.size());
  EXPECT_EQ(back.out.back(), ';');
}

}  // namespace
}  // namespace kova::test
