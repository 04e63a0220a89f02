// Colours of formulas: named colours (8 base colours and the 68 dvipsnames
// colours), HTML hexadecimal and the models rgb, RGB, cmyk and gray.
//
//   color::parse_color("rgb", "0.1,0.2,0.3", nullptr)  // (26, 51, 77)
//   color::parse_color("named", "OliveGreen", &table)   // (55, 153, 8)
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "dim/dimension.h"
#include "error.h"
#include "parser/node.h"

namespace kova::mathwright {

using ColorTable = std::map<std::string, Rgb, std::less<>>;

namespace color {

Result<Rgb, MathError> parse_color(std::string_view model, std::string_view spec, const ColorTable* table);
// As parse_color, with the colours `defined` in one formula in front of the built-in table.
Result<Rgb, MathError> parse_color_over(std::string_view model, std::string_view spec, const ColorTable& defined);
const std::vector<std::pair<std::string, Rgb>>& load_dvipsnames();
const ColorTable& named_colours();
Result<std::vector<Dimension>, MathError> split_components(std::string_view spec, size_t n);
Result<uint8_t, MathError> unit_to_byte(Dimension x);
Result<uint8_t, MathError> rgb_component(Dimension x);
Result<Rgb, MathError> cmyk_to_rgb(Dimension c, Dimension m, Dimension y, Dimension k);
uint8_t floor_to_byte(Dimension x);

}  // namespace color
}  // namespace kova::mathwright
