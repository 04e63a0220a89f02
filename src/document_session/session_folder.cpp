#include "document_session/session_folder.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <mutex>

#include "app/settings.h"
#include "document_session/service.h"
#include "i18n/failure_text.h"
#include "i18n/interface_texts.h"
#include "platform/files.h"

namespace kova::markdown_session {

namespace fs = std::filesystem;

fs::path session_root(const std::optional<fs::path>& config_path) {
  if (config_path && config_path->has_parent_path()) return config_path->parent_path() / kSessionsFolder;
  std::error_code ec;
  fs::path temp = fs::temp_directory_path(ec);
  if (ec) temp = "/tmp";
  return temp / kSessionsFolder;
}

bool session_root_linked(const fs::path& root) {
  std::error_code ec;
  return fs::is_symlink(fs::symlink_status(root, ec));
}

std::string session_folder_name(uint64_t process_id, int64_t unix_nanoseconds) {
  return std::to_string(process_id) + "-" + std::to_string(unix_nanoseconds < 0 ? 0 : unix_nanoseconds);
}

void release_session_folder(const fs::path& folder) {
  if (folder.empty()) return;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec))
    if (entry.path().filename() != ".active") return;
  if (ec) return;
  fs::remove(folder / ".active", ec);
  fs::remove(folder, ec);  // only when empty
}

SessionServiceRecord::~SessionServiceRecord() {
  // The service first: its documents close and their recovery folders go with them. While
  // someone else still holds the service, or the lock, the session has not ended.
  std::weak_ptr<MarkdownSessionService> alive = service;
  service.reset();
  if (alive.expired() && lock && lock.use_count() == 1 && lock->valid()) release_session_folder(folder);
}

namespace {

// A folder of the temporary folder only this user may enter ("kova-recovery-XXXXXX"), made on
// first use and kept for the process: where recovery goes when the data folder cannot take it.
struct SpareFolder {
  std::mutex mutex;
  std::optional<fs::path> made;

  text_document::Result<fs::path> get() {
    std::lock_guard lock(mutex);
    if (made) return *made;
    std::error_code ec;
    fs::path temp = fs::temp_directory_path(ec);
    if (ec) temp = "/tmp";
    std::string pattern = (temp / "kova-recovery-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return text_document::SessionError::from_errno(errno);
    made = fs::path(pattern);
    return *made;
  }
};

// The system's words without the number after them.
std::string without_error_number(std::string text) {
  const size_t at = text.rfind(" (os error ");
  if (at != std::string::npos && text.ends_with(")")) text.erase(at);
  return text;
}

LocalizedMessage recovery_unavailable(const std::optional<fs::path>& data_folder, const std::string& reason) {
  return LocalizedMessage::make("session.recoveryUnavailable")
      .with_arg("folder", data_folder ? data_folder->string() : std::string())
      .with_arg("reason", i18n::session_text(i18n::interface_language(), without_error_number(reason)));
}

struct MadeService {
  std::unique_ptr<MarkdownSessionService> service;
  platform::UniqueFd lock;
  fs::path folder;
};

// A session folder of `root` with its lock and service; the failure's text otherwise.
// A session counts as alive only while its lock is held, so the folder is made and locked
// under a name no scan reads and only then given its own: no scan ever meets it unlocked.
BasicResult<MadeService, std::string> make_service(const fs::path& root, const std::string& name) {
  if (session_root_linked(root)) return std::string("link");
  const fs::path folder = root / name;
  const fs::path staging = root / ("." + name + ".new");
  auto lock = settings::check_session_directory(staging);
  if (!lock) return lock.error().message;
  auto drop_staging = [&] {
    std::error_code ec;
    fs::remove(staging / ".active", ec);
    fs::remove(staging, ec);
  };
  // Replaced by a link while the folder was made: nothing more is written there.
  if (session_root_linked(root)) return std::string("link");
  if (auto named = platform::rename_no_replace(staging, folder); !named) {
    drop_staging();
    return named.error().message;
  }
  auto service = service_new(folder);
  if (!service) return service.error().message;  // the lock handle closes here
  return MadeService{std::move(*service), std::move(*lock), folder};
}

}  // namespace

BasicResult<std::shared_ptr<SessionServiceRecord>, std::string> make_session_service(
    const std::optional<fs::path>& config, const std::string& name, SessionServiceHooks hooks) {
  std::optional<fs::path> data_folder;
  if (config && config->has_parent_path()) data_folder = config->parent_path();
  auto spare = std::make_shared<SpareFolder>();
  std::optional<LocalizedMessage> refused;
  auto made = make_service(session_root(config), name);
  // A root the session cannot use (a link the next start's scan refuses, a plain file, a
  // read-only or full data folder) gives way to the temporary folder's, then to a private
  // spare folder, and the window says why: the document opens whatever the data folder is.
  if (!made) {
    const std::string why = made.error();
    refused = why == "link" ? LocalizedMessage::make("session.recoveryRootNotFolder")
                            : recovery_unavailable(data_folder, why);
    made = make_service(session_root(std::nullopt), name);
    if (!made) {
      if (auto folder = spare->get()) made = make_service(*folder, name);
    }
    if (!made) {
      if (made.error() == "link") return i18n_message::render(*refused, i18n::interface_language());
      return made.error();
    }
  }
  auto& service = made->service;
  if (hooks.prepare) hooks.prepare(*service);
  service->spare_folder = [spare] { return spare->get(); };
  // Told once, and only when the start-up has not said it already.
  auto told = std::make_shared<std::atomic<bool>>(refused.has_value());
  service->recovery_moved = [told, data_folder, tell = std::move(hooks.recovery_moved)](const std::string& reason) {
    if (told->exchange(true) || !tell) return;
    tell([data_folder, reason] {
      return i18n_message::render(recovery_unavailable(data_folder, reason), i18n::interface_language());
    });
  };
  auto record = std::make_shared<SessionServiceRecord>();
  record->service = std::shared_ptr<MarkdownSessionService>(std::move(service));
  record->lock = std::make_shared<platform::UniqueFd>(std::move(made->lock));
  record->folder = made->folder;
  record->root_refused = std::move(refused);
  return record;
}

}  // namespace kova::markdown_session
