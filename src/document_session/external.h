// File identity: what a document's file was when the session last read or wrote it, and the
// checks that stop a save from overwriting changes another program made since.
//
// On this system a file is identified by its device and inode ("fileId") and its status
// change time ("changeStamp"), beside its length and last-write time.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "records/recovery.h"
#include "text_document/session_error.h"

namespace kova::external {

namespace fs = std::filesystem;
using records::BaselineIdentity;
using text_document::Result;
using text_document::SessionError;

// The file's path and its fingerprint as the user was shown them when deciding how to handle
// a change.
struct ExternalChangeDecision {
  fs::path path;
  std::string fingerprint;
};

inline constexpr const char* kChangedAgain = "文件再次发生变化，请重新选择处理方式；当前编辑仍然保留";
inline constexpr const char* kChangedOnDisk = "文件已被外部修改，当前编辑仍然保留";

// The identity of an open file; `path` is only recorded.
Result<BaselineIdentity> read_file_identity(const fs::path& path, int fd);
// Opens the path for reading, reads the identity and closes it; a missing file is "io-error".
Result<BaselineIdentity> read_file_identity_at(const fs::path& path);
// None when nothing exists at the path.
Result<std::optional<BaselineIdentity>> file_identity_at(const fs::path& path);
// 64 lower-case hex digits of SHA-256 over the identity's compact JSON, or over "null".
std::string identity_json(const std::optional<BaselineIdentity>& identity);

// The file at `target` still has the identity the user decided on.
Result<void> check_external_change(const ExternalChangeDecision& decision, const fs::path& target);
// The check a save runs before writing and again before replacing the file.
Result<void> check_target_unchanged(const std::optional<ExternalChangeDecision>& decision, const fs::path& target,
                                    const std::optional<BaselineIdentity>& baseline, bool overwrite_confirmed);

// Same file id, length and last-write time (path and change stamp are not compared).
bool same_file(const BaselineIdentity& a, const BaselineIdentity& b);

// Text of a path for records and statuses; bytes that are not UTF-8 become U+FFFD.
std::string path_text(const fs::path& path);

}  // namespace kova::external

namespace kova::digest {
// SHA-256 of a whole file, streamed; open and read failures are "io-error".
text_document::Result<std::array<uint8_t, 32>> sha256_file(const std::filesystem::path& path);
}  // namespace kova::digest
