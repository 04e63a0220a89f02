// The input-method helper of custom text surfaces: bytes in, UTF-16 out.
#include <gtest/gtest.h>

#include "framework/input_method.h"

using namespace kova::framework;

namespace {

TEST(InputMethod, OffsetsCrossTheEncodingsAtCharacterBoundaries) {
  // The literal is split before "b" because a hex escape swallows every hex digit after it, and b
  // is one. The characters start at bytes 0, 1, 5 and 8, and the text is 9 bytes or 5 units long.
  const std::string text = "a\xF0\x9F\x98\x80\xE4\xBD\xA0" "b";  // a, U+1F600 (4 bytes, 2 units), U+4F60, b
  struct Case {
    std::size_t byte, utf16;
  };
  for (const Case c : {Case{0, 0}, Case{1, 1}, Case{5, 3}, Case{8, 4}, Case{9, 5}}) {
    EXPECT_EQ(utf16_offset_of_byte(text, c.byte), c.utf16) << c.byte;
    EXPECT_EQ(byte_offset_of_utf16(text, c.utf16), c.byte) << c.utf16;
  }
  // Unit 2 falls between the surrogates, so the answer is byte 5, not the character's start at 1.
  // Offsets past the end clamp to the text's length.
  EXPECT_EQ(byte_offset_of_utf16(text, 2), 5u);   // inside the pair: the character's end
  EXPECT_EQ(byte_offset_of_utf16(text, 99), text.size());
  EXPECT_EQ(utf16_offset_of_byte(text, 99), 5u);
}

TEST(InputMethod, QueriesAnswerInUtf16) {
  const std::string text = "a\xF0\x9F\x98\x80" "bc";
  InputMethodState s;
  s.text = text;
  s.cursor = 1;
  s.anchor = 6;
  s.cursor_rect = QRectF(10, 2, 1, 18);
  s.hints = Qt::ImhNoPredictiveText;
  EXPECT_EQ(answer_input_method(Qt::ImCursorPosition, s)->toInt(), 1);
  // Byte 6 lies after a, the emoji and b, which is 1 + 2 + 1 = 4 units.
  EXPECT_EQ(answer_input_method(Qt::ImAnchorPosition, s)->toInt(), 4);
  EXPECT_EQ(answer_input_method(Qt::ImCurrentSelection, s)->toString(), QString::fromUtf8("\xF0\x9F\x98\x80" "b"));
  EXPECT_EQ(answer_input_method(Qt::ImSurroundingText, s)->toString(), QString::fromUtf8(text));
  EXPECT_EQ(answer_input_method(Qt::ImCursorRectangle, s)->toRectF(), QRectF(10, 2, 1, 18));
  EXPECT_EQ(answer_input_method(Qt::ImHints, s)->toInt(), int(Qt::ImhNoPredictiveText));
  EXPECT_TRUE(answer_input_method(Qt::ImEnabled, s)->toBool());
  // A query the helper does not handle gives a result that tests false.
  EXPECT_FALSE(answer_input_method(Qt::ImPlatformData, s));
}

}  // namespace
