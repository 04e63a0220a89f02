// An image already in a window, read and rewritten without the object editor: what lies at a
// source range, the width it carries, the text that rewrites it, and the width presets' edit.
//
//   auto props = context_image::read_image_at(window, start, end);   // none: no image there
//   props->width = "50%";
//   auto text = context_image::replacement_text(window, start, end, *props);
//   if (!text) view.emit_status(text.error());                       // nothing is written
//
// Ranges are window offsets; every function is pure over the parsed window.
#pragma once

#include <QByteArray>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "common/result.h"
#include "images/bitmap.h"
#include "i18n/edit_window_error.h"
#include "kova_mark/parse.h"
#include "objects/image_properties.h"

namespace kova::context_image {

// The width an image at a range carries.
struct WidthAt {
  enum class Kind : uint8_t { NoImage, NoWidth, Width } kind = Kind::NoImage;
  ImageWidth width;
  bool operator==(const WidthAt&) const = default;
};

// The image whose source is exactly [start, end): its own markup, a pipe-table cell's image,
// or the window's Markdown image starting there with the attribute block that ends the range.
std::optional<ImageProperties> read_image_at(const parse::ParsedWindow& window, uint64_t start, uint64_t end);
WidthAt image_width_at(const parse::ParsedWindow& window, uint64_t start, uint64_t end);

// Whether the image shares its paragraph, heading or cell with other content.
bool image_is_inline(const parse::ParsedWindow& window, uint64_t start, uint64_t end);
// The text that replaces [start, end) so that it shows `props`: inside a pipe-table cell always
// an escaped `<img>` tag with its alignment; elsewhere `image_properties::to_markup`'s answer.
BasicResult<std::string, EditWindowError> replacement_text(const parse::ParsedWindow& window, uint64_t start,
                                                           uint64_t end, const ImageProperties& props);

// A width preset clicked on the image [start, end): the replacement (window range and text), or
// none when nothing is to change. A Markdown image whose attribute block it can use gets only
// its block written; any other image is rewritten whole.
struct PresetEdit {
  uint64_t start = 0, end = 0;
  std::string text;
  bool operator==(const PresetEdit&) const = default;
};
BasicResult<std::optional<PresetEdit>, EditWindowError> width_preset_edit(const parse::ParsedWindow& window,
                                                                          uint64_t start, uint64_t end,
                                                                          uint8_t percent);

// The size form's width from its field: empty for a reset or an empty input, else the input
// with its unit; none when that width does not parse (the field turns invalid).
std::optional<std::string> size_form_width(std::string_view input, bool percent, bool reset);
// The field's text after the unit toggle to `to_percent`, given the natural width when known.
std::optional<std::string> toggled_unit_text(std::string_view text, bool to_percent,
                                             std::optional<uint32_t> natural_width);
// What the size form's field shows when it opens: the width without its unit and the unit
// (true: percent), else the natural width in pixels, else nothing.
std::pair<std::string, bool> size_form_initial(const ImageProperties& props, std::optional<uint32_t> natural_width);

// Copying an image: the refusal of a bitmap over the 64 MiB of pixel data a copy may take (or
// without pixels), and the encoding that runs off the UI thread: the pixels as 8-bit RGBA PNG
// bytes, or the error text.
std::optional<std::string> copy_refusal(const images::Bitmap* bitmap);
std::variant<std::string, QByteArray> encode_clipboard_png(const images::SharedBitmap& bitmap);

}  // namespace kova::context_image
