// The per-user data folder: where it is, the lock every running instance holds on it, and the
// clean-up commands that delete parts of it. A clean-up is crash-safe through a marker file
// beside the data folder, written before the first deletion and removed after the last one;
// every start completes a clean-up whose marker it finds.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/outcome.h"
#include "i18n/i18n_message.h"
#include "platform/files.h"

namespace kova::app_data {

namespace fs = std::filesystem;

enum class CleanupScope : uint8_t { AppData = 0, Settings = 1, UsageData = 2 };

std::string_view immediate_switch(CleanupScope scope);
std::string_view after_exit_switch(CleanupScope scope);
std::string_view marker_text(CleanupScope scope);

// A step's value, or why it stopped: a refusal by its catalogue key, the system's own text raw.
template <class T>
using Checked = KeyedExpected<T>;
using Refusal = KeyedOutcome;

struct CommandResult {
  bool handled = false;
  int exit_code = 0;
};

// Reads the process's command line; a clean-up switch as the first argument runs the clean-up.
CommandResult handle_cleanup_command();
// The same over given arguments (those after the program name).
CommandResult handle_cleanup_command(const std::vector<std::string>& args);

// Completes a pending clean-up, then takes the shared data lock for the life of the process.
Checked<platform::UniqueFd> startup_guard();

// Records a clean-up and starts a copy of the program that performs it after this one exits.
Refusal request_cleanup_after_exit(CleanupScope scope);
// Checks that a clean-up could run; writes and deletes nothing.
Refusal validate_cleanup(CleanupScope scope);

// The absolute, canonical data folder (its parent is created; the folder itself is not).
Checked<fs::path> data_dir();

// Internal steps, public for tests.
Refusal run_cleanup(CleanupScope scope, bool wait_for_exit);
// Nothing without a marker.
Checked<std::optional<CleanupScope>> read_reset_marker(const fs::path& data_dir);
Checked<platform::UniqueFd> open_data_lock(const fs::path& data_dir);
Checked<std::vector<fs::path>> cleanup_targets(const fs::path& data_dir, CleanupScope scope);
// Nothing to write, or the new bytes of config.json.
Checked<std::optional<std::string>> rewrite_config(const fs::path& data_dir, CleanupScope scope);
Checked<std::vector<platform::UniqueFd>> lock_sessions(const fs::path& data_dir);
platform::Status clear_usage_entries(const fs::path& folder);
fs::path sibling_path(const fs::path& data_dir, std::string_view suffix);
bool is_usage_key(std::string_view key);

// Removes a folder with everything in it, walking by file descriptor and never following a
// symbolic link (a link is removed as itself). A missing path is not an error.
platform::Status remove_tree(const fs::path& path);

// How long the waiting clean-up waits for the running instance (tests shorten it).
void set_wait_limit_for_testing(std::chrono::milliseconds limit);
// Runs between the start-up guard's marker check and its shared lock, where a clean-up requested
// by a running instance can write its marker; nullptr removes it.
void set_guard_pause_for_testing(std::function<void()> pause);

}  // namespace kova::app_data
