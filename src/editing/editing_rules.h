// Image tags inside source text, for the renderer's image tags, table image lookups and
// the image controls.
//
//   auto tag = editing_rules::find_img_tag(text, 0, text.size());
//   if (tag) ... tag->attributes["src"] ...
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/syntax.h"
#include "editing/line_edits.h"

namespace kova::editing_rules {

// The image tag scan lives with the HTML tag reader, below the layers that also need it.
using syntax::ImgTag;
using syntax::find_img_tag;

// Indents or outdents lines at their first byte: an indent inserts `indent`; an outdent removes
// one tab, or the leading blanks up to the length of `indent`.
std::vector<line_edits::LineEdit> line_indent_edits(std::string_view text,
                                                    const std::vector<line_edits::LineRange>& lines, bool outdent,
                                                    std::string_view indent);

}  // namespace kova::editing_rules
