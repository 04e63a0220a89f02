// The strict HTML reader the table module stands on: one element, comment or
// text run with all its children, every element closed by its own end tag.
//
//   uint64_t at = 0;
//   if (auto el = html_table::parse_element(text, at)) ... // `at` is past the element
//
// Anything unclosed, mismatched or self-closing (other than `br` and `img`)
// reads as nothing; nothing is reported.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kova::html_table {

struct HtmlElement {
  std::string name;  // lowercase; empty for a text run, "#comment" for a comment
  std::vector<HtmlElement> children;
  std::map<std::string, std::string> attributes;  // lowercase names, values decoded once
  uint64_t start = 0, end = 0;                    // the whole node
  uint64_t content_start = 0, content_end = 0;    // between the tags (empty at the tag's end for br/img)

  bool is_text() const { return name.empty(); }
  bool is_comment() const { return name == "#comment"; }
  const std::string* attribute(std::string_view key) const {
    auto it = attributes.find(std::string(key));
    return it == attributes.end() ? nullptr : &it->second;
  }
};

inline constexpr unsigned kMaxElementDepth = 128;

std::optional<HtmlElement> parse_element(std::string_view text, uint64_t& position, unsigned depth = 0);
// The element and comment children, or nothing when a text child holds more than white space.
std::optional<std::vector<const HtmlElement*>> element_children(const std::vector<HtmlElement>& children,
                                                                std::string_view text);
bool attributes_within(const HtmlElement& element, std::initializer_list<std::string_view> allowed);

// Helpers shared by the readers.
bool is_char_boundary(std::string_view text, uint64_t at);
// Past the Unicode white space that starts at `from`, not beyond `to`.
uint64_t skip_white_space(std::string_view text, uint64_t from, uint64_t to);
bool is_white_space_only(std::string_view text);

}  // namespace kova::html_table
