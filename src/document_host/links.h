// Following links from the editor. A destination resolves to a web or mail address, an
// in-document anchor, a local Markdown document or a local attachment. Addresses (http, https,
// mailto), anchors and Markdown documents are followed at once; an attachment is checked in
// the background and opened only after the user confirmed its full path.
//
//   auto target = link_open::resolve_link_target("../a.md#intro", "/notes/b.md");
//   host.activate_link("#intro");            // a session action to the heading
//
// The heading line end (session_actions::locate_heading_line_end) serves revealing a heading
// that is not mounted.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "document_host/cross_window.h"
#include "document_host/geometry.h"
#include "app/outcome.h"
#include "platform/link_paths.h"

namespace kova::link_open {

using host::EditResult;

struct External { std::string url; };
struct Anchor { std::string fragment; };
struct MarkdownFile { std::string path; std::optional<std::string> fragment; };
struct Attachment { std::string path; };
using LinkTarget = std::variant<External, Anchor, MarkdownFile, Attachment>;

inline constexpr const char* kInvalidLink = "链接地址无效或包含不支持的协议";
inline constexpr const char* kRelativeNeedsSave = "请先保存当前文档，再打开相对路径链接";
inline constexpr const char* kBadEncoding = "链接的 URL 编码无效";
inline constexpr const char* kUnsupportedLocal = "本地链接支持 Markdown、PDF、Office、CSV 和常见图片附件";
inline constexpr const char* kDevicePath = platform::kAttachmentDevicePath;
inline constexpr const char* kDataStream = platform::kAttachmentDataStream;
inline constexpr const char* kAttachmentType = platform::kAttachmentType;
inline constexpr const char* kAttachmentMissing = "附件不存在或无法访问：";
inline constexpr const char* kAttachmentInfo = "无法读取附件信息：";
inline constexpr const char* kNotAFile = "附件路径不是文件";
inline constexpr const char* kInvalidAttachment = "附件路径无效";

EditWindowError invalid_link();
EditWindowError relative_link_needs_save();
std::string invalid_attachment();

// Every "%" followed by two hex digits; the result UTF-8 without control characters.
EditResult<std::string> percent_decode_strict(std::string_view text);
bool is_attachment_extension(std::string_view path);
// What a followed destination means. No file access: safe on the UI thread.
EditResult<LinkTarget> resolve_link_target(std::string_view destination,
                                           const std::optional<std::string>& document_path,
                                           const platform::LinkPathRules& rules = platform::native_link_rules());
// Nothing when the path may name an attachment, else the refusal text.
std::optional<std::string> validate_attachment_path(std::string_view path,
                                                    const platform::LinkPathRules& rules = platform::native_link_rules());
// The local path of a file URL (text); none when it names none.
std::optional<std::string> attachment_path(std::string_view file_url,
                                           const platform::LinkPathRules& rules = platform::native_link_rules());
// The canonical path to open, or the refusal text. Touches the file system: background only.
Expected<std::string> check_attachment(const std::string& path,
                                       const platform::LinkPathRules& rules = platform::native_link_rules());

}  // namespace kova::link_open

namespace kova::host {

// Asks the user before an attachment opens; `done` gets the answer (on the UI thread).
class LinkConfirmer {
 public:
  virtual ~LinkConfirmer() = default;
  virtual void confirm_open(const std::string& full_path, std::function<void(bool)> done) = 0;
};

inline constexpr const char* kHeadingBeyondWindow = "标题行超出当前窗口，无法安全定位行末。";

struct HeadingLineEnd {
  session_window::SessionWindow window;
  uint64_t line_end = 0;
  std::vector<session_window::GeometryEntry> geometry;
};

namespace session_actions {
// The end of the line that starts at `offset` inside `w` (the first CR or LF after it); Range
// off a character boundary, Context when the line runs past a window [from, to) that stops
// short of the document's end.
EditResult<uint64_t> heading_line_end_in(std::string_view text, uint64_t from, uint64_t to, uint64_t document_length,
                                         uint64_t offset);
EditResult<HeadingLineEnd> locate_heading_line_end(const SessionContext& ctx, const CancelToken& token,
                                                   uint64_t revision, uint64_t offset);
}  // namespace session_actions

}  // namespace kova::host
