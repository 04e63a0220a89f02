// The characters a heading slug is made of: letters and digits (Unicode Alphabetic or
// Numeric), white space and "-". The structure index and HTML export filter titles first.
//
//   heading_slug::filter_chars("Hello, World! 你好")           // "Hello World 你好"
//   heading_slug::filter_chars_limited(lowered_title, 8192)    // at most 8192 characters kept
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kova::heading_slug {

bool slug_char(int32_t c);
std::string filter_chars(std::string_view text);
// As filter_chars, ending after `limit` kept characters.
std::string filter_chars_limited(std::string_view text, uint64_t limit);

}  // namespace kova::heading_slug
