// Starting processes without a shell, their process groups, and finding other copies of a program.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/sys_error.h"

namespace kova::platform {

struct SpawnOptions {
  std::filesystem::path cwd;                  // empty: the current folder
  std::optional<std::vector<std::string>> env;  // "NAME=value" entries; absent: inherit
  bool new_process_group = true;              // the child leads a group of its own
  bool stdin_null = false;                    // read standard input from /dev/null
  std::filesystem::path stdout_path;          // non-empty: standard output goes to this file
  std::filesystem::path stderr_path;          // non-empty: standard error goes to this file
  // Open descriptors of this process that become the child's standard output and error (-1:
  // none); they win over the paths. Both may be one file: the outputs then share its offset.
  int stdout_fd = -1;
  int stderr_fd = -1;
};

// A started child. Nothing is waited for or killed on destruction.
struct ChildProcess {
  pid_t pid = -1;
  bool own_group = false;
};

// Starts `argv[0]` (looked up in PATH when it has no "/") with the arguments exactly as given:
// no shell, no word splitting, no quoting. Fault point Spawn.
Result<ChildProcess> spawn(const std::vector<std::string>& argv, const SpawnOptions& options = {});

// Sends a signal to the child's whole process group (or to the child alone without one).
Status kill_process_group(const ChildProcess& child, int signal);

// How a child ended: its exit code, or the signal that ended it.
struct ExitStatus {
  bool signalled = false;
  int code = 0;  // the exit code, or the signal's number when signalled
  bool operator==(const ExitStatus&) const = default;
};

// Whether the child has ended, without waiting and without reaping it: the ended child keeps
// its id (and so its process group's) reserved until a wait reaps it.
Result<std::optional<ExitStatus>> peek_child(const ChildProcess& child);

// Waits for the child to end and reaps it. With a timeout, nothing when it still runs then.
Result<std::optional<ExitStatus>> wait_child_status(
    const ChildProcess& child, std::optional<std::chrono::milliseconds> timeout = std::nullopt);

// Waits for the child to end; the exit code, or 128 + signal when a signal ended it.
// With a timeout, nothing when the child still runs at the deadline.
Result<std::optional<int>> wait_child(const ChildProcess& child,
                                      std::optional<std::chrono::milliseconds> timeout = std::nullopt);

// The running executable's path, links resolved.
Result<std::filesystem::path> current_executable();

// Ids of the processes other than this one that belong to this user and run an executable with
// the file name `exe_name`. Zombies and processes that cannot be inspected are left out.
Result<std::vector<pid_t>> processes_running(const std::string& exe_name);

// Ids of the processes other than this one that belong to this user and run the program `exe`:
// the same executable file (device and inode, whatever name it was started under) or an
// executable with the same file name installed elsewhere.
Result<std::vector<pid_t>> copies_running(const std::filesystem::path& exe);

// Whether a process with this id exists.
bool process_alive(pid_t pid);

}  // namespace kova::platform
