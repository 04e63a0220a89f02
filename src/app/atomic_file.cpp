#include "app/atomic_file.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <mutex>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files.h"
#include "platform/process.h"
#include "common/utf8_char.h"
#include "records/digest.h"
#include "records/recovery.h"

namespace kova::atomic_file {

namespace {

std::string u128_text(unsigned __int128 v) {
  if (v == 0) return "0";
  std::string out;
  while (v > 0) {
    out.insert(out.begin(), char('0' + int(v % 10)));
    v /= 10;
  }
  return out;
}

unsigned __int128 now_ns() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  if (ts.tv_sec < 0) return 0;
  return static_cast<unsigned __int128>(ts.tv_sec) * 1000000000u +
         static_cast<unsigned __int128>(ts.tv_nsec);
}

// A step's failure: its key, and its text with the reason after it.
Outcome with_error(const WriterText& step, const std::string& reason) {
  return Outcome::keyed(step.key, std::string(step.text) + reason, reason);
}
// A step's failure for a reason of the writer's own, which goes by its key too.
Outcome with_error(const WriterText& step, const WriterText& reason) {
  return Outcome::keyed(step.key, std::string(step.text) + reason.text, reason.text, reason.key);
}
// The system's own text, but in words where "(os error N)" alone would leave the user guessing.
Outcome with_error(const WriterText& step, const platform::SysError& error) {
  if (error.code == ENAMETOOLONG) return with_error(step, kNameTooLong);
  return with_error(step, error.message);
}

// A file nobody may write to, or this process may not, is read-only: a rename over it needs
// only a writable folder, so the writer refuses it itself. A process that bypasses permission
// bits (root) still honours a file without any write bit.
bool target_read_only(const fs::path& target) {
  struct stat st;
  if (::stat(target.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if ((st.st_mode & 0222) == 0) return true;
  return ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0 && errno == EACCES;
}

// The temporary sibling from creation to rename; deleted unless committed. Where the file
// system allows, it stays nameless (O_TMPFILE) until its content is on the disk, so a crash
// while writing leaves nothing behind.
class TempFile {
 public:
  // Opens `t` for `target`; the failure when it cannot.
  static Outcome open(const fs::path& target, TempFile& t) {
    t.target_ = resolve_write_target(target);
    fs::path folder = t.target_.parent_path();
    if (folder.empty()) folder = ".";
    t.path_ = temp_sibling_path(folder, t.target_);
    auto anonymous = platform::create_anonymous_file(folder, 0666);
    if (anonymous) {
      t.fd_ = std::move(anonymous).value();
      t.anonymous_ = true;
    } else if (anonymous.error().code != EOPNOTSUPP) {
      return with_error(kCreateFailed, anonymous.error());
    } else {
      auto named = platform::create_new_file(t.path_, 0666);
      if (!named) return with_error(kCreateFailed, named.error());
      t.fd_ = std::move(named).value();
      t.created_ = true;
    }
    // The new file keeps the permission bits, and where this process may, the owner and group
    // of the file it replaces.
    struct stat st;
    if (::stat(t.target_.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      if (::fchown(t.fd_.get(), st.st_uid, st.st_gid) != 0) (void)::fchown(t.fd_.get(), -1, st.st_gid);
      if (::fchmod(t.fd_.get(), st.st_mode & 07777) != 0) {
        return with_error(kWriteFailed, platform::SysError::from_errno(errno).message);
      }
    }
    return {};
  }

  TempFile() = default;
  TempFile(TempFile&&) = default;
  TempFile& operator=(TempFile&&) = default;
  ~TempFile() { discard(); }

  int fd() const { return fd_.get(); }
  const fs::path& target() const { return target_; }
  const fs::path& path() const { return path_; }

  void discard() {
    fd_.reset();
    if (created_) ::unlink(path_.c_str());
    created_ = false;
  }

  // Flush to the disk, give a nameless file its temporary name, and close.
  Outcome sync_and_close() {
    if (auto s = platform::sync_file(fd_.get()); !s) {
      return with_error(kSyncFailed, s.error());
    }
    if (anonymous_) {
      if (auto s = platform::link_anonymous_file(fd_.get(), path_); !s) {
        return with_error(kSyncFailed, s.error());
      }
      created_ = true;
    }
    if (auto s = fd_.close(); !s) return with_error(kSyncFailed, s.error());
    return {};
  }

  Outcome commit_replace() {
    if (target_read_only(target_)) return with_error(kSaveFailed, kReadOnlyTarget);
    if (auto s = replace_file(path_, target_); !s) return with_error(kSaveFailed, s.error());
    created_ = false;
    return {};
  }

  Outcome commit_no_replace() {
    if (auto s = move_file(path_, target_); !s) return with_error(kSaveFailed, s.error());
    created_ = false;
    return {};
  }

 private:
  fs::path target_;
  fs::path path_;
  platform::UniqueFd fd_;
  bool created_ = false;
  bool anonymous_ = false;
};

}  // namespace

std::string short_file_name(const std::string& name, size_t limit) {
  if (name.size() <= limit) return name;
  // The start of the name at a whole character, then a digest of the whole name, so that two
  // long names with one start still get names of their own.
  const std::string digest = "~" + records::sha256_hex(name).substr(0, 12);
  const size_t keep = utf8::start_at_or_before(name, limit - digest.size());
  return name.substr(0, keep) + digest;
}

std::string temp_sibling_stem(const fs::path& target) {
  std::string name = target.filename().string();
  if (name.empty() || !utf8::is_valid(name)) name = "document.md";
  return short_file_name(name, kTempStemLimit);
}

std::string temp_sibling_name(const fs::path& target, uint64_t pid, unsigned __int128 ns) {
  static std::mutex mutex;
  static unsigned __int128 last_ns = 0;
  static uint64_t repeats = 0;
  const std::string name = temp_sibling_stem(target);
  std::string counter;
  {
    std::lock_guard lock(mutex);
    if (ns <= last_ns) {
      counter = "." + std::to_string(++repeats);
    } else {
      last_ns = ns;
    }
  }
  return "." + name + "." + std::to_string(pid) + "." + u128_text(ns) + counter + ".tmp";
}

fs::path temp_sibling_path(const fs::path& folder, const fs::path& target) {
  return folder / temp_sibling_name(target, static_cast<uint64_t>(::getpid()), now_ns());
}

size_t remove_stale_temp_siblings(const fs::path& target) {
  const fs::path real = resolve_write_target(target);
  // "document.md" stands in for names that are not text, so it would match other files too.
  if (real.filename().empty() || !utf8::is_valid(real.filename().string())) return 0;
  const std::string name = temp_sibling_stem(real);
  fs::path folder = real.parent_path();
  if (folder.empty()) folder = ".";
  const std::string prefix = "." + name + ".";
  auto digits = [](std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  size_t removed = 0;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string entry = it->path().filename().string();
    if (!entry.starts_with(prefix) || !entry.ends_with(".tmp")) continue;
    // pid "." nanoseconds, and "." counter when the clock repeated.
    std::string_view rest(entry);
    rest = rest.substr(prefix.size(), rest.size() - prefix.size() - 4);
    std::vector<std::string_view> parts;
    for (size_t dot; (dot = rest.find('.')) != std::string_view::npos; rest.remove_prefix(dot + 1)) {
      parts.push_back(rest.substr(0, dot));
    }
    parts.push_back(rest);
    if (parts.size() < 2 || parts.size() > 3 || !std::all_of(parts.begin(), parts.end(), digits)) continue;
    uint64_t pid = 0;
    if (parts[0].size() > 10) continue;
    for (char c : parts[0]) pid = pid * 10 + uint64_t(c - '0');
    if (pid == 0 || pid > INT32_MAX) continue;
    if (pid == static_cast<uint64_t>(::getpid()) || platform::process_alive(static_cast<pid_t>(pid))) continue;
    struct stat st;
    if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (::unlink(it->path().c_str()) == 0) ++removed;
  }
  return removed;
}

platform::Status replace_file(const fs::path& from, const fs::path& to) {
  return platform::replace_file(from, to);
}

platform::Status move_file(const fs::path& from, const fs::path& to) {
  return platform::rename_no_replace(from, to);
}

fs::path resolve_write_target(const fs::path& target) {
  fs::path p = target;
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(p, ec)) || ec) return p;
    fs::path next = fs::read_symlink(p, ec);
    if (ec) return p;
    p = next.is_absolute() ? next : p.parent_path() / next;
  }
  return p;
}

Outcome write_atomically(const fs::path& target, std::string_view bytes) {
  TempFile temp;
  if (auto opened = TempFile::open(target, temp); !opened) return opened;
  if (auto s = platform::write_all(temp.fd(), bytes); !s) {
    return with_error(kWriteFailed, s.error().message);
  }
  if (auto r = temp.sync_and_close(); !r) return r;
  return temp.commit_replace();
}

Outcome write_document_source(const fs::path& target, const SourceWriter& write_text,
                              const SourceChecks& checks) {
  TempFile temp;
  if (auto opened = TempFile::open(target, temp); !opened) return opened;
  if (auto e = write_text(temp.fd())) return with_error(kWriteFailed, *e);
  if (checks.after_write) {
    if (auto e = checks.after_write()) return with_error(kWriteFailed, *e);
  }
  // The checks run after the text is written and before the target is touched, so a change
  // made meanwhile by another program still stops the save.
  if (checks.external_change) {
    if (auto e = checks.external_change(target)) return with_error(kWriteFailed, *e);
  }
  if (checks.identity_matches && !checks.skip_identity_check) {
    auto fd = platform::open_file(target, O_RDONLY);
    if (!fd || !checks.identity_matches(fd->get(), target)) {
      return with_error(kWriteFailed, kChangedOnDisk);
    }
  }
  if (auto r = temp.sync_and_close(); !r) return r;
  return temp.commit_replace();
}

Outcome write_source_copy(const fs::path& target, const SourceWriter& write_text) {
  TempFile temp;
  if (auto opened = TempFile::open(target, temp); !opened) return opened;
  if (auto e = write_text(temp.fd())) return with_error(kWriteFailed, *e);
  if (auto r = temp.sync_and_close(); !r) return r;
  return temp.commit_no_replace();
}

platform::Status BufferedWriter::write(std::string_view bytes) {
  constexpr size_t kCapacity = 8192;
  if (buffer_.size() + bytes.size() > kCapacity) {
    if (auto s = flush(); !s) return s;
  }
  if (bytes.size() >= kCapacity) return platform::write_all(fd_, bytes);
  buffer_.append(bytes);
  return {};
}

platform::Status BufferedWriter::flush() {
  if (buffer_.empty()) return {};
  auto s = platform::write_all(fd_, buffer_);
  buffer_.clear();
  return s;
}

Outcome write_through_temp(const fs::path& target, const FileFill& fill,
                           const std::function<std::optional<std::string>()>& before_replace) {
  TempFile temp;
  if (auto opened = TempFile::open(target, temp); !opened) return opened;
  if (auto e = fill(temp.fd())) return with_error(kWriteFailed, *e);
  if (auto r = temp.sync_and_close(); !r) return r;
  if (before_replace) {
    if (auto e = before_replace()) return Outcome(*e);
  }
  return temp.commit_replace();
}

}  // namespace kova::atomic_file
