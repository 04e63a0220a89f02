// The update cache: "native-updates" beside config.json, a private folder (0700) where a
// downloaded update waits. One lock file serialises every write and clean-up between processes:
// whoever downloads or cleans first takes the cache lease, an exclusive lock on ".active" that is
// never waited for. Cached files delete themselves when dropped, so a failed, cancelled or beaten
// download leaves nothing; a file that cannot be deleted goes in the clean-up of a later run.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "i18n/i18n_message.h"

namespace kova::installer {

inline constexpr const char* kCacheFolderName = "native-updates";
inline constexpr const char* kLockFileName = ".active";
// The cache's refusals, as application catalogue keys.
inline constexpr const char* kCacheBusy = "installer.cacheBusy";
inline constexpr const char* kCacheLockNotPlain = "installer.cacheLockNotPlain";
inline constexpr const char* kCacheFolderNotPlain = "installer.cacheFolderNotPlain";
// Files of a known name last written at least this long ago are stale.
inline constexpr std::int64_t kStaleSeconds = 86'400;

// The build's names of the cached package: base and extension (".tar.gz").
std::string_view cache_base_name();
std::string_view cache_extension();
// The one file a download from the source `source_id` writes: base.{source}{extension}.
std::string cache_file_name(std::string_view source_id);
// The five names the clean-up knows, in its order.
std::vector<std::string> known_cache_files(std::string_view mirror_id);

// The open lock file while it is locked; shared by the download, its sources and its files.
// The last share unlocks and closes it.
class LeaseState {
 public:
  explicit LeaseState(int fd) : fd_(fd) {}
  ~LeaseState();
  LeaseState(const LeaseState&) = delete;
  LeaseState& operator=(const LeaseState&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};
using CacheLease = std::shared_ptr<LeaseState>;

// Owns one file of the cache; dropping it deletes the file, then gives up its lease share.
class CachedFile {
 public:
  CachedFile() = default;
  CachedFile(std::filesystem::path path, CacheLease lease) : lease_(std::move(lease)), path_(std::move(path)) {}
  ~CachedFile() { drop(); }
  CachedFile(CachedFile&& o) noexcept : lease_(std::move(o.lease_)), path_(std::exchange(o.path_, {})) {}
  CachedFile& operator=(CachedFile&& o) noexcept {
    if (this != &o) {
      drop();
      lease_ = std::move(o.lease_);
      path_ = std::exchange(o.path_, {});
    }
    return *this;
  }
  CachedFile(const CachedFile&) = delete;
  CachedFile& operator=(const CachedFile&) = delete;

  const std::filesystem::path& path() const { return path_; }
  const CacheLease& lease() const { return lease_; }
  // Deletes the file now (a failure other than not-found is logged) and releases the lease.
  void drop();

 private:
  CacheLease lease_;  // released after the file is gone
  std::filesystem::path path_;
};

// No cache folder (without creation), or another process holds the lease.
struct Absent {};

// The canonical cache folder; with `create` it is made (0700) with its parents.
std::variant<std::filesystem::path, Absent, LocalizedMessage> prepare_cache(bool create);
// The same below a given data folder (the one holding config.json).
std::variant<std::filesystem::path, Absent, LocalizedMessage> prepare_cache_in(const std::filesystem::path& data,
                                                                              bool create);
// Takes the lease on `dir` without waiting; Absent when another handle holds it.
std::variant<CacheLease, Absent, LocalizedMessage> lock_cache(const std::filesystem::path& dir);
// Removes stale files of the known names; success when there is no cache or it is held.
std::optional<LocalizedMessage> cleanup_cache();
std::optional<LocalizedMessage> cleanup_cache_in(const std::filesystem::path& data, std::string_view mirror_id);

}  // namespace kova::installer
