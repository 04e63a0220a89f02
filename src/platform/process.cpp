/*
 * Starts children through posix_spawn, signals and reaps them, and finds other processes by
 * reading /proc. spawn returns a bare pid that the signal, peek and wait functions take back. That
 * pid stays reserved only until a wait reaps the child, so signals must be sent before then.
 * peek_child looks without reaping, wait_child_status reaps, and wait_child folds that result into
 * one number. processes_running and copies_running share one scan and differ only in how they
 * match.
 */
#include "platform/process.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace kova::platform {

Result<ChildProcess> spawn(const std::vector<std::string>& argv, const SpawnOptions& options) {
  if (argv.empty()) return Result<ChildProcess>::from_errno(EINVAL);
  if (int e = faults::take(FaultPoint::Spawn)) return Result<ChildProcess>::from_errno(e);

  // The array only borrows the strings in argv, which outlive the call; posix_spawn wants char*
  // const[], hence the cast, and a final null.
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  std::vector<char*> envp;
  // An env that is present but empty yields a list holding only the null, so the child starts with
  // no variables instead of inheriting.
  if (options.env) {
    for (const auto& e : *options.env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
  }

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // File actions run in the child in the order added, so relative output paths are resolved
  // against the new folder.
  if (!options.cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa, options.cwd.c_str());
  if (options.stdin_null) posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  if (options.stdout_fd >= 0) {
    posix_spawn_file_actions_adddup2(&fa, options.stdout_fd, 1);
  } else if (!options.stdout_path.empty()) {
    posix_spawn_file_actions_addopen(&fa, 1, options.stdout_path.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }
  if (options.stderr_fd >= 0) {
    posix_spawn_file_actions_adddup2(&fa, options.stderr_fd, 2);
  } else if (!options.stderr_path.empty()) {
    posix_spawn_file_actions_addopen(&fa, 2, options.stderr_path.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  short flags = 0;
  if (options.new_process_group) {
    flags |= POSIX_SPAWN_SETPGROUP;
    // Group 0 gives the new group the child's own pid as its id, which lets kill_process_group
    // address it as -pid.
    posix_spawnattr_setpgroup(&attr, 0);
  }
  // The child starts with default signal dispositions and an empty mask.
  sigset_t none, all;
  // Ignored and blocked signals would otherwise survive exec, leaving a child that SIGTERM might
  // not stop.
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  flags |= POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  posix_spawnattr_setflags(&attr, flags);

  pid_t pid = -1;
  char** env = options.env ? envp.data() : environ;
  int rc = argv[0].find('/') == std::string::npos
               ? posix_spawnp(&pid, argv[0].c_str(), &fa, &attr, args.data(), env)
               : posix_spawn(&pid, argv[0].c_str(), &fa, &attr, args.data(), env);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&fa);
  // The posix_spawn calls return the error number instead of setting errno.
  if (rc != 0) return Result<ChildProcess>::from_errno(rc);
  return ChildProcess{pid, options.new_process_group};
}

Status kill_process_group(const ChildProcess& child, int signal) {
  // A default ChildProcess has pid -1, and kill(-1) would signal every process this user may
  // signal; 0 would mean the caller's own group.
  if (child.pid <= 0) return Status::from_errno(ESRCH);
  int rc = child.own_group ? ::kill(-child.pid, signal) : ::kill(child.pid, signal);
  if (rc != 0) return Status::from_errno(errno);
  return {};
}

namespace {
std::optional<ExitStatus> decode_status(int status) {
  if (WIFEXITED(status)) return ExitStatus{false, WEXITSTATUS(status)};
  if (WIFSIGNALED(status)) return ExitStatus{true, WTERMSIG(status)};
  return std::nullopt;
}
}  // namespace

Result<std::optional<ExitStatus>> peek_child(const ChildProcess& child) {
  siginfo_t info{};
  int r;
  do {
    // WNOWAIT leaves the ended child waitable. With WNOHANG the call also succeeds for a child
    // still running, and the zeroed info then keeps si_pid at 0.
    r = ::waitid(P_PID, static_cast<id_t>(child.pid), &info, WEXITED | WNOHANG | WNOWAIT);
  } while (r < 0 && errno == EINTR);
  if (r < 0) return SysError::from_errno(errno);
  if (info.si_pid == 0) return std::optional<ExitStatus>();
  if (info.si_code == CLD_EXITED) return std::optional<ExitStatus>(ExitStatus{false, info.si_status});
  return std::optional<ExitStatus>(ExitStatus{true, info.si_status});
}

Result<std::optional<ExitStatus>> wait_child_status(const ChildProcess& child,
                                                    std::optional<std::chrono::milliseconds> timeout) {
  int status = 0;
  if (!timeout) {
    pid_t r;
    do {
      r = ::waitpid(child.pid, &status, 0);
    } while (r < 0 && errno == EINTR);
    if (r < 0) return SysError::from_errno(errno);
    return decode_status(status);
  }
  auto deadline = std::chrono::steady_clock::now() + *timeout;
  for (;;) {
    // Polling before the deadline check means a timeout of 0 still reaps a child that has already
    // ended. An interrupted call falls through to the same check.
    pid_t r = ::waitpid(child.pid, &status, WNOHANG);
    if (r < 0 && errno != EINTR) return SysError::from_errno(errno);
    if (r == child.pid) return decode_status(status);
    if (std::chrono::steady_clock::now() >= deadline) return std::optional<ExitStatus>();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

Result<std::optional<int>> wait_child(const ChildProcess& child,
                                      std::optional<std::chrono::milliseconds> timeout) {
  auto r = wait_child_status(child, timeout);
  if (!r) return r.error();
  if (!*r) return std::optional<int>();
  // SIGTERM is 15, so it yields 143, the same as a plain exit(143); wait_child_status keeps the
  // two apart.
  return std::optional<int>((*r)->signalled ? 128 + (*r)->code : (*r)->code);
}

Result<std::filesystem::path> current_executable() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return SysError::from_errno(ec.value());
  return p;
}

namespace {
// The file name of a process's executable; a replaced binary reads "name (deleted)".
std::optional<std::string> exe_name_of(const std::string& proc_dir) {
  char buf[4096];
  ssize_t n = ::readlink((proc_dir + "/exe").c_str(), buf, sizeof buf - 1);
  if (n <= 0) return std::nullopt;
  std::string target(buf, static_cast<size_t>(n));
  const std::string deleted = " (deleted)";
  if (target.size() > deleted.size() && target.ends_with(deleted)) {
    target.resize(target.size() - deleted.size());
  }
  return std::filesystem::path(target).filename().string();
}

// The name in parentheses may itself contain spaces and ")", so the state is taken two characters
// after the last one: in "42 (my) app) Z 1" that is index 13, Z. An unreadable stat file counts as
// a zombie, which drops processes that vanished during the scan.
bool is_zombie(const std::string& proc_dir) {
  std::ifstream in(proc_dir + "/stat");
  std::string line;
  if (!std::getline(in, line)) return true;
  auto close = line.rfind(')');
  return close == std::string::npos || close + 2 >= line.size() || line[close + 2] == 'Z' ||
         line[close + 2] == 'X';
}
}  // namespace

namespace {
// Processes of this user other than this one, zombies left out, for which `match` holds.
Result<std::vector<pid_t>> scan_processes(const std::function<bool(const std::string&)>& match) {
  DIR* dir = ::opendir("/proc");
  if (!dir) return SysError::from_errno(errno);
  std::vector<pid_t> out;
  const pid_t self = ::getpid();
  const uid_t uid = ::getuid();
  int err = 0;
  for (;;) {
    // readdir returns null both at the end and on failure; only errno, cleared first, tells which.
    errno = 0;
    dirent* e = ::readdir(dir);
    if (!e) {
      err = errno;
      break;
    }
    char* end = nullptr;
    long pid = std::strtol(e->d_name, &end, 10);
    if (!end || *end != '\0' || pid <= 0 || pid == self) continue;
    std::string proc_dir = std::string("/proc/") + e->d_name;
    struct stat st;
    if (::stat(proc_dir.c_str(), &st) != 0 || st.st_uid != uid) continue;
    if (!match(proc_dir)) continue;
    if (is_zombie(proc_dir)) continue;
    out.push_back(static_cast<pid_t>(pid));
  }
  ::closedir(dir);
  if (err != 0) return SysError::from_errno(err);
  return out;
}
}  // namespace

Result<std::vector<pid_t>> processes_running(const std::string& exe_name) {
  return scan_processes([&](const std::string& proc_dir) {
    auto name = exe_name_of(proc_dir);
    return name && *name == exe_name;
  });
}

Result<std::vector<pid_t>> copies_running(const std::filesystem::path& exe) {
  struct stat own;
  // When exe can't be examined, only the file name is compared.
  const bool have_identity = ::stat(exe.c_str(), &own) == 0;
  const std::string own_name = exe.filename().string();
  return scan_processes([&](const std::string& proc_dir) {
    // The exe link opens the very file the process runs, even under another name.
    struct stat st;
    if (have_identity && ::stat((proc_dir + "/exe").c_str(), &st) == 0 && st.st_dev == own.st_dev &&
        st.st_ino == own.st_ino) {
      return true;
    }
    auto name = exe_name_of(proc_dir);
    return name && *name == own_name;
  });
}

// Signal 0 only checks: EPERM means the process exists but may not be signalled. A zombie not yet
// reaped also counts as alive.
bool process_alive(pid_t pid) { return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM); }

}  // namespace kova::platform
