/*
 * Decodes UTF-8 by its lead byte and uses that to find, split at and trim Unicode white space. The
 * scanning loops advance by the length code_point_at reports, so they stay on character
 * boundaries, and the returned views point into the caller's text, which must outlive them.
 */
#include "markdown_lint/text.h"

#include "common/syntax.h"

namespace kova::markdown_lint {

// Needs i below s.size() and on a lead byte, since neither is checked here.
char32_t code_point_at(std::string_view s, size_t i, size_t* length) {
  const auto b = static_cast<unsigned char>(s[i]);
  size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
  // A sequence cut off by the end of the text is shortened, which keeps the loop below inside s.
  if (i + n > s.size()) n = s.size() - i;
  char32_t c = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
  for (size_t k = 1; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  if (length) *length = n;
  return c;
}

size_t unicode_space_at(std::string_view s, size_t i) {
  size_t n = 0;
  const char32_t c = code_point_at(s, i, &n);
  return syntax::is_unicode_space(c) ? n : 0;
}

size_t find_unicode_space(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    size_t n = 0;
    if (syntax::is_unicode_space(code_point_at(s, i, &n))) return i;
    i += n;
  }
  return std::string_view::npos;
}

std::vector<std::string_view> split_unicode_space(std::string_view s) {
  std::vector<std::string_view> out;
  size_t piece = 0;
  for (size_t i = 0; i < s.size();) {
    const size_t n = unicode_space_at(s, i);
    if (n == 0) {
      size_t len = 0;
      code_point_at(s, i, &len);
      i += len;
      continue;
    }
    if (i > piece) out.push_back(s.substr(piece, i - piece));
    i += n;
    piece = i;
  }
  if (piece < s.size()) out.push_back(s.substr(piece));
  return out;
}

std::string_view trim_start_unicode(std::string_view s) {
  const std::string_view t = syntax::trim_unicode_space(s);
  // The offset of t in s is the length of the trimmed front: "  a " gives 2 and leaves "a ".
  return t.empty() ? s.substr(s.size()) : s.substr(static_cast<size_t>(t.data() - s.data()));
}

std::string_view trim_end_unicode(std::string_view s) {
  const std::string_view t = syntax::trim_unicode_space(s);
  return t.empty() ? s.substr(0, 0) : s.substr(0, static_cast<size_t>(t.data() - s.data()) + t.size());
}

}  // namespace kova::markdown_lint
