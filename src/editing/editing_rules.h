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

#include "editing/line_edits.h"

namespace kova::editing_rules {

struct ImgTag {
  uint64_t start = 0;
  uint64_t end = 0;                               // just past ">"
  std::map<std::string, std::string> attributes;  // lower-case names, decoded values
};

// The first "<img" (any case) in [start, end), when it reads as an opening img tag with a
// `src` attribute that ends by `end`; only that first one is looked at.
std::optional<ImgTag> find_img_tag(std::string_view text, uint64_t start, uint64_t end);

// Indents or outdents lines at their first byte: an indent inserts `indent`; an outdent removes
// one tab, or the leading blanks up to the length of `indent`.
std::vector<line_edits::LineEdit> line_indent_edits(std::string_view text,
                                                    const std::vector<line_edits::LineRange>& lines, bool outdent,
                                                    std::string_view indent);

}  // namespace kova::editing_rules
