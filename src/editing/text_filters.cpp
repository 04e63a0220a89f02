/*
 * Rewrites strings in one pass. The filters that must see whole characters hand a small rule to
 * filter_each, which decodes the input through each_filter_char and lets the rule append the
 * original bytes, a substitute or nothing. Marker stripping and newline counting look at plain
 * bytes, which suffices because the characters they look for are ASCII. No state outlives a call.
 */
#include "editing/text_filters.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace kova::text_filters {

namespace {

bool filter_is_control(UChar32 c) { return (c >= 0 && c <= 0x1F) || (c >= 0x7F && c <= 0x9F); }

// Calls `keep(c, bytes)` for each character; a byte that is not UTF-8 comes as c < 0.
template <class F>
void each_filter_char(std::string_view text, F&& keep) {
  // ICU's macro indexes with int32_t, so the text must be shorter than 2 GiB.
  const auto n = static_cast<int32_t>(text.size());
  for (int32_t i = 0; i < n;) {
    // The start is kept because U8_NEXT moves i; the slice between them lets a rule copy the
    // character without encoding it again. A sequence cut short, such as E4 B8 at the end, comes
    // as one call with c < 0.
    const int32_t from = i;
    UChar32 c = 0;
    U8_NEXT(text.data(), i, n, c);
    keep(c, text.substr(static_cast<size_t>(from), static_cast<size_t>(i - from)));
  }
}

template <class F>
std::string filter_each(std::string_view text, F&& map) {
  std::string out;
  out.reserve(text.size());
  each_filter_char(text, [&](UChar32 c, std::string_view bytes) { map(out, c, bytes); });
  return out;
}

}  // namespace

std::string blank_prefix_keep_quotes(std::string_view text) {
  return filter_each(text, [](std::string& out, UChar32 c, std::string_view bytes) {
    // A line feed becomes a space too, and a three-byte character leaves one space, not three.
    out += (c == '>' || c == '\t') ? bytes : std::string_view(" ");
  });
}

std::string blank_prefix_keep_whitespace(std::string_view text) {
  return filter_each(text, [](std::string& out, UChar32 c, std::string_view bytes) {
    // Malformed bytes have c < 0 and must not reach the property lookup; they turn into a space.
    out += (c == '>' || (c >= 0 && u_isUWhiteSpace(c))) ? bytes : std::string_view(" ");
  });
}

std::string control_chars_to_spaces(std::string_view text) {
  return filter_each(text, [](std::string& out, UChar32 c, std::string_view bytes) {
    out += filter_is_control(c) ? std::string_view(" ") : bytes;
  });
}

std::string drop_control_chars(std::string_view text) {
  return filter_each(text, [](std::string& out, UChar32 c, std::string_view bytes) {
    if (!filter_is_control(c)) out += bytes;
  });
}

std::string xml_chars(std::string_view text) {
  return filter_each(text, [](std::string& out, UChar32 c, std::string_view bytes) {
    // A negative c passes both tests, so malformed bytes stay in the result.
    const bool dropped = (c >= 0 && c < 0x20 && c != 0x09 && c != 0x0A && c != 0x0D) || c == 0xFFFE || c == 0xFFFF;
    if (!dropped) out += bytes;
  });
}

std::string strip_markdown_markers(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // ASCII bytes do not occur inside a multibyte UTF-8 sequence, so dropping single bytes cannot
    // split a character.
    if (std::string_view("`*_~[]#").find(c) == std::string_view::npos) out += c;
  }
  return out;
}

std::string replace_chars(std::string_view text, std::optional<char32_t> a, std::optional<char32_t> b,
                          std::optional<char32_t> c) {
  return filter_each(text, [&](std::string& out, UChar32 ch, std::string_view bytes) {
    // An absent option matches nothing, and malformed input is excluded before the cast would turn
    // it into a large code point.
    const auto is = [ch](std::optional<char32_t> x) { return x && ch >= 0 && static_cast<char32_t>(ch) == *x; };
    if (is(a)) {
      out += '=';
    } else if (is(b)) {
      // dropped
    } else if (b && is(c)) {
      out += '$';
    } else {
      out += bytes;
    }
  });
}

std::string events_text_in_range(const std::vector<WindowEvent>& events, uint64_t from, uint64_t to) {
  std::string out;
  for (const WindowEvent& e : events) {
    const bool kind = e.kind == markdown_parser::EventKind::text || e.kind == markdown_parser::EventKind::display_math;
    // An event that crosses either end of the range adds nothing; its text is not cut.
    if (kind && from <= e.start && e.end <= to) out += e.text;
  }
  return out;
}

std::string concat_texts(const std::vector<std::string>& pieces) {
  std::string out;
  for (const std::string& p : pieces) out += p;
  return out;
}

TrailingNewlines count_trailing_newlines(std::string_view text) {
  TrailingNewlines out;
  size_t i = text.size();
  while (i > 0 && (text[i - 1] == '\r' || text[i - 1] == '\n')) {
    // A lone CR is stepped over without being counted, so CRLF counts once.
    if (text[i - 1] == '\n') ++out.count;
    --i;
  }
  out.stopped_at_other = i > 0;
  return out;
}

}  // namespace kova::text_filters
