// Small text helpers of the lint over valid UTF-8.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace kova::markdown_lint {

// The code point at byte i and its length in bytes.
char32_t code_point_at(std::string_view s, size_t i, size_t* length);
// Byte length of the Unicode whitespace character at i, or 0.
size_t unicode_space_at(std::string_view s, size_t i);
// Position of the first Unicode whitespace character, or npos.
size_t find_unicode_space(std::string_view s);
// The pieces between runs of Unicode whitespace, empty pieces skipped.
std::vector<std::string_view> split_unicode_space(std::string_view s);
std::string_view trim_start_unicode(std::string_view s);
std::string_view trim_end_unicode(std::string_view s);

}  // namespace kova::markdown_lint
