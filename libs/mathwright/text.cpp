/*
 * Reads, writes, checks and trims UTF-8 text, and stops the process on a bad built-in table.
 * Decoding is lenient and moves a caller's byte position, so strict checking is a separate
 * function. Trimming uses the same decoder from both ends.
 */
#include "text.h"

#include <cstdio>
#include <cstdlib>

namespace kova::mathwright::text_util {

// Needs pos < s.size(). It moves at least one byte, so loops built on it end, and a sequence cut
// off by the end of the text yields the bits read so far.
char32_t decode(std::string_view s, size_t& pos) {
  auto b = static_cast<unsigned char>(s[pos]);
  if (b < 0x80) {
    ++pos;
    return b;
  }
  int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : 1;
  // The mask keeps the lead byte's payload bits: 0x1F, 0x0F or 0x07 for one, two or three extra
  // bytes. E2 88 82 gives 2, 8 and 2, which join to U+2202.
  char32_t c = b & (0x3F >> extra);
  ++pos;
  for (int i = 0; i < extra && pos < s.size(); ++i, ++pos) c = (c << 6) | (static_cast<unsigned char>(s[pos]) & 0x3F);
  return c;
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string utf8(char32_t c) {
  std::string s;
  append_utf8(s, c);
  return s;
}

bool valid_utf8(std::string_view s) {
  size_t i = 0, n = s.size();
  while (i < n) {
    auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      ++i;
      continue;
    }
    int extra;
    char32_t c, min;
    // C0 and C1 could only start overlong forms, and lead bytes above F4 exceed U+10FFFF.
    if (b >= 0xC2 && b <= 0xDF) {
      extra = 1, c = b & 0x1F, min = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
      extra = 2, c = b & 0x0F, min = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
      extra = 3, c = b & 0x07, min = 0x10000;
    } else {
      return false;
    }
    // n - i includes the lead byte, so it must be greater than the number of extra bytes.
    if (n - i <= static_cast<size_t>(extra)) return false;
    for (int k = 1; k <= extra; ++k) {
      auto t = static_cast<unsigned char>(s[i + k]);
      if ((t & 0xC0) != 0x80) return false;
      c = (c << 6) | (t & 0x3F);
    }
    // The minimum rejects overlong forms: E0 80 80 decodes to 0, below 0x800. Surrogates are
    // refused as well.
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}

void table_fault(const char* what) {
  std::fprintf(stderr, "mathwright: %s\n", what);
  std::abort();
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::string_view trim_white(std::string_view s) {
  size_t b = 0;
  while (b < s.size()) {
    size_t p = b;
    if (!is_white_space(decode(s, p))) break;
    b = p;
  }
  size_t e = s.size();
  while (e > b) {
    // Steps back over continuation bytes to the start of the last character, but not past b.
    // U+3000 is E3 80 80, so this takes two steps to reach E3.
    size_t start = e - 1;
    while (start > b && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    size_t p = start;
    if (!is_white_space(decode(s, p))) break;
    e = start;
  }
  return s.substr(b, e - b);
}

}  // namespace kova::mathwright::text_util
