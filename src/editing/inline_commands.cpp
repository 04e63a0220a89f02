#include "editing/inline_commands.h"

#include <string>

#include <unicode/utf8.h>

namespace kova::inline_commands {
namespace {

// The source with every CR LF pair folded equals the text; compared without a copy.
bool folds_to(std::string_view source, std::string_view text) {
  size_t t = 0;
  for (size_t s = 0; s < source.size(); ++s) {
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
    out.push_back({n, n + 1, base + s, base + s + 2, false});
    n += 1;
    s += 2;
  }
  return out;
}

std::string escape_markdown_char(char32_t c) {
  const bool punctuation = (c >= 33 && c <= 47) || (c >= 58 && c <= 64) || (c >= 91 && c <= 96) || (c >= 123 && c <= 126);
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
