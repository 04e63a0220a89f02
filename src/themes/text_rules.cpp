/*
 * Checks text by code point and parses plain decimal numbers. has_control and char_count walk
 * UTF-8 through the same decoding step, while parse_decimal works on bytes and checks the whole
 * grammar before it converts.
 */
#include "themes/text_rules.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cmath>
#include <charconv>

namespace kova::text_rules {

namespace {
// The next code point; an invalid sequence reads as U+FFFD (never white space).
UChar32 next(std::string_view s, int32_t& i) {
  UChar32 c;
  // Moves `i` forward even on an invalid sequence, which is what lets the callers' loops end.
  U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), i, static_cast<int32_t>(s.size()), c);
  return c < 0 ? 0xFFFD : c;
}
}  // namespace

bool has_control(std::string_view s) {
  int32_t i = 0;
  while (i < static_cast<int32_t>(s.size())) {
    const UChar32 c = next(s, i);
    // Must test code points, not bytes: "É" is stored as C3 89, and its second byte alone would
    // look like a C1 control.
    if (c <= 0x1F || (c >= 0x7F && c <= 0x9F)) return true;
  }
  return false;
}

size_t char_count(std::string_view s) {
  size_t n = 0;
  int32_t i = 0;
  while (i < static_cast<int32_t>(s.size())) {
    next(s, i);
    ++n;
  }
  return n;
}

std::optional<double> parse_decimal(std::string_view s) {
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  size_t digits = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  }
  // Digits are counted on both sides of the point, so "5." and ".5" pass while "." and "-" do not.
  if (digits == 0) return std::nullopt;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t exp = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++exp;
    if (exp == 0) return std::nullopt;
  }
  // Refuses trailing text such as "12px". As one sign at most was accepted, "+-5" is gone before
  // the plus is removed below.
  if (i != s.size()) return std::nullopt;
  // from_chars ignores the locale (Qt sets LC_NUMERIC from the environment) but takes no "+".
  if (s.front() == '+') s.remove_prefix(1);
  double v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // A value out of range, such as "1e999", is reported through `ec` and gives nothing.
  if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

}  // namespace kova::text_rules
