/*
 * Turns stored paths and percent escapes into text fit to show. A label is made in two steps: the
 * part of the path to show is picked first, then rewritten character by character into a new
 * string. The escape decoder works apart from that: it looks at one offset of a link address and
 * yields either the whole character whose escapes start there or nothing, leaving the address
 * untouched. No state is kept between calls.
 */
#include "components/text_labels.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>

#include "common/ascii.h"

namespace kova::components {

namespace {

bool is_markdown_extension(const std::filesystem::path& ext) {
  const std::string e = ext.string();
  return ascii::iequal(e, ".md") || ascii::iequal(e, ".markdown");
}

bool is_bidi_control(UChar32 c) {
  return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// The macro checks no bounds, so `c` must be a valid code point; four bytes hold the longest one.
void append_utf8(std::string& out, UChar32 c) {
  char buf[4];
  int32_t n = 0;
  U8_APPEND_UNSAFE(reinterpret_cast<uint8_t*>(buf), n, c);
  out.append(buf, static_cast<std::size_t>(n));
}

}  // namespace

std::filesystem::path file_name_of(const std::filesystem::path& path) {
  const auto name = path.filename();
  // A path that ends in a separator has an empty filename, so "/notes/" is returned whole.
  if (name.empty()) return path;
  // Only the last extension goes: "a.b.md" gives "a.b". A file named just ".md" has no extension
  // by the filesystem rules and keeps its name.
  if (path.has_extension() && is_markdown_extension(path.extension())) {
    const auto stem = path.stem();
    return stem.empty() ? path : stem;
  }
  return name;
}

std::string display_safe(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const int32_t length = static_cast<int32_t>(text.size());
  for (int32_t i = 0; i < length;) {
    UChar32 c;
    U8_NEXT(s, i, length, c);
    // U8_NEXT gives a negative value for an ill-formed sequence. Replacing it here keeps the
    // output valid UTF-8, and it may make the output longer than the input.
    if (c < 0) c = 0xFFFD;
    if (is_bidi_control(c)) continue;
    if (c <= 0x1F || (c >= 0x7F && c <= 0x9F)) c = ' ';
    append_utf8(out, c);
  }
  return out;
}

std::string path_label(const std::filesystem::path& path) { return display_safe(file_name_of(path).string()); }

std::string file_name_label(const std::filesystem::path& path) {
  const auto name = path.filename();
  return display_safe((name.empty() ? path : name).string());
}

}  // namespace kova::components

namespace kova::components::link_display {

namespace {
// The byte of "%XY" at `at`, when the escape lies before `end`.
std::optional<uint8_t> escaped_byte(std::string_view text, std::size_t at, std::size_t end) {
  // An escape takes three bytes. The caller has already capped `end` at the text's size, so the
  // indexing stays in bounds.
  if (at + 3 > end || text[at] != '%') return std::nullopt;
  const int hi = ascii::hex_value(text[at + 1]), lo = ascii::hex_value(text[at + 2]);
  if (hi < 0 || lo < 0) return std::nullopt;
  return static_cast<uint8_t>(hi * 16 + lo);
}
}  // namespace

std::optional<char32_t> decode_escape_at(std::string_view text, ByteSpan range, std::size_t offset) {
  const std::size_t end = std::min(range.end, text.size());
  if (offset < range.start) return std::nullopt;
  const auto lead = escaped_byte(text, offset, end);
  if (!lead) return std::nullopt;
  const uint8_t b = *lead;
  if (b < 0x80) {
    // Reserved characters stay escaped: "%2F" yields nothing, so it is not shown as if it were a
    // real path separator.
    const bool unreserved = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') ||
                            b == ' ' || b == '-' || b == '.' || b == '_' || b == '~';
    return unreserved ? std::optional<char32_t>(b) : std::nullopt;
  }
  // The lead byte gives the sequence length; continuation bytes, C0, C1 and anything above F4 give
  // 0. "%C3%A9" has lead C3, so n is 2 and six bytes of text are needed.
  const std::size_t n = b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
  if (n == 0 || offset + 3 * n > end) return std::nullopt;
  uint8_t bytes[4] = {b};
  for (std::size_t i = 1; i < n; ++i) {
    const auto next = escaped_byte(text, offset + 3 * i, end);
    if (!next) return std::nullopt;
    bytes[i] = *next;
  }
  int32_t i = 0;
  UChar32 c;
  U8_NEXT(bytes, i, static_cast<int32_t>(n), c);
  // The lead byte alone does not rule out overlong forms or surrogates, such as "%E0%80%80"; the
  // decoder must accept the sequence and use up all n bytes.
  if (c < 0 || i != static_cast<int32_t>(n)) return std::nullopt;
  const int8_t category = u_charType(c);
  if (category == U_LINE_SEPARATOR || category == U_PARAGRAPH_SEPARATOR || category == U_CONTROL_CHAR) {
    return std::nullopt;
  }
  if (category == U_FORMAT_CHAR && c != 0x200C && c != 0x200D) return std::nullopt;
  return static_cast<char32_t>(c);
}

}  // namespace kova::components::link_display
