#include "workspace/session_root.h"

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>

#include "app/settings.h"
#include "document_session/service.h"
#include "framework/app.h"
#include "i18n/toolbar_i18n.h"
#include "writing_stats/writing_stats.h"

namespace kova::workspace {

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
  std::weak_ptr<markdown_session::MarkdownSessionService> alive = service;
  service.reset();
  if (alive.expired() && lock && lock.use_count() == 1 && lock->valid()) release_session_folder(folder);
}

BasicResult<std::shared_ptr<SessionServiceRecord>, std::string> shared_session_service() {
  auto& app = framework::App::get();
  if (auto* installed = app.try_global<std::shared_ptr<SessionServiceRecord>>()) return *installed;
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
  const std::string name = session_folder_name(static_cast<uint64_t>(::getpid()), ns);
  std::optional<LocalizedMessage> refused;
  fs::path root = session_root(settings::config_path());
  // A linked root would take every draft somewhere the next start refuses to look: the
  // temporary folder's root serves instead, and the window says why.
  if (session_root_linked(root)) {
    refused = LocalizedMessage::make("session.recoveryRootNotFolder");
    root = session_root(std::nullopt);
    if (session_root_linked(root)) return i18n_message::render(*refused, toolbar_i18n::interface_language());
  }
  const fs::path folder = root / name;
  auto lock = settings::check_session_directory(folder);
  if (!lock) return lock.error().message;
  // Replaced by a link while the folder was made: nothing more is written there.
  if (session_root_linked(root)) return i18n_message::render(LocalizedMessage::make("session.recoveryRootNotFolder"),
                                                              toolbar_i18n::interface_language());
  auto service = markdown_session::service_new(folder);
  if (!service) return service.error().message;  // the lock handle closes here
  writing_stats::attach_scheduler(**service);
  auto record = std::make_shared<SessionServiceRecord>();
  record->service = std::shared_ptr<markdown_session::MarkdownSessionService>(std::move(*service));
  record->lock = std::make_shared<platform::UniqueFd>(std::move(*lock));
  record->folder = folder;
  record->root_refused = std::move(refused);
  app.set_global<std::shared_ptr<SessionServiceRecord>>(record);
  return record;
}

LayoutRead read_layout_book(const fs::path& file) {
  LayoutRead out;
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    std::error_code ec;
    if (!fs::exists(file, ec) && !ec) return out;  // no layouts yet
    out.error = LocalizedMessage::with_cause(
        "layout.readFailed", LocalizedMessage::raw_error(std::make_error_code(std::errc::permission_denied)));
    return out;
  }
  // One byte past the limit tells an over-long file from one exactly at it.
  std::string content(records::kLayoutBookMaxBytes + 1, '\0');
  in.read(content.data(), static_cast<std::streamsize>(content.size()));
  if (in.bad()) {
    out.error = LocalizedMessage::with_cause("layout.readFailed", LocalizedMessage::raw("read error"));
    return out;
  }
  content.resize(static_cast<size_t>(in.gcount()));
  if (content.size() > records::kLayoutBookMaxBytes) {
    out.error = LocalizedMessage::with_cause("layout.readFailed", LocalizedMessage::make("layout.tooLarge"));
    return out;
  }
  auto book = records::from_json<records::LayoutBook>(content);
  if (!book) {
    out.error = LocalizedMessage::with_cause("layout.readFailed", LocalizedMessage::raw(book.message()));
    return out;
  }
  out.book = std::move(*book);
  return out;
}

}  // namespace kova::workspace
