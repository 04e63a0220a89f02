/*
 * Decodes UTF-8 one code point at a time and copies the bytes of those a slug may hold, leaving
 * their case alone.
 */
#include "common/heading_slug.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace kova::heading_slug {

bool slug_char(int32_t c) {
  return c >= 0 && (c == '-' || u_hasBinaryProperty(c, UCHAR_WHITE_SPACE) || u_hasBinaryProperty(c, UCHAR_ALPHABETIC) ||
                    u_isdigit(c) || u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE);
}

std::string filter_chars_limited(std::string_view text, uint64_t limit, Underscores underscores) {
  std::string out;
  uint64_t kept = 0;
  const auto n = static_cast<int32_t>(text.size());
  for (int32_t i = 0; i < n && kept < limit;) {
    const int32_t from = i;
    UChar32 c = 0;
    // A malformed sequence gives a negative c, which slug_char refuses, so its bytes are dropped.
    // The limit counts code points: "é" is two bytes but adds one to `kept`.
    U8_NEXT(text.data(), i, n, c);
    if (!slug_char(c) && !(c == '_' && underscores == Underscores::keep)) continue;
    out.append(text.substr(static_cast<size_t>(from), static_cast<size_t>(i - from)));
    ++kept;
  }
  return out;
}

std::string filter_chars(std::string_view text) { return filter_chars_limited(text, UINT64_MAX); }

}  // namespace kova::heading_slug
