/*
 * Makes strings usable as file names and as URL path segments; the first function works by code
 * point, the second by byte.
 */
#include "images/image_import.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace kova::image_import {

std::string sanitize_file_name(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  const auto n = static_cast<int32_t>(name.size());
  for (int32_t i = 0; i < n;) {
    const int32_t from = i;
    UChar32 c = 0;
    // Moves i past the sequence and leaves c negative for malformed UTF-8, whose bytes are then
    // copied unchanged.
    U8_NEXT(name.data(), i, n, c);
    const bool control = (c >= 0 && c <= 0x1F) || (c >= 0x7F && c <= 0x9F);
    // The range test precedes the cast: U+012F cut to one byte would look like "/".
    const bool reserved = c >= 0 && c < 0x80 && std::string_view("\\/:*?\"<>|").find(static_cast<char>(c)) != std::string_view::npos;
    if (control || reserved || (c >= 0 && u_isUWhiteSpace(c))) {
      out += '-';
    } else {
      out.append(name.substr(static_cast<size_t>(from), static_cast<size_t>(i - from)));
    }
  }
  return out;
}

std::string percent_encode_path(std::string_view segment) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(segment.size());
  for (char ch : segment) {
    // Unsigned, so that the shift gives an index from 0 to 15: 0xE5 becomes "%E5".
    const auto b = static_cast<unsigned char>(ch);
    const bool kept = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' ||
                      b == '.' || b == '_' || b == '~';
    if (kept) {
      out += ch;
    } else {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 15];
    }
  }
  return out;
}

}  // namespace kova::image_import
