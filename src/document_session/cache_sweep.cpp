/*
 * Walks a session folder entry by entry and unlinks the cache files and statistics folders whose
 * names match a fixed digit pattern. Both entry points funnel into each_entry, which polls the
 * cancel flag and charges the caller's budget before an entry is looked at; nested folders draw on
 * the same budget because it is passed on by reference. A visitor's failure ends the walk and
 * travels up as the Outcome, and what was removed until then stays removed.
 */
#include "document_session/cache_sweep.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "platform/files.h"

namespace kova::app_cache {

namespace {

constexpr const char* kCancelled = "旧索引清理已取消";
constexpr const char* kBudgetSpent = "旧索引清理达到本次扫描上限，剩余文件留待下次启动";

Outcome errno_outcome(int err) { return Outcome(std::generic_category().message(err)); }

// The cancel and budget checks every entry of a sweep passes.
Outcome take_entry(uint64_t& budget, const std::atomic<bool>& cancel) {
  // Cancel is tested before the budget, so a cancelled sweep reports that even with nothing left
  // to spend. With a budget of 1 the first entry passes and leaves 0, and the second is refused.
  if (cancel.load()) return Outcome(kCancelled);
  if (budget == 0) return Outcome(kBudgetSpent);
  --budget;
  return {};
}

// Visits each entry of a folder that is not a link, after the cancel and budget checks; the
// folder is closed when this returns.
template <class Visit>
Outcome each_entry(int parent_fd, const char* name, uint64_t& budget, const std::atomic<bool>& cancel,
                   Visit visit) {
  platform::FolderListing folder(parent_fd, name);
  if (folder.error()) return errno_outcome(folder.error());
  while (const char* entry = folder.next()) {
    if (auto t = take_entry(budget, cancel); !t) return t;
    struct stat st {};
    if (::fstatat(folder.fd(), entry, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno_outcome(errno);
    if (S_ISLNK(st.st_mode)) continue;
    if (auto v = visit(folder.fd(), entry, st); !v) return v;
  }
  if (folder.error()) return errno_outcome(folder.error());
  return {};
}

// Empties the folder depth first, then removes it by name from its parent. With kStatsDepth at 7,
// depths 0 to 7 are worked on; a folder at depth 8 is refused, and that failure also keeps the
// folders above it.
Outcome sweep_stats_at(int parent_fd, const char* name, unsigned depth, uint64_t& budget,
                       const std::atomic<bool>& cancel) {
  if (depth > kStatsDepth) return Outcome("统计缓存目录过深，已保留");
  auto emptied = each_entry(parent_fd, name, budget, cancel, [&](int fd, const char* entry, const struct stat& st) {
    if (S_ISDIR(st.st_mode)) return sweep_stats_at(fd, entry, depth + 1, budget, cancel);
    return ::unlinkat(fd, entry, 0) == 0 ? Outcome() : errno_outcome(errno);
  });
  if (!emptied) return emptied;
  // Something skipped (a link) keeps the folder; that is no failure.
  if (::unlinkat(parent_fd, name, AT_REMOVEDIR) != 0 && errno != ENOTEMPTY && errno != EEXIST) {
    return errno_outcome(errno);
  }
  return {};
}

bool structure_file(std::string_view name) {
  for (std::string_view ending : {".sqlite", ".sqlite-journal", ".sqlite-wal", ".sqlite-shm"}) {
    // The endings exclude one another: "structure-1-2-3.sqlite-wal" matches just ".sqlite-wal",
    // which leaves the stem "structure-1-2-3" for the name check.
    if (name.size() > ending.size() && name.ends_with(ending)) {
      return matches_cache_name(name.substr(0, name.size() - ending.size()), "structure-", 3);
    }
  }
  return false;
}

}  // namespace

bool matches_cache_name(std::string_view name, std::string_view prefix, size_t count) {
  if (!name.starts_with(prefix)) return false;
  name.remove_prefix(prefix.size());
  size_t groups = 0;
  for (;;) {
    // For "md-1-2-3" with count 3 the groups are "1", "2" and "3"; the last has no dash after it,
    // so the total decides. "md-1-2-" fails on its empty last group.
    const size_t dash = name.find('-');
    const std::string_view group = name.substr(0, dash);
    if (group.empty() || group.find_first_not_of("0123456789") != std::string_view::npos) return false;
    ++groups;
    if (dash == std::string_view::npos) return groups == count;
    name.remove_prefix(dash + 1);
  }
}

Outcome sweep_stale_indexes(const std::filesystem::path& session_folder, uint64_t& budget,
                            const std::atomic<bool>& cancel) {
  return each_entry(AT_FDCWD, session_folder.c_str(), budget, cancel,
                    [&](int fd, const char* entry, const struct stat& st) -> Outcome {
                      if (!S_ISDIR(st.st_mode)) {
                        if (structure_file(entry) && ::unlinkat(fd, entry, 0) != 0) return errno_outcome(errno);
                        return {};
                      }
                      if (!matches_cache_name(entry, "md-", 3)) return {};
                      // O_NOFOLLOW makes the open fail if the entry has become a link since it was
                      // examined.
                      const int draft = ::openat(fd, entry, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                      if (draft < 0) return errno_outcome(errno);
                      struct stat stats {};
                      Outcome out;
                      if (::fstatat(draft, "writing-stats", &stats, AT_SYMLINK_NOFOLLOW) != 0) {
                        // A recovery folder without statistics is normal, so ENOENT leaves the
                        // outcome a success and the walk goes on.
                        if (errno != ENOENT) out = errno_outcome(errno);
                      } else if (S_ISDIR(stats.st_mode)) {
                        out = sweep_stats_at(draft, "writing-stats", 0, budget, cancel);
                      }
                      ::close(draft);
                      return out;
                    });
}

Outcome sweep_stats_dir(const std::filesystem::path& folder, unsigned depth, uint64_t& budget,
                        const std::atomic<bool>& cancel) {
  // A bare folder name has no parent part, so it is looked up in the current directory.
  const std::filesystem::path parent = folder.has_parent_path() ? folder.parent_path() : ".";
  const int parent_fd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parent_fd < 0) return errno_outcome(errno);
  Outcome out = sweep_stats_at(parent_fd, folder.filename().c_str(), depth, budget, cancel);
  ::close(parent_fd);
  return out;
}

}  // namespace kova::app_cache
