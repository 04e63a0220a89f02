/*
 * Reduces inline CSS and old HTML font attributes to a small set of accepted declarations, and
 * works out the colours, font family and size an element asks for. A style text is split at
 * semicolons, each declaration is checked by the parser for its property, and the accepted ones
 * are written out again in one normal form. parse_inline_style settles which of class, style and
 * attribute wins. span_style joins both paths: it takes the cleaned declarations, removes their
 * colours and appends the settled ones. Explicit colours travel as 0xRRGGBBAA, while palette
 * colours stay an index until a theme resolves them.
 */
#include "themes/html_style.h"

#include <QColor>
#include <QString>
#include <QStringList>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <vector>

#include "common/ascii.h"
#include "common/white_space.h"
#include "themes/text_rules.h"
#include "themes/theme.h"

namespace kova::html_style {

namespace {

constexpr auto trim_unicode = white_space::trim;

// Changes ASCII capitals alone, so the bytes of multi-byte UTF-8 characters pass through whole and
// the locale plays no part.
std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Keeps empty pieces: "a;;b" gives three, and an empty text gives one empty piece. The pieces are
// views into the source text, which must outlive them.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  size_t start = 0;
  for (;;) {
    size_t at = s.find(sep, start);
    out.push_back(s.substr(start, at == s.npos ? s.npos : at - start));
    if (at == s.npos) return out;
    start = at + 1;
  }
}

std::string hex(uint32_t v, int digits) {
  char buf[12];
  std::snprintf(buf, sizeof buf, "#%0*x", digits, v);
  return buf;
}

// Clamping comes before rounding, so out-of-range channels end at 0 or 255: 300 gives 255 and
// 127.5 gives 128.
uint32_t byte(double v) { return static_cast<uint32_t>(std::lround(std::clamp(v, 0.0, 255.0))); }

// A CSS number or percentage of `full` (rgb channels take either).
std::optional<double> channel(std::string_view s, double full) {
  // Percentages are clamped and scaled here, so "50%" of 255 gives 127.5. Plain numbers are
  // returned as parsed and meet their limit later in byte().
  if (s.ends_with('%')) {
    auto v = text_rules::parse_decimal(s.substr(0, s.size() - 1));
    if (!v) return std::nullopt;
    return std::clamp(*v, 0.0, 100.0) * full / 100.0;
  }
  return text_rules::parse_decimal(s);
}

// Parses rgb(), rgba(), hsl() and hsla() into 0xRRGGBBAA. The names are compared in lower case, so
// the caller must have lowered the text already.
std::optional<uint32_t> css_function(std::string_view text) {
  const size_t open = text.find('(');
  if (open == text.npos || !text.ends_with(')')) return std::nullopt;
  const std::string_view name = trim_unicode(text.substr(0, open));
  std::vector<std::string_view> parts = split(text.substr(open + 1, text.size() - open - 2), ',');
  for (auto& p : parts) p = trim_unicode(p);
  const bool alpha = name == "rgba" || name == "hsla";
  // Arguments are separated by commas alone, and the count must match the name: "rgb(1,2,3,0.5)"
  // and "rgb(1 2 3)" are both refused.
  if (parts.size() != (alpha ? 4u : 3u)) return std::nullopt;
  double a = 1;
  if (alpha) {
    auto v = text_rules::parse_decimal(parts[3]);
    if (!v) return std::nullopt;
    a = std::clamp(*v, 0.0, 1.0);
  }
  double r, g, b;
  if (name == "rgb" || name == "rgba") {
    // CSS 3: all three numbers or all three percentages.
    const bool pct = parts[0].ends_with('%');
    double c[3];
    for (int i = 0; i < 3; ++i) {
      if (parts[i].ends_with('%') != pct) return std::nullopt;
      auto v = channel(parts[i], 255);
      if (!v) return std::nullopt;
      c[i] = *v;
    }
    r = c[0], g = c[1], b = c[2];
  } else if (name == "hsl" || name == "hsla") {
    auto h = text_rules::parse_decimal(parts[0]);
    if (!h || !parts[1].ends_with('%') || !parts[2].ends_with('%')) return std::nullopt;
    auto s = channel(parts[1], 1), l = channel(parts[2], 1);
    if (!s || !l) return std::nullopt;
    // Brings any angle into one turn, since fmod keeps the sign: -30 stays -30 and becomes 330,
    // and 390 becomes 30.
    double hue = std::fmod(*h, 360.0);
    if (hue < 0) hue += 360.0;
    QColor c = QColor::fromHslF(static_cast<float>(hue / 360.0), static_cast<float>(*s), static_cast<float>(*l));
    r = c.redF() * 255, g = c.greenF() * 255, b = c.blueF() * 255;
  } else {
    return std::nullopt;
  }
  return byte(r) << 24 | byte(g) << 16 | byte(b) << 8 | byte(a * 255);
}

// The row number is the palette index handed to the theme, so reordering rows changes which colour
// a name selects; "gold" is 2. Shorter rows are padded with empty names, which the lookup skips.
constexpr std::string_view kPaletteNames[7][5] = {
    {"red", "tomato", "crimson"},
    {"coral", "orange", "darkorange"},
    {"gold", "khaki", "yellow"},
    {"lime", "green", "seagreen", "limegreen"},
    {"blue", "skyblue", "royalblue", "lightblue", "dodgerblue"},
    {"purple", "violet", "orchid", "magenta"},
    {"gray", "grey", "silver", "darkgray", "lightgray"},
};

bool is_palette_class(std::string_view c) {
  // Both prefixes are eight characters long, which the substr(8) below relies on.
  if (!c.starts_with("kova-fg-") && !c.starts_with("kova-bg-")) return false;
  return palette_color_index(c.substr(8)).has_value();
}

// The font-family value in double quotes, escaping all but letters, digits, space and "-".
std::string quoted_family(std::string_view family) {
  std::string out = "\"";
  int32_t i = 0;
  while (i < static_cast<int32_t>(family.size())) {
    const int32_t start = i;
    UChar32 c;
    U8_NEXT(reinterpret_cast<const uint8_t*>(family.data()), i, static_cast<int32_t>(family.size()), c);
    const bool ascii_ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' ||
                          c == '-';
    // Letters and numerals outside ASCII are kept as they are, so a family name in another script
    // stays readable.
    const bool other_ok = c >= 0x80 && (u_hasBinaryProperty(c, UCHAR_ALPHABETIC) || u_isdigit(c) ||
                                        u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE);
    if (ascii_ok || other_ok) {
      out.append(family.substr(static_cast<size_t>(start), static_cast<size_t>(i - start)));
    } else {
      char buf[16];
      // The space after the code ends the CSS escape. A quote before "B" becomes "\22 B"; without
      // the space the B would be read as another hex digit. Ill-formed UTF-8 gives a negative c
      // and is written as U+FFFD.
      std::snprintf(buf, sizeof buf, "\\%x ", static_cast<unsigned>(c < 0 ? 0xFFFD : c));
      out += buf;
    }
  }
  return out + "\"";
}

// Accepts a whole number with "px", "%" or no unit, which means px. An empty value succeeds as an
// empty string, but a unit without a number fails, as do fractions, signs and numbers too large
// for 64 bits.
std::optional<std::string> css_length(std::string_view value) {
  if (value.empty()) return std::string();
  std::string_view unit = "px";
  if (value.ends_with('%')) {
    unit = "%";
    value.remove_suffix(1);
  } else if (value.ends_with("px")) {
    value.remove_suffix(2);
  }
  if (value.empty()) return std::nullopt;
  uint64_t n = 0;
  auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
  if (ec != std::errc() || end != value.data() + value.size()) return std::nullopt;
  // Forces the number into 1 to 2400 for px and 1 to 100 for percent: "0" gives "1px", "150%"
  // gives "100%" and "5000px" gives "2400px".
  if (n == 0) n = 1;
  n = std::min<uint64_t>(n, unit == "%" ? 100 : 2400);
  return std::to_string(n) + std::string(unit);
}

uint32_t theme_color(const color::Hsla& c) { return color::pack_rgba32(c); }

}  // namespace

// Returns the value of the first declaration with that name, ignoring ASCII case, even when a
// later one repeats it. The result is trimmed but not otherwise checked, and it points into the
// style text.
std::optional<std::string_view> declaration_value(std::string_view style, std::string_view property) {
  for (std::string_view piece : split(style, ';')) {
    const size_t colon = piece.find(':');
    if (colon == piece.npos) continue;
    if (!ascii::iequal(trim_unicode(piece.substr(0, colon)), property)) continue;
    return trim_unicode(piece.substr(colon + 1));
  }
  return std::nullopt;
}

// Turns a CSS colour into 0xRRGGBBAA, or nothing if it is not recognised. The length limit applies
// to the raw value, before trimming.
std::optional<uint32_t> clean_css_value(std::string_view value) {
  if (value.size() > 128) return std::nullopt;
  std::string text = lower_ascii(trim_unicode(value));
  while (text.ends_with("!important")) text.resize(text.size() - 10);
  // Removing the suffix can leave white space behind: "red !important" becomes "red ", which would
  // match no colour name.
  text = std::string(trim_unicode(text));
  if (text.starts_with('#')) {
    const size_t n = text.size();
    // The length includes the "#", so these are the forms with 3, 4, 6 and 8 digits.
    if (n != 4 && n != 5 && n != 7 && n != 9) return std::nullopt;
    std::string digits = text.substr(1);
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); })) {
      return std::nullopt;
    }
    // Short forms repeat each digit: "#f08" becomes "ff0088", and a fourth digit becomes the alpha
    // byte.
    if (digits.size() <= 4) {
      std::string doubled;
      for (char c : digits) doubled += {c, c};
      digits = doubled;
    }
    // At most eight digits remain and each was checked above, so the conversion cannot throw and
    // the value fits 32 bits.
    uint32_t v = static_cast<uint32_t>(std::stoul(digits, nullptr, 16));
    // Six digits carry no alpha, so they move up one byte and become opaque: ff0088 gives
    // ff0088ff.
    return digits.size() == 6 ? (v << 8 | 0xFF) : v;
  }
  if (text.find('(') != std::string::npos) return css_function(text);
  // Must come before the name lookup, whose results are given full alpha.
  if (text == "transparent") return 0u;
  // Keywords: the SVG colour names CSS 3 adopted, as Qt knows them.
  static const QStringList& names = *new QStringList(QColor::colorNames());
  const QString name = QString::fromStdString(text);
  if (!names.contains(name)) return std::nullopt;
  QColor c = QColor::fromString(name);
  return static_cast<uint32_t>(c.red()) << 24 | c.green() << 16 | c.blue() << 8 | 0xFF;
}

// Takes the first family of the list and strips its quotes: "'Open Sans', serif" gives "Open
// Sans". A comma inside quotes also ends the name. Empty names, names over 128 bytes and names
// with control characters are refused.
std::optional<std::string> font_family_value(std::string_view value) {
  std::string_view first = value.substr(0, value.find(','));
  first = trim_unicode(first);
  while (!first.empty() && (first.front() == '"' || first.front() == '\'')) first.remove_prefix(1);
  while (!first.empty() && (first.back() == '"' || first.back() == '\'')) first.remove_suffix(1);
  first = trim_unicode(first);
  if (first.empty() || first.size() > 128 || text_rules::has_control(first)) return std::nullopt;
  return std::string(first);
}

// Checks one declaration and rebuilds it with a lower-case name and a normalised value: "COLOR:
// Red" gives "color:#ff0000ff". A property without a branch below leaves out empty, so the
// declaration is dropped.
std::optional<std::string> clean_declaration(std::string_view declaration) {
  const size_t colon = declaration.find(':');
  if (colon == declaration.npos) return std::nullopt;
  const std::string name = lower_ascii(trim_unicode(declaration.substr(0, colon)));
  const std::string_view value = trim_unicode(declaration.substr(colon + 1));
  std::optional<std::string> out;
  if (name == "color" || name == "background" || name == "background-color") {
    // Values that could fetch or run something (url(), expression(), @import) never pass.
    const std::string lower = lower_ascii(value);
    if (lower.find("url(") != std::string::npos || lower.find("expression(") != std::string::npos ||
        lower.find("@import") != std::string::npos) {
      return std::nullopt;
    }
    if (auto c = clean_css_value(value)) out = hex(*c, 8);
  } else if (name == "width" || name == "max-width") {
    out = css_length(value);
  } else if (name == "text-align") {
    // The value keeps its original case here, so "Center" is not accepted.
    if (value == "left" || value == "right" || value == "center" || value == "justify") out = std::string(value);
  } else if (name == "font-family") {
    if (auto f = font_family_value(value)) out = quoted_family(*f);
  }
  if (!out) return std::nullopt;
  return name + ":" + *out;
}

// Keeps the accepted declarations in their order and silently drops the rest:
// "color:red;foo:1;width:10" gives "color:#ff0000ff;width:10px". The result is empty when none
// pass.
std::string style_declarations(std::string_view style) {
  std::string out;
  for (std::string_view piece : split(style, ';')) {
    auto d = clean_declaration(piece);
    if (!d) continue;
    if (!out.empty()) out += ';';
    out += *d;
  }
  return out;
}

std::optional<uint8_t> palette_color_index(std::string_view name) {
  for (uint8_t i = 0; i < 7; ++i) {
    for (std::string_view candidate : kPaletteNames[i]) {
      // Without the empty check, the padding of the first row would match an empty name and return
      // index 0.
      if (!candidate.empty() && ascii::iequal(candidate, name)) return i;
    }
  }
  return std::nullopt;
}

// Reads an HTML font size, where a sign means relative to 3: "+2" gives 5 and "-1" gives 2.
// Results are held to 1 to 7, so "9" gives 7, while a number beyond 16 bits is refused.
std::optional<uint8_t> legacy_font_size(std::string_view value) {
  value = trim_unicode(value);
  if (value.empty()) return std::nullopt;
  const bool relative = value.front() == '+' || value.front() == '-';
  // from_chars accepts a leading minus but not a plus, so only the plus is removed.
  std::string_view digits = value.front() == '+' ? value.substr(1) : value;
  int16_t n = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  if (digits.empty() || digits == "-" || ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  int32_t size = relative ? std::min<int32_t>(3 + n, 32767) : n;
  return static_cast<uint8_t>(std::clamp<int32_t>(size, 1, 7));
}

// Converts one attribute to the text that replaces it. Face, size and color count on font elements
// alone, while style and class count on any element. A style with nothing accepted gives an empty
// string, but a class list with nothing accepted gives no value.
std::optional<std::string> legacy_attribute_css(std::string_view element, std::string_view attribute,
                                                std::string_view value) {
  const bool font = element == "font";
  if (attribute == "face" && font) return font_family_value(value);
  if (attribute == "size" && font) {
    if (auto s = legacy_font_size(value)) return std::to_string(*s);
    return std::nullopt;
  }
  if (attribute == "color" && font) {
    // Drops the alpha byte, so 0xff0000ff becomes "#ff0000".
    if (auto c = clean_css_value(value)) return hex(*c >> 8, 6);
    return std::nullopt;
  }
  if (attribute == "style") return style_declarations(value);
  if (attribute == "class") {
    std::string out;
    int32_t i = 0;
    std::string current;
    auto flush = [&] {
      // Runs of white space call this with an empty name, which fails the prefix test and adds
      // nothing.
      if (is_palette_class(current)) out += (out.empty() ? "" : " ") + current;
      current.clear();
    };
    while (i < static_cast<int32_t>(value.size())) {
      const int32_t start = i;
      UChar32 c;
      U8_NEXT(reinterpret_cast<const uint8_t*>(value.data()), i, static_cast<int32_t>(value.size()), c);
      if (c >= 0 && u_isUWhiteSpace(c)) {
        flush();
      } else {
        current.append(value.substr(static_cast<size_t>(start), static_cast<size_t>(i - start)));
      }
    }
    // The last name has no white space after it, so it is handled here.
    flush();
    if (out.empty()) return std::nullopt;
    return out;
  }
  return std::nullopt;
}

// Settles each property by precedence. For colours a palette class beats the style text, and for
// the text colour the style beats the color attribute. A colour no source supplies stays
// monostate.
InlineStyle parse_inline_style(const InlineElement& element) {
  InlineStyle out;
  out.kind = element.name == "font" ? "font" : "span";
  auto attr = [&](const char* name) -> std::optional<std::string_view> {
    auto it = element.attributes.find(name);
    if (it == element.attributes.end()) return std::nullopt;
    return std::string_view(it->second);
  };
  const std::string_view style = attr("style").value_or("");
  // Classes first: the first class with the prefix decides, and an unknown name ends the scan.
  if (auto classes = attr("class")) {
    for (auto [prefix, slot] : {std::pair{"kova-fg-", &out.text}, std::pair{"kova-bg-", &out.background}}) {
      // Class names are separated by any ASCII white space, not only blanks.
      constexpr std::string_view kClassSeparators = " \t\n\f\r";
      for (size_t at = classes->find_first_not_of(kClassSeparators); at != std::string_view::npos;) {
        const size_t stop = std::min(classes->find_first_of(kClassSeparators, at), classes->size());
        const std::string_view c = classes->substr(at, stop - at);
        at = classes->find_first_not_of(kClassSeparators, stop);
        if (!c.starts_with(prefix)) continue;
        // With an unknown name the slot stays unset, so the style or attribute can still supply
        // the colour.
        if (auto i = palette_color_index(c.substr(8))) *slot = PaletteIndex{*i};
        break;
      }
    }
  }
  // Gives an unreadable colour the same result as a missing one, so the next source is tried:
  // style "color:nope" with the attribute color "red" gives red.
  auto explicit_color = [](std::optional<std::string_view> v) -> InlineColor {
    if (!v) return std::monostate{};
    if (auto c = clean_css_value(*v)) return *c;
    return std::monostate{};
  };
  if (std::holds_alternative<std::monostate>(out.text)) {
    out.text = explicit_color(declaration_value(style, "color"));
    if (std::holds_alternative<std::monostate>(out.text)) out.text = explicit_color(attr("color"));
  }
  if (std::holds_alternative<std::monostate>(out.background)) {
    // background-color is preferred over background whatever their order in the style text.
    out.background = explicit_color(declaration_value(style, "background-color"));
    if (std::holds_alternative<std::monostate>(out.background)) {
      out.background = explicit_color(declaration_value(style, "background"));
    }
  }
  // A font-family declaration settles the matter even when its value is refused; face is read only
  // when the style has none.
  if (auto f = declaration_value(style, "font-family")) {
    out.font_family = font_family_value(*f);
  } else if (auto face = attr("face")) {
    out.font_family = font_family_value(*face);
  }
  if (out.kind == "font") {
    if (auto size = attr("size")) {
      static constexpr uint16_t kPermille[7] = {625, 813, 1000, 1125, 1500, 2000, 3000};
      // Sizes run from 1 to 7, so the index stays inside the table. Size 3 maps to 1000, and "+1"
      // becomes size 4 and gives 1125.
      if (auto s = legacy_font_size(*size)) out.font_size_permille = kPermille[*s - 1];
    }
  }
  return out;
}

// Builds the final style text of an element: cleaned declarations without colours first, then the
// text and background colours that parse_inline_style settled on.
std::string span_style(const InlineElement& element, const Theme* theme) {
  auto it = element.attributes.find("style");
  std::string kept;
  const std::string cleaned = style_declarations(it == element.attributes.end() ? "" : it->second);
  // The pieces are views into cleaned, which must stay alive through the loop. No cleaned value
  // holds a semicolon, so splitting again is exact.
  for (std::string_view d : split(cleaned, ';')) {
    // These prefixes match because clean_declaration writes lower-case names with no space before
    // the colon. Leaving the old colours in would give an element two competing values.
    if (d.empty() || d.starts_with("color:") || d.starts_with("background:") || d.starts_with("background-color:")) {
      continue;
    }
    if (!kept.empty()) kept += ';';
    kept += d;
  }
  const InlineStyle style = parse_inline_style(element);
  auto add = [&](const char* name, const InlineColor& c, bool text) {
    std::optional<uint32_t> value;
    if (const auto* p = std::get_if<PaletteIndex>(&c)) {
      // A palette colour needs a theme to become a value; with a null theme it is left out, while
      // explicit colours are still written.
      if (theme) value = theme_color(text ? theme->text_color(p->index) : theme->highlight_color(p->index));
    } else if (const auto* v = std::get_if<uint32_t>(&c)) {
      value = *v;
    }
    if (!value) return;
    if (!kept.empty()) kept += ';';
    kept += std::string(name) + ":" + hex(*value, 8);
  };
  add("color", style.text, true);
  add("background-color", style.background, false);
  return kept;
}

}  // namespace kova::html_style
