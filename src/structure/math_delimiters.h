// The math projection: a same-length rewrite of Markdown text after which the
// parser reads «\(..\)» and «\[..\]» as dollar math and keeps a display
// formula whole across "===" lines.
//
//   auto p = math_delimiters::project_math(text, options, {});
//   md::Parser parser(p.text.view(), options);       // offsets are offsets of `text`
//   ... structure_index::restore_math_event(p, event, storage) gives formulas back
//
// Only ASCII bytes are rewritten, with control bytes 0x01..0x08 that the text
// does not hold, so every offset the parser reports is valid in the input.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "markdown_parser/markdown_parser.h"
#include "common/syntax.h"

namespace kova {

struct MathProjection {
  syntax::TextCopy text;                   // same byte length as the input
  std::optional<char> equals_substitute;   // over "=" of underline runs inside display math
  std::optional<char> inline_substitute;   // beside "$" in place of the parenthesis of \( and \)
  std::optional<char> dollar_substitute;   // over "$" inside a rewritten bracket formula
};

namespace syntax {
// Repairs display formulas that hold setext underline lines.
MathProjection ascii_math_projection(std::string_view text, markdown_parser::Extension options,
                                     const markdown_parser::BrokenLinkResolver& resolver);
}  // namespace syntax

namespace math_delimiters {
// Bracket delimiters become dollar delimiters, then the underline repair.
MathProjection project_math(std::string_view text, markdown_parser::Extension options,
                            const markdown_parser::BrokenLinkResolver& resolver);
}  // namespace math_delimiters

namespace structure_index {
// The input's characters back in a formula of the projected text.
std::string restore_math_text(const MathProjection& projection, std::string_view text);
// Math events get their formula restored into `storage` (their text then views
// it); every other event is returned unchanged.
markdown_parser::Event restore_math_event(const MathProjection& projection, markdown_parser::Event event,
                                          std::string& storage);
}  // namespace structure_index

}  // namespace kova
