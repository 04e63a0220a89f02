// Caret stops: where the caret lands after one step by character (extended grapheme
// cluster), by word (UAX #29 word boundaries with one ideograph per word, white space
// skipped) or to the line boundary, forwards or backwards.
//
//   navigation::step_offset("one two", 0, navigation::CaretUnit::Word, true);  // 3
//
// Offsets are byte offsets on character boundaries; the result always is one.
#pragma once

#include <cstdint>
#include <string_view>

namespace kova::navigation {

enum class CaretUnit : uint8_t { Grapheme = 0, Word = 1, LineBoundary = 2 };

// The next stop from `offset`; the text's edge when there is none. Other unit values
// act as LineBoundary.
uint64_t step_offset(std::string_view text, uint64_t offset, CaretUnit unit, bool forward);

}  // namespace kova::navigation
