// Configuration and colours. The configuration is a JSON object:
//   {"theme": "default" | "dark" | "base", "darkMode": bool, "fontFamily": "...",
//    "themeVariables": {"primaryColor": "#ffcc00", ...}}
// "default" and "dark" are fixed palettes. "themeVariables" is read under "base"
// only; what it leaves out is derived from what it gives by the table in
// parse_config, and "darkMode" turns that derivation towards light borders on
// dark fills. The twelve pie colours and the pie's text colours follow from the
// fourteen variables (derive_rest); the two built-in themes then set their slices
// apart from the page (legible_pie).
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace kova::mermaid {

struct Color {
  uint8_t r = 0, g = 0, b = 0;
  double alpha = 1;
  bool operator==(const Color&) const = default;
  std::string hex() const;  // "#rrggbb"
};

// "#rgb", "#rrggbb", "#rrggbbaa", "rgb(...)", "rgba(...)", "hsl(...)", "hsla(...)" or
// a CSS colour name; anything else (a "url(...)" among them) is no colour.
std::optional<Color> parse_color(std::string_view text);
// Hue in degrees, saturation and lightness in percent points, clamped.
Color adjust(Color c, double dh, double ds, double dl);
// The WCAG contrast ratio of two colours (1 to 21).
double contrast_ratio(Color a, Color b);
// What a built-in theme's pie slice keeps against the page it is drawn on.
inline constexpr double kPieContrast = 1.8;
// And what its label keeps against the slice.
inline constexpr double kPieLabelContrast = 3.0;

enum class ThemeName { Default, Dark, Base };

struct Theme {
  // The fourteen variables a caller can set.
  Color background, primaryColor, primaryTextColor, primaryBorderColor, lineColor, secondaryColor,
      tertiaryColor, mainBkg, nodeBorder, clusterBkg, clusterBorder, edgeLabelBackground, textColor,
      titleColor;
  // Derived.
  std::array<Color, 12> pie;
  Color pieStrokeColor, pieSectionTextColor, pieLegendTextColor, pieTitleTextColor;
};

struct ThemeVariable {
  std::string_view key;
  Color Theme::*field;
};
extern const std::array<ThemeVariable, 14> kThemeVariables;

struct Config {
  ThemeName theme = ThemeName::Default;
  bool dark_mode = false;
  std::string font_family = "sans-serif";
  double font_size = 16;
  Theme colors;
};

// An empty text is the default configuration; otherwise an error names the bad member.
std::variant<Config, std::string> parse_config(std::string_view json);
Theme built_in_theme(ThemeName name, bool dark_mode);

}  // namespace kova::mermaid
