// Plain-text labels and HTML forms of inline objects, for the renderer, table cells and
// the semantic-table conversion.
//
//   link_display::object_label(obj)                                   // "[图片：cat]", "注释", ...
//   link_display::inline_object_html(InlineObjectKind::Comment, "a")  // the comment span
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "objects/inline_object.h"

namespace kova::link_display {

// An image "[图片：" + alt + "]", a formula its TeX, a comment "注释", a footnote "[" + id + "]".
std::string object_label(const InlineObject& object);
// The HTML span or sup that stands for the object inside an HTML table cell; none for images.
std::optional<std::string> inline_object_html(InlineObjectKind kind, std::string_view text);

// Double-quoted attribute value: " & < > become references.
std::string escape_attribute(std::string_view text);
// Element text: & < > become references.
std::string escape_html_text(std::string_view text);

}  // namespace kova::link_display
