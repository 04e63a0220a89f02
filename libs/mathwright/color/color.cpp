/*
 * Turns a color model and its specification into 8-bit RGB using exact Dimension arithmetic.
 * parse_color picks the model, split_components cuts the specification into numbers, and
 * unit_to_byte or rgb_component rounds each to a byte; cmyk values pass through cmyk_to_rgb first.
 * Named colors come from a table built once from a base list and an embedded data file, whose rows
 * take the same cmyk path. Bad input is returned as a MathError, while defects in the embedded
 * data go to table_fault.
 */
#include "color/color.h"


#include "embedded.h"
#include "text.h"

namespace kova::mathwright::color {

namespace {

using text_util::table_fault;

const Dimension kZero = dim::from_integer(0), kOne = dim::from_integer(1), kHalf = dim::normalise(1, 2);

// Returns -1 for anything that is not a hex digit, so callers must test before doing arithmetic
// with it.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Finds the largest integer from 0 to 255 not above x by trying each bit from 128 down to 1 and
// keeping those that fit. For 77 it keeps 64, 8, 4 and 1. Negative and undefined values give 0,
// larger ones 255.
uint8_t floor_to_byte(Dimension x) {
  int r = 0;
  if (!dim::less(x, dim::from_integer(128)) && !x.undefined) r = 128;
  for (int s : {64, 32, 16, 8, 4, 2, 1}) {
    int t = std::min(r + s, 255);
    if (!x.undefined && !dim::less(x, dim::from_integer(t))) r = t;
  }
  return static_cast<uint8_t>(r);
}

// Maps 0..1 to a byte, rounding halves up and clamping values outside the range. For 0.3 this is
// 0.3 * 255 + 0.5 = 77, and for 0.1 it is 26.
Result<uint8_t, MathError> unit_to_byte(Dimension x) {
  // Checked first, because floor_to_byte would quietly turn an undefined value into 0.
  if (x.undefined) return MathError::malformed("color component NaN");
  if (dim::less(x, kZero)) x = kZero;
  if (dim::less(kOne, x)) x = kOne;
  return floor_to_byte(dim::add(dim::mul(x, dim::from_integer(255)), kHalf));
}

// Unlike unit_to_byte this rejects values outside the range instead of clamping them. Fractions
// are allowed and round, so 254.5 becomes 255.
Result<uint8_t, MathError> rgb_component(Dimension x) {
  if (x.undefined) return MathError::malformed("RGB component NaN");
  if (dim::less(x, kZero) || dim::less(dim::from_integer(255), x))
    return MathError::malformed("RGB component out of 0..255");
  return floor_to_byte(dim::add(x, kHalf));
}

Result<Rgb, MathError> cmyk_to_rgb(Dimension c, Dimension m, Dimension y, Dimension k) {
  Dimension rest = dim::sub(kOne, k);
  uint8_t out[3];
  Dimension parts[3] = {c, m, y};
  for (int i = 0; i < 3; ++i) {
    auto b = unit_to_byte(dim::mul(dim::sub(kOne, parts[i]), rest));
    if (!b) return b.error();
    out[i] = *b;
  }
  return Rgb{out[0], out[1], out[2]};
}

Result<std::vector<Dimension>, MathError> split_components(std::string_view spec, size_t n) {
  std::vector<std::string_view> pieces;
  size_t p = 0;
  for (;;) {
    size_t comma = spec.find(',', p);
    std::string_view piece =
        text_util::trim_white(spec.substr(p, comma == std::string_view::npos ? std::string_view::npos : comma - p));
    // Empty pieces are dropped before counting, so doubled or trailing commas do no harm: "1,,0,0"
    // is three components.
    if (!piece.empty()) pieces.push_back(piece);
    if (comma == std::string_view::npos) break;
    p = comma + 1;
  }
  if (pieces.size() != n) {
    return MathError::malformed("color spec `" + std::string(text_util::trim_white(spec)) + "` (need " +
                                std::to_string(n) + " components)");
  }
  std::vector<Dimension> values;
  // Undefined values are not tested here; the byte conversions that follow report them.
  for (auto piece : pieces) values.push_back(dim::parse_decimal(piece));
  return values;
}

Result<Rgb, MathError> parse_color(std::string_view model_raw, std::string_view spec_raw, const ColorTable* table) {
  std::string_view model = text_util::trim_white(model_raw), spec = text_util::trim_white(spec_raw);
  if (model == "rgb" || model == "RGB") {
    auto parts = split_components(spec, 3);
    if (!parts) return parts.error();
    uint8_t out[3];
    for (int i = 0; i < 3; ++i) {
      // The model name is case-sensitive: "rgb" takes fractions of 1 and "RGB" takes 0 to 255, so
      // the same numbers give different colors.
      auto b = model == "rgb" ? unit_to_byte((*parts)[i]) : rgb_component((*parts)[i]);
      if (!b) return b.error();
      out[i] = *b;
    }
    return Rgb{out[0], out[1], out[2]};
  }
  if (model == "HTML") {
    std::string_view hex = spec;
    while (!hex.empty() && hex[0] == '#') hex.remove_prefix(1);
    bool ok = hex.size() == 6;
    // All digits are checked before pair runs, since a -1 from hex_value would otherwise be mixed
    // into a byte.
    for (char c : hex) ok = ok && hex_value(c) >= 0;
    if (!ok) return MathError::malformed("HTML color " + std::string(spec));
    // Joins two digits starting at i: "37" gives 3 * 16 + 7 = 55.
    auto pair = [&](int i) { return static_cast<uint8_t>(hex_value(hex[i]) * 16 + hex_value(hex[i + 1])); };
    return Rgb{pair(0), pair(2), pair(4)};
  }
  if (model == "cmyk") {
    auto parts = split_components(spec, 4);
    if (!parts) return parts.error();
    auto& v = *parts;
    return cmyk_to_rgb(v[0], v[1], v[2], v[3]);
  }
  if (model == "gray") {
    auto parts = split_components(spec, 1);
    if (!parts) return parts.error();
    auto b = unit_to_byte((*parts)[0]);
    if (!b) return b.error();
    return Rgb{*b, *b, *b};
  }
  if (model == "named") {
    // A table passed in replaces the built-in one and is not merged with it. parse_color_over is
    // the way to have both.
    const ColorTable& t = table ? *table : named_colours();
    auto it = t.find(spec);
    if (it == t.end()) return MathError::unsupported("named color " + std::string(spec));
    return it->second;
  }
  return MathError::unsupported("color model " + std::string(model));
}

// Looks in the formula's own colors first and falls back to the built-in table. Other models skip
// this step, as defined colors matter only for "named".
Result<Rgb, MathError> parse_color_over(std::string_view model, std::string_view spec, const ColorTable& defined) {
  if (!defined.empty() && text_util::trim_white(model) == "named") {
    auto it = defined.find(text_util::trim_white(spec));
    if (it != defined.end()) return it->second;
  }
  return parse_color(model, spec, nullptr);
}

const std::vector<std::pair<std::string, Rgb>>& load_dvipsnames() {
  // Built on first use and deliberately not freed, so references to it stay valid even while other
  // statics are destroyed.
  static const auto& list = *new std::vector<std::pair<std::string, Rgb>>([] {
    std::vector<std::pair<std::string, Rgb>> out;
    bool header = true;
    text_util::for_each_line(embedded::dvipsnames_tsv(), [&](std::string_view line) {
      std::string_view trimmed = text_util::trim_white(line);
      if (trimmed.empty() || trimmed[0] == '#') return;
      if (header) {
        // The header is compared exactly and untrimmed, as the cells below are read by position.
        if (line != "name\tc\tm\ty\tk") table_fault("dvipsnames.tsv schema");
        header = false;
        return;
      }
      std::string_view cells[5];
      size_t p = 0;
      static const char* names[] = {"name", "c", "m", "y", "k"};
      for (int i = 0; i < 5; ++i) {
        if (p > line.size()) table_fault(names[i]);
        size_t tab = line.find('\t', p);
        cells[i] = line.substr(p, tab == std::string_view::npos ? std::string_view::npos : tab - p);
        // Setting p past the end marks that no cell is left, and the next turn reports the missing
        // column. A tab at the end of the line leaves p equal to line.size(), which counts as an
        // empty cell.
        p = tab == std::string_view::npos ? line.size() + 1 : tab + 1;
      }
      auto rgb = cmyk_to_rgb(dim::parse_decimal(cells[1]), dim::parse_decimal(cells[2]),
                             dim::parse_decimal(cells[3]), dim::parse_decimal(cells[4]));
      if (!rgb) table_fault("dvipsnames cmyk");
      out.emplace_back(std::string(cells[0]), *rgb);
    });
    if (header) table_fault("dvipsnames header");
    if (out.size() != 68) table_fault("dvipsnames must be the full 68-color set");
    return out;
  }());
  return list;
}

const ColorTable& named_colours() {
  static const ColorTable& table = *new ColorTable([] {
    ColorTable t;
    static const std::pair<const char*, Rgb> base[] = {
        {"black", {0, 0, 0}},       {"white", {255, 255, 255}}, {"red", {255, 0, 0}},     {"green", {0, 255, 0}},
        {"blue", {0, 0, 255}},      {"cyan", {0, 255, 255}},    {"magenta", {255, 0, 255}}, {"yellow", {255, 255, 0}}};
    for (auto& [n, c] : base) t[n] = c;
    // Runs after the base colors, so a name present in both lists takes its dvipsnames value. Keys
    // differ by case.
    for (auto& [n, c] : load_dvipsnames()) t[n] = c;
    return t;
  }());
  return table;
}

}  // namespace kova::mathwright::color
