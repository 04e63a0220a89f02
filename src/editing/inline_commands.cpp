/*
 * Maps offsets of a text with folded line ends back to its source. Equal strings, and strings that
 * do not match, give a single segment; otherwise the source is cut at each CR LF into exact
 * stretches and one inexact segment per pair.
 */
#include "editing/inline_commands.h"

#include <string>

namespace kova::inline_commands {
namespace {

// The source with every CR LF pair folded equals the text; compared without a copy.
bool folds_to(std::string_view source, std::string_view text) {
  size_t t = 0;
  for (size_t s = 0; s < source.size(); ++s) {
    // Skipping the CR leaves its LF to be compared; a lone CR has to match as it is.
    if (source[s] == '\r' && s + 1 < source.size() && source[s + 1] == '\n') continue;
    if (t >= text.size() || text[t] != source[s]) return false;
    ++t;
  }
  return t == text.size();
}

}  // namespace

std::vector<OffsetSegment> crlf_offset_map(std::string_view text, std::string_view source, uint64_t base) {
  if (text == source) return {{0, text.size(), base, base + source.size(), true}};
  if (source.find("\r\n") == std::string_view::npos || !folds_to(source, text)) {
    return {{0, text.size(), base, base + source.size(), false}};
  }
  std::vector<OffsetSegment> out;
  uint64_t n = 0, s = 0;
  while (s < source.size()) {
    const size_t crlf = source.find("\r\n", s);
    if (crlf == std::string_view::npos) {
      const uint64_t l = source.size() - s;
      out.push_back({n, n + l, base + s, base + s + l, true});
      break;
    }
    const uint64_t l = crlf - s;
    if (l > 0) {
      out.push_back({n, n + l, base + s, base + s + l, true});
      n += l;
      s += l;
    }
    // Two source bytes stand for one text byte, so n falls one further behind s with each pair.
    out.push_back({n, n + 1, base + s, base + s + 2, false});
    n += 1;
    s += 2;
  }
  return out;
}

}  // namespace kova::inline_commands
