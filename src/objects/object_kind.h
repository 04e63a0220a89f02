// The kind of an object opened in the object editor: one byte, stored in the draft, choosing the
// editor's title, its placement and how its text is written back. The formula, comment and
// front-matter kinds are edited as text between fixed markup (see objects/widgets.h); the object
// editor edits every other kind's whole source.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace kova {

enum class ObjectKind : uint8_t {
  CodeBlock = 0,
  InlineMath = 1,
  NewInlineMath = 2,
  NewInlineComment = 3,
  InlineComment = 4,
  NewMathBlock = 5,
  NewCommentBlock = 6,
  MathBlock = 7,
  CommentBlock = 8,
  FrontMatter = 9,
  MermaidDiagram = 10,
  Image = 11,
  Link = 12,
  Details = 13,
  HtmlBlock = 14,  // as a request: let the editor tell comment, front matter and HTML apart
  Table = 15,
};

// "code", "math-inline", "new-math-inline", "new-comment", "comment", "new-math-block",
// "new-comment-block", "math-block", "comment-block", "front-matter", "mermaid", "image", "link",
// "details", "html-block", "table".
std::string_view object_kind_name(ObjectKind kind);
std::optional<ObjectKind> object_kind_from_name(std::string_view name);

}  // namespace kova
