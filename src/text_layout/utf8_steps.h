// Small UTF-8 steps over text that is known to be valid.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/utf8_char.h"

namespace kova::layout::utf8 {

// The character at byte i and its length; an invalid byte reads as U+FFFD of length 1.
inline char32_t decode(std::string_view s, size_t i, size_t* len = nullptr) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  size_t n = 1;
  char32_t v = 0xFFFD;
  if (c < 0x80) {
    v = c;
  } else if ((c >> 5) == 6 && i + 1 < s.size()) {
    v = ((c & 0x1F) << 6) | (b(i + 1) & 0x3F);
    n = 2;
  } else if ((c >> 4) == 14 && i + 2 < s.size()) {
    v = ((c & 0x0F) << 12) | ((b(i + 1) & 0x3F) << 6) | (b(i + 2) & 0x3F);
    n = 3;
  } else if ((c >> 3) == 30 && i + 3 < s.size()) {
    v = ((c & 0x07) << 18) | ((b(i + 1) & 0x3F) << 12) | ((b(i + 2) & 0x3F) << 6) | (b(i + 3) & 0x3F);
    n = 4;
  }
  if (len) *len = n;
  return v;
}

// Start of the character that ends at byte i (i > 0).
inline size_t previous(std::string_view s, size_t i) {
  return kova::utf8::start_at_or_before(s, i - 1);
}

}  // namespace kova::layout::utf8
