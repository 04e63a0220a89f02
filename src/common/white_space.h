// White space by the Unicode White_Space property, over UTF-8 text (ICU).
#pragma once

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kova::white_space {

// Bytes of white space at the start of the text.
inline size_t leading_bytes(std::string_view s) {
  int32_t i = 0;
  const auto n = static_cast<int32_t>(s.size());
  while (i < n) {
    const int32_t at = i;
    UChar32 c;
    U8_NEXT(s.data(), i, n, c);
    if (c < 0 || !u_isUWhiteSpace(c)) return static_cast<size_t>(at);
  }
  return s.size();
}

// Bytes of white space at the end of the text.
inline size_t trailing_bytes(std::string_view s) {
  auto i = static_cast<int32_t>(s.size());
  while (i > 0) {
    const int32_t at = i;
    UChar32 c;
    U8_PREV(s.data(), 0, i, c);
    if (c < 0 || !u_isUWhiteSpace(c)) return s.size() - static_cast<size_t>(at);
  }
  return s.size();
}

inline std::string_view trim(std::string_view s) {
  const size_t lead = leading_bytes(s);
  s.remove_prefix(lead);
  s.remove_suffix(trailing_bytes(s));
  return s;
}

}  // namespace kova::white_space
