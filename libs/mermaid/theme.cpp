/*
 * Reads the diagram's JSON configuration and settles every colour the theme holds. Colour
 * arithmetic goes through HSL: to_hsl and from_hsl convert, adjust shifts, and the derivations are
 * built on adjust. parse_config takes a fixed palette from built_in_theme for the default and dark
 * themes, and for the base theme fills the fourteen variables one after another, later ones
 * falling back on earlier ones. derive_rest needs those variables set before it runs, and
 * legible_pie then replaces the slices of the fixed palettes. Bad input comes back as an error
 * text or an empty optional, not as an exception.
 */
#include "mermaid/theme.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>

namespace kova::mermaid {

// The order is part of the contract: parse_config stores a given colour under its index here and
// fetches it by the same number, so index 5 must stay secondaryColor. A new row also needs its own
// pick there.
const std::array<ThemeVariable, 14> kThemeVariables = {{
    {"background", &Theme::background},
    {"primaryColor", &Theme::primaryColor},
    {"primaryTextColor", &Theme::primaryTextColor},
    {"primaryBorderColor", &Theme::primaryBorderColor},
    {"lineColor", &Theme::lineColor},
    {"secondaryColor", &Theme::secondaryColor},
    {"tertiaryColor", &Theme::tertiaryColor},
    {"mainBkg", &Theme::mainBkg},
    {"nodeBorder", &Theme::nodeBorder},
    {"clusterBkg", &Theme::clusterBkg},
    {"clusterBorder", &Theme::clusterBorder},
    {"edgeLabelBackground", &Theme::edgeLabelBackground},
    {"textColor", &Theme::textColor},
    {"titleColor", &Theme::titleColor},
}};

namespace {

struct NamedColor {
  std::string_view name;
  uint32_t rgb;
};
constexpr NamedColor kNamed[] = {
    {"black", 0x000000},       {"white", 0xffffff},     {"red", 0xff0000},       {"green", 0x008000},
    {"blue", 0x0000ff},        {"yellow", 0xffff00},    {"orange", 0xffa500},    {"purple", 0x800080},
    {"pink", 0xffc0cb},        {"gray", 0x808080},      {"grey", 0x808080},      {"brown", 0xa52a2a},
    {"cyan", 0x00ffff},        {"aqua", 0x00ffff},      {"magenta", 0xff00ff},   {"fuchsia", 0xff00ff},
    {"lime", 0x00ff00},        {"navy", 0x000080},      {"teal", 0x008080},      {"silver", 0xc0c0c0},
    {"maroon", 0x800000},      {"olive", 0x808000},     {"gold", 0xffd700},      {"lightblue", 0xadd8e6},
    {"lightgreen", 0x90ee90},  {"lightgray", 0xd3d3d3}, {"lightgrey", 0xd3d3d3}, {"darkgray", 0xa9a9a9},
    {"darkgrey", 0xa9a9a9},    {"darkblue", 0x00008b},  {"darkgreen", 0x006400}, {"darkred", 0x8b0000},
    {"lightyellow", 0xffffe0}, {"violet", 0xee82ee},    {"indigo", 0x4b0082},    {"coral", 0xff7f50},
    {"salmon", 0xfa8072},      {"khaki", 0xf0e68c},     {"beige", 0xf5f5dc},     {"lavender", 0xe6e6fa},
    {"whitesmoke", 0xf5f5f5},  {"steelblue", 0x4682b4}, {"skyblue", 0x87ceeb},   {"tomato", 0xff6347},
};

// Hue in degrees, saturation and lightness from 0 to 100. Values may run outside these ranges
// between steps; from_hsl brings them back.
struct Hsl {
  double h, s, l;
};

// The lightness is the middle of the largest and smallest channel, and the hue comes from which
// channel is largest. For #ececff the extremes are 1 and 0.925, so the lightness is about 96.3,
// the saturation 100 and, blue being largest with red and green equal, the hue 4 * 60 = 240.
Hsl to_hsl(Color c) {
  double r = c.r / 255.0, g = c.g / 255.0, b = c.b / 255.0;
  double mx = std::max({r, g, b}), mn = std::min({r, g, b});
  double l = (mx + mn) / 2, h = 0, s = 0;
  // A grey has no spread between its channels and would divide by zero below; it keeps hue 0 and
  // saturation 0.
  if (mx != mn) {
    double d = mx - mn;
    s = l > 0.5 ? d / (2 - mx - mn) : d / (mx + mn);
    // Hues between magenta and red come out negative here, so 6 is added to keep the result within
    // one turn.
    if (mx == r)
      h = (g - b) / d + (g < b ? 6 : 0);
    else if (mx == g)
      h = (b - r) / d + 2;
    else
      h = (r - g) / d + 4;
    h *= 60;
  }
  return {h, s * 100, l * 100};
}

// Takes a share of full intensity. Clamping before the cast keeps an out-of-range value from
// wrapping: 300 / 255 gives 255, not 44.
uint8_t channel(double v) {
  return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255));
}

Color from_hsl(Hsl x, double alpha) {
  // The double fmod also brings negative hues into one turn: -120 becomes 240. Saturation and
  // lightness are clamped, so callers may add offsets freely.
  double h = std::fmod(std::fmod(x.h, 360) + 360, 360) / 360, s = std::clamp(x.s, 0.0, 100.0) / 100,
         l = std::clamp(x.l, 0.0, 100.0) / 100;
  if (s == 0) return {channel(l), channel(l), channel(l), alpha};
  // One correction by a full turn is enough, because t is a hue in [0, 1) shifted by at most a
  // third.
  auto hue = [](double p, double q, double t) {
    if (t < 0) t += 1;
    if (t > 1) t -= 1;
    if (t < 1.0 / 6) return p + (q - p) * 6 * t;
    if (t < 0.5) return q;
    if (t < 2.0 / 3) return p + (q - p) * (2.0 / 3 - t) * 6;
    return p;
  };
  // q and p are the highest and lowest channel levels; hue picks a level between them for red,
  // green and blue, a third of a turn apart.
  double q = l < 0.5 ? l * (1 + s) : l + s - l * s, p = 2 * l - q;
  return {channel(hue(p, q, h + 1.0 / 3)), channel(hue(p, q, h)), channel(hue(p, q, h - 1.0 / 3)), alpha};
}

// Splits the inside of a colour function at commas, spaces and slashes. Empty pieces are skipped,
// so "1, 2" yields two numbers. Any other character, a malformed number or a count outside the
// bounds gives nullopt.
std::optional<std::vector<double>> numbers(std::string_view inner, size_t count_min, size_t count_max) {
  std::vector<double> out;
  std::string cur;
  auto push = [&]() -> bool {
    if (cur.empty()) return true;
    bool pct = cur.back() == '%';
    // The percent sign is dropped without scaling: in hsl, 50% reads as 50, which is the unit
    // from_hsl takes.
    if (pct) cur.pop_back();
    if (cur.size() > 3 && cur.substr(cur.size() - 3) == "deg") cur.resize(cur.size() - 3);
    char* end = nullptr;
    double v = std::strtod(cur.c_str(), &end);
    // The empty test catches a lone percent sign, and the end test a number with something left
    // behind it, such as "1-2".
    if (cur.empty() || *end != 0 || !std::isfinite(v)) return false;
    out.push_back(v);
    cur.clear();
    return true;
  };
  for (char c : inner) {
    if (c == ',' || c == ' ' || c == '/') {
      if (!push()) return std::nullopt;
    } else if (std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '+' || c == '%' ||
               c == 'd' || c == 'e' || c == 'g') {
      cur += c;
    } else {
      return std::nullopt;
    }
  }
  // The last number has no separator after it, so it is pushed here.
  if (!push() || out.size() < count_min || out.size() > count_max) return std::nullopt;
  return out;
}

// Gives -1 for anything but a hex digit. parse_color tests every digit for that before it does
// arithmetic with the values.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Mermaid's border rule: a border is a darker, greyer version of its fill (a
// lighter one in dark mode).
Color make_border(Color c, bool dark) {
  return dark ? adjust(c, 0, -40, 10) : adjust(c, 0, -40, -10);
}
// Dark text above 50 percent lightness, light text at or below it.
Color contrast_text(Color c) {
  return to_hsl(c).l > 50 ? Color{0x33, 0x33, 0x33} : Color{0xe0, 0xdf, 0xdf};
}

// The casts keep the low eight bits, so each shift leaves one channel of 0xRRGGBB. Alpha stays at
// its default of 1.
Color hexc(uint32_t v) {
  return {static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
}

// What the fourteen variables do not give, from what they give.
void derive_rest(Theme& t) {
  // The slot order matters: legible_pie reads the same slots from a reference palette to find each
  // slice's hue. The primary, secondary and tertiary colours come first, then darker copies of
  // them, then the primary turned by 60, -60 and 120 degrees.
  t.pie = {t.primaryColor,
           t.secondaryColor,
           t.tertiaryColor,
           adjust(t.primaryColor, 0, 0, -10),
           adjust(t.secondaryColor, 0, 0, -10),
           adjust(t.tertiaryColor, 0, 0, -10),
           adjust(t.primaryColor, 60, 0, -10),
           adjust(t.primaryColor, -60, 0, -10),
           adjust(t.primaryColor, 120, 0, 0),
           adjust(t.primaryColor, 60, 0, -20),
           adjust(t.primaryColor, -60, 0, -20),
           adjust(t.primaryColor, 120, 0, -10)};
  t.pieStrokeColor = t.primaryBorderColor;
  t.pieSectionTextColor = t.primaryTextColor;
  t.pieLegendTextColor = t.textColor;
  t.pieTitleTextColor = t.titleColor;
}

// WCAG relative luminance and contrast ratio.
double luminance(Color c) {
  // Undoes the sRGB curve of one channel, since the weights below apply to linear light.
  auto lin = [](uint8_t v) {
    const double x = v / 255.0;
    return x <= 0.03928 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * lin(c.r) + 0.7152 * lin(c.g) + 0.0722 * lin(c.b);
}

// The built-in themes' slice colours are pale tints on white and near-black on a dark page:
// each keeps its hue, takes enough colour and moves away from the page until it stands out
// against it, within a band where the slice's label still reads.
void legible_pie(Theme& t, bool dark) {
  // Both modes take their slice hues from this light palette, so the slices derive_rest put in t
  // are overwritten in full. The three colours repeat those of the default theme in
  // built_in_theme.
  const Theme hues = [] {
    Theme light;
    light.primaryColor = hexc(0xececff);
    light.secondaryColor = hexc(0xffffde);
    light.tertiaryColor = hexc(0xf4ffec);
    derive_rest(light);
    return light;
  }();
  // For a dark page the lighter of the two greys counts, as it is the harder one to stand out
  // against. With the dark theme's #333333 that is the theme's own background.
  const double page = dark ? std::max(luminance(t.background), luminance(hexc(0x1e1e1e))) : luminance(t.background);
  for (size_t i = 0; i < t.pie.size(); ++i) {
    Hsl x = to_hsl(hues.pie[i]);
    x.s = std::clamp(x.s, 55.0, 75.0);
    // Light: from a soft tint downwards; dark: from a mid tone upwards.
    x.l = dark ? 54 + (96 - x.l) / 2 : 74 - (96 - x.l) / 2;
    const Color label = dark ? hexc(0x141414) : hexc(0x131300);
    Color c = from_hsl(x, 1);
    // Twenty steps of two points limit the search to 40 points of lightness, so the loop ends even
    // where the contrast is out of reach.
    for (int step = 0; step < 20; ++step) {
      const double l = luminance(c);
      const double ratio = dark ? (l + 0.05) / (page + 0.05) : (page + 0.05) / (l + 0.05);
      // On a dark page the label is dark too: a deep hue (blue) lightens until it reads.
      if (ratio >= kPieContrast && (!dark || contrast_ratio(c, label) >= kPieLabelContrast)) break;
      x.l += dark ? 2 : -2;
      c = from_hsl(x, 1);
    }
    t.pie[i] = c;
  }
  // This must be the same colour as the label in the loop, which the dark slices were tested
  // against.
  t.pieSectionTextColor = dark ? hexc(0x141414) : hexc(0x131300);
}

}  // namespace

// The order of the arguments does not matter. Black on white gives 1.05 / 0.05 = 21, and two equal
// colours give 1.
double contrast_ratio(Color a, Color b) {
  const double x = luminance(a), y = luminance(b);
  return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

namespace {

}  // namespace

// Alpha is not written. The buffer holds exactly the hash, six digits and the closing NUL.
std::string Color::hex() const {
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%02x%02x%02x", r, g, b);
  return buf;
}

std::optional<Color> parse_color(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  // The limit applies after the blanks are trimmed, and a text of blanks alone ends here too.
  if (text.empty() || text.size() > 64) return std::nullopt;
  if (text[0] == '#') {
    std::string_view h = text.substr(1);
    for (char c : h)
      if (hex_value(c) < 0) return std::nullopt;
    auto two = [&](size_t i) { return static_cast<uint8_t>(hex_value(h[i]) * 16 + hex_value(h[i + 1])); };
    // Times 17 doubles the digit as CSS does: "f" becomes 15 * 17 = 255 and "a" becomes 170, which
    // is 0xaa.
    auto one = [&](size_t i) { return static_cast<uint8_t>(hex_value(h[i]) * 17); };
    if (h.size() == 3) return Color{one(0), one(1), one(2)};
    if (h.size() == 4) return Color{one(0), one(1), one(2), one(3) / 255.0};
    if (h.size() == 6) return Color{two(0), two(2), two(4)};
    if (h.size() == 8) return Color{two(0), two(2), two(4), two(6) / 255.0};
    return std::nullopt;
  }
  std::string lower;
  for (char c : text) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (auto& n : kNamed)
    if (n.name == lower) return hexc(n.rgb);
  if (lower == "transparent") return Color{0, 0, 0, 0};
  size_t open = lower.find('(');
  if (open == std::string::npos || lower.back() != ')') return std::nullopt;
  std::string fn = lower.substr(0, open);
  // For "rgb(1,2,3)" the bracket is at 3 and the length 10, so five characters from position 4
  // remain. The length cannot underflow: the text ends in ")", which therefore lies behind the
  // first "(".
  std::string_view inner = std::string_view(lower).substr(open + 1, lower.size() - open - 2);
  bool has_alpha = fn == "rgba" || fn == "hsla";
  if (fn != "rgb" && fn != "rgba" && fn != "hsl" && fn != "hsla") return std::nullopt;
  auto v = numbers(inner, 3, 4);
  // rgb and hsl accept an alpha as an optional fourth number; rgba and hsla insist on it.
  if (!v || (has_alpha && v->size() != 4)) return std::nullopt;
  // An alpha above 1 is taken as a percentage: 50 becomes 0.5, while 0.5 stays as it is.
  double a = v->size() == 4 ? std::clamp((*v)[3] > 1 ? (*v)[3] / 100 : (*v)[3], 0.0, 1.0) : 1;
  if (fn[0] == 'r') return Color{channel((*v)[0] / 255), channel((*v)[1] / 255), channel((*v)[2] / 255), a};
  return from_hsl({(*v)[0], (*v)[1], (*v)[2]}, a);
}

Color adjust(Color c, double dh, double ds, double dl) {
  Hsl x = to_hsl(c);
  return from_hsl({x.h + dh, x.s + ds, x.l + dl}, c.alpha);
}

// For Base the result is partial: only the background and the primary colour are set, and
// dark_mode counts for this branch alone. parse_config fills in the rest.
Theme built_in_theme(ThemeName name, bool dark_mode) {
  Theme t;
  if (name == ThemeName::Dark) {
    t.background = hexc(0x333333);
    t.primaryColor = hexc(0x1f2020);
    t.primaryTextColor = hexc(0xe0dfdf);
    t.primaryBorderColor = hexc(0xcccccc);
    t.lineColor = hexc(0xd3d3d3);
    t.secondaryColor = adjust(t.primaryColor, 0, 0, 16);
    t.tertiaryColor = adjust(t.primaryColor, -160, 0, 0);
    t.mainBkg = t.primaryColor;
    t.nodeBorder = t.primaryBorderColor;
    t.clusterBkg = hexc(0x302f3d);
    t.clusterBorder = hexc(0x76758a);
    t.edgeLabelBackground = hexc(0x585858);
    t.textColor = hexc(0xcccccc);
    t.titleColor = hexc(0xf9fffe);
  } else if (name == ThemeName::Default) {
    t.background = hexc(0xffffff);
    t.primaryColor = hexc(0xececff);
    t.primaryTextColor = hexc(0x131300);
    t.primaryBorderColor = hexc(0x9370db);
    t.lineColor = hexc(0x333333);
    t.secondaryColor = hexc(0xffffde);
    t.tertiaryColor = hexc(0xf4ffec);
    t.mainBkg = t.primaryColor;
    t.nodeBorder = t.primaryBorderColor;
    t.clusterBkg = hexc(0xffffde);
    t.clusterBorder = hexc(0xaaaa33);
    t.edgeLabelBackground = hexc(0xe8e8e8);
    t.textColor = hexc(0x333333);
    t.titleColor = hexc(0x333333);
  } else {
    t.background = dark_mode ? hexc(0x1e1e1e) : hexc(0xffffff);
    t.primaryColor = dark_mode ? hexc(0x3a3322) : hexc(0xfff4dd);
    // The rest of the base theme follows from these two, as a caller's partial
    // themeVariables do (see parse_config).
  }
  // The base theme is skipped because its other variables are still unset here; parse_config calls
  // derive_rest once they are filled.
  if (name != ThemeName::Base) {
    derive_rest(t);
    legible_pie(t, name == ThemeName::Dark);
  }
  return t;
}

// Stops at the first bad member and returns its error, so a Config comes back only when every
// member it looked at was valid.
std::variant<Config, std::string> parse_config(std::string_view text) {
  Config cfg;
  nlohmann::json j = nlohmann::json::object();
  bool blank = text.find_first_not_of(" \t\r\n") == std::string_view::npos;
  if (!blank) {
    // With exceptions switched off, a syntax error comes back as a discarded value, tested on the
    // next line.
    j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return std::string("configuration: not a JSON object");
  }
  if (j.contains("theme")) {
    if (!j["theme"].is_string()) return std::string("configuration: \"theme\" is not a text");
    std::string name = j["theme"].get<std::string>();
    if (name == "default")
      cfg.theme = ThemeName::Default;
    else if (name == "dark")
      cfg.theme = ThemeName::Dark;
    else if (name == "base")
      cfg.theme = ThemeName::Base;
    else
      return "configuration: unknown theme \"" + name + "\"";
  }
  if (j.contains("darkMode")) {
    if (!j["darkMode"].is_boolean()) return std::string("configuration: \"darkMode\" is not a boolean");
    cfg.dark_mode = j["darkMode"].get<bool>();
  }
  if (j.contains("fontFamily")) {
    if (!j["fontFamily"].is_string()) return std::string("configuration: \"fontFamily\" is not a text");
    cfg.font_family = j["fontFamily"].get<std::string>();
    if (cfg.font_family.empty() || cfg.font_family.size() > 200)
      return std::string("configuration: bad \"fontFamily\"");
  }
  // A fixed palette returns before themeVariables is looked at, so even a malformed one is no
  // error here.
  if (cfg.theme != ThemeName::Base) {
    cfg.colors = built_in_theme(cfg.theme, cfg.dark_mode);
    return cfg;
  }
  // Base: given variables first, then each missing one by this table, in order.
  std::array<std::optional<Color>, 14> given;
  if (j.contains("themeVariables")) {
    const auto& vars = j["themeVariables"];
    if (!vars.is_object()) return std::string("configuration: \"themeVariables\" is not an object");
    // Going through the table rather than the object means that unknown keys are ignored.
    for (size_t i = 0; i < kThemeVariables.size(); ++i) {
      std::string key(kThemeVariables[i].key);
      if (!vars.contains(key)) continue;
      if (!vars[key].is_string()) return "configuration: themeVariables." + key + " is not a colour";
      auto c = parse_color(vars[key].get<std::string>());
      if (!c) return "configuration: themeVariables." + key + " is not a colour";
      given[i] = *c;
    }
  }
  Theme base = built_in_theme(ThemeName::Base, cfg.dark_mode);
  Theme& t = cfg.colors;
  // The fallbacks read fields of t set by the lines above them, so these assignments cannot be
  // reordered. Given only primaryColor, the tertiary colour follows from it, and clusterBkg from
  // the tertiary one.
  auto pick = [&](size_t i, Color fallback) { return given[i] ? *given[i] : fallback; };
  bool dark = cfg.dark_mode;
  t.background = pick(0, base.background);
  t.primaryColor = pick(1, base.primaryColor);
  t.primaryTextColor = pick(2, contrast_text(t.primaryColor));
  t.primaryBorderColor = pick(3, make_border(t.primaryColor, dark));
  t.lineColor = pick(4, contrast_text(t.background));
  t.secondaryColor = pick(5, adjust(t.primaryColor, -120, 0, 0));
  t.tertiaryColor = pick(6, adjust(t.primaryColor, 180, 0, 5));
  t.mainBkg = pick(7, t.primaryColor);
  t.nodeBorder = pick(8, t.primaryBorderColor);
  t.clusterBkg = pick(9, t.tertiaryColor);
  t.clusterBorder = pick(10, make_border(t.tertiaryColor, dark));
  t.edgeLabelBackground = pick(11, t.background);
  t.textColor = pick(12, t.primaryTextColor);
  t.titleColor = pick(13, t.textColor);
  // The slices stay as derived here; legible_pie is not applied, so a caller's own colours are not
  // shifted.
  derive_rest(t);
  return cfg;
}

}  // namespace kova::mermaid
