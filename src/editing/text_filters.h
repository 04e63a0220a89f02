// One-pass text filters many modules share: a line prefix blanked for a continuation line,
// control characters made visible or dropped, text made safe for XML, Markdown markers
// stripped, math delimiters swapped, texts collected from parser events or pieces.
//
//   text_filters::blank_prefix_keep_quotes("> 中")     // ">  "
//   text_filters::strip_markdown_markers("**new** #t")  // "new t"
//   auto [stopped, n] = text_filters::count_trailing_newlines("a\r\n\n");   // true, 2
//
// Input is UTF-8; whitespace is the Unicode White_Space property and a control character is
// U+0000..U+001F or U+007F..U+009F. Every character that stays is copied unchanged; bytes that
// are not UTF-8 are copied as they stand. All pure.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kova_mark/dialect.h"

namespace kova::text_filters {

// ">" and tab stay, every other character (wide or not) becomes one space.
std::string blank_prefix_keep_quotes(std::string_view text);
// ">" and whitespace stay, every other character becomes one space.
std::string blank_prefix_keep_whitespace(std::string_view text);
std::string control_chars_to_spaces(std::string_view text);
std::string drop_control_chars(std::string_view text);
// Tab, LF and CR stay; the rest below U+0020, U+FFFE and U+FFFF are dropped.
std::string xml_chars(std::string_view text);
// Drops "`", "*", "_", "~", "[", "]" and "#".
std::string strip_markdown_markers(std::string_view text);
// `a` becomes "="; otherwise `b` is dropped; otherwise `c` becomes "$" when `b` is given.
std::string replace_chars(std::string_view text, std::optional<char32_t> a, std::optional<char32_t> b,
                          std::optional<char32_t> c);
// The texts of the text and display-math events lying inside [from, to), in order.
std::string events_text_in_range(const std::vector<WindowEvent>& events, uint64_t from, uint64_t to);
std::string concat_texts(const std::vector<std::string>& pieces);

struct TrailingNewlines {
  bool stopped_at_other = false;  // false: the text was CR and LF only
  uint64_t count = 0;             // line feeds among the trailing CR and LF
  bool operator==(const TrailingNewlines&) const = default;
};
TrailingNewlines count_trailing_newlines(std::string_view text);

}  // namespace kova::text_filters
