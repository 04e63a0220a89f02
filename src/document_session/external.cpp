/*
 * Describes a file on disk by size, times, device and inode, so that a save can tell whether
 * another program has touched it since the baseline was taken. The identity is read from an open
 * descriptor, and the path-based functions build on that; `check_target_unchanged` then compares
 * the present state with the user's decision, if there is one, and with the baseline.
 * `sha256_file` is separate and looks at the content itself.
 */
#include "document_session/external.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <vector>

#include "common/utf8_char.h"
#include "platform/files.h"
#include "text_document/markdown_codec.h"

namespace kova::external {

std::string path_text(const fs::path& path) { return utf8::lossy_text(path.native()); }

// All numbers come from one fstat of `fd`, so they describe a single file even if the path is
// replaced meanwhile; `path` is merely recorded.
Result<BaselineIdentity> read_file_identity(const fs::path& path, int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return SessionError::from_errno(errno);
  // A negative time would wrap to a huge value in the unsigned field below.
  if (st.st_mtim.tv_sec < 0) {
    return SessionError::make("file-identity-failed",
                              "文件修改时间早于 Unix epoch：" + std::to_string(st.st_mtim.tv_sec));
  }
  BaselineIdentity id;
  id.path = path_text(path);
  id.physical_len = static_cast<uint64_t>(st.st_size);
  // Example: 1700000000 s and 5 ns give 1700000000000000005.
  id.modified_nanos = static_cast<uint64_t>(st.st_mtim.tv_sec) * 1'000'000'000ULL +
                      static_cast<uint64_t>(st.st_mtim.tv_nsec);
  // Inode numbers are unique only within one file system, hence the device in front.
  id.file_id = "unix:" + std::to_string(static_cast<uint64_t>(st.st_dev)) + ":" +
               std::to_string(static_cast<uint64_t>(st.st_ino));
  // The change time also moves when a program rewrites the file and then sets the old modification
  // time back.
  const int64_t ctime_ns = static_cast<int64_t>(st.st_ctim.tv_sec) * 1'000'000'000LL + st.st_ctim.tv_nsec;
  id.change_stamp = "unix-change:" + std::to_string(ctime_ns);
  return id;
}

Result<BaselineIdentity> read_file_identity_at(const fs::path& path) {
  // Non-blocking, so that a FIFO planted at the path cannot hang the caller.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return SessionError::from_errno(errno);
  auto id = read_file_identity(path, fd);
  ::close(fd);
  return id;
}

// A missing file is an answer here, not an error; stat follows links, so a dangling link counts as
// missing too.
Result<std::optional<BaselineIdentity>> file_identity_at(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return std::optional<BaselineIdentity>();
    return SessionError::from_errno(errno);
  }
  auto id = read_file_identity_at(path);
  if (!id) return std::move(id).error();
  return std::optional<BaselineIdentity>(std::move(*id));
}

std::string identity_json(const std::optional<BaselineIdentity>& identity) {
  return records::identity_fingerprint(identity);
}

// A decision holds for one path and one state of the file. Paths are compared as text after
// normalizing, so "/a/./b.md" matches "/a/b.md", but links are not resolved.
Result<void> check_external_change(const ExternalChangeDecision& decision, const fs::path& target) {
  if (decision.path.lexically_normal() != target.lexically_normal()) {
    return SessionError::make("external-change", kChangedAgain);
  }
  auto now = file_identity_at(target);
  if (!now) return std::move(now).error();
  if (identity_json(*now) != decision.fingerprint) return SessionError::make("external-change", kChangedAgain);
  return {};
}

Result<void> check_target_unchanged(const std::optional<ExternalChangeDecision>& decision, const fs::path& target,
                                    const std::optional<BaselineIdentity>& baseline, bool overwrite_confirmed) {
  // Checked even when overwriting is confirmed: the confirmation applied to the state the user
  // saw, not to a later one.
  if (decision) {
    if (auto r = check_external_change(*decision, target); !r) return r;
  }
  if (!baseline || overwrite_confirmed) return {};
  // Any failure to read the file counts as a change: it is not the file the baseline describes.
  auto now = read_file_identity_at(target);
  if (!now || !(*now == *baseline)) return SessionError::make("external-change", kChangedOnDisk);
  return {};
}

// Path and change stamp are left out, so a renamed file still matches. Without a file id on both
// sides the answer is false.
bool same_file(const BaselineIdentity& a, const BaselineIdentity& b) {
  return a.file_id && b.file_id && *a.file_id == *b.file_id && a.physical_len == b.physical_len &&
         a.modified_nanos == b.modified_nanos;
}

}  // namespace kova::external

namespace kova::digest {

text_document::Result<std::array<uint8_t, 32>> sha256_file(const std::filesystem::path& path) {
  using text_document::SessionError;
  // Only a regular file: /dev/zero or a FIFO named by recovery data would never end.
  auto opened = platform::open_regular(path, O_RDONLY);
  if (!opened) return SessionError::make("io-error", opened.error().message);
  // Ownership leaves the wrapper here, so both ways out of the loop close `fd` themselves.
  const int fd = opened->release();
  text_document::Sha256Sink sink;
  std::vector<char> buf(65536);
  for (;;) {
    const ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n < 0) {
      // An interrupted read delivered no bytes, so repeating it keeps the hash correct.
      if (errno == EINTR) continue;
      // Saved first, because close may overwrite errno.
      const int e = errno;
      ::close(fd);
      return SessionError::from_errno(e);
    }
    if (n == 0) break;
    (void)sink.write(std::string_view(buf.data(), static_cast<size_t>(n)));
  }
  ::close(fd);
  return sink.finish();
}

}  // namespace kova::digest
