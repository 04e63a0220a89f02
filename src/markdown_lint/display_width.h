// Terminal display width of text: escapes removed, then per grapheme cluster 0, 1 or 2 columns
// (emoji sequences, keycaps and flags 2, East Asian wide and fullwidth characters 2).
//
//   width::display_width("表 a") == 4
#pragma once

#include <cstdint>
#include <string_view>

namespace kova::width {

uint64_t display_width(std::string_view text);

// 2 for a character of the wide and fullwidth ranges, else 1.
unsigned char_width(char32_t c);

}  // namespace kova::width
