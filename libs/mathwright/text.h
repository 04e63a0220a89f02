// UTF-8 helpers shared by the stages of the math typesetter.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kova::mathwright::text_util {

// Decodes one scalar value at `pos` of valid UTF-8 and moves `pos` past it.
char32_t decode(std::string_view s, size_t& pos);
void append_utf8(std::string& out, char32_t c);
std::string utf8(char32_t c);
// True when the whole text is well-formed UTF-8 (no surrogates, no overlongs).
bool valid_utf8(std::string_view s);
// The Unicode White_Space property.
bool is_white_space(char32_t c);
std::string_view trim_white(std::string_view s);
// Tab, line feed, vertical tab, form feed, carriage return and space.
inline bool is_ascii_blank(char32_t c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }
inline bool is_ascii_letter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Calls f for every line of a compiled-in table, without its CR LF.
template <class F>
void for_each_line(std::string_view text, F&& f) {
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    if (nl == std::string_view::npos) nl = text.size();
    std::string_view line = text.substr(pos, nl - pos);
    pos = nl + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    f(line);
  }
}

// A compiled-in table breaks its own format: the build is defective.
[[noreturn]] void table_fault(const char* what);

}  // namespace kova::mathwright::text_util
