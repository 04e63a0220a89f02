/*
 * Converts between UTF-8 byte offsets and UTF-16 units by walking the text one character at a
 * time, and uses that to answer Qt's input method queries from a state the surface fills in.
 */
#include "framework/input_method.h"

#include <QString>

#include <algorithm>

#include "common/utf8_char.h"

namespace kova::framework {

// A four-byte character counts as a surrogate pair: with "a" followed by one such character, byte
// offset 5 gives 1 + 2 = 3.
std::size_t utf16_offset_of_byte(std::string_view text, std::size_t byte_offset) {
  byte_offset = std::min(byte_offset, text.size());
  std::size_t units = 0;
  for (std::size_t i = 0; i < byte_offset;) {
    const std::size_t n = utf8::sequence_length(static_cast<unsigned char>(text[i]));
    units += n == 4 ? 2 : 1;
    i += n;
  }
  return units;
}

// Returns the first character start with enough units before it: in that same text, unit 2 falls
// inside the pair and gives byte 5.
std::size_t byte_offset_of_utf16(std::string_view text, std::size_t utf16) {
  std::size_t units = 0;
  for (std::size_t i = 0; i < text.size();) {
    if (units >= utf16) return i;
    const std::size_t n = utf8::sequence_length(static_cast<unsigned char>(text[i]));
    units += n == 4 ? 2 : 1;
    // Keeps a sequence cut off by the end of the text from stepping past it.
    i = std::min(text.size(), i + n);
  }
  return text.size();
}

std::optional<QVariant> answer_input_method(Qt::InputMethodQuery query, const InputMethodState& s) {
  // The anchor may lie on either side of the cursor, so the selection is ordered here and clamped
  // to the text.
  const std::size_t lo = std::min({s.cursor, s.anchor, s.text.size()});
  const std::size_t hi = std::min(std::max(s.cursor, s.anchor), s.text.size());
  switch (query) {
    case Qt::ImEnabled:
      return true;
    case Qt::ImCursorRectangle:
      return s.cursor_rect;
    case Qt::ImCursorPosition:
      return static_cast<int>(utf16_offset_of_byte(s.text, s.cursor));
    case Qt::ImAnchorPosition:
      return static_cast<int>(utf16_offset_of_byte(s.text, s.anchor));
    case Qt::ImSurroundingText:
      return QString::fromUtf8(s.text.data(), static_cast<qsizetype>(s.text.size()));
    case Qt::ImCurrentSelection:
      return QString::fromUtf8(s.text.data() + lo, static_cast<qsizetype>(hi - lo));
    case Qt::ImHints:
      return static_cast<int>(s.hints);
    case Qt::ImFont:
      return s.font;
    case Qt::ImAbsolutePosition:
      return static_cast<int>(utf16_offset_of_byte(s.text, s.cursor));
    default:
      return std::nullopt;
  }
}

}  // namespace kova::framework
