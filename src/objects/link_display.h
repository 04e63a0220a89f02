// Plain-text labels and HTML forms of inline objects, for the renderer, table cells and
// the semantic-table conversion.
//
//   link_display::object_label(obj)                                   // "[图片：cat]", "注释", ...
//   link_display::inline_object_html(InlineObjectKind::Comment, "a")  // the comment span
//   link_display::PercentSegments it("a%E4%B8%ADb");
//   while (auto piece = it.next()) ...   // "a" [0,1), "中" [1,10) decoded, "b" [10,11)
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "objects/inline_object.h"

namespace kova::link_display {

// An image "[图片：" + alt + "]", a formula its TeX, a comment "注释", a footnote "[" + id + "]".
std::string object_label(const InlineObject& object);
// The HTML span or sup that stands for the object inside an HTML table cell; none for images.
std::optional<std::string> inline_object_html(InlineObjectKind kind, std::string_view text);

// Double-quoted attribute value: " & < > become references.
std::string escape_attribute(std::string_view text);
// Element text: & < > become references.
std::string escape_html_text(std::string_view text);

// The character that the percent escapes at `at` stand for in a destination's display form, and
// the bytes they take; none when they stay as written: only an ASCII letter or digit, or one
// whole UTF-8 sequence of escapes giving a character that is not a control character, a line or
// paragraph separator or a format character other than U+200C and U+200D, is decoded.
struct PercentChar {
  std::string text;
  uint64_t length = 0;  // source bytes, three per encoded byte
};
// This is the rule of the link form's destination field: what it decodes, submitting the field
// unchanged writes back byte for byte.
std::optional<PercentChar> decode_percent_char(std::string_view destination, uint64_t at);
// The rule of a link address shown in the document: besides the above, a blank and the marks
// "-", ".", "_", "~" decode. The escapes must lie within [address_start, address_end).
std::optional<PercentChar> decode_escape_at(std::string_view text, uint64_t address_start, uint64_t address_end,
                                            uint64_t at);

// One piece of a destination: a run of literal text, or one decoded character.
struct PercentSegment {
  std::string text;
  uint64_t start = 0, end = 0;  // source bytes
  bool decoded = false;
  bool operator==(const PercentSegment&) const = default;
};

// The pieces of a destination in order; the text must outlive the iterator.
class PercentSegments {
 public:
  explicit PercentSegments(std::string_view destination) : text_(destination) {}
  std::optional<PercentSegment> next();

 private:
  std::string_view text_;
  uint64_t at_ = 0;
};

}  // namespace kova::link_display
