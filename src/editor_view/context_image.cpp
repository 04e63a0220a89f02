/*
 * Reads the properties of an image from its place in the parsed window and works out the text that
 * puts changed properties back. An image may be markup, a Markdown image with or without an
 * attribute block after it, or an image inside a table cell, and read_image_at brings all of them
 * to one ImageProperties. replacement_text goes the other way and picks the form that fits the
 * surroundings. Offsets are bytes from the window's start, and nothing here changes the document:
 * callers get text or a PresetEdit to apply. The last three functions serve the size form and deal
 * only with its input text.
 */
#include "editor_view/context_image.h"

#include <cmath>
#include <cstdio>

#include "common/utf8_char.h"
#include "kova_mark/table_inline.h"

namespace kova::context_image {

namespace md = markdown_parser;

namespace {

// True where a character starts, and at the very end of the text. In "é", two bytes long, 0 and 2
// are boundaries and 1 is not; cutting there would leave broken UTF-8. Offsets past the end give
// false without reading the text.
bool boundary(std::string_view text, uint64_t at) {
  return at == text.size() ||
         (at < text.size() && !utf8::is_continuation(static_cast<unsigned char>(text[at])));
}

bool valid_range(std::string_view text, uint64_t start, uint64_t end) {
  return start <= end && end <= text.size() && boundary(text, start) && boundary(text, end);
}

// A window without text gives an empty view, for which only the range 0 to 0 is valid.
std::string_view window_text(const parse::ParsedWindow& window) {
  return window.text ? std::string_view(*window.text) : std::string_view();
}

std::string_view trim(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// The window's Markdown image that starts at `start`: its properties from the events and the
// end of its own source (without an attribute block).
struct MarkdownImage {
  ImageProperties props;
  // For "![a](b.png){width=50%}" at 0 this is 11, while the image with its block ends at 22.
  uint64_t own_end = 0;
};
// Stops at the first event that begins after start, which relies on the events being ordered by
// their start. Width and align stay empty here, as they come from the attribute block that
// read_image_at handles.
std::optional<MarkdownImage> markdown_image_at(const parse::ParsedWindow& window, uint64_t start) {
  const std::string_view text = window_text(window);
  const auto& events = window.events;
  for (std::size_t i = 0; i < events.size(); ++i) {
    const WindowEvent& e = events[i];
    if (e.start > start) break;
    if (e.start != start || !e.is_start(md::Tag::image)) continue;
    // The events after the image's start event are passed on so that the properties can be
    // collected from what the image contains.
    ImageSpan span = table_inline::image_properties_from_events(text, std::span(events).subspan(i + 1), e.destination,
                                                                e.title, e.start, e.end);
    MarkdownImage out;
    out.props.src = span.properties.src;
    out.props.title = span.properties.title;
    out.props.alt = span.properties.alt;
    out.own_end = e.end;
    return out;
  }
  return std::nullopt;
}

std::string percent_text(uint8_t value) { return std::to_string(value) + "%"; }

}  // namespace

// The forms are tried in order: markup covering the range, an image in a table cell, then a
// Markdown image starting at start. A range in a cell without an image found there still gets the
// Markdown attempt. nullopt means that the range is invalid or could not be read as an image.
std::optional<ImageProperties> read_image_at(const parse::ParsedWindow& window, uint64_t start, uint64_t end) {
  const std::string_view text = window_text(window);
  if (!valid_range(text, start, end)) return std::nullopt;
  if (auto props = image_properties::parse_markup(text.substr(start, end - start))) return props;
  if (table_inline::range_in_cell(window, start, end)) {
    if (auto cell = table_inline::cell_image_at(window, start, end)) return cell->properties;
  }
  auto image = markdown_image_at(window, start);
  if (!image) return std::nullopt;
  if (end != image->own_end) {
    if (end < image->own_end || !boundary(text, end)) return std::nullopt;
    const uint64_t open = image->own_end, close = end - 1;
    if (text[open] == '{' && text[close] == '}' && open != close) {
      // Only width and align may stand in the block; anything else makes it unreadable.
      const auto block = editing_rules::parse_attribute_block(text.substr(open, end - open));
      // The block has to reach exactly to end; if the parser stops earlier, something else is in
      // the range.
      if (!block || block->consumed != end - open) return std::nullopt;
      image->props.width = std::string(block->width);
      image->props.align = std::string(block->align);
    }
  }
  return image->props;
}

// Tells three results apart: a width, an image without a usable width, and a default WidthAt when
// no image can be read. A width text that does not parse counts as no width.
WidthAt image_width_at(const parse::ParsedWindow& window, uint64_t start, uint64_t end) {
  const std::string_view text = window_text(window);
  const auto parsed_width = [](std::string_view w) {
    if (auto v = image_properties::parse_width(w)) return WidthAt{WidthAt::Kind::Width, *v};
    return WidthAt{WidthAt::Kind::NoWidth, {}};
  };
  if (valid_range(text, start, end)) {
    if (auto image = markdown_image_at(window, start); image && image->own_end <= end) {
      if (image->own_end == end) return {WidthAt::Kind::NoWidth, {}};
      const auto block = editing_rules::parse_attribute_block(text.substr(image->own_end, end - image->own_end));
      // The shortcut applies only if the block has a width and fills the rest of the range.
      // Otherwise read_image_at below decides.
      if (block && !block->width.empty() && image->own_end + block->consumed == end) return parsed_width(block->width);
    }
  }
  const auto props = read_image_at(window, start, end);
  if (!props) return {};
  return parsed_width(props->width);
}

// An image counts as inline when a paragraph, heading or table cell around it holds more than the
// image, whitespace aside: "see ![a](b)" is inline, "![a](b)" alone is not. The range must already
// be valid, which replacement_text checks before calling. In an HTML table, being inside a cell's
// element is enough.
bool image_is_inline(const parse::ParsedWindow& window, uint64_t start, uint64_t end) {
  const std::string_view text = window_text(window);
  const std::string_view own = trim(text.substr(start, end - start));
  for (const WindowNode& node : window.nodes) {
    if (node.kind != "paragraph" && node.kind != "heading" && node.kind != "table-cell") continue;
    if (!(node.start <= start && end <= node.end) || node.end > text.size()) continue;
    if (trim(text.substr(node.start, node.end - node.start)) != own) return true;
  }
  for (const auto& table : window.html_grids)
    for (const auto& cell : table.cells)
      if (cell.element_start <= start && start <= cell.element_end) return end <= cell.element_end;
  return false;
}

// Builds the full replacement for the range and changes nothing itself. The old source is handed
// to to_markup along with the properties, the inline decision and the line ending used nearby.
BasicResult<std::string, EditWindowError> replacement_text(const parse::ParsedWindow& window, uint64_t start,
                                                           uint64_t end, const ImageProperties& props) {
  const std::string_view text = window_text(window);
  if (!valid_range(text, start, end)) return EditWindowError::range();
  // A pipe-table cell holds its image on one line as an escaped tag, alignment kept.
  if (table_inline::range_in_cell(window, start, end))
    return table_inline::escape_cell_html(image_properties::img_tag(props, true));
  return image_properties::to_markup(props, text.substr(start, end - start), image_is_inline(window, start, end),
                                     commands::line_ending_near(text, start));
}

// An error means a bad range or a failed rewrite, while an empty optional means there is nothing
// to change. For a Markdown image only the attribute block is touched, so its alt text, address
// and title stay byte for byte as they were.
BasicResult<std::optional<PresetEdit>, EditWindowError> width_preset_edit(const parse::ParsedWindow& window,
                                                                          uint64_t start, uint64_t end,
                                                                          uint8_t percent) {
  const std::string_view text = window_text(window);
  if (!valid_range(text, start, end)) return EditWindowError::range();
  const std::string width = percent_text(percent);
  if (auto image = markdown_image_at(window, start); image && image->own_end <= end) {
    std::optional<editing_rules::AttributeBlock> block;
    bool usable = image->own_end == end;
    if (!usable) {
      block = editing_rules::parse_attribute_block(text.substr(image->own_end, end - image->own_end));
      // A block holding only an alignment is not usable here; it takes the general way below,
      // which reads all properties and writes the image anew.
      usable = block && !block->width.empty() && image->own_end + block->consumed == end;
    }
    if (usable) {
      if (block) {
        const auto now = image_properties::parse_width(block->width);
        if (now && now->unit == ImageWidth::Unit::Percent && now->value == static_cast<float>(percent))
          return std::optional<PresetEdit>{};
      }
      std::string written = "{width=" + width;
      // The alignment is carried over because the block is replaced as a whole: "{width=50%
      // align=center}" with preset 25 becomes "{width=25% align=center}".
      if (block && !block->align.empty()) written += " align=" + std::string(block->align);
      written += "}";
      // Without a block own_end equals end, so this is a pure insertion right after the image.
      return std::optional<PresetEdit>{PresetEdit{image->own_end, end, std::move(written)}};
    }
  }
  auto props = read_image_at(window, start, end);
  if (!props) return std::optional<PresetEdit>{};
  props->width = width;
  auto written = replacement_text(window, start, end, *props);
  if (!written) return written.error();
  if (*written == text.substr(start, end - start)) return std::optional<PresetEdit>{};
  return std::optional<PresetEdit>{PresetEdit{start, end, std::move(*written)}};
}

// nullopt means the input is refused, whereas an empty string is a valid answer meaning no width.
// "50" as percent gives "50%" and " 300 " in pixels gives "300". A reset wins even over input that
// would be refused.
std::optional<std::string> size_form_width(std::string_view input, bool percent, bool reset) {
  const std::string_view trimmed = trim(input);
  if (reset || trimmed.empty()) return std::string();
  // Checked with its unit, so "300px" typed in pixels is refused; written as a bare number, which
  // HTML's width attribute takes and which reads back as pixels.
  if (!image_properties::parse_width(std::string(trimmed) + (percent ? "%" : "px"))) return std::nullopt;
  return std::string(trimmed) + (percent ? "%" : "");
}

// Converts only the two values that stand for full size. With a natural width of 640, "640"
// becomes "100" when switching to percent, and "100" becomes "640" on the way back. For a typed
// "320" it returns nullopt, as it does when the natural width is unknown.
std::optional<std::string> toggled_unit_text(std::string_view text, bool to_percent,
                                             std::optional<uint32_t> natural_width) {
  if (!natural_width) return std::nullopt;
  const std::string natural = std::to_string(*natural_width);
  if (to_percent && text == natural) return std::string("100");
  if (!to_percent && text == "100") return natural;
  return std::nullopt;
}

std::pair<std::string, bool> size_form_initial(const ImageProperties& props, std::optional<uint32_t> natural_width) {
  std::string_view w = trim(props.width);
  if (!w.empty()) {
    // Every trailing "%", then every trailing "px": "50%" shows 50, "300pxpx" shows 300.
    const bool percent = w.back() == '%';
    while (!w.empty() && w.back() == '%') w.remove_suffix(1);
    while (w.size() >= 2 && w.substr(w.size() - 2) == "px") w.remove_suffix(2);
    // Trimmed once more because a space may have stood before the unit: "50 %" gives "50" and
    // true.
    return {std::string(trim(w)), percent};
  }
  // With no width set, the form starts from the natural width in pixels, or empty if that is
  // unknown too.
  if (natural_width) return {std::to_string(*natural_width), false};
  return {std::string(), false};
}

}  // namespace kova::context_image
