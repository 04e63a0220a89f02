// A real `kova` process kept running in the background while a test talks to
// it: its standard error is collected line by line as it arrives.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace kova::test {

class KovaProcess {
 public:
  KovaProcess(const std::vector<std::string>& args, const std::filesystem::path& data_dir,
              const std::map<std::string, std::string>& env = {},
              const std::filesystem::path& cwd = {});
  ~KovaProcess();  // kills the process when it still runs
  KovaProcess(const KovaProcess&) = delete;
  KovaProcess& operator=(const KovaProcess&) = delete;

  // Waits until a line of standard error satisfies `match`; false at the deadline
  // or when the process ended first.
  bool wait_for_line(const std::function<bool(const std::string&)>& match,
                     std::chrono::milliseconds timeout = std::chrono::milliseconds(20000));
  bool wait_for_text(const std::string& text,
                     std::chrono::milliseconds timeout = std::chrono::milliseconds(20000)) {
    return wait_for_line([&](const std::string& l) { return l.find(text) != std::string::npos; },
                         timeout);
  }
  // Every line so far.
  const std::vector<std::string>& lines() const { return lines_; }
  // Lines containing `text`.
  std::vector<std::string> lines_with(const std::string& text) const;
  // Ends the process and returns its wait status.
  int kill_and_wait();
  pid_t pid() const { return pid_; }

 private:
  void read_available(int timeout_ms);
  pid_t pid_ = -1;
  int err_fd_ = -1;
  bool eof_ = false;
  std::string partial_;
  std::vector<std::string> lines_;
  size_t scanned_ = 0;
};

}  // namespace kova::test
