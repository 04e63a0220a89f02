// The kind of an object opened in the object editor. Six kinds are edited as text between fixed
// markup (see objects/widgets.h); the object editor edits every other kind's whole source.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace kova {

enum class ObjectKind : uint8_t {
  CodeBlock,
  MermaidDiagram,
  MathInline,
  MathBlock,
  Comment,
  FrontMatter,
  Image,
  Link,
  Details,
  HtmlBlock,
  Table,
};

// "code", "mermaid", "math-inline", "math-block", "comment", "front-matter", "image", "link",
// "details", "html-block", "table".
std::string_view object_kind_name(ObjectKind kind);
std::optional<ObjectKind> object_kind_from_name(std::string_view name);

}  // namespace kova
