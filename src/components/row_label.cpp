/*
 * Builds a row's display text and locates a search query in it. match_label first replaces the
 * controls, then lower-cases a copy of that text, searches the copy and reports the byte offsets
 * against the text itself. A range that would start or end inside a UTF-8 character is dropped.
 */
#include "components/row_label.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace kova::explorer_ui {

namespace {

bool is_control(UChar32 c) { return (c >= 0 && c < 0x20) || (c >= 0x7F && c <= 0x9F); }

// Every C0 and C1 control becomes one space; other text (malformed bytes too) stays as it is.
std::string without_controls(std::string_view label) {
  std::string out;
  out.reserve(label.size());
  int32_t i = 0;
  const auto n = static_cast<int32_t>(label.size());
  while (i < n) {
    const int32_t at = i;
    UChar32 c;
    U8_NEXT(label.data(), i, n, c);
    if (is_control(c)) {
      out += ' ';
    } else {
      out.append(label.data() + at, static_cast<size_t>(i - at));
    }
  }
  return out;
}

bool on_boundary(std::string_view text, std::size_t at) {
  return at == text.size() || (at < text.size() && !U8_IS_TRAIL(static_cast<uint8_t>(text[at])));
}

}  // namespace

LabelMatch match_label(std::string_view label, std::string_view query) {
  LabelMatch out;
  // Offsets count in this text and not in label: a C1 control takes two bytes in UTF-8, its space
  // one.
  out.text = std::make_shared<const std::string>(without_controls(label));
  if (query.empty()) return out;
  const std::string_view text = *out.text;
  std::string lower;
  icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
      .toLower(icu::Locale::getRoot())
      .toUTF8String(lower);
  if (lower.size() != text.size()) return out;
  // Just the first occurrence is tried; if it fails the boundary check, the row gets no highlight.
  const std::size_t at = lower.find(query);
  if (at == std::string::npos) return out;
  const std::size_t end = at + query.size();
  if (!on_boundary(text, at) || !on_boundary(text, end)) return out;
  out.matched = true;
  out.match_start = at;
  out.match_end = end;
  return out;
}

}  // namespace kova::explorer_ui
