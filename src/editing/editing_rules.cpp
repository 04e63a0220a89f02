#include "editing/editing_rules.h"

#include "common/ascii.h"
#include "common/syntax.h"

namespace kova::editing_rules {

std::optional<ImgTag> find_img_tag(std::string_view text, uint64_t start, uint64_t end) {
  end = std::min<uint64_t>(end, text.size());
  for (uint64_t i = start; i < end && end - i > 3; ++i) {
    if (!ascii::iequal(text.substr(i, 4), "<img")) continue;
    auto tag = syntax::parse_html_tag(text, i);
    if (!tag || tag->name != "img" || tag->closing || tag->end > end || !tag->attributes.contains("src")) {
      return std::nullopt;
    }
    return ImgTag{i, tag->end, std::move(tag->attributes)};
  }
  return std::nullopt;
}

std::vector<line_edits::LineEdit> line_indent_edits(std::string_view text,
                                                    const std::vector<line_edits::LineRange>& lines, bool outdent,
                                                    std::string_view indent) {
  std::vector<line_edits::LineEdit> out;
  out.reserve(lines.size());
  for (const auto& line : lines)
    out.push_back(line_edits::indent_edit(text, line.start, line.end, outdent, indent, indent.size()));
  return out;
}

}  // namespace kova::editing_rules
