// A reader for a run of HTML block elements, as far as the structure parser
// needs it: which elements a range holds, which of them are headings, and the
// text of their content.
//
//   if (auto run = html_table::parse_tag_run(text, from, to))
//     for (const auto& el : *run) if (el.heading_level) ... collect_node_text(el.nodes)
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kova {

struct HtmlNode {
  bool element = false;
  std::string name;              // element nodes: lowercased tag name
  std::string text;              // text nodes: content with references decoded
  std::size_t start = 0;         // source range of the node
  std::size_t end = 0;
  std::size_t content_start = 0;  // element nodes: between the tags
  std::size_t content_end = 0;
  std::vector<HtmlNode> children;
};

struct HtmlBlockElement {
  std::string name;
  int heading_level = 0;  // 1..6 for h1..h6, else 0
  std::size_t tag_start = 0;  // the "<" of the opening tag
  std::vector<HtmlNode> nodes;  // the element itself (content range, children)
};

namespace html_table {
// The block elements of [start, end), whitespace between them allowed; nothing
// when the range holds anything else.
std::optional<std::vector<HtmlBlockElement>> parse_tag_run(std::string_view text, std::size_t start, std::size_t end);
}  // namespace html_table

// The text of the nodes in order: text nodes as they are, elements their gathered text.
std::string collect_node_text(const std::vector<HtmlNode>& nodes);

}  // namespace kova
