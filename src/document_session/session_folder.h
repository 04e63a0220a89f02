// The session folder of a process: where it lives ("kova-sessions" in the data folder, else in
// the temporary folder), its name, its lock and the service made in it, and its removal when the
// session ends with nothing to recover.
//
//   auto made = markdown_session::make_session_service(session_root(config), name, hooks);
//   release_session_folder(folder);   // the end of a session whose lock is still held
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "common/result.h"
#include "i18n/i18n_message.h"
#include "platform/files.h"

namespace kova::markdown_session {

struct MarkdownSessionService;

inline constexpr const char* kSessionsFolder = "kova-sessions";

// Application-wide: the document session service of the process and the lock of its folder.
// The lock is released when the last holder lets it go. A session that ends with nothing to
// recover in its folder takes the folder with it (see release_session_folder).
struct SessionServiceRecord {
  std::shared_ptr<MarkdownSessionService> service;
  std::shared_ptr<platform::UniqueFd> lock;
  std::filesystem::path folder;
  // Why the data folder's session root was passed over for the temporary folder's, when it was.
  std::optional<LocalizedMessage> root_refused;
  ~SessionServiceRecord();
};

// "kova-sessions" in the data folder (the folder of config.json), or in the temporary folder
// when there is no data folder.
std::filesystem::path session_root(const std::optional<std::filesystem::path>& config_path);
// Whether `root` is a link. The recovery scan refuses such a root, so the drafts of a session
// folder made through it would never be found again; anything else that is not a folder makes
// the session folder fail by itself.
bool session_root_linked(const std::filesystem::path& root);
// The session folder's name: the process id and the Unix time in nanoseconds, joined by "-"
// (a time before the epoch counts as 0).
std::string session_folder_name(uint64_t process_id, int64_t unix_nanoseconds);

// The end of a session whose lock is still held: the folder goes with its `.active` when nothing
// else is left in it. Anything left (a draft, a cache a worker still writes) keeps it for the next
// start's recovery scan, which sweeps the caches.
void release_session_folder(const std::filesystem::path& folder);

// What the process adds to a new service: its statistics scheduler, and how the windows are told
// that recovery moved away from the data folder. That is said once, from the thread that moved
// it; `text` renders the notice in the interface language where it is shown.
struct SessionServiceHooks {
  std::function<void(MarkdownSessionService&)> prepare;
  std::function<void(std::function<std::string()> text)> recovery_moved;
};

// A new service in a new session folder of the data folder's root (from `config_path`); a root
// the session cannot use gives way to the temporary folder's, then to a private spare folder,
// and `root_refused` says why. The error is the text of the failure (the folder lock or the
// service). The caller installs the record for the process.
BasicResult<std::shared_ptr<SessionServiceRecord>, std::string> make_session_service(
    const std::optional<std::filesystem::path>& config_path, const std::string& folder_name,
    SessionServiceHooks hooks);

}  // namespace kova::markdown_session
