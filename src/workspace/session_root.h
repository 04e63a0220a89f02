// What every window shares of the process: the document session service in its session folder
// (made by the first window, reused by every later one) and the saved tab layouts, read once.
//
//   auto shared = workspace::shared_session_service();     // the first call creates it
//   if (!shared) notice = render(session_failed(shared.error()));
//   auto book = workspace::read_layout_book(data_folder / workspace::kLayoutsFile);
//
// Everything here runs on the UI thread; the service itself is locked inside.
#pragma once

#include <QObject>
#include <QPointer>

#include <chrono>
#include <cstdint>
#include <map>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "common/result.h"
#include "comparison/layout_store.h"
#include "i18n/i18n_message.h"
#include "platform/files.h"
#include "records/layout.h"

namespace kova::markdown_session {
struct MarkdownSessionService;
}

namespace kova::workspace {

inline constexpr const char* kSessionsFolder = "kova-sessions";
inline constexpr const char* kLayoutsFile = "kova-tab-layouts-v1.json";

// Application-wide: the document session service of the process and the lock of its folder.
// The lock is released when the last holder lets it go. A session that ends with nothing to
// recover in its folder takes the folder with it (see release_session_folder).
struct SessionServiceRecord {
  std::shared_ptr<markdown_session::MarkdownSessionService> service;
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

// The installed service, or a new one in a new session folder, installed application-wide.
// The error is the text of the failure (the folder lock or the service).
BasicResult<std::shared_ptr<SessionServiceRecord>, std::string> shared_session_service();

using comparison::LayoutStore;

struct LayoutRead {
  records::LayoutBook book;  // empty when missing or unreadable
  std::optional<LocalizedMessage> error;  // `layout.readFailed` with the inner message
};
// Reads the layouts file through its size limit; a missing file is an empty book without error.
// The open never waits (a FIFO or device in its place), and only a regular file is read.
LayoutRead read_layout_book(const std::filesystem::path& file);
// The name an unreadable layouts file is moved to: "{file}.unreadable-{UTC time}", with "-2",
// "-3" ... after it when that is taken.
std::filesystem::path unreadable_layouts_name(const std::filesystem::path& file, std::chrono::system_clock::time_point now,
                                              int attempt);
// Moves an unreadable layouts file aside in its folder, never over an existing name; the error
// text when it could not be moved.
std::optional<std::string> move_layouts_aside(const std::filesystem::path& file,
                                              std::chrono::system_clock::time_point now);

// The store of the data folder's layouts file. An unreadable file is moved aside and the store
// starts empty and saves normally; it refuses every save only when the move failed. `notice`
// is what the first window shows ("layout.readFailed" with the error), once.
LayoutStore load_layout_store(const std::filesystem::path& data_folder, std::optional<LocalizedMessage>& notice);

}  // namespace kova::workspace
