/*
 * Flattens a parsed tree of inline HTML into a list of nodes, each with its source range, marks
 * and link. Marks and link travel down the recursion, while nodes and format spans are appended to
 * lists shared by the whole walk. Objects are tried before wrappers and formats, because a sup or
 * span can be either, depending on its attributes. Reading a single object at an offset goes
 * through the same walk and so meets the same rules. The link marker and alignment checks work on
 * bare strings instead.
 */
#include "tables/inline_html.h"

#include "common/ascii.h"
#include "common/white_space.h"
#include "objects/link_display.h"
#include "objects/image_properties.h"
#include "common/syntax.h"

namespace kova {

namespace html_table {

namespace {

using syntax::decode_character_references;

std::optional<InlineMark> format_mark(std::string_view name) {
  if (name == "b" || name == "strong") return InlineMark::Bold;
  if (name == "i" || name == "em") return InlineMark::Italic;
  if (name == "code") return InlineMark::Code;
  if (name == "s" || name == "del" || name == "strike") return InlineMark::Strike;
  if (name == "u") return InlineMark::Underline;
  if (name == "mark") return InlineMark::Highlight;
  if (name == "sup") return InlineMark::Superscript;
  if (name == "sub") return InlineMark::Subscript;
  if (name == "a") return InlineMark::Link;
  return std::nullopt;
}

// Attribute values come from the tag reader decoded once; object attributes
// are decoded a second time.
std::string decoded_again(const HtmlElement& el, std::string_view key) {
  // An absent attribute also gives an empty string, so callers test for presence first where it
  // matters. A source value "&amp;lt;" arrives here as "&lt;" and leaves as "<".
  const std::string* v = el.attribute(key);
  return v ? decode_character_references(*v) : std::string();
}

// The object of an img, footnote sup or formula/comment span; nothing when
// the element is none of them. `refused` is set when it is one but breaks a rule.
std::optional<InlineObject> read_object(const HtmlElement& el, bool& refused) {
  refused = false;
  // Keeps a broken object apart from an element that is no object: the caller refuses the first
  // outright but goes on to try the second as a wrapper or format.
  auto refuse = [&]() -> std::optional<InlineObject> {
    refused = true;
    return std::nullopt;
  };
  if (el.name == "img") {
    if (!attributes_within(el, {"src", "alt", "title", "width", "align"}) || !el.attribute("src")) return refuse();
    inline_object::Image image;
    image.src = decoded_again(el, "src");
    // The one test every image writer uses too, so nothing is written that reads as refused.
    if (image_properties::source_refused(image.src)) return refuse();
    if (el.attribute("align")) {
      // An empty align passes and is stored as an empty string, distinct from an absent one.
      image.align = decoded_again(el, "align");
      if (invalid_cell_align(*image.align)) return refuse();
    }
    image.alt = decoded_again(el, "alt");
    // An unreadable width does not refuse the image; it only leaves the width unset.
    if (el.attribute("width")) image.width = image_properties::parse_width(decoded_again(el, "width"));
    return image;
  }
  std::string cls = el.attribute("class") ? decoded_again(el, "class") : std::string();
  // A sup without attributes falls through and becomes the superscript format; with any attribute
  // it must be a complete footnote reference.
  if (el.name == "sup" && !el.attributes.empty()) {
    if (cls != "footnote-ref" || !attributes_within(el, {"class", "data-footnote-id"}) ||
        !el.attribute("data-footnote-id")) {
      return refuse();
    }
    return inline_object::FootnoteRef{decoded_again(el, "data-footnote-id")};
  }
  if (el.name == "span" && cls == "math-inline") {
    if (!attributes_within(el, {"class", "data-tex"}) || !el.attribute("data-tex")) return refuse();
    return inline_object::MathInline{decoded_again(el, "data-tex")};
  }
  if (el.name == "span" && cls == "comment-inline") {
    if (!attributes_within(el, {"class", "data-comment"}) || !el.attribute("data-comment")) return refuse();
    return inline_object::Comment{decoded_again(el, "data-comment")};
  }
  return std::nullopt;
}

void read_text_run(std::string_view text, const HtmlElement& run, const std::vector<InlineMark>& marks,
                   const std::optional<std::string>& link, std::vector<InlineNode>& nodes) {
  // Cutting at the run's end keeps offsets those of the full text and stops the search for ';'
  // from leaving the run.
  std::string_view s = text.substr(0, run.end);
  uint64_t i = run.start;
  while (i < run.end) {
    if (s[i] == '&') {
      std::size_t semi = s.find(';', i);
      if (semi != std::string_view::npos) {
        std::string_view source = s.substr(i, semi + 1 - i);
        std::string decoded = decode_character_references(source);
        // A decoded reference gets its own node. With the run "a&amp;b" at 0 the nodes are "a" 0
        // to 1, "&" 1 to 6 and "b" 6 to 7. If decoding changes nothing, the '&' is taken as plain
        // text below.
        if (decoded != source) {
          nodes.push_back({std::move(decoded), marks, link, std::nullopt, i, semi + 1});
          i = semi + 1;
          continue;
        }
      }
    }
    // Searching from i + 1 steps over a literal '&' at i, so the loop always advances.
    std::size_t next = s.find('&', i + 1);
    if (next == std::string_view::npos) next = run.end;
    nodes.push_back({std::string(s.substr(i, next - i)), marks, link, std::nullopt, i, next});
    i = next;
  }
}

}  // namespace

bool read_inline_html(std::string_view text, const HtmlElement& node, const std::vector<InlineMark>& marks,
                      const std::optional<std::string>& link, std::vector<InlineNode>& nodes,
                      std::vector<FormatSpan>& spans) {
  if (node.is_comment()) {
    InlineObject object{inline_object::Comment{std::string(
        white_space::trim(text.substr(node.content_start, node.content_end - node.content_start)))}};
    nodes.push_back({link_display::object_label(object), marks, link, std::move(object), node.start, node.end});
    return true;
  }
  if (node.is_text()) {
    read_text_run(text, node, marks, link, nodes);
    return true;
  }
  if (node.name == "br") {
    if (!attributes_within(node, {"data-kova-break"})) return false;
    // An absent or empty value, "soft" and "hard" all give the same newline node; the kind is not
    // kept.
    if (const std::string* v = node.attribute("data-kova-break"); v && !v->empty() && *v != "soft" && *v != "hard") {
      return false;
    }
    nodes.push_back({"\n", marks, link, std::nullopt, node.start, node.end});
    return true;
  }
  bool refused = false;
  if (auto object = read_object(node, refused)) {
    // Text inside an object element is ignored, since the object's data comes from its attributes;
    // a nested element or comment refuses it.
    for (const HtmlElement& c : node.children) {
      if (!c.is_text()) return false;
    }
    nodes.push_back({link_display::object_label(*object), marks, link, std::move(object), node.start, node.end});
    return true;
  }
  if (refused) return false;
  // These wrappers are transparent: their attributes are accepted but dropped, and children keep
  // the outer marks and link without a format span.
  if (node.name == "span" || node.name == "font") {
    if (!attributes_within(node, {"face", "size", "style", "class", "color"})) return false;
    for (const HtmlElement& c : node.children) {
      if (!read_inline_html(text, c, marks, link, nodes, spans)) return false;
    }
    return true;
  }
  auto mark = format_mark(node.name);
  if (!mark) return false;
  std::optional<std::string> inner_link = link;
  if (*mark == InlineMark::Link) {
    if (!attributes_within(node, {"id", "title", "href", "name"})) return false;
    // An anchor without href still adds the Link mark but clears the link, even one inherited from
    // outside.
    inner_link = node.attribute("href") ? std::optional(decoded_again(node, "href")) : std::nullopt;
  } else if (!node.attributes.empty()) {
    return false;
  }
  // Pushed before the children, so an outer format precedes the ones inside it. For "<b>x</b>" at
  // 0 the offsets are 0, 3, 3, 4, 4, 8.
  spans.push_back({node.start, node.content_start, node.content_start, node.content_end, node.content_end, node.end,
                   *mark});
  std::vector<InlineMark> inner = marks;
  inner.push_back(*mark);
  for (const HtmlElement& c : node.children) {
    if (!read_inline_html(text, c, inner, inner_link, nodes, spans)) return false;
  }
  return true;
}

std::optional<InlineNode> parse_inline_atom(std::string_view text, uint64_t position) {
  if (position >= text.size() || !is_char_boundary(text, position)) return std::nullopt;
  if (text.compare(position, 4, "<!--") == 0) {
    std::size_t close = text.find("-->", position + 4);
    if (close == std::string_view::npos) return std::nullopt;
    InlineObject object{
        inline_object::Comment{std::string(white_space::trim(text.substr(position + 4, close - position - 4)))}};
    return InlineNode{link_display::object_label(object), {}, std::nullopt, std::move(object), position, close + 3};
  }
  auto tag = syntax::parse_html_tag(text, position);
  if (!tag || tag->closing) return std::nullopt;
  auto cls = tag->attributes.find("class");
  bool object_tag = tag->name == "img" ||
                    (cls != tag->attributes.end() &&
                     ((tag->name == "sup" && cls->second == "footnote-ref") ||
                      (tag->name == "span" && is_inline_atom_class(cls->second))));
  if (!object_tag) return std::nullopt;
  uint64_t at = position;
  auto element = parse_element(text, at);
  if (!element) return std::nullopt;
  std::vector<InlineNode> nodes;
  std::vector<FormatSpan> spans;
  // The single node must cover the whole element, so the returned range is that of the tag at
  // `position`.
  if (!read_inline_html(text, *element, {}, std::nullopt, nodes, spans) || nodes.size() != 1 || !nodes[0].object ||
      nodes[0].source_start != element->start || nodes[0].source_end != element->end) {
    return std::nullopt;
  }
  return std::move(nodes[0]);
}

std::optional<std::pair<uint64_t, uint64_t>> link_destination_range(std::string_view marker) {
  if (marker.size() >= 2 && marker[0] == '<' && (marker[1] == 'a' || marker[1] == 'A')) {
    auto tag = syntax::parse_html_tag(marker, 0);
    // The prefix test also lets through names such as "abbr", which the name check here rejects.
    if (!tag || tag->closing || tag->name != "a" || !tag->href_span) return std::nullopt;
    return std::pair<uint64_t, uint64_t>(tag->href_span->first, tag->href_span->second);
  }
  if (marker.size() < 3 || !marker.starts_with("](") || !marker.ends_with(')')) return std::nullopt;
  const uint64_t close = marker.size() - 1;
  uint64_t at = 2;
  while (at < close && ascii::is_space(marker[at])) ++at;
  if (at < close && marker[at] == '<') {
    for (uint64_t k = at + 1; k < close; ++k) {
      // A backslash hides the next byte, so in "](<a\>b>)" the range is 3 to 7.
      if (marker[k] == '\\') {
        ++k;
      } else if (marker[k] == '>') {
        return std::pair<uint64_t, uint64_t>(at + 1, k);
      }
    }
    return std::nullopt;
  }
  // The destination stops at the first space, leaving out any title: "](  /x "t")" gives 4 to 6.
  uint64_t end = at;
  while (end < close && !ascii::is_space(marker[end])) ++end;
  return std::pair<uint64_t, uint64_t>(at, end);
}

bool invalid_align(std::string_view value) {
  return value != "left" && value != "right" && value != "center";
}

bool invalid_cell_align(std::string_view value) { return !value.empty() && invalid_align(value); }

bool is_inline_atom_class(std::string_view value) { return value == "math-inline" || value == "comment-inline"; }

}  // namespace html_table

}  // namespace kova
