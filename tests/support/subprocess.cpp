/*
 * Runs programs for tests and returns how they ended along with their output. run_process builds
 * the environment, spawns the child on three pipes, feeds its input, drains both outputs under a
 * deadline and then reaps it. run_kova adds a data folder and a headless display on top of that,
 * with the program found through an environment variable, the build tree or its bare name.
 */
#include "subprocess.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace kova::test {

namespace {
// Later steps win: a name in both unset_env and env ends up set, and env can bring a GTEST name
// back. The split is at the first '=', so "A=b=c" gives A the value "b=c".
std::vector<std::string> build_env(const ProcessOptions& options) {
  std::map<std::string, std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string s(*e);
    auto eq = s.find('=');
    if (eq != std::string::npos) env[s.substr(0, eq)] = s.substr(eq + 1);
  }
  // A child is never part of its parent's test shard: a test binary run again with a filter
  // would otherwise select none of its tests.
  for (const char* k : {"GTEST_TOTAL_SHARDS", "GTEST_SHARD_INDEX", "GTEST_SHARD_STATUS_FILE"}) {
    env.erase(k);
  }
  for (const auto& k : options.unset_env) env.erase(k);
  for (const auto& [k, v] : options.env) env[k] = v;
  std::vector<std::string> out;
  for (const auto& [k, v] : env) out.push_back(k + "=" + v);
  return out;
}
}  // namespace

ProcessResult run_process(const std::string& program, const std::vector<std::string>& args,
                          const ProcessOptions& options) {
  int in_pipe[2], out_pipe[2], err_pipe[2];
  // Close-on-exec leaves the child only the copies dup2 makes on 0, 1 and 2. A child that kept its
  // own copy of in_pipe[1] would never see its input end.
  if (pipe2(in_pipe, O_CLOEXEC) || pipe2(out_pipe, O_CLOEXEC) || pipe2(err_pipe, O_CLOEXEC)) {
    throw std::runtime_error("pipe failed");
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in_pipe[0], 0);
  posix_spawn_file_actions_adddup2(&fa, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&fa, err_pipe[1], 2);
  if (!options.cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa, options.cwd.c_str());

  std::vector<std::string> argv_s{program};
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // argv and envp point into argv_s and env_s, so those vectors must stay unchanged until the
  // spawn returns.
  for (auto& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);
  auto env_s = build_env(options);
  std::vector<char*> envp;
  for (auto& e : env_s) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = 0;
  int rc = posix_spawn(&pid, program.c_str(), &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  // While the parent held a write end itself, the read loop below would never reach end of file.
  close(in_pipe[0]);
  close(out_pipe[1]);
  close(err_pipe[1]);
  ProcessResult result;
  // posix_spawn returns the error number itself; exit_code keeps its -1.
  if (rc != 0) {
    close(in_pipe[1]);
    close(out_pipe[0]);
    close(err_pipe[0]);
    result.err = std::string("spawn failed: ") + strerror(rc);
    return result;
  }
  if (options.stdin_data) {
    const std::string& data = *options.stdin_data;
    size_t off = 0;
    // If the child exits without reading, write fails and ends the loop instead of a signal
    // killing the test process.
    signal(SIGPIPE, SIG_IGN);
    while (off < data.size()) {
      ssize_t n = write(in_pipe[1], data.data() + off, data.size() - off);
      if (n <= 0) break;
      off += static_cast<size_t>(n);
    }
  }
  // Without input data the child sees end of file at once.
  close(in_pipe[1]);

  auto deadline = std::chrono::steady_clock::now() + options.timeout;
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  int open_fds = 2;
  char buf[65536];
  while (open_fds > 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // A remainder under one millisecond is cut to 0 and counts as timed out.
    if (left.count() <= 0) {
      result.timed_out = true;
      kill(pid, SIGKILL);
      break;
    }
    int n = poll(fds, 2, static_cast<int>(left.count()));
    if (n < 0 && errno == EINTR) continue;
    for (int i = 0; i < 2; ++i) {
      // A hang-up can come without POLLIN; the read then returns 0 and the pipe is closed. poll
      // ignores entries whose fd is -1.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t r = read(fds[i].fd, buf, sizeof buf);
      if (r <= 0) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_fds;
      } else {
        (i == 0 ? result.out : result.err).append(buf, static_cast<size_t>(r));
      }
    }
  }
  for (auto& f : fds) {
    if (f.fd >= 0) close(f.fd);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A child can still exit by itself right at the deadline; exit_code stays -1 then too.
  if (WIFEXITED(status) && !result.timed_out) {
    result.exit_code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
  return result;
}

namespace {
// The build tree this test binary lies in: the nearest folder above it that
// holds CMakeCache.txt.
std::filesystem::path own_build_tree() {
  std::error_code ec;
  auto dir = std::filesystem::read_symlink("/proc/self/exe", ec).parent_path();
  // A failed read_symlink leaves an empty path, so the loop is skipped and the result is empty.
  for (; !ec && !dir.empty() && dir != dir.root_path(); dir = dir.parent_path()) {
    if (std::filesystem::exists(dir / "CMakeCache.txt")) return dir;
  }
  return {};
}

// The variable's value, else the binary at `relative` in this build tree, else the bare name.
std::string binary_from(const char* variable, const char* relative, const char* name) {
  // A variable set to an empty string counts as unset.
  if (const char* v = getenv(variable); v && *v) return v;
  if (auto tree = own_build_tree(); !tree.empty() && std::filesystem::exists(tree / relative)) {
    return (tree / relative).string();
  }
  return name;
}
}  // namespace

std::string kova_binary() { return binary_from("KOVA_BINARY", "src/kova", "kova"); }

std::string kova_tool_binary() { return binary_from("KOVA_TOOL_BINARY", "tools/kova-tool/kova-tool", "kova-tool"); }

std::filesystem::path source_dir() {
  const char* v = getenv("KOVA_SOURCE_DIR");
  return v ? std::filesystem::path(v) : std::filesystem::current_path();
}

ProcessResult run_kova(const std::vector<std::string>& args, const std::filesystem::path& data_dir,
                       ProcessOptions options) {
  options.env["KOVA_DATA_DIR"] = data_dir.string();
  // Only the caller's own entry replaces this default; a value inherited from the parent does not.
  if (!options.env.count("QT_QPA_PLATFORM")) options.env["QT_QPA_PLATFORM"] = "offscreen";
  return run_process(kova_binary(), args, options);
}

}  // namespace kova::test
