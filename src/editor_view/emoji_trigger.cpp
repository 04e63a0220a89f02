/*
 * Finds a shortcode by walking backwards from the caret over whole code points to its opening
 * colon. The cheap text checks come first, and the parsed nodes and events are searched only for a
 * colon that passed them. Nothing is kept between calls.
 */
#include "editor_view/emoji_trigger.h"

#include "common/utf8_char.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <string_view>

namespace kova::emoji {

namespace {

// The code point ending at `end` and where it starts; none at the text's start.
std::optional<std::pair<UChar32, uint64_t>> code_point_before(std::string_view text, uint64_t end) {
  if (end == 0) return std::nullopt;
  int32_t at = static_cast<int32_t>(end);
  UChar32 c = 0;
  // Moves `at` back to the start of the code point. Ill-formed bytes give a negative value, which
  // fits no character class and so ends the run.
  U8_PREV(reinterpret_cast<const uint8_t*>(text.data()), 0, at, c);
  return std::pair{c, static_cast<uint64_t>(at)};
}

bool shortcode_character(UChar32 c) {
  return c == '+' || c == '-' || c == '_' || u_isalpha(c) || u_hasBinaryProperty(c, UCHAR_ALPHABETIC) ||
         u_isdigit(c) || u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

bool word_character(UChar32 c) {
  return u_isalpha(c) || u_hasBinaryProperty(c, UCHAR_ALPHABETIC) || u_isdigit(c) ||
         u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

// Ranges are half-open: a colon right at a node's end counts as outside it.
bool inside_excluded(const parse::ParsedWindow& window, uint64_t at) {
  for (const auto& n : window.nodes)
    if ((n.kind == "code" || n.kind == "link" || n.kind == "image") && n.start <= at && at < n.end) return true;
  for (const auto& e : window.events) {
    const bool excluded = e.kind == markdown_parser::EventKind::code || e.kind == markdown_parser::EventKind::inline_math ||
                          e.kind == markdown_parser::EventKind::display_math;
    if (excluded && e.start <= at && at < e.end) return true;
  }
  return false;
}

}  // namespace

std::optional<ShortcodeMatch> shortcode_start_before(const parse::ParsedWindow& window, uint64_t caret) {
  if (!window.text) return std::nullopt;
  const std::string_view text = *window.text;
  if (caret > text.size()) return std::nullopt;
  // A caret in the middle of a multi-byte character matches nothing.
  if (caret < text.size() && utf8::is_continuation(static_cast<unsigned char>(text[caret])))
    return std::nullopt;
  uint64_t end = caret;
  // Only the end of the run moves; the returned caret still lies after the closing colon. For
  // ":smi:" with the caret at 5, end is 4, start 1 and colon 0.
  if (end > 0 && text[end - 1] == ':') --end;  // a closing colon just typed
  uint64_t start = end;
  int count = 0;
  while (auto prev = code_point_before(text, start)) {
    if (!shortcode_character(prev->first)) break;
    if (++count > 64) return std::nullopt;
    start = prev->second;
  }
  if (count == 0 || start == 0 || text[start - 1] != ':') return std::nullopt;
  const uint64_t colon = start - 1;
  if (auto before = code_point_before(text, colon)) {
    const UChar32 c = before->first;
    // Keeps a time such as "12:30" from opening the completion.
    if (word_character(c) || c == '$' || c == '/' || c == ':' || c == '\\' || c == '_' || c == '`')
      return std::nullopt;
  }
  if (inside_excluded(window, colon)) return std::nullopt;
  return ShortcodeMatch{std::string(text.substr(start, end - start)), colon, caret};
}

}  // namespace kova::emoji
