// The emoji shortcode the caret stands after (":smi|"), which opens the emoji completion.
//
//   emoji::shortcode_start_before(window, 7)   // "hi :smi" → {"smi", colon 3, caret 7}
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "kova_mark/parse.h"

namespace kova::emoji {

struct ShortcodeMatch {
  std::string text;    // the shortcode without its colons
  uint64_t colon = 0;  // window offset of the opening colon
  uint64_t caret = 0;
  bool operator==(const ShortcodeMatch&) const = default;
};

// A run of at most 64 letters, digits, "+", "-" or "_" after a colon that follows no word
// character, "$", "/", ":", "\" or "`", ending at the caret (or just before a closing colon),
// outside code, links, images and math. Offsets are window offsets.
std::optional<ShortcodeMatch> shortcode_start_before(const parse::ParsedWindow& window, uint64_t caret);

}  // namespace kova::emoji
