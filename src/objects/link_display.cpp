/*
 * Prepares link addresses and inline objects for display: it escapes text for HTML, builds labels
 * and tags for objects, and decodes those percent escapes that can be shown as characters. Both
 * public decoders go through decode_escape and differ in whether a few ASCII marks are decoded
 * too. PercentSegments::next walks a text with the stricter one, and its position at_ carries over
 * from call to call.
 */
#include "objects/link_display.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "common/ascii.h"

namespace kova::link_display {
namespace {

// One pass over the input, so the '&' of a reference just written is not escaped again. With
// `quote` off a double quote is copied as it is, which is enough for element text but not for an
// attribute value.
std::string escape(std::string_view text, bool quote) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"':
        if (quote) {
          out += "&quot;";
          break;
        }
        [[fallthrough]];
      default: out += c;
    }
  }
  return out;
}

template <class... F>
struct Overload : F... {
  using F::operator()...;
};
// Clang 14 (the fuzz build) does not deduce an aggregate's arguments by itself.
template <class... F>
Overload(F...) -> Overload<F...>;

}  // namespace

std::string escape_attribute(std::string_view text) { return escape(text, true); }
std::string escape_html_text(std::string_view text) { return escape(text, false); }

std::string object_label(const InlineObject& object) {
  // The lambdas must cover each alternative of the variant, or the visit does not compile.
  return std::visit(Overload{
                        [](const inline_object::Image& o) { return "[图片：" + o.alt + "]"; },
                        [](const inline_object::MathInline& o) { return o.tex; },
                        [](const inline_object::Comment&) { return std::string("注释"); },
                        [](const inline_object::FootnoteRef& o) { return "[" + o.id + "]"; },
                    },
                    object);
}

std::optional<std::string> inline_object_html(InlineObjectKind kind, std::string_view text) {
  switch (kind) {
    case InlineObjectKind::Image: return std::nullopt;
    case InlineObjectKind::MathInline:
      // The same text goes in twice, escaped for quotes in the attribute and as element text in
      // the body.
      return "<span class=\"math-inline\" data-tex=\"" + escape_attribute(text) + "\">$" + escape_html_text(text) +
             "$</span>";
    case InlineObjectKind::Comment:
      return "<span class=\"comment-inline\" data-comment=\"" + escape_attribute(text) + "\"></span>";
    case InlineObjectKind::FootnoteRef:
      return "<sup class=\"footnote-ref\" data-footnote-id=\"" + escape_attribute(text) + "\">" +
             escape_html_text(text) + "</sup>";
  }
  // Reached only when kind holds a value outside the enumerators.
  return std::nullopt;
}

namespace {

// The byte of the escape "%XY" at `at`, or -1.
int percent_byte(std::string_view text, uint64_t at) {
  // The length test comes first and keeps the reads below in range: "%4" gives -1, while "%41"
  // gives 4 * 16 + 1 = 65.
  if (at + 3 > text.size() || text[at] != '%') return -1;
  const int hi = ascii::hex_value(text[at + 1]), lo = ascii::hex_value(text[at + 2]);
  return hi < 0 || lo < 0 ? -1 : hi * 16 + lo;
}

bool shown_decoded(UChar32 c) {
  // The line and paragraph separators have categories of their own, so the control and format
  // tests below would let them through.
  if (c == 0x2028 || c == 0x2029) return false;
  const auto category = static_cast<UCharCategory>(u_charType(c));
  if (category == U_CONTROL_CHAR) return false;
  // Format characters stay escaped because they are invisible and some, such as U+202E, reorder
  // the text around them. The zero-width non-joiner and joiner are let through, as some scripts
  // and emoji sequences depend on them.
  return category != U_FORMAT_CHAR || c == 0x200C || c == 0x200D;
}

}  // namespace

namespace {

std::optional<PercentChar> decode_escape(std::string_view destination, uint64_t at, bool unreserved_marks) {
  const int lead = percent_byte(destination, at);
  if (lead < 0) return std::nullopt;
  if (lead < 0x80) {
    const char c = static_cast<char>(lead);
    const bool alnum = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    const bool mark = unreserved_marks && std::string_view(" -._~").find(c) != std::string_view::npos;
    // Other ASCII stays escaped because decoding could change what the address means: "%2F" would
    // become a path separator, and "%2541" would turn into "%41", a different escape.
    if (!alnum && !mark) return std::nullopt;
    return PercentChar{std::string(1, c), 3};
  }
  // Continuation bytes, the overlong leads C0 and C1, and leads above F4, which would pass
  // U+10FFFF, get a count of 0.
  const int count = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3 : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
  if (count == 0) return std::nullopt;
  std::string bytes(1, static_cast<char>(lead));
  for (int k = 1; k < count; ++k) {
    // Each byte takes three characters of text: "%E4%BD%A0" is read at offsets 0, 3 and 6 and
    // gives one character of length 9.
    const int b = percent_byte(destination, at + 3 * static_cast<uint64_t>(k));
    if (b < 0) return std::nullopt;
    bytes += static_cast<char>(b);
  }
  int32_t i = 0;
  UChar32 c = 0;
  U8_NEXT(bytes.data(), i, static_cast<int32_t>(bytes.size()), c);
  // The lead byte alone does not prove the sequence valid. Surrogates such as ED A0 80 and
  // overlong forms are caught here by a negative c.
  if (c < 0 || i != static_cast<int32_t>(bytes.size()) || !shown_decoded(c)) return std::nullopt;
  return PercentChar{std::move(bytes), 3 * static_cast<uint64_t>(count)};
}

}  // namespace

std::optional<PercentChar> decode_percent_char(std::string_view destination, uint64_t at) {
  return decode_escape(destination, at, false);
}

std::optional<PercentChar> decode_escape_at(std::string_view text, uint64_t address_start, uint64_t address_end,
                                            uint64_t at) {
  if (address_end > text.size() || at < address_start || at >= address_end) return std::nullopt;
  // Cutting the text at the end of the address keeps an escape from reaching past it. The front is
  // not cut, so `at` needs no adjustment.
  return decode_escape(text.substr(0, address_end), at, true);
}

std::optional<PercentSegment> PercentSegments::next() {
  if (at_ >= text_.size()) return std::nullopt;
  const uint64_t start = at_;
  // For "a%41b" successive calls give "a" over 0 to 1, the decoded "A" over 1 to 4, and "b" over 4
  // to 5.
  if (auto c = decode_percent_char(text_, at_)) {
    at_ += c->length;
    return PercentSegment{std::move(c->text), start, at_, true};
  }
  // A literal run ends where the next decodable escape begins.
  uint64_t end = start + 1;
  while (end < text_.size() && !(text_[end] == '%' && decode_percent_char(text_, end))) ++end;
  // The end is at least start + 1, so each call moves forward even when it begins at a '%' that
  // does not decode: "%zz" comes out as one literal run.
  at_ = end;
  return PercentSegment{std::string(text_.substr(start, end - start)), start, end, false};
}

}  // namespace kova::link_display
