// Image references as the renderer holds them, percent decoding, and the small
// syntax helpers the renderer calls on window text (image widths, list markers,
// HTML comments and comment spans).
//
//   markdown_render::percent_decode("a%20b");                   // "a b"
//   auto src = markdown_render::resolve_image_source("pic.png", "/docs");  // local "/docs/pic.png"
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kova::markdown_render {

// A resolved image reference: a normalised http(s) address or a local file path.
struct ImageSource {
  bool remote = false;
  std::string value;
  bool operator==(const ImageSource&) const = default;
  bool operator<(const ImageSource& o) const { return remote != o.remote ? remote < o.remote : value < o.value; }
};

// "%XX" escapes decoded; the input unchanged when the result is not valid UTF-8.
std::string percent_decode(std::string_view text);

// http and https addresses stay text; file addresses with an empty or local host and
// plain references become paths (percent-decoded, relative ones joined to the folder);
// other schemes, data addresses and references whose decoded bytes hold NUL give nothing.
std::optional<ImageSource> resolve_image_source(std::string_view reference,
                                                const std::optional<std::string>& document_folder);

// An image width: mode 0 pixels, 1 percent (at most 100), 2 none.
struct WidthSpec {
  uint32_t mode = 2;
  float value = 0;
  bool operator==(const WidthSpec&) const = default;
};
WidthSpec parse_width(std::string_view text);

// Byte length of the list or task marker at the start of a line (after blanks), or nothing.
std::optional<size_t> list_marker_end(std::string_view line);

// The inner text when the trimmed text is exactly one HTML comment other than the
// table-of-contents markers.
std::optional<std::string> parse_comment_block(std::string_view text);

// A comment span element (`<span class="kova-comment" ...>text</span>`) starting at an offset.
struct CommentSpan {
  uint64_t start = 0, end = 0;
  std::string text;
};
std::optional<CommentSpan> parse_span_atom(std::string_view text, uint64_t offset);

}  // namespace kova::markdown_render
