// The characters a heading slug is made of: letters and digits (Unicode Alphabetic or
// Numeric), white space and "-"; the Markdown hosts' style keeps "_" too. The structure index
// and the exports filter titles first.
//
//   heading_slug::filter_chars("Hello, World! 你好")                     // "Hello World 你好"
//   heading_slug::filter_chars_limited(lowered_title, 8192)              // at most 8192 kept
//   heading_slug::filter_chars_limited(lowered, 8192, Underscores::keep) // "snake_case" stays
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kova::heading_slug {

enum class Underscores { drop, keep };

bool slug_char(int32_t c);
std::string filter_chars(std::string_view text);
// As filter_chars, ending after `limit` kept characters.
std::string filter_chars_limited(std::string_view text, uint64_t limit, Underscores underscores = Underscores::drop);

}  // namespace kova::heading_slug
