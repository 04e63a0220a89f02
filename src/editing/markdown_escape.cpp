/*
 * Turns text into Markdown that reads back as the same literal characters: the text function
 * decodes UTF-8 one character at a time and passes each to the single-character function.
 */
#include "editing/markdown_escape.h"

#include <unicode/utf8.h>

namespace kova::inline_commands {

std::string escape_markdown_char(char32_t c) {
  const bool punctuation = (c >= 33 && c <= 47) || (c >= 58 && c <= 64) || (c >= 91 && c <= 96) || (c >= 123 && c <= 126);
  // Tested before the backslash rule because these four also lie in the punctuation ranges.
  if (c == '(' || c == ')' || c == '[' || c == ']') return "&#" + std::to_string(static_cast<uint32_t>(c)) + ";";
  if (punctuation) return {'\\', static_cast<char>(c)};
  std::string out;
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return out;  // not a scalar value: nothing to write
  char bytes[U8_MAX_LENGTH];
  int32_t n = 0;
  U8_APPEND_UNSAFE(bytes, n, static_cast<UChar32>(c));
  out.assign(bytes, static_cast<size_t>(n));
  return out;
}

std::string escape_markdown_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const auto n = static_cast<int32_t>(text.size());
  for (int32_t i = 0; i < n;) {
    const int32_t from = i;
    UChar32 c = 0;
    // Moves i past the whole sequence and leaves c negative when the bytes are ill-formed, so i -
    // from is the length to copy.
    U8_NEXT(text.data(), i, n, c);
    if (c < 0) {
      out.append(text.substr(static_cast<size_t>(from), static_cast<size_t>(i - from)));  // kept as it stood
    } else {
      out += escape_markdown_char(static_cast<char32_t>(c));
    }
  }
  return out;
}

}  // namespace kova::inline_commands
