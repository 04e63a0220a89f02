/*
 * Decodes percent escapes in a single pass over the bytes. The checked variant runs the plain one
 * and falls back to the original text when the result is not UTF-8.
 */
#include "images/percent_decode.h"

#include "common/ascii.h"
#include "common/utf8_char.h"

namespace kova {

std::string images::percent_decode_bytes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // An escape needs two more characters, so a trailing "%4" is copied as it stands.
    if (text[i] == '%' && i + 2 < text.size()) {
      const int hi = ascii::hex_value(text[i + 1]), lo = ascii::hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        // Skips the digits, so decoded output is not decoded again: "%2541" gives "%41", not "A".
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

std::string markdown_render::percent_decode(std::string_view text) {
  std::string out = images::percent_decode_bytes(text);
  if (!utf8::is_valid(out)) return std::string(text);
  return out;
}

}  // namespace kova
