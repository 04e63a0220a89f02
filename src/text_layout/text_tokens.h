// The colour tokens a `TextColor` carries in its tag: the theme's text slots 0..28 (the
// document palette fills each from the theme colour it is named for), a palette entry and an
// explicit colour, both in the payload.
//
//   s.color = layout::token_color(layout::TextToken::Link);
//   s.color = layout::token_color(layout::TextToken::Rgba, 0xFF0000FF);
#pragma once

#include <cstdint>

#include "text_layout/layout.h"

namespace kova::layout {

enum class TextToken : uint8_t {
  Foreground = 0,
  Heading = 1,
  MutedForeground = 2,
  Link = 3,
  FaintForeground = 4,
  BlockquoteForeground = 5,
  AccentStrong = 6,  // inline code
  SyntaxPlain = 7,
  MutedSoft = 8,   // the muted slot at 0.82 opacity
  MutedFaint = 9,  // the muted slot at 0.42 opacity
  // 10..19: the highlighter's tokens, in the order of the code colour rules.
  SyntaxKeyword = 10,
  SyntaxString = 11,
  SyntaxConstant = 12,
  SyntaxComment = 13,
  SyntaxPunctuation = 14,
  SyntaxFunction = 15,
  SyntaxTag = 16,
  SyntaxParameter = 17,
  SyntaxInserted = 18,
  SyntaxDeleted = 19,
  Accent = 20,
  Danger = 21,
  CalloutNote = 22,
  CalloutTip = 23,
  CalloutImportant = 24,
  CalloutWarning = 25,
  CalloutCaution = 26,
  OnAccent = 27,
  Warning = 28,
  Palette = 29,  // payload: the palette index
  Rgba = 30,     // payload: 0xRRGGBBAA
};

constexpr uint8_t token_tag(TextToken token) {
  return static_cast<uint8_t>(token);
}
constexpr TextColor token_color(TextToken token, uint32_t payload = 0) {
  return TextColor{token_tag(token), payload};
}

}  // namespace kova::layout
