// One object standing inside running text: an image, an inline formula, a comment or a
// footnote reference. The HTML reader of table cells and HTML blocks builds it from tags,
// the cell code from Markdown events; the renderer and the editor show it as one unit.
//
//   InlineObject o{InlineObject::Comment{"check this"}};
//   if (auto* img = std::get_if<InlineObject::Image>(&o.value)) ... img->width ...
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "objects/image_properties.h"

namespace kova {

// The variant order of InlineObject; written forms are chosen by it.
enum class InlineObjectKind : uint8_t { Image = 0, MathInline = 1, Comment = 2, FootnoteRef = 3 };

struct InlineObject {
  struct Image {
    std::string src;
    std::string alt;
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

  std::variant<Image, MathInline, Comment, FootnoteRef> value;

  InlineObjectKind kind() const { return static_cast<InlineObjectKind>(value.index()); }
  bool operator==(const InlineObject&) const = default;
};

}  // namespace kova
