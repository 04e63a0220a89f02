// Punctuation as the emphasis flanking rules read it: every character of the Unicode general
// categories P (punctuation) and S (symbols), the ASCII punctuation characters among them (ICU).
#pragma once

#include <unicode/uchar.h>

namespace kova::punctuation {

inline bool is_punctuation_or_symbol(UChar32 c) {
  switch (u_charType(c)) {
    case U_CONNECTOR_PUNCTUATION:
    case U_DASH_PUNCTUATION:
    case U_START_PUNCTUATION:
    case U_END_PUNCTUATION:
    case U_INITIAL_PUNCTUATION:
    case U_FINAL_PUNCTUATION:
    case U_OTHER_PUNCTUATION:
    case U_MATH_SYMBOL:
    case U_CURRENCY_SYMBOL:
    case U_MODIFIER_SYMBOL:
    case U_OTHER_SYMBOL:
      return true;
    default:
      return false;
  }
}

}  // namespace kova::punctuation
