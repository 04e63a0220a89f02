// The written forms of an image and its five properties: the Markdown image with its attribute
// block («![a](<b.png>){width=50% align=center}»), a bare `<img>` tag, and an `<img>` tag inside
// a `<p align=…>` paragraph. Every reader and writer of image markup goes through here.
//
//   auto props = image_properties::parse_markup(source);        // none: not an editable image
//   props->width = "50%";
//   auto text = image_properties::to_markup(*props, source, /*inline_image=*/true, "\n");
//   if (!text) report(text.error());                            // Range: the record is unwritable
//
//   auto w = image_properties::parse_width(" 50% ");   // Percent 50
//   WidthSpec s = image_width_spec("0");                // {WidthMode::Pixels, 0}
//
// All pure; an unusable input gives an absent result, only writing reports an error.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "i18n/edit_window_error.h"
#include "markdown_parser/markdown_parser.h"

namespace kova {

// The five texts of an image as the user sees them, without any escaping. Reading never checks
// `width` or `align`; writing does.
struct ImageProperties {
  std::string src, alt, title, width, align;
  bool operator==(const ImageProperties&) const = default;
};

// An image with its whole source, past its attribute block when it has one.
struct ImageSpan {
  ImageProperties properties;
  uint64_t start = 0, end = 0;
  bool operator==(const ImageSpan&) const = default;
};

struct ImageWidth {
  enum class Unit : uint8_t { Px, Percent };
  Unit unit = Unit::Px;
  float value = 0;
  bool operator==(const ImageWidth&) const = default;
};

namespace image_properties {

// Trimmed; one suffix "%" or lower-case "px"; a finite number above zero; a percentage at
// most 100. "50 %", "300 px" and "300PX" are invalid.
std::optional<ImageWidth> parse_width(std::string_view text);

// An image source no HTML reader accepts: a control character (C0, DEL, C1), or a "javascript:"
// or "vbscript:" scheme in any case once leading ASCII white space is skipped, as browsers do.
bool source_refused(std::string_view src);

// «<img src="…" alt="…"» then title and width when not empty, align only `with_align`, then
// ">"; values escaped for double quotes (& < > ").
std::string img_tag(const ImageProperties& props, bool with_align);

// The first image of the markup: an `<img>` tag when the markup holds "<img" anywhere (only
// src, alt, title, width and align allowed; a leading `<p>` may carry align, which wins),
// otherwise the first CommonMark image with its attribute block (only width and align).
std::optional<ImageProperties> parse_markup(std::string_view markup);
// The same image with its range in the markup: the `<img>` tag, or the Markdown image through
// its attribute block.
std::optional<ImageSpan> find_image(std::string_view markup);
// The Markdown image whose start event `parser` just handed out over `text`, read through its end
// event and the attribute block after it (only width and align; none for any other piece).
std::optional<ImageSpan> read_markdown_image(std::string_view text, markdown_parser::Parser& parser,
                                             const markdown_parser::Event& start);

// The text that replaces `existing` (empty for a new image) so that it shows `props`: `existing`
// itself when it already reads as `props`; else Range when src is empty or refused, align is not
// "", "left", "center" or "right", or width is neither empty nor valid. An inline image keeps the
// tag form when it was a tag and is written as Markdown otherwise; a stand-alone one is a tag, in
// a `<p align>` paragraph (lines ended by `line_ending`) when aligned. The CR and LF run that
// ends `existing` is kept.
BasicResult<std::string, EditWindowError> to_markup(const ImageProperties& props, std::string_view existing,
                                                    bool inline_image, std::string_view line_ending);

}  // namespace image_properties

// The width attribute of an HTML image tag as the renderer sizes it. Unlike
// `parse_width` a zero width is kept: an HTML image of width 0 is drawn 0 wide.
enum class WidthMode : uint32_t { Pixels = 0, Percent = 1, None = 2 };
struct WidthSpec {
  WidthMode mode = WidthMode::None;
  float value = 0;
  bool operator==(const WidthSpec&) const = default;
};
WidthSpec image_width_spec(std::string_view text);

}  // namespace kova
