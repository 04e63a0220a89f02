/*
 * Runs real child processes and changes real environment variables to check the process, folder,
 * session and message box helpers. Children meant to outlast their check are killed through their
 * process group and then reaped. Effects that arrive later, such as output or the end of a
 * grandchild, are polled in short sleeps with a bounded count. EnvGuard restores the variables
 * that the later tests change.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <unistd.h>

#include "platform/known_folders.h"
#include "platform/message_box.h"
#include "platform/process.h"
#include "platform/session.h"
#include "temp_dir.h"

using namespace kova::platform;
using kova::test::TempDir;

TEST(Spawn, PassesArgumentsLiterallyWithoutAShell) {
  TempDir dir;
  // A shell would split, expand, run or drop these. The empty string must still arrive as an
  // argument of its own.
  const std::vector<std::string> args = {
      "two words", "\"double\" quotes", "'single'", "$(touch pwned)", "; touch pwned2",
      "*", "back\\slash", "", "%s"};
  // printf repeats its format for each remaining argument, giving one bracketed line apiece. The
  // doubled backslash leaves the newline escape for printf to interpret.
  std::vector<std::string> argv = {"/usr/bin/printf", "[%s]\\n"};
  argv.insert(argv.end(), args.begin(), args.end());
  SpawnOptions opt;
  // If a touch did run, its file would land in this folder, where the last two checks look.
  opt.cwd = dir.path();
  opt.stdout_path = dir / "out";
  auto child = spawn(argv, opt);
  ASSERT_TRUE(child.ok()) << child.error().message;
  auto code = wait_child(*child);
  ASSERT_TRUE(code.ok());
  EXPECT_EQ(code.value(), 0);
  std::string expected;
  for (const auto& a : args) expected += "[" + a + "]\n";
  EXPECT_EQ(kova::test::read_file(dir / "out"), expected);
  EXPECT_FALSE(std::filesystem::exists(dir / "pwned"));
  EXPECT_FALSE(std::filesystem::exists(dir / "pwned2"));
}

TEST(Spawn, LooksUpBareNamesAndReportsMissingPrograms) {
  auto ok = spawn({"true"});
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(wait_child(*ok).value(), 0);
  auto missing = spawn({"/nonexistent/kova-no-such-program"});
  // A program that cannot be started is reported by spawn itself, not later as a child's exit
  // code.
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message, "No such file or directory (os error 2)");
  // The program exists this time, so the error can only come from the injected fault.
  ScopedFault f(FaultPoint::Spawn, EAGAIN, 0, 1);
  EXPECT_EQ(spawn({"true"}).error().code, EAGAIN);
}

TEST(Spawn, ChildLeadsItsOwnGroupAndTheGroupCanBeKilled) {
  // The shell is the program under test here; its own child must die with the group.
  TempDir dir;
  SpawnOptions opt;
  opt.stdout_path = dir / "pid";
  auto child = spawn({"/bin/sh", "-c", "sleep 30 & echo $!; wait"}, opt);
  ASSERT_TRUE(child.ok());
  EXPECT_EQ(getpgid(child->pid), child->pid);
  std::string grandchild;
  // Waits up to 500 * 10 ms for the newline, so that a half-written number is never parsed as a
  // pid.
  for (int i = 0; i < 500 && grandchild.find('\n') == std::string::npos; ++i) {
    usleep(10000);
    grandchild = kova::test::read_file(dir / "pid");
  }
  pid_t gc = std::stoi(grandchild);
  ASSERT_TRUE(kill_process_group(*child, SIGTERM).ok());
  auto code = wait_child(*child, std::chrono::seconds(10));
  ASSERT_TRUE(code.ok());
  ASSERT_TRUE(code.value().has_value());
  // A death by signal is folded into the exit code as 128 plus the signal: SIGTERM is 15, so 143.
  EXPECT_EQ(*code.value(), 128 + SIGTERM);
  bool gone = false;
  // The grandchild is not a child of this process and cannot be waited for, so its end is polled.
  for (int i = 0; i < 500 && !gone; ++i) {
    gone = !process_alive(gc);
    if (!gone) usleep(10000);
  }
  EXPECT_TRUE(gone);
}

TEST(Spawn, WaitWithTimeoutReportsARunningChild) {
  auto child = spawn({"sleep", "30"});
  ASSERT_TRUE(child.ok());
  auto r = wait_child(*child, std::chrono::milliseconds(50));
  ASSERT_TRUE(r.ok());
  // Running out of time is not an error: the result is ok but holds no exit code, and the child
  // can still be waited for below.
  EXPECT_FALSE(r.value().has_value());
  kill_process_group(*child, SIGKILL);
  EXPECT_EQ(*wait_child(*child).value(), 128 + SIGKILL);
}

TEST(Spawn, BothOutputsShareOneDescriptorAndItsOffset) {
  TempDir dir;
  const auto path = dir / "out";
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  // A duplicate shares the open file description and so the offset: "one\n" moves it to 4, and
  // "two\n" then starts there through the other descriptor.
  const int dup = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  SpawnOptions opt;
  opt.stdout_fd = dup;
  opt.stderr_fd = fd;
  auto child = spawn({"/bin/sh", "-c", "echo one; echo two >&2; echo three"}, opt);
  ASSERT_TRUE(child.ok());
  EXPECT_EQ(*wait_child(*child).value(), 0);
  ::close(dup);
  ::close(fd);
  // Separate opens of the file would overwrite each other's lines.
  EXPECT_EQ(kova::test::read_file(path), "one\ntwo\nthree\n");
}

TEST(Spawn, ExitStatusTellsASignalFromAnExitCode) {
  // wait_child would give 137 both for "exit 137" and for death by signal 9 (128 + 9). ExitStatus
  // keeps them apart with its flag.
  struct Case {
    const char* script;
    ExitStatus want;
  } cases[] = {
      {"exit 0", {false, 0}},
      {"exit 137", {false, 137}},
      {"kill -9 $$", {true, 9}},
      {"kill -15 $$", {true, 15}},
  };
  for (const auto& c : cases) {
    auto child = spawn({"/bin/sh", "-c", c.script});
    ASSERT_TRUE(child.ok());
    // Peeking leaves the ended child unreaped: its group id stays reserved.
    std::optional<ExitStatus> seen;
    for (int i = 0; i < 1000 && !seen; ++i) {
      auto p = peek_child(*child);
      ASSERT_TRUE(p.ok());
      seen = *p;
      if (!seen) usleep(5000);
    }
    ASSERT_TRUE(seen) << c.script;
    EXPECT_EQ(*seen, c.want) << c.script;
    // A second peek must give the same answer, as the first one consumed nothing.
    EXPECT_EQ(*peek_child(*child).value(), c.want) << c.script;
    auto reaped = wait_child_status(*child);
    ASSERT_TRUE(reaped.ok());
    EXPECT_EQ(*reaped.value(), c.want) << c.script;
    // After the reaping wait there is no child left to look at, so peeking becomes an error.
    EXPECT_FALSE(peek_child(*child).ok()) << c.script;
  }
}

TEST(Processes, FindsOtherProcessesOfTheSameExecutableName) {
  TempDir dir;
  auto exe = dir / "kova-proc-probe";
  // A copy under a name of its own keeps other sleep processes on the machine out of the result.
  std::filesystem::copy_file("/bin/sleep", exe);
  auto child = spawn({exe.string(), "30"});
  ASSERT_TRUE(child.ok());
  auto found = processes_running("kova-proc-probe");
  ASSERT_TRUE(found.ok());
  EXPECT_NE(std::find(found->begin(), found->end(), child->pid), found->end());
  kill_process_group(*child, SIGKILL);
  // A child that ended but was not yet reaped no longer counts.
  for (int i = 0; i < 200; ++i) {
    auto again = processes_running("kova-proc-probe");
    if (again.ok() && again->empty()) break;
    usleep(10000);
  }
  EXPECT_TRUE(processes_running("kova-proc-probe")->empty());
  // Reaped only now: an earlier wait would have removed the ended child that the loop above needs.
  wait_child(*child);

  auto self = current_executable();
  ASSERT_TRUE(self.ok());
  auto mine = processes_running(self->filename().string());
  ASSERT_TRUE(mine.ok());
  // The calling process runs under this very name but must be left out of its own search.
  EXPECT_EQ(std::find(mine->begin(), mine->end(), getpid()), mine->end());
}

TEST(Processes, CopiesAreTheSameFileUnderAnyNameOrTheSameName) {
  TempDir dir;
  auto installed = dir / "kova-copy-probe";
  std::filesystem::copy_file("/bin/sleep", installed);
  // The same file under another name, and another file under the same name elsewhere.
  std::filesystem::create_hard_link(installed, dir / "renamed-probe");
  std::filesystem::create_directories(dir / "other");
  std::filesystem::copy_file("/bin/sleep", dir / "other" / "kova-copy-probe");
  auto renamed = spawn({(dir / "renamed-probe").string(), "30"});
  auto elsewhere = spawn({(dir / "other" / "kova-copy-probe").string(), "30"});
  // Runs the same program from a different file under a different name, so matching content alone
  // must not count as a copy.
  auto unrelated = spawn({"sleep", "30"});
  ASSERT_TRUE(renamed.ok() && elsewhere.ok() && unrelated.ok());
  auto found = copies_running(installed);
  // Killed and reaped before any check of the result, since a failing ASSERT returns at once and
  // would leave the sleepers behind.
  for (auto* c : {&*renamed, &*elsewhere, &*unrelated}) kill_process_group(*c, SIGKILL);
  for (auto* c : {&*renamed, &*elsewhere, &*unrelated}) wait_child(*c);
  ASSERT_TRUE(found.ok());
  std::sort(found->begin(), found->end());
  std::vector<pid_t> expected{renamed->pid, elsewhere->pid};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(*found, expected);
}

namespace {
// Saves the named variables when built and restores them when destroyed, also when an ASSERT
// leaves the test early. An empty optional marks a variable that was unset, which differs from one
// set to an empty string.
class EnvGuard {
 public:
  explicit EnvGuard(std::vector<std::string> names) : names_(std::move(names)) {
    for (auto& n : names_) {
      const char* v = getenv(n.c_str());
      // The text is copied because a later setenv may invalidate the pointer from getenv.
      saved_.push_back(v ? std::optional<std::string>(v) : std::nullopt);
    }
  }
  ~EnvGuard() {
    for (size_t i = 0; i < names_.size(); ++i) {
      if (saved_[i]) setenv(names_[i].c_str(), saved_[i]->c_str(), 1);
      else unsetenv(names_[i].c_str());
    }
  }

 private:
  std::vector<std::string> names_;
  std::vector<std::optional<std::string>> saved_;
};
}  // namespace

TEST(KnownFolders, FollowXdgVariablesWithHomeFallbacks) {
  EnvGuard g({"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "TMPDIR"});
  setenv("HOME", "/home/someone", 1);
  setenv("XDG_CONFIG_HOME", "/cfg", 1);
  setenv("XDG_CACHE_HOME", "/cache", 1);
  EXPECT_EQ(roaming_app_data(), "/cfg");
  EXPECT_EQ(local_app_data(), "/cache");
  // An empty value and a relative path both count as not set, so the folders fall back to those
  // under HOME.
  setenv("XDG_CONFIG_HOME", "", 1);
  setenv("XDG_CACHE_HOME", "relative/cache", 1);
  EXPECT_EQ(roaming_app_data(), "/home/someone/.config");
  EXPECT_EQ(local_app_data(), "/home/someone/.cache");
  unsetenv("TMPDIR");
  EXPECT_EQ(temp_dir(), "/tmp");
  setenv("TMPDIR", "/var/tmp", 1);
  EXPECT_EQ(temp_dir(), "/var/tmp");
}

TEST(SessionId, UsesXdgSessionIdWhenItIsAPlainToken) {
  EnvGuard g({"XDG_SESSION_ID"});
  setenv("XDG_SESSION_ID", "c2", 1);
  EXPECT_EQ(session_id(), "c2");
  // A value with slashes is not a plain token. The fallback must be non-empty and free of slashes
  // too.
  setenv("XDG_SESSION_ID", "../../x", 1);
  auto fallback = session_id();
  EXPECT_NE(fallback, "../../x");
  EXPECT_FALSE(fallback.empty());
  EXPECT_EQ(fallback.find('/'), std::string::npos);
}

TEST(MessageBox, GoesToStandardErrorWhenHeadless) {
  EnvGuard g({"QT_QPA_PLATFORM"});
  // The offscreen platform has no visible window, so the message has to go to standard error as
  // "[title] text".
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  EXPECT_FALSE(can_show_message_box());
  testing::internal::CaptureStderr();
  show_message_box("Kova 打开失败", "数据锁不可用");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[Kova 打开失败] 数据锁不可用\n");
}
