/*
 * Reads a range of HTML into a tree of nodes and accepts it only when its top level consists of
 * block elements. parse_tag_run lets parse_nodes build the tree by recursion, then checks and
 * wraps the top nodes; collect_node_text reduces such nodes to plain text. A construct that cannot
 * be paired up, such as an unclosed comment or a stray closing tag, fails the whole range instead
 * of giving a partial tree.
 */
#include "structure/html_block.h"

#include <algorithm>
#include <array>

#include "structure/syntax.h"

namespace kova {

namespace {

// These have no closing tag, so parse_nodes must not look for one.
constexpr std::array<std::string_view, 14> kVoid = {"area", "base", "br",   "col",   "embed",  "hr",    "img",
                                                    "input", "link", "meta", "param", "source", "track", "wbr"};
constexpr std::array<std::string_view, 36> kBlock = {
    "address", "article", "aside",  "blockquote", "center", "details", "dialog", "dir",     "div",
    "dl",      "fieldset", "figcaption", "figure", "footer", "form",   "h1",     "h2",      "h3",
    "h4",      "h5",      "h6",     "header",     "hgroup", "hr",      "main",   "menu",    "nav",
    "ol",      "p",       "pre",    "section",    "summary", "table",  "ul"};

bool is_void(std::string_view name) { return std::find(kVoid.begin(), kVoid.end(), name) != kVoid.end(); }

// Parses nodes of [i, end) until the closing tag `name` (empty: until end).
// Returns the position after that closing tag, or nothing on a mismatch.
std::optional<std::size_t> parse_nodes(std::string_view text, std::size_t i, std::size_t end, std::string_view name,
                                       std::vector<HtmlNode>& out, int depth) {
  // Bounds the recursion; deeper nesting fails the whole range.
  if (depth > 64) return std::nullopt;
  while (i < end) {
    std::size_t lt = text.find('<', i);
    if (lt == std::string_view::npos || lt >= end) lt = end;
    if (lt > i) {
      out.push_back({false, {}, syntax::decode_character_references(text.substr(i, lt - i)), i, lt, i, lt, {}});
      i = lt;
      continue;
    }
    if (text.compare(i, 4, "<!--") == 0) {
      std::size_t close = text.find("-->", i + 4);
      if (close == std::string_view::npos || close + 3 > end) return std::nullopt;
      i = close + 3;
      continue;
    }
    auto tag = syntax::parse_html_tag(text, i);
    if (!tag || tag->end > end) return std::nullopt;
    if (tag->closing) {
      // At the top level `name` is empty, so a closing tag found there is a mismatch.
      if (tag->name != name) return std::nullopt;
      return tag->end;
    }
    HtmlNode node{true, tag->name, {}, i, tag->end, tag->end, tag->end, {}};
    if (!tag->self_closing && !is_void(tag->name)) {
      auto after = parse_nodes(text, tag->end, end, tag->name, node.children, depth + 1);
      if (!after) return std::nullopt;
      // The closing tag may carry attributes or spaces; find its "<".
      node.content_end = text.rfind('<', *after - 1);
      node.end = *after;
    }
    out.push_back(std::move(node));
    i = out.back().end;
  }
  // The range ran out while `name` was still open.
  if (!name.empty()) return std::nullopt;
  return end;
}

}  // namespace

namespace html_table {

std::optional<std::vector<HtmlBlockElement>> parse_tag_run(std::string_view text, std::size_t start, std::size_t end) {
  end = std::min(end, text.size());
  std::vector<HtmlNode> nodes;
  if (!parse_nodes(text, start, end, {}, nodes, 0)) return std::nullopt;
  std::vector<HtmlBlockElement> out;
  for (HtmlNode& n : nodes) {
    if (!n.element) {
      if (!syntax::is_blank(n.text)) return std::nullopt;
      continue;
    }
    if (std::find(kBlock.begin(), kBlock.end(), n.name) == kBlock.end()) return std::nullopt;
    HtmlBlockElement el;
    el.name = n.name;
    // "h3" gives 3, while the digit test leaves "hr" at 0.
    if (n.name.size() == 2 && n.name[0] == 'h' && n.name[1] >= '1' && n.name[1] <= '6') el.heading_level = n.name[1] - '0';
    el.tag_start = n.start;
    // Moves the node away, so its name and start have to be read before this.
    el.nodes.push_back(std::move(n));
    out.push_back(std::move(el));
  }
  return out;
}

}  // namespace html_table

std::string collect_node_text(const std::vector<HtmlNode>& nodes) {
  std::string out;
  // Nothing is put between the pieces: "<p>a<b>c</b></p>" gives "ac".
  for (const HtmlNode& n : nodes) out += n.element ? collect_node_text(n.children) : n.text;
  return out;
}

}  // namespace kova
