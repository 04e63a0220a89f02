#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kova::test {

struct ProcessResult {
  int exit_code = -1;       // exit status, or -1 when killed by a signal or timed out
  int signal = 0;           // terminating signal, 0 when it exited
  bool timed_out = false;
  std::string out;
  std::string err;
};

struct ProcessOptions {
  std::map<std::string, std::string> env;   // added to (or replacing in) the inherited environment
  std::vector<std::string> unset_env;
  std::optional<std::string> stdin_data;
  std::chrono::milliseconds timeout{30000};
  std::filesystem::path cwd;
};

// Runs a program (no shell) and collects its output.
ProcessResult run_process(const std::string& program, const std::vector<std::string>& args,
                          const ProcessOptions& options = {});

// Paths of the real binaries under test, from the test environment.
std::string kova_binary();
std::string kova_tool_binary();
std::filesystem::path source_dir();

// Runs the real `kova` binary headless with the given data folder.
ProcessResult run_kova(const std::vector<std::string>& args, const std::filesystem::path& data_dir,
                       ProcessOptions options = {});

}  // namespace kova::test
