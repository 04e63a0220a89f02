// A comment written as a span element inside running text:
// <span class="comment-inline" data-comment="text"></span>.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kova::markdown_render {

struct CommentSpan {
  uint64_t start = 0, end = 0;
  std::string text;
};
// The comment span element starting at an offset, with its range and decoded text.
std::optional<CommentSpan> parse_span_atom(std::string_view text, uint64_t offset);

}  // namespace kova::markdown_render
