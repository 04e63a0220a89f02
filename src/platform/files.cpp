/*
 * Wraps the Linux file calls so that failures come back as Status or Result values and descriptors
 * are owned by UniqueFd. A durable write runs in order: create a file, write_all, sync_file, then
 * replace_file or rename_no_replace, which also flush the target's folder. The guarded opens build
 * on each other: open_single_link adds a link count check to open_regular, which adds a file type
 * check to open_file. Where a fault point is consulted, a nonzero code is returned before the
 * system call is tried.
 */
#include "platform/files.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kova::platform {

namespace {
// Widened before multiplying so the product is 64-bit: 1 s and 500000000 ns give 1500000000.
int64_t ns_of(const timespec& ts) { return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec; }

FileIdentity identity_of(const struct stat& st) {
  FileIdentity id;
  id.device = st.st_dev;
  id.inode = st.st_ino;
  id.change_time_ns = ns_of(st.st_ctim);
  id.modify_time_ns = ns_of(st.st_mtim);
  id.size = static_cast<uint64_t>(st.st_size);
  id.mode = st.st_mode;
  return id;
}

std::filesystem::path folder_of(const std::filesystem::path& p) {
  auto parent = p.parent_path();
  // A bare name such as "plan.md" has an empty parent, which open(2) would refuse; it lies in the
  // current folder.
  return parent.empty() ? std::filesystem::path(".") : parent;
}

// Once the rename is done the target holds the new bytes: a folder that cannot be flushed
// only weakens crash safety, so it is a warning, never a failed write.
void flush_after_rename(const std::filesystem::path& to) {
  if (auto s = flush_folder(folder_of(to)); !s) {
    std::string line = "[Files] 无法同步目录 " + folder_of(to).string() + "：" + s.error().message + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
  }
}
}  // namespace

FolderListing::FolderListing(UniqueFd fd) { open(std::move(fd)); }

FolderListing::FolderListing(int parent_fd, const char* name) {
  UniqueFd fd(::openat(parent_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) {
    error_ = errno;
    return;
  }
  open(std::move(fd));
}

// fdopendir takes over the descriptor only when it succeeds, so only then is it released. On
// failure `fd` still owns it and closes it on return, after errno has been saved.
void FolderListing::open(UniqueFd fd) {
  dir_ = ::fdopendir(fd.get());
  if (dir_)
    (void)fd.release();
  else
    error_ = errno;
}

FolderListing::~FolderListing() {
  if (dir_) ::closedir(dir_);
}

int FolderListing::fd() const { return dir_ ? ::dirfd(dir_) : -1; }

// The returned name lies in the directory stream's own buffer: copy it before the next call or
// before the listing is destroyed.
const char* FolderListing::next() {
  while (dir_) {
    // readdir returns null both at the end and on a failure, and sets errno only for the failure.
    // Without this reset an old errno would look like a read error.
    errno = 0;
    const dirent* e = ::readdir(dir_);
    if (!e) {
      error_ = errno;
      return nullptr;
    }
    const std::string_view n(e->d_name);
    if (n != "." && n != "..") return e->d_name;
  }
  return nullptr;
}

void UniqueFd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

Status UniqueFd::close() {
  if (fd_ < 0) return {};
  // Given up before closing, so the destructor cannot close the same number again after another
  // open has reused it.
  int fd = release();
  // Linux closes the descriptor even when close reports an error; never retry.
  if (::close(fd) != 0 && errno != EINTR) return Status::from_errno(errno);
  return {};
}

Result<UniqueFd> open_file(const std::filesystem::path& path, int flags, mode_t mode) {
  if (int e = faults::take(FaultPoint::Open)) return Result<UniqueFd>::from_errno(e);
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return Result<UniqueFd>::from_errno(errno);
  return UniqueFd(fd);
}

Result<UniqueFd> open_folder(const std::filesystem::path& path) {
  if (int e = faults::take(FaultPoint::ListFolder)) return Result<UniqueFd>::from_errno(e);
  int fd;
  do {
    // O_NOFOLLOW covers the last component only; links earlier in the path are still followed.
    fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return Result<UniqueFd>::from_errno(errno);
  return UniqueFd(fd);
}

Result<UniqueFd> create_new_file(const std::filesystem::path& path, mode_t mode) {
  if (int e = faults::take(FaultPoint::CreateNew)) return Result<UniqueFd>::from_errno(e);
  int fd;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return Result<UniqueFd>::from_errno(errno);
  return UniqueFd(fd);
}

Result<UniqueFd> create_anonymous_file(const std::filesystem::path& folder, mode_t mode) {
  if (int e = faults::take(FaultPoint::CreateNew)) return Result<UniqueFd>::from_errno(e);
  // Naming the file later goes through /proc without any capability.
  if (::access("/proc/self/fd", X_OK) != 0) return Result<UniqueFd>::from_errno(EOPNOTSUPP);
  int fd;
  do {
    // O_EXCL is left out on purpose here: with O_TMPFILE it would forbid linking the file to a
    // name later.
    fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    // Kernels and file systems without O_TMPFILE answer with one of these.
    if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) return Result<UniqueFd>::from_errno(EOPNOTSUPP);
    return Result<UniqueFd>::from_errno(errno);
  }
  return UniqueFd(fd);
}

Status link_anonymous_file(int fd, const std::filesystem::path& path) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  // The /proc entry is itself a link, so AT_SYMLINK_FOLLOW is needed to reach the open file behind
  // it. Descriptor 7 is named through "/proc/self/fd/7".
  if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) != 0) {
    return Status::from_errno(errno);
  }
  return {};
}

Status write_all(int fd, std::string_view bytes) {
  if (int e = faults::take(FaultPoint::Write)) return Status::from_errno(e);
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Status::from_errno(errno);
    }
    // No progress and no error would otherwise repeat this loop forever.
    if (n == 0) return Status::from_errno(EIO);
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

Result<std::string> read_up_to(int fd, size_t max) {
  std::string out;
  char buf[65536];
  while (out.size() < max) {
    // Never asks for more than is left, so the file position stops at the limit: with `max` 100000
    // the reads ask for at most 65536, then 34464 bytes. Reaching the limit is no error, and the
    // caller is not told whether more follows.
    size_t want = std::min(sizeof buf, max - out.size());
    ssize_t n = ::read(fd, buf, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Result<std::string>::from_errno(errno);
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

Result<std::string> read_file(const std::filesystem::path& path) {
  auto fd = open_file(path, O_RDONLY);
  if (!fd) return fd.error();
  return read_up_to(fd->get(), SIZE_MAX);
}

Result<UniqueFd> open_regular(const std::filesystem::path& path, int flags, mode_t mode) {
  auto not_regular = [&](int code) {
    return Result<UniqueFd>(SysError{code, std::string(kNotRegularText) + "：" + path.filename().string()});
  };
  // O_NOFOLLOW makes a link fail with ELOOP, and O_NONBLOCK keeps a FIFO without a partner from
  // holding up the open.
  auto fd = open_file(path, flags | O_NOFOLLOW | O_NONBLOCK, mode);
  if (!fd) {
    if (fd.error().code == ELOOP) return not_regular(ELOOP);
    // A FIFO opened for writing without a reader.
    if (fd.error().code == ENXIO) return not_regular(ENODEV);
    return fd;
  }
  struct stat st;
  // The type is read from the open descriptor, not the path, so swapping the name afterwards
  // cannot change what was checked.
  if (::fstat(fd->get(), &st) != 0) return Result<UniqueFd>::from_errno(errno);
  if (!S_ISREG(st.st_mode)) return not_regular(ENODEV);
  // O_NONBLOCK was needed for the open alone; the other status flags are kept as they are.
  if (const int fl = ::fcntl(fd->get(), F_GETFL); fl >= 0) ::fcntl(fd->get(), F_SETFL, fl & ~O_NONBLOCK);
  return fd;
}

Result<UniqueFd> open_single_link(const std::filesystem::path& path, int flags, mode_t mode) {
  auto fd = open_regular(path, flags, mode);
  if (!fd) return fd;
  struct stat st;
  if (::fstat(fd->get(), &st) != 0) return Result<UniqueFd>::from_errno(errno);
  // A count of 0 is refused too: the name was removed between the open and this check.
  if (st.st_nlink != 1) {
    return Result<UniqueFd>(SysError{EMLINK, std::string(kSharedFileText) + "：" + path.filename().string()});
  }
  return fd;
}

Result<std::string> read_regular(const std::filesystem::path& path, size_t max) {
  auto fd = open_regular(path, O_RDONLY);
  if (!fd) return fd.error();
  return read_up_to(fd->get(), max);
}

Result<uint64_t> copy_file_bytes(int from, int to, uint64_t length) {
  if (int e = faults::take(FaultPoint::Write)) return Result<uint64_t>::from_errno(e);
  // Both copy methods work from these explicit offsets. copy_file_range advances them itself, so a
  // partial kernel copy can be carried on by hand from the exact byte it reached.
  loff_t in = 0, out = 0;
  bool kernel_copy = true;
  while (static_cast<uint64_t>(in) < length) {
    // At most 1 GiB a round: a length of 2.5 GiB asks for 1, 1 and then 0.5 GiB if each request is
    // met in full.
    const size_t want = static_cast<size_t>(std::min<uint64_t>(length - static_cast<uint64_t>(in), 1ULL << 30));
    if (kernel_copy) {
      const ssize_t n = ::copy_file_range(from, &in, to, &out, want, 0);
      if (n > 0) continue;
      if (n == 0) break;
      if (errno == EINTR) continue;
      // Not for these two files (another file system, an old kernel, a special file): copy
      // the rest by hand.
      if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP && errno != EBADF) {
        return Result<uint64_t>::from_errno(errno);
      }
      kernel_copy = false;
    }
    char buf[65536];
    const ssize_t n = ::pread(from, buf, std::min(want, sizeof buf), in);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Result<uint64_t>::from_errno(errno);
    }
    if (n == 0) break;
    // pwrite may take fewer bytes than offered, so the rest of the buffer is offered again at the
    // advanced offset.
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::pwrite(to, buf + done, static_cast<size_t>(n - done), out);
      if (w < 0) {
        if (errno == EINTR) continue;
        return Result<uint64_t>::from_errno(errno);
      }
      done += w;
      out += w;
    }
    in += n;
  }
  return static_cast<uint64_t>(in);
}

// The copy is complete and flushed before dup3 swaps it in, so on any earlier failure `fd` still
// refers to the old file. Afterwards `fd` is open for reading and writing at position 0, and a
// lock taken with try_lock on the old handle does not carry over.
Status recreate_open_file(int fd, const std::filesystem::path& at) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return Status::from_errno(errno);
  // Only the permission bits are passed on, and the process's umask may still clear some of them.
  auto copy = open_file(at, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, st.st_mode & 0777);
  if (!copy) return copy.error();
  auto copied = copy_file_bytes(fd, copy->get(), static_cast<uint64_t>(st.st_size));
  if (!copied) return copied.error();
  if (auto s = sync_file(copy->get()); !s) return s;
  if (::dup3(copy->get(), fd, O_CLOEXEC) < 0) return Status::from_errno(errno);
  return {};
}

Status sync_file(int fd) {
  if (int e = faults::take(FaultPoint::Sync)) return Status::from_errno(e);
  if (::fsync(fd) != 0) return Status::from_errno(errno);
  return {};
}

Status flush_folder(const std::filesystem::path& folder) {
  if (int e = faults::take(FaultPoint::FlushFolder)) return Status::from_errno(e);
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Status::from_errno(errno);
  int rc = ::fsync(fd);
  // Saved now, because the close below may overwrite errno.
  int err = errno;
  ::close(fd);
  // Some file systems cannot sync a folder; the rename itself is still done.
  if (rc != 0 && err != EINVAL && err != EROFS) return Status::from_errno(err);
  return {};
}

Status replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (int e = faults::take(FaultPoint::Rename)) return Status::from_errno(e);
  // Both paths must be on one file system; rename fails with EXDEV otherwise.
  if (::rename(from.c_str(), to.c_str()) != 0) return Status::from_errno(errno);
  flush_after_rename(to);
  return {};
}

Status rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (int e = faults::take(FaultPoint::RenameNoReplace)) return Status::from_errno(e);
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
    if (errno != EINVAL && errno != ENOSYS) return Status::from_errno(errno);
    // File systems without RENAME_NOREPLACE: link() also refuses an existing name.
    if (::link(from.c_str(), to.c_str()) != 0) return Status::from_errno(errno);
    ::unlink(from.c_str());
  }
  flush_after_rename(to);
  return {};
}

Result<EntryAttributes> entry_attributes(const std::filesystem::path& path) {
  if (int e = faults::take(FaultPoint::ReadEntry)) return Result<EntryAttributes>::from_errno(e);
  struct stat st;
  // lstat describes the entry itself, so a link to a folder gives directory false and link true.
  if (::lstat(path.c_str(), &st) != 0) return Result<EntryAttributes>::from_errno(errno);
  return EntryAttributes{S_ISDIR(st.st_mode), S_ISLNK(st.st_mode)};
}

Result<FileIdentity> file_identity(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return Result<FileIdentity>::from_errno(errno);
  return identity_of(st);
}

Result<FileIdentity> file_identity(const std::filesystem::path& path, bool follow_links) {
  struct stat st;
  // For a link whose target is gone, following fails with ENOENT, while lstat still describes the
  // link.
  int rc = follow_links ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
  if (rc != 0) return Result<FileIdentity>::from_errno(errno);
  return identity_of(st);
}

}  // namespace kova::platform
