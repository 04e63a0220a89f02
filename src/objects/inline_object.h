// One object standing inside running text: an image, an inline formula, a comment or a
// footnote reference. The HTML reader of table cells and HTML blocks builds it from tags,
// the cell code from Markdown events; the renderer and the editor show it as one unit.
//
//   InlineObject o = inline_object::Comment{"check this"};
//   if (auto* img = std::get_if<inline_object::Image>(&o)) ... img->width ...
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "objects/image_properties.h"

namespace kova {

namespace inline_object {
struct Image {
  std::string src, alt;
  std::optional<std::string> align;
  std::optional<ImageWidth> width;  // none: natural size
  bool operator==(const Image&) const = default;
};
struct MathInline {
  std::string tex;
  bool operator==(const MathInline&) const = default;
};
struct Comment {
  std::string text;
  bool operator==(const Comment&) const = default;
};
struct FootnoteRef {
  std::string id;
  bool operator==(const FootnoteRef&) const = default;
};
}  // namespace inline_object

using InlineObject =
    std::variant<inline_object::Image, inline_object::MathInline, inline_object::Comment, inline_object::FootnoteRef>;

// The variant order of InlineObject; written forms are chosen by it.
enum class InlineObjectKind : uint8_t { Image = 0, MathInline = 1, Comment = 2, FootnoteRef = 3 };
inline InlineObjectKind kind_of(const InlineObject& object) { return static_cast<InlineObjectKind>(object.index()); }

}  // namespace kova
