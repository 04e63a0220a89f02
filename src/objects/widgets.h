// Objects edited as plain text between fixed markup: fenced code blocks and Mermaid diagrams,
// inline and block formulas, HTML comments and front matter. A split cuts the source into the
// fixed prefix, the editable content and the fixed suffix; a compose puts edited content back,
// lengthening a code fence the content would close and refusing content that would end the
// object early or leak out of it.
//
//   auto parts = widgets::split_object_source("$$\nx\n$$", ObjectKind::MathBlock);
//   // prefix "$$\n", content "x", suffix "\n$$"
//   auto text = widgets::compose_object_source(*parts, "a $$ b");   // Unsupported: 公式内容不能包含块围栏
//
// Pure; prefix + content + suffix is always the source that was split.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "i18n/edit_window_error.h"
#include "objects/object_kind.h"

namespace kova {

struct ObjectSourceParts {
  std::string prefix;                   // opening marker and, for block kinds, its line break
  std::string suffix;                   // line break, closing marker and anything after it
  std::optional<char32_t> fence_char;   // "`" or "~" for code blocks and diagrams
  std::size_t fence_len = 0;            // the opening fence run; 0 without a fence
  ObjectKind kind = ObjectKind::CodeBlock;
  std::string content;
  bool operator==(const ObjectSourceParts&) const = default;
};

namespace widgets {

// None for the other kinds, and for a source without the kind's form.
std::optional<ObjectSourceParts> split_object_source(std::string_view source, ObjectKind kind);
// The text that replaces the object's source, or the refusal (Unsupported) of the content.
BasicResult<std::string, EditWindowError> compose_object_source(const ObjectSourceParts& parts,
                                                                std::string_view content);
// Whether one of the matches (offsets into `text`, in order) is not escaped: at offset 0, or
// after an even number of consecutive backslashes.
bool has_unescaped_match(const std::vector<std::size_t>& matches, std::string_view text);
// The longest run of `fence` opening a line of `content` after the line's indent ("\r\n" ends a
// line too), at least `at_least`: a fence longer than it cannot be closed by the content.
std::size_t longest_line_fence(std::string_view content, char fence, std::size_t at_least = 0);

}  // namespace widgets

}  // namespace kova
