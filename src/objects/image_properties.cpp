#include "objects/image_properties.h"

#include <charconv>
#include <cfloat>
#include <cmath>

#include "common/white_space.h"

namespace kova {
namespace {

// A width text split into its number and unit, the number read as a float decimal literal
// (sign, digits, fraction, exponent; "inf" and "nan" read but are not finite).
struct RawWidth {
  ImageWidth::Unit unit;
  float value;
};

std::optional<RawWidth> read_width(std::string_view text) {
  text = white_space::trim(text);
  auto unit = ImageWidth::Unit::Px;
  if (!text.empty() && text.back() == '%') {
    unit = ImageWidth::Unit::Percent;
    text.remove_suffix(1);
  } else if (text.size() > 1 && text.ends_with("px")) {
    text.remove_suffix(2);
  }
  // from_chars takes no leading plus sign.
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    if (text.starts_with('+') || text.starts_with('-')) return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  double wide = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), wide, std::chars_format::general);
  if (end != text.data() + text.size()) return std::nullopt;
  float value = 0;
  if (ec == std::errc::result_out_of_range) {
    // Beyond even a double: a negative exponent rounds to zero, any other is infinite.
    const auto e = text.find_first_of("eE");
    value = e != std::string_view::npos && text.substr(e + 1).starts_with('-') ? 0.0f : INFINITY;
  } else if (ec != std::errc()) {
    return std::nullopt;
  } else if (std::isfinite(wide) && std::abs(wide) > FLT_MAX) {
    value = INFINITY;
  } else {
    value = static_cast<float>(wide);
  }
  if (!std::isfinite(value)) return std::nullopt;
  return RawWidth{unit, value};
}

}  // namespace

namespace image_properties {

std::optional<ImageWidth> parse_width(std::string_view text) {
  const auto raw = read_width(text);
  if (!raw || !(raw->value > 0)) return std::nullopt;
  if (raw->unit == ImageWidth::Unit::Percent && raw->value > 100) return std::nullopt;
  return ImageWidth{raw->unit, raw->value};
}

}  // namespace image_properties

WidthSpec image_width_spec(std::string_view text) {
  const auto raw = read_width(text);
  if (!raw || raw->value < 0) return {};
  const float value = raw->value == 0 ? 0.0f : raw->value;  // no negative zero
  if (raw->unit == ImageWidth::Unit::Percent) {
    if (value > 100) return {};
    return {WidthMode::Percent, value};
  }
  return {WidthMode::Pixels, value};
}

}  // namespace kova
