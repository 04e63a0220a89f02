// File handles, durable writes, renames and file identity.
#pragma once

#include <dirent.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/sys_error.h"

namespace kova::platform {

// Owns one file descriptor; closes it on destruction.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { reset(); }
  UniqueFd(UniqueFd&& o) noexcept : fd_(o.release()) {}
  UniqueFd& operator=(UniqueFd&& o) noexcept {
    if (this != &o) reset(o.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset(int fd = -1);
  // Closes and reports the error of close(2).
  Status close();

 private:
  int fd_ = -1;
};

// A folder's entries other than "." and "..", read through its descriptor.
class FolderListing {
 public:
  explicit FolderListing(UniqueFd fd);
  // The folder `name` inside the folder `parent_fd`, never opened through a link.
  FolderListing(int parent_fd, const char* name);
  ~FolderListing();
  FolderListing(const FolderListing&) = delete;
  FolderListing& operator=(const FolderListing&) = delete;

  int fd() const;
  // errno of the last failure (opening or reading), 0 when none.
  int error() const { return error_; }
  // The next name, or null at the end or on a failure (error() tells which).
  const char* next();

 private:
  void open(UniqueFd fd);
  DIR* dir_ = nullptr;
  int error_ = 0;
};

// open(2) with O_CLOEXEC added. Fault point Open.
Result<UniqueFd> open_file(const std::filesystem::path& path, int flags, mode_t mode = 0666);
// Creates a file that must not exist yet, for writing. Fault point CreateNew.
Result<UniqueFd> create_new_file(const std::filesystem::path& path, mode_t mode = 0666);
// A nameless file in `folder` (O_TMPFILE), to be named by link_anonymous_file once complete.
// EOPNOTSUPP when the file system or the system cannot do that; other errors are the
// folder's own. Fault point CreateNew.
Result<UniqueFd> create_anonymous_file(const std::filesystem::path& folder, mode_t mode = 0666);
// Gives a file of create_anonymous_file the name `path` (which must not exist).
Status link_anonymous_file(int fd, const std::filesystem::path& path);
// Writes every byte, retrying short writes and EINTR. Fault point Write.
Status write_all(int fd, std::string_view bytes);
// Reads at most `max` bytes from the current position.
Result<std::string> read_up_to(int fd, size_t max);
// Reads a whole file (following links).
Result<std::string> read_file(const std::filesystem::path& path);

// For files whose folder another program may have planted things in (recovery and data
// folders): the last component is never followed as a link, the open never waits on a FIFO
// or device, and anything but a regular file is refused with kNotRegularText (code ELOOP for
// a link, ENODEV otherwise). The descriptor is left in blocking mode.
inline constexpr const char* kNotRegularText = "不是普通文件";
Result<UniqueFd> open_regular(const std::filesystem::path& path, int flags, mode_t mode = 0644);
// As open_regular, for a file only its own folder may name: a file with another hard link
// (writes through it would land in a file elsewhere) is refused with kSharedFileText (EMLINK).
inline constexpr const char* kSharedFileText = "文件另有硬链接";
Result<UniqueFd> open_single_link(const std::filesystem::path& path, int flags, mode_t mode = 0644);
// A folder opened for listing (O_DIRECTORY), never through a link as its last component.
// Fault point ListFolder.
Result<UniqueFd> open_folder(const std::filesystem::path& path);
// Reads a regular file (as open_regular), at most `max` bytes.
Result<std::string> read_regular(const std::filesystem::path& path, size_t max = SIZE_MAX);
// Copies up to `length` bytes from offset 0 of `from` to offset 0 of `to`, leaving both file
// positions alone: copy_file_range (a reflink or an in-kernel copy where the file system
// can), else reads and writes. Returns the bytes copied, fewer when `from` ended first.
// Fault point Write.
Result<uint64_t> copy_file_bytes(int from, int to, uint64_t length);
// For a file whose name went away while it was open: writes a copy of it at `at` (which must
// not exist), flushes it, and makes `fd` refer to the copy (same descriptor number).
Status recreate_open_file(int fd, const std::filesystem::path& at);
// Flushes a file's data and metadata to the disk. Fault point Sync.
Status sync_file(int fd);
// Flushes a folder's entries to the disk, so renames and creations in it survive a crash.
// Fault point FlushFolder.
Status flush_folder(const std::filesystem::path& folder);
// Renames `from` over `to`, replacing it, then flushes the destination folder. Fault point Rename.
// Once renamed, the call succeeds: a folder flush that fails is only written to standard error.
Status replace_file(const std::filesystem::path& from, const std::filesystem::path& to);
// Renames `from` to `to` only when `to` does not exist (EEXIST otherwise), then flushes the
// destination folder (a failed flush is a warning, as above). Fault point RenameNoReplace.
Status rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

// What identifies a file on this system, and when it last changed.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t change_time_ns = 0;  // status change (ctime), ns since 1970
  int64_t modify_time_ns = 0;  // last write (mtime), ns since 1970
  uint64_t size = 0;
  mode_t mode = 0;  // type and permission bits

  bool same_file(const FileIdentity& o) const { return device == o.device && inode == o.inode; }
  bool operator==(const FileIdentity&) const = default;
};

// What a folder entry is, read from the entry itself (a link at the end is not followed).
struct EntryAttributes {
  bool directory = false;  // a folder; never true for a link
  bool link = false;       // a symbolic link
};
// Fault point ReadEntry.
Result<EntryAttributes> entry_attributes(const std::filesystem::path& path);

Result<FileIdentity> file_identity(int fd);
// follow_links false describes a link itself.
Result<FileIdentity> file_identity(const std::filesystem::path& path, bool follow_links = true);

}  // namespace kova::platform
