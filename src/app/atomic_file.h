// Writing files so that no reader ever sees a partial one: the content goes into a temporary
// sibling file, is flushed to the disk and then replaces the target in one rename. On any
// failure the temporary file is deleted and the target keeps its old content.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/outcome.h"
#include "platform/sys_error.h"

namespace kova::atomic_file {

namespace fs = std::filesystem;

// "." + file name + "." + pid + "." + ns since 1970 + ".tmp" in `folder`. A file name that is
// not valid UTF-8 becomes "document.md". When the clock gives a time already used in this
// process, "." + a counter goes before ".tmp" so that two writers never share a name.
fs::path temp_sibling_path(const fs::path& folder, const fs::path& target);
// The name rule with its inputs given (for tests of the rule itself).
std::string temp_sibling_name(const fs::path& target, uint64_t pid, unsigned __int128 ns);
// The file-name part of that rule. A name longer than kTempStemLimit bytes is cut at a whole
// character and ends in "~" + 12 digits of its SHA-256, so that the temporary name (at most
// 58 bytes more) stays within the 255 bytes a folder entry may have.
inline constexpr size_t kTempStemLimit = 180;
std::string temp_sibling_stem(const fs::path& target);
// `name` when it has at most `limit` bytes, else its start and "~" + 12 digits of its digest,
// `limit` bytes in all (fewer when a character would be split).
std::string short_file_name(const std::string& name, size_t limit);

// Deletes the temporary siblings of `target` that a crashed writer left behind: only names of
// the rule above for this file's own name, written by a process that no longer runs. Returns
// how many were deleted.
size_t remove_stale_temp_siblings(const fs::path& target);

// A text the writer fails with and the application catalogue key a reader sees it by. A step's
// text is its key's "zh-CN" template up to "{reason}"; a reason's is its key's whole text. The
// text stays in records and logs; the failure carries the key (`Outcome::key`).
struct WriterText {
  std::string_view key;
  const char* text;
};

// The step a failure happened at leads its message, the reason after it: making, writing and
// syncing the temporary sibling (in the target's folder), then replacing the target.
inline constexpr WriterText kCreateFailed{"document.tempCreateFailed", "创建临时保存文件失败："};
inline constexpr WriterText kWriteFailed{"document.tempWriteFailed", "写入临时保存文件失败："};
inline constexpr WriterText kSyncFailed{"document.tempSyncFailed", "同步临时保存文件失败："};
inline constexpr WriterText kSaveFailed{"document.replaceFailed", "保存文件失败："};

// The reasons of the writer's own: a name or path longer than the system allows, a target
// changed by another program, a read-only target.
inline constexpr WriterText kNameTooLong{"app.nameTooLong", "文件名或路径超出了系统允许的长度"};
inline constexpr WriterText kChangedOnDisk{"session.modifiedExternally", "文件已被外部修改，当前编辑仍然保留"};
inline constexpr WriterText kReadOnlyTarget{"app.targetReadOnly", "目标文件是只读文件，当前编辑仍然保留"};

// Every step and every reason of its own the writer fails with.
inline constexpr WriterText kWriterSteps[] = {kCreateFailed, kWriteFailed, kSyncFailed, kSaveFailed};
inline constexpr WriterText kWriterReasons[] = {kNameTooLong, kChangedOnDisk, kReadOnlyTarget};

// Renames over the target and flushes its folder.
platform::Status replace_file(const fs::path& from, const fs::path& to);
// Renames only when the destination does not exist.
platform::Status move_file(const fs::path& from, const fs::path& to);

// Where a write to `target` really lands: a symbolic link is followed to the file it names, so
// the link stays a link.
fs::path resolve_write_target(const fs::path& target);

// Writes bytes through a temporary sibling. The parent folder must exist.
Outcome write_atomically(const fs::path& target, std::string_view bytes);

// Writes a document's text into an open file (byte-order mark and encoding are the writer's);
// returns an error message or nothing.
using SourceWriter = std::function<std::optional<std::string>(int fd)>;

struct SourceChecks {
  // The external-change check against the recorded baseline: a message when the file changed
  // or the check failed.
  std::function<std::optional<std::string>(const fs::path& target)> external_change;
  // Compares the identity read from the open target with the expected one.
  std::function<bool(int fd, const fs::path& target)> identity_matches;
  bool skip_identity_check = false;
  // Runs once the text is written and before the checks, so before the target is touched: a
  // message stops the write.
  std::function<std::optional<std::string>()> after_write;
};

Outcome write_document_source(const fs::path& target, const SourceWriter& write_text,
                              const SourceChecks& checks = {});
// A new file only: an existing file at `target` is never overwritten.
Outcome write_source_copy(const fs::path& target, const SourceWriter& write_text);

// An 8 KiB write buffer over an open file.
class BufferedWriter {
 public:
  explicit BufferedWriter(int fd) : fd_(fd) {}
  platform::Status write(std::string_view bytes);
  platform::Status flush();

 private:
  int fd_;
  std::string buffer_;
};

// Writes through a temporary sibling: `fill` writes the open file (its message is given after
// kWriteFailed); once the file is on the disk, `before_replace` may still stop the replace with
// a message given as it is. The target keeps its old content on any failure.
using FileFill = std::function<std::optional<std::string>(int fd)>;
Outcome write_through_temp(const fs::path& target, const FileFill& fill,
                           const std::function<std::optional<std::string>()>& before_replace = {});

}  // namespace kova::atomic_file
