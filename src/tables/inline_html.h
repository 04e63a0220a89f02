// Inline HTML content: the flat list of text runs and inline objects that a
// paragraph of a semantic table cell or an HTML block holds, with the formats
// and link in force and the exact source range of every node.
//
//   std::vector<html_table::InlineNode> nodes;  std::vector<html_table::FormatSpan> spans;
//   for (const auto& child : p.children)
//     if (!html_table::read_inline_html(text, child, {}, std::nullopt, nodes, spans)) return refused;
//   auto atom = html_table::parse_inline_atom(text, offset);  // an image, formula, comment or footnote there
//   html_table::link_destination_range("](<a b>)");           // {3, 6}
//
// Only a closed set of elements and attributes is accepted; anything else
// refuses the whole paragraph. The source text is never changed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "objects/inline_object.h"
#include "tables/html_element.h"

namespace kova {

namespace html_table {

enum class InlineMark : uint8_t { Bold, Italic, Code, Strike, Underline, Highlight, Superscript, Subscript, Link };

// One format element of the source: its start tag, content and end tag.
struct FormatSpan {
  uint64_t open_start = 0, open_end = 0;
  uint64_t content_start = 0, content_end = 0;
  uint64_t close_start = 0, close_end = 0;
  InlineMark mark = InlineMark::Bold;
  bool operator==(const FormatSpan&) const = default;
};

struct InlineNode {
  std::string text;  // source text of a run, decoded reference, "\n" for a break, or the object's label
  std::vector<InlineMark> marks;  // outermost first
  std::optional<std::string> link;
  std::optional<InlineObject> object;
  uint64_t source_start = 0, source_end = 0;
  bool operator==(const InlineNode&) const = default;
};

// Appends the nodes and format spans of one node of inline content; false when
// it breaks a rule (the lists may then hold partial results).
bool read_inline_html(std::string_view text, const HtmlElement& node, const std::vector<InlineMark>& marks,
                      const std::optional<std::string>& link, std::vector<InlineNode>& nodes,
                      std::vector<FormatSpan>& spans);
// The inline object (comment, img, footnote sup, formula or comment span) that starts at the offset.
std::optional<InlineNode> parse_inline_atom(std::string_view text, uint64_t position);

// The range of the destination inside a link's marker text: the closing marker of a Markdown
// link ("](", the destination, ")"; angle brackets not included) or an opening "<a" tag (its
// href value). Nothing when the marker is neither or holds no destination.
std::optional<std::pair<uint64_t, uint64_t>> link_destination_range(std::string_view marker);

// Exactly "left", "center" or "right" is valid.
bool invalid_align(std::string_view value);
// As above, or empty.
bool invalid_cell_align(std::string_view value);
bool is_inline_atom_class(std::string_view value);
// A width attribute value, read as an image width is: trimmed, "%" a percentage above 0 and at
// most 100, "px" or no suffix a pixel width above 0; "10 %" is none (the blank stays in the number).
inline std::optional<ImageWidth> parse_width(std::string_view value) { return image_properties::parse_width(value); }

}  // namespace html_table

}  // namespace kova
