// The caret steps find only the boundaries next to the offset; they must land exactly
// where segmenting the whole text they are given does.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "text_layout/navigation.h"
#include "text_layout/segmentation.h"

namespace kova::navigation {
namespace {

// The step as it was: every boundary of the text it is given, then a search.
uint64_t whole_text_step(std::string_view text, uint64_t offset, CaretUnit unit, bool forward) {
  offset = std::min<uint64_t>(offset, text.size());
  if (unit == CaretUnit::Grapheme) {
    if (forward) {
      const std::vector<size_t> b = layout::boundaries(text, layout::Segments::Graphemes);
      auto it = std::upper_bound(b.begin(), b.end(), offset);
      return it == b.end() ? text.size() : *it;
    }
    if (offset == 0) return 0;
    const std::vector<size_t> b = layout::boundaries(text.substr(0, offset), layout::Segments::Graphemes);
    return b.size() >= 2 ? b[b.size() - 2] : 0;
  }
  if (forward) {
    const std::string_view after = text.substr(offset);
    const std::vector<size_t> b = layout::boundaries(after, layout::Segments::Words);
    for (size_t k = 0; k + 1 < b.size(); ++k)
      if (!layout::white_space_only(after.substr(b[k], b[k + 1] - b[k]))) return offset + b[k + 1];
    return text.size();
  }
  const std::string_view before = text.substr(0, offset);
  const std::vector<size_t> b = layout::boundaries(before, layout::Segments::Words);
  for (size_t k = b.size() - 1; k > 0; --k)
    if (!layout::white_space_only(before.substr(b[k - 1], b[k] - b[k - 1]))) return b[k - 1];
  return 0;
}

std::vector<size_t> char_starts(std::string_view text) {
  std::vector<size_t> out;
  for (size_t i = 0; i < text.size(); ++i)
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) out.push_back(i);
  out.push_back(text.size());
  return out;
}

const std::string kFlagJp = "\U0001F1EF\U0001F1F5";
const std::string kRegionalA = "\U0001F1E6";
const std::string kFamily = "\U0001F468\u200D\U0001F469\u200D\U0001F467";
const std::string kThumbTone = "\U0001F44D\U0001F3FD";
const std::string kKeycap = "1\uFE0F\u20E3";
const std::string kThai = "ภาษาไทยง่ายนิดเดียว";

TEST(NavigationNearTest, EveryOffsetOfTrickyTextsLandsWhereTheWholeTextSaysBothWays) {
  const std::vector<std::string> texts = {
      "",
      "a",
      "e\u0301\u0302x a\u0308\u0323 o\u0328\u0301",          // stacked combining marks
      "a" + kFlagJp + "b" + kFlagJp + kFlagJp,                  // flags side by side
      kRegionalA + kFlagJp + kRegionalA + "x" + kRegionalA,     // odd runs of regional indicators
      kFamily + kFamily + " " + kThumbTone + "\u200D" + kKeycap,  // joined emoji, a stray joiner
      "ab\r\ncd\r\n\r\n\n\rx\r",                                // CR LF pairs and lone CR / LF
      "中文字，日本語のテキスト。한국어 텍스트",                 // ideographs, kana, Hangul
      kThai + " " + kThai + "ครับ",                              // dictionary word breaks
      "one, two... three?! (four) --- \"five\" don't 3.14 a_b e-mail@example.org",
      "   \t  \n \n   ",                                         // white space only
      "\u0915\u094D\u0937\u093F \u0928\u092E\u0938\u094D\u0924\u0947",  // conjuncts over a virama
      "\u0645\u0631\u062D\u0628\u0627 \u05E9\u05DC\u05D5\u05DD",  // right-to-left words
      "x\u200By\u00ADz\u2060w",                                   // zero-width space, soft hyphen, joiner
      "\u1100\u1161\u11A8\uAC00\u11A8 end",                       // conjoining jamo
  };
  for (const std::string& text : texts) {
    for (const size_t at : char_starts(text)) {
      for (const CaretUnit unit : {CaretUnit::Grapheme, CaretUnit::Word}) {
        for (const bool forward : {true, false}) {
          ASSERT_EQ(step_offset(text, at, unit, forward), whole_text_step(text, at, unit, forward))
              << text << " from " << at << (unit == CaretUnit::Word ? " word" : " grapheme")
              << (forward ? " fwd" : " back");
        }
      }
    }
  }
}

TEST(NavigationNearTest, KnownStopsAtTheEdgesAndInsideClusters) {
  struct Case { std::string text; uint64_t from; CaretUnit unit; bool forward; uint64_t stop; };
  const std::string odd = kRegionalA + kFlagJp;  // the first two indicators pair up
  const std::vector<Case> cases = {
      {odd, 4, CaretUnit::Grapheme, true, 8},       // inside the first pair
      {odd, 8, CaretUnit::Grapheme, true, 12},      // the lone indicator after it
      {odd, 12, CaretUnit::Grapheme, false, 8},
      {odd, 8, CaretUnit::Grapheme, false, 0},
      {"x\r\ny", 1, CaretUnit::Grapheme, true, 3},  // CR LF is one step
      {"x\r\ny", 3, CaretUnit::Grapheme, false, 1},
      {"x\r\ny", 2, CaretUnit::Grapheme, true, 3},  // from between CR and LF
      {kThai, 0, CaretUnit::Word, true, 12},        // "ภาษา"
      {kThai, kThai.size(), CaretUnit::Word, false, 42},  // "เดียว"
      {"a" + kFamily, 1, CaretUnit::Grapheme, true, 1 + kFamily.size()},
      {"a" + kFamily, 1 + kFamily.size(), CaretUnit::Grapheme, false, 1},
      {"end", 3, CaretUnit::Word, true, 3},
      {"end", 0, CaretUnit::Word, false, 0},
      {"!?!? ok", 0, CaretUnit::Word, true, 1},     // each punctuation mark is a stop
  };
  for (const Case& c : cases) {
    EXPECT_EQ(step_offset(c.text, c.from, c.unit, c.forward), c.stop)
        << c.text << " from " << c.from << (c.unit == CaretUnit::Word ? " word" : " grapheme")
        << (c.forward ? " fwd" : " back");
  }
}

// A 64 KiB mixed text like the boundary query reads, stepped from random offsets.
TEST(NavigationNearTest, RandomOffsetsOverALongMixedTextLandWhereTheWholeTextSays) {
  const std::vector<std::string> pieces = {
      "word", "Longer", " ", "   ", "\t", "\n", "\r\n", "\n\n", ", ", "...", "?!", "\"q\"", "(x)", "don't",
      "3.14", "e\u0301", "a\u0308\u0323", kFlagJp, kRegionalA, kFamily, kThumbTone, kKeycap, "\u200D",
      "中文", "日本語のかな", "한국어", kThai, "ครับ", "\u0915\u094D\u0937", "\u0645\u0631\u062D\u0628\u0627",
      "\u200B", "_", "-", "\u3000"};
  std::mt19937 rng(24);
  std::string text;
  while (text.size() < 65536) text += pieces[rng() % pieces.size()];
  const std::vector<size_t> starts = char_starts(text);

  // Forward grapheme steps use the whole text's boundaries, so they are checked from
  // every offset; the other steps segment a slice per offset, so a sample.
  const std::vector<size_t> all = layout::boundaries(text, layout::Segments::Graphemes);
  for (const size_t at : starts) {
    auto next = std::upper_bound(all.begin(), all.end(), at);
    ASSERT_EQ(step_offset(text, at, CaretUnit::Grapheme, true), next == all.end() ? text.size() : *next) << at;
  }
  std::vector<size_t> sample = {0, text.size(), starts[starts.size() / 2]};
  for (int k = 0; k < 40; ++k) sample.push_back(starts[rng() % starts.size()]);
  for (const size_t at : sample) {
    for (const CaretUnit unit : {CaretUnit::Grapheme, CaretUnit::Word}) {
      for (const bool forward : {true, false}) {
        if (unit == CaretUnit::Grapheme && forward) continue;
        ASSERT_EQ(step_offset(text, at, unit, forward), whole_text_step(text, at, unit, forward))
            << "from " << at << (unit == CaretUnit::Word ? " word" : " grapheme") << (forward ? " fwd" : " back");
      }
    }
  }
}

TEST(NavigationNearTest, CursorAgreesWithEveryBoundaryBothWays) {
  const std::string text = "Mixed " + kFamily + " text, " + kThai + " 中文\r\n" + kFlagJp + kRegionalA + " end.";
  for (const layout::Segments kind : {layout::Segments::Graphemes, layout::Segments::Words, layout::Segments::Lines}) {
    const std::vector<size_t> b = layout::boundaries(text, kind);
    layout::BoundaryCursor cursor(text, kind);
    for (const size_t at : char_starts(text)) {
      auto next = std::upper_bound(b.begin(), b.end(), at);
      auto before = std::lower_bound(b.begin(), b.end(), at);
      EXPECT_EQ(cursor.following(at), next == b.end() ? text.size() : *next) << at;
      EXPECT_EQ(cursor.preceding(at), before == b.begin() ? 0 : *(before - 1)) << at;
    }
  }
}

}  // namespace
}  // namespace kova::navigation
