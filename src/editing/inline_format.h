// Inline formats over a parsed window: the text segments a selection covers, the format probe,
// applying, removing and clearing formats, and the caret paths of the toggle command. Markdown
// markers are preferred; HTML tags are written wherever markers would not read back as the
// chosen format, and code that becomes plain text is escaped so that it stays literal.
//
//   auto state = inline_commands::format_state(window, anchor, head, 0);   // 1: all bold
//   auto out = inline_commands::apply_inline_format(window, anchor, head, 0, 2);  // toggle bold
//   auto out = inline_commands::toggle_inline(window, anchor, head, 2);   // inline code
//
// Kinds: 0 bold, 1 italic, 2 inline code, 3 strikethrough, 4 underline, 5 highlight,
// 6 superscript, 7 subscript, 8 link; 255 every kind (clearing only). Anchor and head are
// document offsets in either order; every function is pure.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "document_host/mapping.h"
#include "editing/commands.h"
#include "editing/edit_lists.h"

namespace kova {
struct InlineMark;
}  // namespace kova

namespace kova::inline_commands {

inline constexpr uint8_t kAllFormats = 255;
inline constexpr const char* kCutMarker = "格式选区截断语法标记";
inline constexpr const char* kPartialCode = "不能在部分行内代码中插入格式标记";
inline constexpr const char* kPartialCodeClear = "部分清除行内代码需要保留字面内容";
inline constexpr const char* kStandaloneHtmlCode = "独立 HTML 代码的部分格式取消";

// The text blocks of the window clipped to local [a, b), in text order.
std::vector<commands::ByteRange> text_segments(const parse::ParsedWindow& window, uint64_t a, uint64_t b);
// The segments a format of kind k applies to: link destinations left out, code spans covered
// whole or refused.
host::EditResult<std::vector<commands::ByteRange>> format_segments(const parse::ParsedWindow& window, uint64_t anchor,
                                                                   uint64_t head, uint8_t kind);
// Every non-marker character of every segment lies in a span of the kind (true for none).
bool segments_covered(const parse::ParsedWindow& window, const std::vector<commands::ByteRange>& segments,
                      uint8_t kind, const std::vector<commands::ByteRange>& marker_ranges);
// 1 when the kind covers the selection, 0 when not, 2 when there is no segment.
host::EditResult<uint8_t> format_state(const parse::ParsedWindow& window, uint64_t anchor, uint64_t head, uint8_t kind);
// Mode 0 applies, 1 removes, 2 toggles; kind 255 removes every format but links.
commands::CommandOutcome apply_inline_format(const parse::ParsedWindow& window, uint64_t anchor, uint64_t head,
                                             uint8_t kind, uint8_t mode);
// Drops the span's markers and re-wraps its content outside [s, e) in HTML tags.
void clear_span_part(mapping::FormatPatchSet& set, const InlineMark& span, uint64_t s, uint64_t e,
                     const std::vector<commands::ByteRange>& marker_ranges);
// The whole code span as plain text (document offsets), punctuation escaped.
std::vector<host::Replacement> unwrap_code_span(const parse::ParsedWindow& window, const InlineMark& span);
// Inline code removed from the selected part of the span; the rest stays code.
commands::CommandOutcome clear_code_part(const parse::ParsedWindow& window, uint64_t anchor, uint64_t head,
                                         const InlineMark& span);
// "<strong>", "</strong>" and the like; strikethrough as "<del>".
std::pair<std::string, std::string> html_tag_pair(uint8_t kind);
// The two document positions moved through format replacements: the selection covers the
// formatted text without its markers.
std::pair<uint64_t, uint64_t> select_after_format(const std::vector<host::Replacement>& edits, uint64_t anchor,
                                                  uint64_t head);

// The command paths: toggling kind 0..7 over a selection or at a caret, and clearing formats.
commands::CommandOutcome toggle_inline(const parse::ParsedWindow& window, uint64_t anchor, uint64_t head, uint8_t kind);
commands::CommandOutcome clear_format(const parse::ParsedWindow& window, uint64_t anchor, uint64_t head);

}  // namespace kova::inline_commands
