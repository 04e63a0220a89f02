// The code-block language table: what a fence's language is shown as and how the language
// panel searches it.
//
//   code_blocks::language_label("BASH")   // "Shell" (an alias of Shell comes before Bash)
//   code_blocks::language_label("")       // "code"
//   code_blocks::language_label("zig")    // "zig": unknown tags show as written
#pragma once

#include <array>
#include <span>
#include <string_view>
#include <vector>

#include "editing/line_edits.h"

namespace kova::code_blocks {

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
