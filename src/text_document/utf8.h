// Strict UTF-8 validation with a fast path for ASCII runs, and the small helpers the
// codec and the text model share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kova::utf8 {

struct Check {
  size_t valid_up_to = 0;  // length of the longest valid prefix
  uint8_t error_len = 0;   // bytes of the invalid sequence; 0 when the input is valid or merely cut off
  bool ok() const { return error_len == 0 && incomplete == false; }
  bool incomplete = false;  // the input ends inside a sequence that could still be completed
};

// Checks bytes as strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
Check check(const char* data, size_t size);
// The same verdict without the processor-specific block check (for tests).
Check check_portable(const char* data, size_t size);

// The validator's text for a failed check, positions counted from the start of the input:
// "invalid utf-8 sequence of N bytes from index I" or "incomplete utf-8 byte sequence from index I".
std::string describe(const Check& c);

inline bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Appends the UTF-8 form of a scalar value (no checks; callers pass scalar values only).
inline size_t put(char32_t cp, char* out) {
  if (cp < 0x80) {
    out[0] = static_cast<char>(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = static_cast<char>(0xC0 | (cp >> 6));
    out[1] = static_cast<char>(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (cp >> 12));
    out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (cp & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (cp >> 18));
  out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (cp & 0x3F));
  return 4;
}

// Decodes one character of already validated UTF-8 at p; returns its length.
inline size_t get(const unsigned char* p, char32_t* cp) {
  unsigned char b = p[0];
  if (b < 0x80) {
    *cp = b;
    return 1;
  }
  if (b < 0xE0) {
    *cp = (char32_t(b & 0x1F) << 6) | (p[1] & 0x3F);
    return 2;
  }
  if (b < 0xF0) {
    *cp = (char32_t(b & 0x0F) << 12) | (char32_t(p[1] & 0x3F) << 6) | (p[2] & 0x3F);
    return 3;
  }
  *cp = (char32_t(b & 0x07) << 18) | (char32_t(p[1] & 0x3F) << 12) | (char32_t(p[2] & 0x3F) << 6) |
        (p[3] & 0x3F);
  return 4;
}

}  // namespace kova::utf8
