// Width texts of images: the attribute block and the size form ("320", "320px", "50%")
// and the width attribute of an HTML image tag.
//
//   auto w = image_properties::parse_width(" 50% ");   // Percent 50
//   if (!w) ...                                         // invalid: natural size
//   WidthSpec s = image_width_spec("0");                // {WidthMode::Pixels, 0}
//
// Both are pure and never fail; an unusable text has no width.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace kova {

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
