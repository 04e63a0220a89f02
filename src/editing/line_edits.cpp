/*
 * Computes the edit that indents or outdents one line, clamping both offsets to the text before
 * use; with width 2 and three leading blanks, an outdent removes two.
 */
#include "editing/line_edits.h"

#include <algorithm>

namespace kova::line_edits {

LineEdit indent_edit(std::string_view text, uint64_t at, uint64_t line_end, bool outdent, std::string_view indent,
                     uint64_t width) {
  at = std::min<uint64_t>(at, text.size());
  line_end = std::clamp<uint64_t>(line_end, at, text.size());
  if (!outdent) return {std::string(indent), at, at};
  if (at < line_end && text[at] == '\t') return {{}, at, at + 1};
  uint64_t end = at;
  while (end < line_end && end - at < width && text[end] == ' ') ++end;
  return {{}, at, end};
}

}  // namespace kova::line_edits
