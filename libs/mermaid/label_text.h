// Small UTF-8 and text helpers shared by the parsers and the measurer.
#pragma once

#include <cctype>
#include <string>
#include <string_view>
#include <utility>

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

// ASCII letters in lower case; other bytes as they are.
inline std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The first blank-separated word and the rest after it, trimmed.
inline std::pair<std::string_view, std::string_view> first_word(std::string_view s) {
  size_t n = 0;
  while (n < s.size() && s[n] != ' ' && s[n] != '\t') ++n;
  return {s.substr(0, n), trim_blanks(s.substr(n))};
}

}  // namespace kova::mermaid
