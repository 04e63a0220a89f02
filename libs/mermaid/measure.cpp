/*
 * Estimates text size without a font by adding up a fixed advance per code point and scaling by
 * the font size; "Ab" at size 16 and weight 400 is 2 * 0.56 * 16 = 17.92 wide.
 */
#include "mermaid/measure.h"

#include "mermaid/label_text.h"

namespace kova::mermaid {

namespace {

double advance_em(char32_t c) {
  if (c == 0x20) return 0.28;
  if (c < 0x20) return 0;
  // Without this test these zero-width characters would fall through to the 0.6 at the end.
  if ((c >= 0x0300 && c <= 0x036F) || (c >= 0x200B && c <= 0x200F) || c == 0xFE0F) return 0;
  if ((c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) ||
      (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
      (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1FAFF) || (c >= 0x20000 && c <= 0x3FFFD))
    return 1.0;
  // The first range takes in ASCII punctuation as well as letters and digits.
  if (c < 0x80 || (c >= 0x00C0 && c <= 0x024F) || (c >= 0x0370 && c <= 0x04FF)) return 0.56;
  return 0.6;
}

}  // namespace

TextMetrics estimate_text(std::string_view utf8, double size, int weight) {
  double em = 0;
  for (size_t i = 0; i < utf8.size();) em += advance_em(next_code_point(utf8, i));
  if (weight >= 600) em *= 1.08;
  return {em * size, 0.93 * size, 0.24 * size};
}

}  // namespace kova::mermaid
