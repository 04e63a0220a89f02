// The code-block language table: what a fence's language is shown as and how the language
// panel searches it.
//
//   code_blocks::language_label("BASH")   // "Shell" (an alias of Shell comes before Bash)
//   code_blocks::language_label("")       // "code"
//   code_blocks::language_label("zig")    // "zig": unknown tags show as written
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "editing/line_edits.h"

namespace kova::parse {
struct ParsedWindow;
}  // namespace kova::parse

namespace kova::code_blocks {

// One fenced code block of a window, in local offsets.
struct CodeFence {
  bool closed = false;                         // it has a closing fence line
  uint64_t closing_start = 0, closing_end = 0;  // the closing run (when closed)
  uint64_t block_start = 0;
  uint64_t opening_start = 0, opening_end = 0;    // the opening run of backticks or tildes
  uint64_t language_start = 0, language_end = 0;  // first word of the info string
  uint64_t content_start = 0, content_end = 0;    // the editable lines, past the container prefix
  uint64_t prefix_start = 0, prefix_end = 0;      // what every new line of the block begins with
  bool single_line = false;                       // only the opening line exists
  bool operator==(const CodeFence&) const = default;
};

// The fenced block whose "code" node holds the offset (both ends inclusive; the end of a
// closed block is outside it); none for an indented block or no block.
std::optional<CodeFence> fence_info_at(const parse::ParsedWindow& window, uint64_t offset);
// The text that closes an unclosed block at its content end (a line break unless one is
// there, the container prefix and the opening run); none for a closed block.
std::optional<std::string> closing_fence_text(const CodeFence& fence, std::string_view text);

struct Language {
  std::string_view label;  // what the editor shows
  std::string_view name;   // the canonical tag, lower case
  std::array<std::string_view, 2> aliases;  // empty slots unused
};

// The 34 languages in their order.
std::span<const Language> languages();
// The first entry whose name or alias equals the tag (ASCII case ignored) gives its label.
std::string_view language_label(std::string_view tag);
// The query (already lower case) is a substring of the lower-cased label, the name or an alias.
bool language_matches(const Language& language, std::string_view query);

// Indents or outdents the lines of a code block: each edit stands at the first byte of its line
// that lies inside the block's content. An indent inserts the block's indent text; an outdent
// removes one tab, or the leading blanks up to the indent text's length.
std::vector<line_edits::LineEdit> line_indent_edits(std::string_view text,
                                                    const std::vector<line_edits::LineRange>& lines,
                                                    line_edits::LineRange content, bool outdent,
                                                    std::string_view indent);

}  // namespace kova::code_blocks
