// The link request at a selection, the window's links and one link edit from the popover's two
// fields, with the escapes every link edit writes.
//
//   auto req = link_edit::link_at_selection(window, anchor, head);      // the link or a new one
//   auto out = link_edit::apply_link(*req, window, "label", "https://x");   // nullopt removes
//   link_edit::escape_label("*[x]*")         // "\*&#91;x&#93;\*"
//   link_edit::format_destination("a b)")    // "<a b\)>"
//
// Offsets in a request are window-local; anchor and head are document offsets. Pure functions.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "document_host/link_context.h"
#include "editing/commands.h"
#include "i18n/edit_window_error.h"

namespace kova::link_edit {

inline constexpr const char* kPendingReference = "引用目标仍在准备，暂不能编辑链接地址";
inline constexpr const char* kLinkInCode = "代码块内不能应用链接格式";
inline constexpr const char* kBadLabel = "链接标签边界无效";
inline constexpr const char* kBadDestination = "请输入有效的网页、邮件、锚点或文件路径链接";
inline constexpr const char* kNoBodyText = "选区没有可应用链接的行内正文";

host::EditResult<LinkSelection> link_at_selection(const parse::ParsedWindow& window, uint64_t anchor, uint64_t head);
// The same with window-local offsets; the found link's text and destination are emptied and
// is_link cleared (the quick-insert host writes a new link there).
host::EditResult<LinkSelection> link_context_for_range(const parse::ParsedWindow& window, uint64_t anchor,
                                                       uint64_t head);
// Inline, autolink, reference and HTML <a> links in source order.
host::EditResult<std::vector<LinkSelection>> window_links(const parse::ParsedWindow& window);
// `destination` absent removes the link, keeping its label source.
commands::CommandOutcome apply_link(const LinkSelection& request, const parse::ParsedWindow& window,
                                    std::string_view text, std::optional<std::string_view> destination);

// Trimmed of Unicode white space and checked: no control characters, only http, https, mailto,
// file and drive paths as schemes; a colon that is no scheme separator is fine.
bool valid_destination(std::string_view trimmed);
std::string trim_unicode_space(std::string_view text);

std::string plain_label(const parse::ParsedWindow& window, uint64_t start, uint64_t end);
std::string escape_label(std::string_view text);
std::string format_destination(std::string_view destination);
std::string escape_table_pipes(std::string_view text);
std::string escape_link_title(std::string_view title);
std::string html_fragment_text(std::string_view fragment);
// Offset of the "]" that closes the label a source starts with.
std::optional<uint64_t> label_end(std::string_view source);

}  // namespace kova::link_edit

namespace kova::link_display {
// The destination with percent escapes of letters, digits and whole printable characters decoded.
std::string display_destination(const link_edit::LinkSelection& request);
}  // namespace kova::link_display
