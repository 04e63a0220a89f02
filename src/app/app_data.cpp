/*
 * Clears the program's stored data in one of three scopes and keeps a start from running into a
 * clearing. run_cleanup does the work: it takes the data lock exclusively, runs its checks, writes
 * a marker beside the data folder, changes the data and removes the marker last. Running copies
 * hold the same lock shared through startup_guard, which also finishes a clearing whose marker was
 * left behind. request_cleanup_after_exit writes the marker and starts a second process that waits
 * for the lock. The checks in cleanup_targets and rewrite_config change no data, so they also
 * serve to test a request beforehand.
 */
#include "app/app_data.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/utf8_char.h"
#include "app/atomic_file.h"
#include "platform/file_lock.h"
#include "platform/known_folders.h"
#include "platform/message_box.h"
#include "platform/process.h"
#include "records/api.h"
#include "app/settings.h"

namespace kova::app_data {

namespace {

using platform::SysError;

// Compared with the data folder's own name in cleanup_targets: a folder called anything else is
// refused, also when KOVA_DATA_DIR points to it.
constexpr const char* kFolderName = "com.kova.desktop";
constexpr const char* kPlacementFile = "kova-window-placement-v1.json";
constexpr size_t kConfigLimit = 16u * 1024 * 1024;
constexpr size_t kMaxSessionEntries = 4096;

// Milliseconds that a cleanup started with an after-exit switch keeps retrying before it gives up.
std::atomic<int64_t> g_wait_limit_ms{60000};
std::function<void()> g_guard_pause;

// One row per scope: the switch that clears at once, the switch that waits for other copies, and
// the whole content of the marker file. The marker is compared byte for byte, so changing a text
// makes a marker already on disk unreadable.
struct ScopeInfo {
  const char* now;
  const char* after_exit;
  const char* marker;
};
// Rows are found by casting CleanupScope to an index, and indexes are cast back to scopes, so
// their order must match the enumeration.
constexpr ScopeInfo kScopes[] = {
    {"--clear-app-data", "--clear-app-data-after-exit", "Kova user-confirmed reset v1\n"},
    {"--reset-settings", "--reset-settings-after-exit", "Kova user-confirmed reset v2: settings\n"},
    {"--clear-usage-data", "--clear-usage-data-after-exit", "Kova user-confirmed reset v2: usage\n"},
};

const ScopeInfo& info(CleanupScope s) { return kScopes[static_cast<size_t>(s)]; }

LocalizedMessage sys_text(int err) { return LocalizedMessage::raw(SysError::from_errno(err).message); }

// KOVA_DATA_DIR set to a non-empty value.
bool custom_data_dir() {
  const char* v = std::getenv("KOVA_DATA_DIR");
  return v && *v;
}

// Compares whole path components, so /a/bc is not within /a/b, while a path is within itself.
// Links and ".." are not resolved; cleanup_targets passes canonical paths for that reason.
bool path_within(const fs::path& inner, const fs::path& outer) {
  auto i = inner.begin();
  for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
    if (o->empty() && std::next(o) == outer.end()) break;  // trailing separator
    if (i == inner.end() || *i != *o) return false;
  }
  return true;
}

// lstat: 0 with the mode, or the errno.
int own_mode(const fs::path& p, mode_t& mode) {
  struct stat st;
  // A link reports its own mode and not its target's, which lets the callers refuse links.
  if (::lstat(p.c_str(), &st) != 0) return errno;
  mode = st.st_mode;
  return 0;
}

// Names in an open folder, "." and ".." left out: 0, an errno value, or E2BIG when
// the folder holds more than `limit` entries.
int entry_names(DIR* dir, std::vector<std::string>& names, size_t limit = SIZE_MAX) {
  for (;;) {
    // readdir returns null both at the end and on an error; only an errno cleared beforehand tells
    // them apart.
    errno = 0;
    dirent* e = ::readdir(dir);
    if (!e) return errno;
    std::string_view n = e->d_name;
    if (n == "." || n == "..") continue;
    // Exactly `limit` names still pass; the next one gives E2BIG.
    if (names.size() == limit) return E2BIG;
    names.emplace_back(n);
  }
}

// `device` is the file system the removal started on; an entry on another one (a drive or a
// tmpfs mounted inside the folder) is left as it is, unopened, and the removal reports EXDEV
// after removing everything else it can.
platform::Status remove_at(int dirfd, const char* name, std::optional<dev_t> device = std::nullopt) {
  struct stat st;
  // An entry that is already gone counts as removed, so a repeated cleanup can pass over what an
  // earlier one finished.
  if (::fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return errno == ENOENT ? platform::Status() : platform::Status::from_errno(errno);
  }
  if (device && st.st_dev != *device) return platform::Status::from_errno(EXDEV);
  if (S_ISDIR(st.st_mode)) {
    // O_NOFOLLOW makes the open fail if the folder was replaced by a link after the check above,
    // instead of emptying the link's target.
    int fd = ::openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return platform::Status::from_errno(errno);
    // Entries of a folder without write permission could not be removed otherwise.
    if ((st.st_mode & S_IRWXU) != S_IRWXU) ::fchmod(fd, (st.st_mode & 07777) | S_IRWXU);
    DIR* dir = ::fdopendir(fd);
    // On failure the descriptor still belongs to this function; on success closedir closes it.
    if (!dir) {
      int err = errno;
      ::close(fd);
      return platform::Status::from_errno(err);
    }
    // The names are collected before anything is removed, because deleting entries while readdir
    // walks the folder may make it skip or repeat some.
    std::vector<std::string> names;
    platform::Status result, crossed;
    if (int err = entry_names(dir, names)) result = platform::Status::from_errno(err);
    for (const auto& n : names) {
      if (!result) break;
      auto s = remove_at(::dirfd(dir), n.c_str(), st.st_dev);
      // Another file system's entry stays; its siblings still go.
      if (!s && s.error().code == EXDEV) {
        // A status tests true when it is a success, so this keeps the first EXDEV and leaves it in
        // place for later ones.
        if (crossed) crossed = s;
        continue;
      }
      result = s;
    }
    ::closedir(dir);
    if (!result) return result;
    // The folder still holds the foreign entry, so removing it would fail with a less telling
    // error than EXDEV.
    if (!crossed) return crossed;
    if (::unlinkat(dirfd, name, AT_REMOVEDIR) != 0 && errno != ENOENT) {
      return platform::Status::from_errno(errno);
    }
    return {};
  }
  if (int e = platform::faults::take(platform::FaultPoint::Remove)) return platform::Status::from_errno(e);
  if (::unlinkat(dirfd, name, 0) != 0 && errno != ENOENT) return platform::Status::from_errno(errno);
  return {};
}

platform::Status remove_file(const fs::path& p) {
  if (::unlink(p.c_str()) != 0 && errno != ENOENT) return platform::Status::from_errno(errno);
  return {};
}

// The JSON parser gets the text without a UTF-8 byte order mark, which some editors put in front.
std::string_view strip_bom(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  return text;
}

// Shown before the interface language is known: in Chinese, as every start-up box.
void show_box(const LocalizedMessage& text) {
  platform::show_message_box(LocalizedMessage::make("startup.openFailed").to_zh_cn_text(), text.to_zh_cn_text());
}

// Sets after_exit on a match only; otherwise it keeps the caller's value.
std::optional<CleanupScope> scope_of_switch(std::string_view arg, bool& after_exit) {
  for (size_t i = 0; i < std::size(kScopes); ++i) {
    if (arg == kScopes[i].now || arg == kScopes[i].after_exit) {
      after_exit = arg == kScopes[i].after_exit;
      return static_cast<CleanupScope>(i);
    }
  }
  return std::nullopt;
}

}  // namespace

std::string_view immediate_switch(CleanupScope scope) { return info(scope).now; }
std::string_view after_exit_switch(CleanupScope scope) { return info(scope).after_exit; }
std::string_view marker_text(CleanupScope scope) { return info(scope).marker; }

void set_wait_limit_for_testing(std::chrono::milliseconds limit) { g_wait_limit_ms = limit.count(); }
void set_guard_pause_for_testing(std::function<void()> pause) { g_guard_pause = std::move(pause); }

// Decides which members of a "settings" object are usage data; rewrite_config counts the others as
// settings. The colon in the prefixes matters: "workspaceTabs:2" is a usage key, "workspaceTabs2"
// is not.
bool is_usage_key(std::string_view key) {
  return key == "workspaceTabs" || key == "readingPositions" || key == "nativeReleaseNotesVersion" ||
         key == "softwareUpdateDismissedVersion" || key.starts_with("workspaceTabs:") ||
         key.starts_with("pendingFolder:") || key.starts_with("pendingExternalOpen:");
}

// For /home/u/com.kova.desktop and "data.lock" this gives /home/u/.com.kova.desktop-data.lock.
// Lying beside the folder, the lock and the marker survive its removal.
fs::path sibling_path(const fs::path& data_dir, std::string_view suffix) {
  std::string name = utf8::lossy_text(data_dir.filename().string());
  return data_dir.parent_path() / ("." + name + "-" + std::string(suffix));
}

// Gives an absolute path whose parent exists and is canonical. The parent is created when missing,
// the data folder itself is not. The file system's root is refused.
Checked<fs::path> data_dir() {
  auto config = settings::config_path();
  if (!config) return LocalizedMessage::make("app.dataFolderUnknown");
  fs::path folder = config->parent_path();
  if (folder.empty()) return LocalizedMessage::make("app.dataFolderInvalid");
  if (folder.is_relative()) {
    std::error_code ec;
    fs::path cwd = fs::current_path(ec);
    if (ec) return sys_text(ec.value());
    folder = cwd / folder;
  }
  folder = folder.lexically_normal();
  // A path ending in a slash has an empty file name; its parent is the same folder without the
  // slash.
  if (!folder.has_filename()) folder = folder.parent_path();
  if (!folder.has_filename() || !folder.has_parent_path() || folder == folder.root_path()) {
    return LocalizedMessage::make("app.dataFolderInvalid");
  }
  fs::path parent = folder.parent_path();
  std::error_code ec;
  fs::create_directories(parent, ec);
  if (ec) return sys_text(ec.value());
  fs::path canonical = fs::canonical(parent, ec);
  if (ec) return sys_text(ec.value());
  // The last component is left unresolved on purpose of the later checks: if the data folder is
  // itself a link, cleanup_targets still sees the link and refuses it.
  return canonical / folder.filename();
}

// Three outcomes: an empty optional without a marker, the scope when the content is known, and an
// error otherwise. An unreadable marker is therefore not mistaken for an absent one.
Checked<std::optional<CleanupScope>> read_reset_marker(const fs::path& dir) {
  fs::path marker = sibling_path(dir, "reset-pending");
  mode_t mode = 0;
  if (int err = own_mode(marker, mode)) {
    if (err == ENOENT) return std::optional<CleanupScope>();
    return sys_text(err);
  }
  // Only a plain file is read; a FIFO or device could block the start.
  if (!S_ISREG(mode)) return LocalizedMessage::make("app.cleanupMarkerNotFile");
  // The flags cover a file swapped after the check: a link makes the open fail, and a FIFO does
  // not block it.
  auto fd = platform::open_file(marker, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
  if (!fd) return LocalizedMessage::raw(fd.error().message);
  // The limit is well above the longest marker, so a file with extra text behind a known marker is
  // read far enough to differ.
  auto bytes = platform::read_up_to(fd->get(), 128);
  if (!bytes) return LocalizedMessage::raw(bytes.error().message);
  for (size_t i = 0; i < std::size(kScopes); ++i) {
    if (*bytes == kScopes[i].marker) return std::optional<CleanupScope>(static_cast<CleanupScope>(i));
  }
  return LocalizedMessage::make("app.cleanupScopeUnknown");
}

// Opens the lock file, creating it when missing, but does not lock it. The caller picks shared or
// exclusive and must keep the descriptor open for as long as the lock is needed.
Checked<platform::UniqueFd> open_data_lock(const fs::path& dir) {
  fs::path lock = sibling_path(dir, "data.lock");
  mode_t mode = 0;
  if (own_mode(lock, mode) == 0 && (S_ISDIR(mode) || S_ISLNK(mode))) {
    return LocalizedMessage::make("app.dataLockNotFile");
  }
  auto fd = platform::open_file(lock, O_RDWR | O_CREAT | O_NOFOLLOW, 0644);
  if (!fd) return LocalizedMessage::raw(fd.error().message);
  return std::move(fd).value();
}

// Lists the folders a cleanup may touch, with the data folder first, or refuses. Nothing is
// changed here.
Checked<std::vector<fs::path>> cleanup_targets(const fs::path& dir, CleanupScope scope) {
  if (dir.filename() != kFolderName) {
    return LocalizedMessage::make("app.fullClearOwnFolder");
  }
  std::vector<fs::path> targets{dir};
  // Settings live in the data folder alone. With KOVA_DATA_DIR set, the usual local folder is left
  // out, as it is not part of the data the caller pointed to.
  if (scope != CleanupScope::Settings && !custom_data_dir()) {
    fs::path local = platform::local_app_data();
    if (!local.empty()) targets.push_back(local / kFolderName);
  }
  auto exe = platform::current_executable();
  if (!exe) return LocalizedMessage::raw(exe.error().message);
  std::error_code ec;
  fs::path exe_canonical = fs::canonical(*exe, ec);
  if (ec) return sys_text(ec.value());

  for (const auto& t : targets) {
    if (!t.is_absolute()) return LocalizedMessage::make("app.dataFolderRelative");
    mode_t mode = 0;
    if (int err = own_mode(t, mode)) {
      // A folder that does not exist passes and stays on the list; removing it later counts as
      // done.
      if (err == ENOENT) continue;
      return sys_text(err);
    }
    if (!S_ISDIR(mode)) return LocalizedMessage::make("app.notPlainFolder").with_path_arg("path", t);
    fs::path ct = fs::canonical(t, ec);
    if (ec) return sys_text(ec.value());
    fs::path cp = fs::canonical(t.parent_path(), ec);
    if (ec) return sys_text(ec.value());
    // The resolved folder must be its resolved parent plus the fixed name, so a path that leads
    // elsewhere is refused. So is a folder that contains the running program, which the cleanup
    // would delete.
    if (ct.compare(cp / kFolderName) != 0 || path_within(exe_canonical, ct)) {
      return LocalizedMessage::make("app.dataFolderUnsafe").with_path_arg("path", t);
    }
  }
  // Two spellings of one folder (a linked parent, a trailing slash) are one target: clearing
  // it twice would remove what the first pass keeps.
  std::vector<fs::path> distinct;
  std::vector<platform::FileIdentity> seen;
  for (auto& t : targets) {
    // Files are matched by identity where one can be read, otherwise by path. The first spelling
    // wins, which is the data folder's: run_cleanup compares with it to choose between clearing
    // entries and removing the whole folder.
    if (auto id = platform::file_identity(t)) {
      if (std::any_of(seen.begin(), seen.end(), [&](const auto& s) { return s.same_file(*id); })) {
        continue;
      }
      seen.push_back(*id);
    } else if (std::find(distinct.begin(), distinct.end(), t) != distinct.end()) {
      continue;
    }
    distinct.push_back(std::move(t));
  }
  return distinct;
}

// Works out the new config.json text without writing it. An empty optional means there is nothing
// to write: the whole folder goes anyway, or there is no file. A file that cannot be understood is
// an error, so it is not overwritten.
Checked<std::optional<std::string>> rewrite_config(const fs::path& dir, CleanupScope scope) {
  if (scope == CleanupScope::AppData) return std::optional<std::string>();
  fs::path config = dir / "config.json";
  mode_t mode = 0;
  if (int err = own_mode(config, mode)) {
    if (err == ENOENT) return std::optional<std::string>();
    return sys_text(err);
  }
  if (!S_ISREG(mode)) return LocalizedMessage::make("app.configNotFileKept");
  auto fd = platform::open_file(config, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
  if (!fd) return LocalizedMessage::raw(fd.error().message);
  // One byte more than allowed is requested, so that a file over the limit can be told from one
  // exactly at it.
  auto bytes = platform::read_up_to(fd->get(), kConfigLimit + 1);
  if (!bytes) return LocalizedMessage::raw(bytes.error().message);
  if (bytes->size() > kConfigLimit) return LocalizedMessage::make("app.configTooLargeSplit");
  auto parsed = records::parse_value(strip_bom(*bytes));
  if (!parsed) return LocalizedMessage::make("app.configUnreadable").with_arg("reason", parsed.message());
  records::Json& root = *parsed;
  if (!root.is_object()) return LocalizedMessage::make("app.configNotObjectKept");

  // Clearing settings keeps the usage keys; clearing usage data keeps the others. One flag turns
  // the filter both ways.
  const bool keep_usage_only = scope == CleanupScope::Settings;
  auto filter = [&](const char* member, std::string_view not_object, std::string_view settings_not_object)
      -> std::optional<LocalizedMessage> {
    auto it = root.find(member);
    if (it == root.end()) return std::nullopt;
    if (!it->is_object()) return LocalizedMessage::make(not_object);
    auto st = it->find("settings");
    if (st == it->end()) return std::nullopt;
    if (!st->is_object()) return LocalizedMessage::make(settings_not_object);
    records::Json kept = records::Json::object();
    for (auto e = st->begin(); e != st->end(); ++e) {
      // Two booleans are compared: with keep_usage_only true, "readingPositions" stays and an
      // ordinary setting goes; with false it is the reverse.
      if (is_usage_key(e.key()) == keep_usage_only) kept[e.key()] = *e;
    }
    *st = std::move(kept);
    return std::nullopt;
  };
  if (auto e = filter("app", "app.configAppNotObject", "app.configAppSettingsNotObjectKept")) return *std::move(e);
  // Outside the "settings" objects, whole top-level members belong to one side: "editor" to
  // settings, the other three to usage data.
  if (keep_usage_only) {
    root.erase("editor");
  } else {
    for (const char* m : {"recent", "workspace", "snapshots"}) root.erase(m);
  }
  if (auto e = filter("window", "app.configWindowNotObject", "app.configWindowSettingsNotObject")) {
    return *std::move(e);
  }
  return std::optional<std::string>(records::write_value(root, false));
}

// Locks the .active file of each session folder without waiting. The returned descriptors carry
// the locks, so the caller must hold them until the data has been changed. One session in use
// refuses the cleanup.
Checked<std::vector<platform::UniqueFd>> lock_sessions(const fs::path& dir) {
  fs::path sessions = dir / "kova-sessions";
  mode_t mode = 0;
  if (own_mode(sessions, mode) == 0 && S_ISLNK(mode)) return LocalizedMessage::make("app.sessionFolderNotFolderKept");
  DIR* d = ::opendir(sessions.c_str());
  if (!d) {
    // Without a sessions folder there is nothing to lock, which is no error.
    if (errno == ENOENT) return std::vector<platform::UniqueFd>();
    return sys_text(errno);
  }
  std::vector<std::string> names;
  const int err = entry_names(d, names, kMaxSessionEntries);
  ::closedir(d);
  if (err == E2BIG) return LocalizedMessage::make("app.sessionFoldersMany");
  if (err) return sys_text(err);

  std::vector<platform::UniqueFd> locks;
  for (const auto& n : names) {
    fs::path entry = sessions / n;
    if (int e = own_mode(entry, mode)) return sys_text(e);
    if (S_ISLNK(mode)) return LocalizedMessage::make("app.sessionFolderLinks");
    if (!S_ISDIR(mode)) continue;
    fs::path active = entry / ".active";
    if (int e = own_mode(active, mode)) {
      // A session folder without an .active file has no lock to take and does not hold up the
      // cleanup.
      if (e == ENOENT) continue;
      return sys_text(e);
    }
    if (!S_ISREG(mode)) return LocalizedMessage::make("app.sessionLockNotFileKept");
    auto fd = platform::open_file(active, O_RDWR | O_NOFOLLOW);
    if (!fd) return LocalizedMessage::raw(fd.error().message);
    if (!platform::try_lock(fd->get(), platform::LockMode::Exclusive)) {
      return LocalizedMessage::make("app.dataInUse");
    }
    locks.push_back(std::move(fd).value());
  }
  return locks;
}

// Opens the parent and removes the last component relative to it, so a link at that place is
// unlinked and not followed. A missing parent means there is nothing left to remove.
platform::Status remove_tree(const fs::path& path) {
  fs::path parent = path.parent_path();
  if (parent.empty()) parent = ".";
  int dirfd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirfd < 0) return errno == ENOENT ? platform::Status() : platform::Status::from_errno(errno);
  auto s = remove_at(dirfd, path.filename().c_str());
  ::close(dirfd);
  return s;
}

// Empties the data folder except for the themes, the window placement and config.json, which
// run_cleanup has already rewritten. The folder itself stays.
platform::Status clear_usage_entries(const fs::path& folder) {
  int dirfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dirfd < 0) return platform::Status::from_errno(errno);
  DIR* d = ::fdopendir(dirfd);
  if (!d) {
    int e = errno;
    ::close(dirfd);
    return platform::Status::from_errno(e);
  }
  std::vector<std::string> names;
  const int err = entry_names(d, names);
  std::erase_if(names, [](const std::string& n) {
    return n == "themes" || n == kPlacementFile || n == "config.json";
  });
  // After a listing error the names may be incomplete, so nothing is removed and the error is
  // returned.
  platform::Status result = err ? platform::Status::from_errno(err) : platform::Status();
  for (const auto& n : names) {
    if (!result) break;
    result = remove_at(::dirfd(d), n.c_str());
  }
  ::closedir(d);
  return result;
}

// The order of the steps is what makes an interruption recoverable: refusals come before the
// marker, changes after it. The data lock is held until the function returns, so copies that take
// it shared cannot start in between.
Refusal run_cleanup(CleanupScope scope, bool wait_for_exit) {
  auto dir = data_dir();
  if (!dir) return std::move(dir).error();
  auto lock = open_data_lock(*dir);
  if (!lock) return std::move(lock).error();
  using clock = std::chrono::steady_clock;
  // Without waiting the deadline is now, which leaves a single attempt at the lock. The copies
  // check below shares the same deadline and does not get a fresh one.
  auto deadline = clock::now() + (wait_for_exit ? std::chrono::milliseconds(g_wait_limit_ms.load())
                                                 : std::chrono::milliseconds(0));
  const auto pause = std::chrono::milliseconds(100);

  for (;;) {
    auto s = platform::try_lock(lock->get(), platform::LockMode::Exclusive);
    if (s) break;
    const bool held = platform::is_lock_conflict(s.error());
    // Only a conflict with another holder is worth waiting for; any other lock error is returned
    // at once.
    if (held && clock::now() < deadline) {
      std::this_thread::sleep_for(pause);
      continue;
    }
    // The lock's own text follows the sentence with nothing between, so the pair travels as one
    // text: the catalogue's sentence, then the lock's.
    return LocalizedMessage::raw(LocalizedMessage::make("app.quitAllFirst").to_zh_cn_text() +
                                 (held ? settings::kLockWouldBlock : settings::kLockIoError));
  }

  // A second check besides the lock, for running copies of this program found by its executable.
  // It is left out with KOVA_DATA_DIR set, since other copies may then be using a different
  // folder.
  if (!custom_data_dir()) {
    for (;;) {
      std::optional<LocalizedMessage> failure;
      auto exe = platform::current_executable();
      if (!exe) {
        failure = LocalizedMessage::raw(exe.error().message);
      } else {
        auto others = platform::copies_running(*exe);
        if (!others) {
          failure = LocalizedMessage::raw(others.error().message);
        } else if (!others->empty()) {
          failure = LocalizedMessage::make("app.quitOtherVersions");
        }
      }
      if (!failure) break;
      // Failing to list the processes is retried in the same way as finding another copy.
      if (wait_for_exit && clock::now() < deadline) {
        std::this_thread::sleep_for(pause);
        continue;
      }
      return *std::move(failure);
    }
  }

  auto marker = read_reset_marker(*dir);
  if (!marker) return std::move(marker).error();
  // A marker of the same scope is accepted: it is an interrupted run being resumed, or the one
  // request_cleanup_after_exit wrote for this process. Another scope's marker must be finished
  // first.
  if (*marker && **marker != scope) return LocalizedMessage::make("app.cleanupPendingScope");
  auto targets = cleanup_targets(*dir, scope);
  if (!targets) return std::move(targets).error();
  auto config = rewrite_config(*dir, scope);
  if (!config) return std::move(config).error();
  auto sessions = lock_sessions(*dir);
  if (!sessions) return std::move(sessions).error();

  // From here on the marker makes every later start finish the work.
  fs::path marker_path = sibling_path(*dir, "reset-pending");
  if (auto r = atomic_file::write_atomically(marker_path, marker_text(scope)); !r)
    return LocalizedMessage::from_failure(r.catalogue(), r.message());
  // The new configuration is in place before files are removed. If the run stops after this, a
  // repeat filters the already filtered file and gets the same members.
  if (*config) {
    if (auto r = atomic_file::write_atomically(*dir / "config.json", **config); !r)
      return LocalizedMessage::from_failure(r.catalogue(), r.message());
  }
  for (const auto& t : *targets) {
    platform::Status s;
    switch (scope) {
      case CleanupScope::AppData:
        s = remove_tree(t);
        break;
      case CleanupScope::Settings:
        // The settings in config.json were dropped above, so the window placement is the one file
        // left to delete.
        s = remove_file(t / kPlacementFile);
        break;
      case CleanupScope::UsageData:
        // The data folder keeps its preserved entries, while the local folder is removed whole.
        s = t == *dir ? clear_usage_entries(t) : remove_tree(t);
        break;
    }
    // Returning here leaves the marker in place, so the next startup_guard runs the same scope
    // again.
    if (!s && s.error().code != ENOENT) {
      return LocalizedMessage::make("app.cleanupRetryNextStart").with_path_arg("path", t).with_arg("reason", s.error().message);
    }
  }
  // The marker goes last: once it is gone, no later start would finish a partial cleanup.
  if (::unlink(marker_path.c_str()) != 0 && errno != ENOENT) return sys_text(errno);
  sessions->clear();
  return {};
}

// Acts when the first argument is one of the cleanup switches; anything else gets the default
// result. The result's second value is 0 on success and 1 after a refusal, which is also shown in
// a box.
CommandResult handle_cleanup_command(const std::vector<std::string>& args) {
  if (args.empty()) return {};
  bool after_exit = false;
  auto scope = scope_of_switch(args[0], after_exit);
  if (!scope) return {};
  // Extra arguments are refused before anything is touched.
  Refusal r = args.size() > 1 ? Refusal(LocalizedMessage::make("app.cleanupArguments")) : run_cleanup(*scope, after_exit);
  // A Refusal tests true when there was none, so this is the success path.
  if (r) return {true, 0};
  show_box(LocalizedMessage::make("app.cleanupIncomplete").with_arg("reason", r.message()));
  return {true, 1};
}

// The kernel lists the arguments with a NUL after each. "kova\0--reset-settings\0" yields the one
// argument "--reset-settings", as the first entry is the program's own name. If the list cannot be
// read, the start goes on as without a switch.
CommandResult handle_cleanup_command() {
  auto bytes = platform::read_file("/proc/self/cmdline");
  if (!bytes) return {};
  std::vector<std::string> args;
  std::string_view rest = *bytes;
  bool first = true;
  while (!rest.empty()) {
    auto end = rest.find('\0');
    std::string_view arg = rest.substr(0, end);
    if (!first) args.emplace_back(arg);
    first = false;
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return handle_cleanup_command(args);
}

// Called at start-up. The caller must keep the returned descriptor open while it runs: its shared
// lock is what makes run_cleanup wait or refuse.
Checked<platform::UniqueFd> startup_guard() {
  auto dir = data_dir();
  if (!dir) return std::move(dir).error();
  auto marker = read_reset_marker(*dir);
  if (!marker) return std::move(marker).error();
  if (*marker) {
    // Does not wait: if another copy still holds the lock, the start fails with that reason and
    // the marker remains for the next one.
    if (auto r = run_cleanup(**marker, false); !r) return std::move(r).error();
  }
  if (g_guard_pause) g_guard_pause();
  auto lock = open_data_lock(*dir);
  if (!lock) return std::move(lock).error();
  // Shared, so several copies can run side by side; it fails while a cleanup holds the lock
  // exclusively.
  if (!platform::try_lock(lock->get(), platform::LockMode::Shared)) return LocalizedMessage::make("app.clearingData");
  struct stat st;
  // Checked again under the lock, because a running copy may have requested a cleanup since the
  // marker was read above. Going on would keep the waiting process from getting its exclusive
  // lock.
  if (::stat(sibling_path(*dir, "reset-pending").c_str(), &st) == 0) return LocalizedMessage::make("app.quittingToClear");
  return std::move(lock).value();
}

// A trial run of the checks that need no lock. It does not tell whether other copies are running
// or a marker is pending, so run_cleanup can still refuse afterwards.
Refusal validate_cleanup(CleanupScope scope) {
  auto dir = data_dir();
  if (!dir) return std::move(dir).error();
  if (auto t = cleanup_targets(*dir, scope); !t) return std::move(t).error();
  if (auto c = rewrite_config(*dir, scope); !c) return std::move(c).error();
  return {};
}

// Leaves the clearing to a new process, because this one still holds the shared lock. The caller
// has to exit within the wait limit; otherwise the new process gives up and the marker hands the
// work to the next start.
Refusal request_cleanup_after_exit(CleanupScope scope) {
  auto dir = data_dir();
  if (!dir) return std::move(dir).error();
  if (auto t = cleanup_targets(*dir, scope); !t) return std::move(t).error();
  if (auto c = rewrite_config(*dir, scope); !c) return std::move(c).error();
  fs::path marker = sibling_path(*dir, "reset-pending");
  mode_t mode = 0;
  // Any entry at the marker's path counts, whatever its scope or type, so a pending request is not
  // overwritten.
  if (own_mode(marker, mode) == 0) return LocalizedMessage::make("app.cleanupPendingReopen");
  auto exe = platform::current_executable();
  if (!exe) return LocalizedMessage::raw(exe.error().message);
  // Written before the process is started, so that a copy opened in the meantime meets the marker
  // in startup_guard.
  if (auto r = atomic_file::write_atomically(marker, marker_text(scope)); !r)
    return LocalizedMessage::from_failure(r.catalogue(), r.message());
  platform::SpawnOptions options;
  options.stdin_null = true;
  auto child = platform::spawn({exe->string(), std::string(after_exit_switch(scope))}, options);
  // With no process to do the work, the marker is taken back; left behind, it would clear the data
  // at the next start although the request was reported as failed.
  if (!child) {
    ::unlink(marker.c_str());
    return LocalizedMessage::raw(child.error().message);
  }
  return {};
}

}  // namespace kova::app_data
