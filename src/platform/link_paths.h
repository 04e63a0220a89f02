// How a followed link's local paths read on one operating system: which destinations are
// absolute paths, how paths and file URLs convert, which attachment paths may be handed to the
// desktop, and the two file-system questions an attachment check asks.
//
//   const auto& rules = platform::native_link_rules();           // POSIX rules on Linux
//   rules.absolute_path_url("/notes/a.md")                        // "file:///notes/a.md"
//   platform::windows_link_rules().absolute_path_url("C:\\d\\a")  // "file:///C:/d/a"
//
// The Windows rules are plain string code; their file-system questions go to a probe that
// tests replace (the default one finds no file: there is no Windows volume here).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace kova::platform {

inline constexpr const char* kAttachmentDevicePath = "不支持打开 UNC、网络共享或设备路径附件";
inline constexpr const char* kAttachmentDataStream = "附件路径不能包含备用数据流";
inline constexpr const char* kAttachmentType = "附件类型或路径不受支持";

// A file URL split into its host and its decoded path ("/" separated, leading "/").
struct FileUrlParts {
  std::string host;
  std::string path;
  bool operator==(const FileUrlParts&) const = default;
};

enum class FileKind { Regular, NotAFile };

// Answers of the file system; errors are the system's error text.
class FileProbe {
 public:
  virtual ~FileProbe() = default;
  // The absolute path with links followed.
  virtual BasicResult<std::string, std::string> canonical(const std::string& path) = 0;
  // The metadata of the path itself (links not followed).
  virtual BasicResult<FileKind, std::string> kind(const std::string& path) = 0;
};

class LinkPathRules {
 public:
  virtual ~LinkPathRules() = default;
  // A destination written as an absolute local path, as file-URL text to parse; none when the
  // destination is no such path.
  virtual std::optional<std::string> absolute_path_url(std::string_view destination) const = 0;
  // The file URL of a local path; none when the path cannot be one.
  virtual std::optional<FileUrlParts> file_url_of(std::string_view path) const = 0;
  // The local path a file URL names, from its host and its still percent-encoded path.
  virtual std::optional<std::string> local_path_of(std::string_view host, std::string_view encoded_path) const = 0;
  // Nothing when an attachment at `path` may be handed to the desktop, else the refusal.
  virtual std::optional<std::string> validate_attachment_path(std::string_view path) const = 0;
  virtual FileProbe& files() const = 0;
};

// The file name's extension after its last ".", as written; empty when there is none.
std::string_view path_extension(std::string_view path, char separator_a, char separator_b);
// Attachment types, ASCII case ignored; an extension of 16 bytes or more never matches.
bool is_attachment_extension(std::string_view extension);

const LinkPathRules& posix_link_rules();
const LinkPathRules& windows_link_rules();
// Windows rules whose file-system questions go to `probe` (kept by reference).
std::unique_ptr<LinkPathRules> windows_link_rules_with(FileProbe& probe);
// The rules of the system Kova runs on.
const LinkPathRules& native_link_rules();

}  // namespace kova::platform
