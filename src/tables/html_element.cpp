/*
 * Reads strict HTML into a tree of elements, comments and text runs whose offsets point into the
 * caller's text. The parser is recursive: it collects children until the matching end tag, and one
 * failure at any depth makes the whole read return nothing. The caller's position moves only on
 * success. Other functions then check the child lists and attributes of the finished tree, and the
 * child pointers they hand out stay valid only while that tree is unchanged.
 */
#include "tables/html_element.h"

#include <algorithm>

#include "common/utf8_char.h"
#include "common/white_space.h"
#include "common/syntax.h"

namespace kova::html_table {

bool is_char_boundary(std::string_view text, uint64_t at) {
  return at == text.size() ||
         (at < text.size() && !utf8::is_continuation(static_cast<unsigned char>(text[at])));
}

uint64_t skip_white_space(std::string_view text, uint64_t from, uint64_t to) {
  // Guards the subtraction below, which would wrap around if `from` lay past `to`.
  if (from >= to) return from;
  return from + white_space::leading_bytes(text.substr(from, to - from));
}

bool is_white_space_only(std::string_view text) { return white_space::leading_bytes(text) == text.size(); }

namespace {

std::optional<HtmlElement> read_comment(std::string_view text, uint64_t& position) {
  // The search starts after the four opening bytes, so their dashes cannot serve as the close too.
  // In "<!--a-->" at 0, the content is 4 to 5 and the end is 8.
  std::size_t close = text.find("-->", position + 4);
  if (close == std::string_view::npos) return std::nullopt;
  HtmlElement c;
  c.name = "#comment";
  c.start = position;
  c.content_start = position + 4;
  c.content_end = close;
  c.end = close + 3;
  position = c.end;
  return c;
}

bool at_comment(std::string_view text, uint64_t at) { return text.compare(at, 4, "<!--") == 0; }

}  // namespace

std::optional<HtmlElement> parse_element(std::string_view text, uint64_t& position, unsigned depth) {
  if (depth > kMaxElementDepth || position >= text.size() || !is_char_boundary(text, position)) return std::nullopt;
  if (at_comment(text, position)) return read_comment(text, position);
  auto tag = syntax::parse_html_tag(text, position);
  if (!tag || tag->closing) return std::nullopt;
  HtmlElement el;
  el.name = std::move(tag->name);
  el.attributes = std::move(tag->attributes);
  el.start = position;
  el.content_start = el.content_end = tag->end;
  if (el.name == "br" || el.name == "img") {
    el.end = tag->end;
    position = el.end;
    return el;
  }
  if (tag->self_closing) return std::nullopt;
  uint64_t i = tag->end;
  for (;;) {
    if (i >= text.size()) return std::nullopt;
    if (text[i] != '<') {
      std::size_t lt = text.find('<', i);
      if (lt == std::string_view::npos) return std::nullopt;
      HtmlElement run;
      run.start = run.content_start = i;
      run.end = run.content_end = lt;
      el.children.push_back(std::move(run));
      i = lt;
      continue;
    }
    if (at_comment(text, i)) {
      // A comment counts as one level below its parent, the same limit a child element meets in
      // the recursive call.
      if (depth + 1 > kMaxElementDepth) return std::nullopt;
      auto c = read_comment(text, i);
      if (!c) return std::nullopt;
      el.children.push_back(std::move(*c));
      continue;
    }
    auto next = syntax::parse_html_tag(text, i);
    if (!next) return std::nullopt;
    if (next->closing) {
      // An end tag is never implied: any other name refuses the whole element.
      if (next->name != el.name) return std::nullopt;
      el.content_end = i;
      el.end = next->end;
      position = el.end;
      return el;
    }
    auto child = parse_element(text, i, depth + 1);
    if (!child) return std::nullopt;
    el.children.push_back(std::move(*child));
  }
}

std::optional<std::vector<const HtmlElement*>> element_children(const std::vector<HtmlElement>& children,
                                                                std::string_view text) {
  std::vector<const HtmlElement*> out;
  for (const HtmlElement& c : children) {
    if (c.is_text()) {
      if (!is_white_space_only(text.substr(c.start, c.end - c.start))) return std::nullopt;
    } else {
      // Comments are kept, so a caller that expects certain element names refuses them by name.
      out.push_back(&c);
    }
  }
  return out;
}

bool attributes_within(const HtmlElement& element, std::initializer_list<std::string_view> allowed) {
  // Only unexpected names fail here; a required attribute that is missing must be checked by the
  // caller.
  return std::all_of(element.attributes.begin(), element.attributes.end(), [&](const auto& a) {
    return std::find(allowed.begin(), allowed.end(), a.first) != allowed.end();
  });
}

}  // namespace kova::html_table
