/*
 * Starts the program with a controlled environment and turns its standard error into lines that a
 * test can wait on. The constructor spawns the child with a pipe as descriptor 2. No thread reads
 * that pipe: output moves into lines_ only while wait_for_line or kill_and_wait calls
 * read_available, so lines_with sees just what those calls have collected.
 */
#include "kova_process.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "subprocess.h"

extern char** environ;

namespace kova::test {

KovaProcess::KovaProcess(const std::vector<std::string>& args, const std::filesystem::path& data_dir,
                         const std::map<std::string, std::string>& env,
                         const std::filesystem::path& cwd) {
  std::map<std::string, std::string> vars;
  for (char** e = environ; *e; ++e) {
    std::string s(*e);
    auto eq = s.find('=');
    // Splits at the first '=' only, so "A=b=c" gives key "A" and value "b=c".
    if (eq != std::string::npos) vars[s.substr(0, eq)] = s.substr(eq + 1);
  }
  vars["KOVA_DATA_DIR"] = data_dir.string();
  vars["QT_QPA_PLATFORM"] = "offscreen";
  // Applied last, so a caller's entry replaces both inherited values and the two set above.
  for (const auto& [k, v] : env) vars[k] = v;
  std::vector<std::string> env_s;
  for (const auto& [k, v] : vars) env_s.push_back(k + "=" + v);
  std::vector<char*> envp;
  // These pointers refer into env_s, which must not grow or change from here until the spawn.
  for (auto& e : env_s) envp.push_back(e.data());
  envp.push_back(nullptr);

  std::string program = kova_binary();
  std::vector<std::string> argv_s{program};
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);

  int err_pipe[2];
  // Close-on-exec keeps the pipe's original descriptors out of the child; the copy made by dup2 as
  // descriptor 2 stays open.
  if (pipe2(err_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, err_pipe[1], 2);
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
  int rc = posix_spawn(&pid_, program.c_str(), &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  // While the parent held this write end, reading would never reach end of file.
  close(err_pipe[1]);
  if (rc != 0) {
    // The destructor doesn't run when a constructor throws, so the read end is closed here.
    close(err_pipe[0]);
    throw std::runtime_error(std::string("spawn failed: ") + strerror(rc));
  }
  err_fd_ = err_pipe[0];
}

KovaProcess::~KovaProcess() {
  if (pid_ > 0) kill_and_wait();
  if (err_fd_ >= 0) close(err_fd_);
}

void KovaProcess::read_available(int timeout_ms) {
  if (eof_) return;
  pollfd p{err_fd_, POLLIN, 0};
  int n = poll(&p, 1, timeout_ms);
  if (n <= 0) return;
  char buf[8192];
  ssize_t r = read(err_fd_, buf, sizeof buf);
  if (r <= 0) {
    eof_ = true;
    // Keeps a last line that ended without a newline.
    if (!partial_.empty()) lines_.push_back(std::move(partial_));
    partial_.clear();
    return;
  }
  partial_.append(buf, static_cast<size_t>(r));
  size_t pos;
  // A read of "ab\ncd" adds "ab" and leaves "cd" for the next read to complete.
  while ((pos = partial_.find('\n')) != std::string::npos) {
    lines_.push_back(partial_.substr(0, pos));
    partial_.erase(0, pos + 1);
  }
}

bool KovaProcess::wait_for_line(const std::function<bool(const std::string&)>& match,
                                std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // scanned_ survives between calls, so each wait resumes after the last match, and lines an
    // earlier wait passed over aren't tested again.
    for (; scanned_ < lines_.size(); ++scanned_) {
      if (match(lines_[scanned_])) {
        ++scanned_;
        return true;
      }
    }
    if (eof_) return false;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    read_available(static_cast<int>(std::min<long long>(left.count(), 200)));
  }
}

std::vector<std::string> KovaProcess::lines_with(const std::string& text) const {
  std::vector<std::string> out;
  for (const auto& l : lines_) {
    if (l.find(text) != std::string::npos) out.push_back(l);
  }
  return out;
}

int KovaProcess::kill_and_wait() {
  if (pid_ <= 0) return -1;
  ::kill(pid_, SIGKILL);
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  // Makes a second call return -1 and the destructor skip the kill.
  pid_ = -1;
  while (!eof_) read_available(100);
  return status;
}

}  // namespace kova::test
