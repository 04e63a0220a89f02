/*
 * Finds or makes the folder for downloaded packages, locks it for one holder at a time and removes
 * leftovers by name and age. Callers prepare the folder first and pass its resolved path to the
 * lock; the clean-up takes the same two steps before it deletes. Results come back as variants,
 * which keeps "nothing there" or "held elsewhere" apart from an error worth showing.
 */
#include "shell/update_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <system_error>

#include "app/settings.h"
#include "platform/file_lock.h"
#include "platform/sys_error.h"
#include "shell/release_metadata.h"

namespace kova::installer {

namespace {

// Takes the code as an argument instead of reading errno, so a caller can save it before a close()
// that may overwrite it.
LocalizedMessage sys_text(int code) { return LocalizedMessage::raw(platform::SysError::from_errno(code).message); }

// Errors of a removal that mean the entry is in use; a later clean-up tries again.
bool in_use(int code) { return code == EBUSY || code == ETXTBSY || code == EACCES || code == EPERM; }

// Removes `path` without following links: a folder with its contents, anything else as a file.
int remove_entry(const std::filesystem::path& path, bool folder) {
  // A code taken from the fault point is returned as the outcome, and nothing is removed.
  if (int e = platform::faults::take(platform::FaultPoint::Remove)) return e;
  if (!folder) return ::unlink(path.c_str()) == 0 ? 0 : errno;
  std::error_code ec;
  std::filesystem::remove_all(path, ec);  // removes links themselves, never what they point at
  return ec ? ec.value() : 0;
}

}  // namespace

std::string_view cache_base_name() { return KOVA_UPDATE_CACHE_BASE; }
std::string_view cache_extension() { return KOVA_UPDATE_CACHE_EXTENSION; }

std::string cache_file_name(std::string_view source_id) {
  return std::string(cache_base_name()) + "." + std::string(source_id) + std::string(cache_extension());
}

// With base "pkg", extension ".tar.gz" and mirror "m" the list is pkg.tar.gz, pkg.official.tar.gz,
// pkg.tar.gz.official, pkg.m.tar.gz and pkg.tar.gz.m. The fourth is what cache_file_name("m")
// gives; a download name outside this list would be passed over by the clean-up.
std::vector<std::string> known_cache_files(std::string_view mirror_id) {
  const std::string base(cache_base_name());
  const std::string ext(cache_extension());
  const std::string mirror(mirror_id);
  return {base + ext, base + ".official" + ext, base + ext + ".official", base + "." + mirror + ext,
          base + ext + "." + mirror};
}

LeaseState::~LeaseState() {
  if (fd_ < 0) return;
  // A destructor cannot report a failed unlock, so it is logged, and the descriptor is closed
  // either way.
  if (auto s = platform::unlock(fd_); !s) std::cerr << "[UpdateCache] 释放更新缓存租约失败：" << s.error().message << "\n";
  ::close(fd_);
}

// A second call finds the path and lease empty and does nothing, so the destructor may follow an
// explicit drop.
void CachedFile::drop() {
  if (!path_.empty()) {
    if (::unlink(path_.c_str()) != 0 && errno != ENOENT) {
      std::cerr << "[UpdateCache] 更新包暂未删除，后续启动将重试：" << platform::SysError::from_errno(errno).message << "\n";
    }
    // Cleared even when the unlink failed: this object does not try again.
    path_.clear();
  }
  lease_.reset();
}

std::variant<std::filesystem::path, Absent, LocalizedMessage> prepare_cache(bool create) {
  const auto config = settings::config_path();
  if (!config || !config->has_parent_path()) return LocalizedMessage::make("installer.directory");
  return prepare_cache_in(config->parent_path(), create);
}

std::variant<std::filesystem::path, Absent, LocalizedMessage> prepare_cache_in(const std::filesystem::path& data,
                                                                              bool create) {
  if (data.empty()) return LocalizedMessage::make("installer.directory");
  const std::filesystem::path dir = data / kCacheFolderName;
  if (create) {
    std::error_code ec;
    // Parents get the default permissions; only the cache folder itself is made private.
    std::filesystem::create_directories(data, ec);
    if (ec) return LocalizedMessage::make("installer.createDirectory").with_io_error_arg("error", ec);
    // EEXIST is accepted here because the lstat below decides what the existing entry is.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
      return LocalizedMessage::make("installer.createDirectory")
          .with_io_error_arg("error", std::error_code(errno, std::generic_category()));
    }
  }
  // lstat does not follow a link, so a link to a folder fails the S_ISDIR test and is refused.
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) {
    if (!create && errno == ENOENT) return Absent{};
    return sys_text(errno);
  }
  if (!S_ISDIR(st.st_mode)) return LocalizedMessage::make(kCacheFolderNotPlain);
  // Tests the group and other bits: 0755 & 077 leaves 055 and is tightened, 0700 & 077 leaves 0.
  // Without creation the mode is left as found.
  if (create && (st.st_mode & 077) != 0) {
    // A folder made by an older build or by hand: only this user may look inside.
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return sys_text(errno);
    const int rc = ::fchmod(fd, 0700);
    // Saved at once, since close() may change errno.
    const int e = errno;
    ::close(fd);
    if (rc != 0) return sys_text(e);
  }
  char resolved[PATH_MAX];
  if (!::realpath(dir.c_str(), resolved)) return sys_text(errno);
  return std::filesystem::path(resolved);
}

std::variant<CacheLease, Absent, LocalizedMessage> lock_cache(const std::filesystem::path& dir) {
  const std::filesystem::path path = dir / kLockFileName;
  struct stat st {};
  // A missing lock file is fine, because the open below creates it.
  if (::lstat(path.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) return LocalizedMessage::make(kCacheLockNotPlain);
  } else if (errno != ENOENT) {
    return sys_text(errno);
  }
  // Never truncated: only its lock matters.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  // ELOOP means a link took the name after the lstat; O_NOFOLLOW refuses it, and the answer is the
  // same as for any other entry that is not a plain file.
  if (fd < 0) return errno == ELOOP ? LocalizedMessage::make(kCacheLockNotPlain) : sys_text(errno);
  if (auto s = platform::try_lock(fd, platform::LockMode::Exclusive); !s) {
    ::close(fd);
    if (platform::is_lock_conflict(s.error())) return Absent{};
    return LocalizedMessage::raw(s.error().message);
  }
  return std::make_shared<LeaseState>(fd);
}

std::optional<LocalizedMessage> cleanup_cache() {
  const auto config = settings::config_path();
  if (!config || !config->has_parent_path()) return LocalizedMessage::make("installer.directory");
  return cleanup_cache_in(config->parent_path(), updates::active_source().mirror_id);
}

std::optional<LocalizedMessage> cleanup_cache_in(const std::filesystem::path& data, std::string_view mirror_id) {
  auto prepared = prepare_cache_in(data, false);
  if (auto* m = std::get_if<LocalizedMessage>(&prepared)) return std::move(*m);
  if (std::holds_alternative<Absent>(prepared)) return std::nullopt;
  const auto dir = std::get<std::filesystem::path>(prepared);
  auto locked = lock_cache(dir);
  if (auto* m = std::get_if<LocalizedMessage>(&locked)) return std::move(*m);
  if (std::holds_alternative<Absent>(locked)) return std::nullopt;
  // Held until the function returns, so no other process can take the lease while entries are
  // examined and removed.
  const CacheLease lease = std::get<CacheLease>(locked);
  const std::time_t now = std::time(nullptr);
  for (const std::string& name : known_cache_files(mirror_id)) {
    const auto path = dir / name;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
      if (errno == ENOENT) continue;
      return sys_text(errno);
    }
    if (S_ISLNK(st.st_mode)) continue;  // a link is left alone, and so is what it points at
    // A time in the future is never stale. Otherwise an age of 86,399 seconds is kept and 86,400
    // is removed; for a folder the folder's own time counts.
    if (st.st_mtime > now || now - st.st_mtime < kStaleSeconds) continue;
    const int e = remove_entry(path, S_ISDIR(st.st_mode));
    // An entry already gone or in use does not stop the loop; another error ends it and leaves the
    // remaining names for a later run.
    if (e == 0 || e == ENOENT || in_use(e)) continue;
    return sys_text(e);
  }
  return std::nullopt;
}

}  // namespace kova::installer
