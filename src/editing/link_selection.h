// A link over running text: the request for a selection across formats, paragraphs and cells,
// and one link per run of selected body text, touched links unwrapped with their outside parts
// kept linked to their own destination.
//
//   auto req = link_selection::selection_link(window, anchor, head, lo, hi, links);
//   auto out = link_selection::apply_link_to_selection(*req, window, anchor, head, "t", "https://x");
//
// lo and hi are window-local; anchor and head document offsets. Pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "document_host/mapping.h"
#include "editing/edit_lists.h"
#include "editing/link_edit.h"

namespace kova {
struct InlineMark;
}  // namespace kova

namespace kova::link_selection {

inline constexpr const char* kCutDelimiter = "链接选区不能截断语法标记";
inline constexpr const char* kCutEscape = "链接选区不能截断转义或实体字符";
inline constexpr const char* kCutHtml = "链接选区不能截断 HTML 标记或实体";
inline constexpr const char* kNewTextAcross = "跨段落或单元格只能修改链接地址，不能替换显示文字";

host::EditResult<link_edit::LinkSelection> selection_link(const parse::ParsedWindow& window, uint64_t anchor,
                                                          uint64_t head, uint64_t lo, uint64_t hi,
                                                          const std::vector<link_edit::LinkSelection>& links);
// `destination` absent removes the links from the selection.
commands::CommandOutcome apply_link_to_selection(const link_edit::LinkSelection& request,
                                                 const parse::ParsedWindow& window, uint64_t anchor, uint64_t head,
                                                 std::string_view text, std::optional<std::string_view> destination);
// The opening and closing text of one linked piece; an anchor's "id" and "name" only when `first`.
std::pair<std::string, std::string> link_wrapper(const parse::ParsedWindow& window, uint64_t start, uint64_t end,
                                                 const link_edit::LinkSelection* link, std::string_view destination,
                                                 bool first);
// The parts of [start, end) that one link encloses: format delimiters and link syntax left out.
std::vector<commands::ByteRange> content_runs(const parse::ParsedWindow& window, uint64_t start, uint64_t end,
                                              const std::vector<link_edit::LinkSelection>& touched);
// Patches turning a code span into HTML; characters inside `kept` stay as they are.
void code_span_to_html(const parse::ParsedWindow& window, const InlineMark& span,
                       std::optional<commands::ByteRange> kept, mapping::FormatPatchSet& set);

}  // namespace kova::link_selection
