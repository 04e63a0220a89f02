// Inline styles of HTML spans as they leave the program (HTML export, rich clipboard) or are
// read back: which CSS declarations and attributes survive and in which normalised form.
//
//   html_style::style_declarations("color: RED !important; position: fixed")  // "color:#ff0000ff"
//   html_style::span_style(element, &theme)     // palette classes become the theme's colours
//
// Only color, background, background-color, width, max-width, text-align and font-family
// pass; every value is rewritten from what was parsed. Refused values vanish silently.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace kova {
struct Theme;
}

namespace kova::html_style {

// The value of one property in a `style` text (first match, name compared ASCII
// case-insensitively, value trimmed but otherwise as written), or nothing.
std::optional<std::string_view> declaration_value(std::string_view style, std::string_view property);

// A CSS colour value (CSS Color Level 3) as 0xRRGGBBAA; nothing when refused.
std::optional<uint32_t> clean_css_value(std::string_view value);
// The first family of a font-family value or face attribute, cleaned.
std::optional<std::string> font_family_value(std::string_view value);
// One declaration normalised to "name:value", or nothing when it is not allowed.
std::optional<std::string> clean_declaration(std::string_view declaration);
// A whole style attribute filtered and normalised, joined with ";".
std::string style_declarations(std::string_view style);
// The palette index 0..6 of a colour name (ASCII case ignored).
std::optional<uint8_t> palette_color_index(std::string_view name);
// The size attribute of font: 1..7, "+n"/"-n" relative to 3.
std::optional<uint8_t> legacy_font_size(std::string_view value);
// The normalised value of an attribute of an inline element, or nothing to drop it.
std::optional<std::string> legacy_attribute_css(std::string_view element, std::string_view attribute,
                                                std::string_view value);

// A colour of an inline style: a palette index or an explicit 0xRRGGBBAA.
struct PaletteIndex {
  uint8_t index = 0;
  bool operator==(const PaletteIndex&) const = default;
};
using InlineColor = std::variant<std::monostate, PaletteIndex, uint32_t>;

struct InlineElement {
  std::string name;  // "span" or "font"
  std::map<std::string, std::string> attributes;
};

struct InlineStyle {
  InlineColor text;
  InlineColor background;
  std::optional<std::string> font_family;
  std::optional<uint16_t> font_size_permille;  // font elements only
  std::string kind;                            // "font" or "span"
};

InlineStyle parse_inline_style(const InlineElement& element);
// The complete style value to write for an inline element; without a theme, palette colours
// add nothing (their classes carry them).
std::string span_style(const InlineElement& element, const Theme* theme);

}  // namespace kova::html_style
