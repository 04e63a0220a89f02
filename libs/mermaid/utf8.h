// Small UTF-8 helpers shared by the parsers and the measurer.
#pragma once

#include <string>
#include <string_view>

namespace kova::mermaid {

// Decodes the code point at `i` and advances `i`; invalid bytes read as U+FFFD.
char32_t next_code_point(std::string_view s, size_t& i);
void append_utf8(std::string& out, char32_t c);
size_t count_code_points(std::string_view s);

// Without leading and trailing blanks, tabs and carriage returns.
inline std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

}  // namespace kova::mermaid
