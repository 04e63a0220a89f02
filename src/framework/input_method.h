// Input methods on custom text surfaces: the surface states its text, caret and
// anchor in UTF-8 byte offsets; the helper answers Qt's queries in UTF-16.
//
//   QVariant Canvas::inputMethodQuery(Qt::InputMethodQuery q) const {
//     InputMethodState s{text, caret, anchor, caret_rect, font()};
//     return answer_input_method(q, s).value_or(QWidget::inputMethodQuery(q));
//   }
//   std::size_t at = byte_offset_of_utf16(text, event->replacementStart() + caret16);
//
// Offsets are clamped to the text; a UTF-16 offset inside a surrogate pair maps
// to the end of its character.
#pragma once

#include <QFont>
#include <QRectF>
#include <QVariant>

#include <optional>
#include <string_view>

namespace kova::framework {

struct InputMethodState {
  std::string_view text;     // the surrounding text
  std::size_t cursor = 0;    // byte offsets into text
  std::size_t anchor = 0;
  QRectF cursor_rect;        // in the widget's coordinates
  QFont font;
  Qt::InputMethodHints hints = Qt::ImhNone;
};

// The answer to `query`, or nothing for queries the helper leaves to the widget.
std::optional<QVariant> answer_input_method(Qt::InputMethodQuery query, const InputMethodState& state);

// UTF-16 code units before a byte offset, and the byte offset where a UTF-16 count is reached.
std::size_t utf16_offset_of_byte(std::string_view text, std::size_t byte_offset);
std::size_t byte_offset_of_utf16(std::string_view text, std::size_t utf16);

}  // namespace kova::framework
