// Random paragraphs of awkward pieces in every wrap mode and at awkward widths: the
// layout never fails and its lines stay ordered, inside the text and off line ends.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "text_layout/fake_text_system.h"
#include "text_layout/layout.h"

namespace kova::layout {
namespace {

// The fixed seed and plain modulo draws give the same 300 paragraphs on each run, and the trace
// prints the text of a failing one.
TEST(LayoutInvariantsTest, RandomParagraphs) {
  const std::vector<std::string> pieces = {
      "word", " ", "  ", "\u00A0", "中", "文", "，", "。", "（", "）", "“", "”", "hyphenation", "\n", "\r\n",
      "\t", "e\u0301", "\U0001F600", "\U0001F1EF\U0001F1F5", "-", "(", ")", ",", "%", "—", "…", "\uFFFC", "a.b",
  };
  const float widths[] = {0.0f, -3.0f, 1.0f, 7.5f, 40.0f, 200.0f, std::numeric_limits<float>::infinity(),
                          std::nanf("")};
  std::mt19937 rng(1234);
  FakeTextSystem fake;
  for (int round = 0; round < 300; ++round) {
    ParagraphInput in;
    const int count = static_cast<int>(rng() % 40);
    for (int i = 0; i < count; ++i) {
      const std::string& piece = pieces[rng() % pieces.size()];
      // The box is added before the text grows, so its offset is that of its placeholder
      // character.
      if (piece == "\uFFFC")
        in.boxes.push_back({InlineBoxKind::Image, "", 0, nullptr, std::nullopt, in.text.size(), 20, 14, 4});
      in.text += piece;
    }
    if (!in.text.empty() && rng() % 2) {
      TextStyle st;
      st.code = rng() % 2;
      st.key = !st.code;
      // The cast to int comes before the subtraction because the generator's values are unsigned
      // and 0 - 1 would wrap.
      st.script = static_cast<int8_t>(static_cast<int>(rng() % 3) - 1);
      const uint64_t a = rng() % in.text.size();
      // A run may be empty, start inside a character or end past the text: in 5 bytes, a start of
      // 4 plus 11 gives 15.
      in.runs.push_back({a, a + rng() % 12, st});
    }
    in.font_size = 16;
    in.line_height = 20;
    in.font_role = static_cast<FontRole>(rng() % 3);
    in.wrap_mode = static_cast<WrapMode>(rng() % 5);
    const float width = widths[rng() % std::size(widths)];
    ParagraphLayout p = layout_paragraph(in, width, fake);
    SCOPED_TRACE(in.text);
    ASSERT_FALSE(p.lines.empty());
    uint64_t previous_end = 0;
    for (const LayoutLine& l : p.lines) {
      EXPECT_LE(l.start, l.end);
      EXPECT_LE(l.end, p.text.size());
      EXPECT_GE(l.start, previous_end);
      // Empty lines are skipped: the byte before one may be the previous line's break, and at
      // offset 0 there is none.
      if (l.end > l.start) {
        EXPECT_NE(p.text[l.end - 1], '\n');
        EXPECT_NE(p.text[l.end - 1], '\r');
      }
      previous_end = l.end;
    }
    for (size_t g = 1; g < p.glyphs.size(); ++g) EXPECT_LE(p.glyphs[g - 1].offset, p.glyphs[g].offset);
    const uint64_t hit = p.offset_at_point(13, 27);
    EXPECT_LE(hit, p.text.size());
    // The result is unused; the call only has to complete for the whole text and all lines.
    p.selection_spans(0, p.text.size(), 0, p.lines.size());
  }
}

}  // namespace
}  // namespace kova::layout
