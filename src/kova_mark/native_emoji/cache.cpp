/*
 * Stores and loads one catalog record as JSON, with both directions deriving the same chain of
 * folders from the location. Reading checks that chain from the outermost folder inwards, then the
 * file's size, then the bytes, and parses last. Writing settles size and path before it touches
 * the disk, then makes the folders and replaces the file. A record that comes back is only parsed;
 * its digests are not compared here.
 */
#include "kova_mark/native_emoji/cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "app/atomic_file.h"
#include "platform/files.h"
#include "platform/known_folders.h"

namespace kova::native_emoji {

namespace fs = std::filesystem;

namespace {

std::string os_text(int code) { return platform::SysError::from_errno(code).message; }

// The folders strictly between the root and the file, outermost first; none when the file is
// not below the root.
std::optional<std::vector<fs::path>> private_folders(const CacheLocation& at) {
  const fs::path root = at.root.lexically_normal();
  const fs::path parent = at.file.lexically_normal().parent_path();
  if (root.empty() || parent.empty()) return std::nullopt;
  // With root /tmp and parent /tmp/a/b this is a/b, giving /tmp/a and /tmp/a/b. A parent equal to
  // the root gives "." and one outside it begins with "..", and both are refused.
  const fs::path rel = parent.lexically_relative(root);
  if (rel.empty() || *rel.begin() == ".." || rel == ".") return std::nullopt;
  std::vector<fs::path> out;
  fs::path at_folder = root;
  for (const auto& piece : rel) {
    at_folder /= piece;
    out.push_back(at_folder);
  }
  return out;
}

// A real directory (not a link) of this user that neither group nor others may write.
Outcome check_private(const fs::path& folder) {
  struct stat st {};
  // lstat describes a link itself and not its target, so a link to a directory fails the S_ISDIR
  // test below.
  if (::lstat(folder.c_str(), &st) != 0) return Outcome(os_text(errno));
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
    return Outcome("Emoji cache folder is not private: " + folder.string());
  return Outcome::success();
}

Outcome make_private(const fs::path& folder) {
  if (::mkdir(folder.c_str(), 0700) == 0) {
    // The umask may have taken bits away; the folder is this process's own.
    if (::chmod(folder.c_str(), 0700) != 0) return Outcome(os_text(errno));
  } else if (errno != EEXIST) {
    // EEXIST may also mean a file or a link of that name, which check_private then turns down.
    return Outcome(os_text(errno));
  }
  return check_private(folder);
}

}  // namespace

CacheLocation default_cache() {
  const fs::path root = platform::temp_dir();
  return {root, root / "kova-control-resources" / "emoji" / "catalog-v1.json"};
}

CacheLocation cache_at(const fs::path& file) {
  // For /x/y/f.json the root is /x, so /x/y is the one folder checked.
  return {file.parent_path().parent_path(), file};
}

Expected<records::CachedCatalog> read_cache(const CacheLocation& at) {
  using R = Expected<records::CachedCatalog>;
  const auto folders = private_folders(at);
  if (!folders) return R::fail(std::string(kInvalidCachePath));
  for (const auto& f : *folders)
    if (auto ok = check_private(f); !ok) return R::fail(ok.message());
  struct stat st {};
  if (::stat(at.file.c_str(), &st) != 0) return R::fail(os_text(errno));
  if (static_cast<uint64_t>(st.st_size) > kMaxCacheBytes) return R::fail(std::string(kCacheOverBudget));
  std::string bytes;
  {
    auto fd = platform::open_file(at.file, O_RDONLY | O_CLOEXEC);
    if (!fd) return R::fail(fd.error().message);
    // Asking for one byte above the limit makes an oversized file visible instead of cutting it
    // off silently.
    auto read = platform::read_up_to(fd->get(), kMaxCacheBytes + 1);
    if (!read) return R::fail(read.error().message);
    bytes = std::move(*read);
  }
  // The file grew after its size was read.
  if (bytes.size() > kMaxCacheBytes) return R::fail(std::string(kCacheOverBudget));
  auto record = records::from_json<records::CachedCatalog>(bytes);
  if (!record) return R::fail(record.message());
  return std::move(*record);
}

Outcome write_cache(const CacheLocation& at, const records::CachedCatalog& cached) {
  const std::string text = records::to_json(cached);
  // The same limit as in read_cache, so no file is written that reading would reject for its size.
  if (text.size() > kMaxCacheBytes) return Outcome(std::string(kCacheOverBudget));
  const auto folders = private_folders(at);
  if (!folders) return Outcome(std::string(kInvalidCachePath));
  for (const auto& f : *folders)
    if (auto ok = make_private(f); !ok) return ok;
  return atomic_file::write_atomically(at.file, text);
}

}  // namespace kova::native_emoji
