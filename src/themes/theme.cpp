/*
 * Builds the two built-in palettes, compares themes and lists their colour fields.
 * KOVA_THEME_COLORS drives all three, so a new row there becomes a member, a built-in value and a
 * compared field at once. Each palette is built on first use and then handed out as copies, which
 * theme resolution uses as its base.
 */
#include "themes/theme.h"

#include <cstdlib>
#include <string_view>

namespace kova {

namespace {

// "#rrggbb" (opaque) or "#rrggbbaa" from the compiled-in tables.
Hsla hex(std::string_view text) {
  const uint32_t v = static_cast<uint32_t>(std::strtoul(std::string(text.substr(1)).c_str(), nullptr, 16));
  // Nine characters mean that an alpha pair is present: "#2f7d6f47" has alpha 0x47, while the
  // seven of "#2f7d6f" give an opaque colour.
  return text.size() == 9 ? color::hsla_from_hex8(v) : color::hsla_from_hex(v);
}

// The four tables share one index, so entry n of each belongs to the same palette colour in text
// or highlight, light or dark.
constexpr std::array<const char*, 7> kTextLight = {"#d83931", "#de7802", "#dc9b04", "#2ea121",
                                                   "#245bdb", "#6425d0", "#646a73"};
constexpr std::array<const char*, 7> kTextDark = {"#f76964", "#f8a454", "#f5c84c", "#51c048",
                                                  "#6a9cf5", "#a47ef0", "#a3a9b1"};
constexpr std::array<const char*, 7> kHighlightLight = {"#fbbfbcaa", "#fed4a4aa", "#f8e6abcc", "#b7edb1aa",
                                                        "#bacefdaa", "#cdb2faaa", "#dee0e3cc"};
// These are the colours of kTextLight with an alpha of 0x50 or 0x60 added.
constexpr std::array<const char*, 7> kHighlightDark = {"#d8393150", "#de780250", "#dc9b0450", "#2ea12150",
                                                       "#245bdb60", "#6425d060", "#646a7360"};

Theme build_palette(bool dark) {
  Theme t;
  t.id = shared_id("kova-default");
  t.dark = dark;
// Rows with an empty light text are skipped: border_subtle, shade_faint and shade_medium. They are
// computed after the expansion, as border_subtle needs `border` already set.
#define KOVA_SET(field, name, curve, feed, light, dark_hex) \
  if (std::string_view(light).size() > 0) t.field = hex(dark ? dark_hex : light);
  KOVA_THEME_COLORS(KOVA_SET)
#undef KOVA_SET
  t.border_subtle = color::with_alpha_factor(t.border, dark ? 0.9f : 0.76f);
  const Hsla shade = hex(dark ? "#000000" : "#16202c");
  t.shade_faint = color::with_alpha(shade, dark ? 0.16f : 0.04f);
  t.shade_medium = color::with_alpha(shade, dark ? 0.22f : 0.06f);
  for (size_t i = 0; i < 7; ++i) {
    t.text_palette[i] = hex(dark ? kTextDark[i] : kTextLight[i]);
    t.highlight_palette[i] = hex(dark ? kHighlightDark[i] : kHighlightLight[i]);
  }
  t.radius_sm = 4;
  t.radius_md = 8;
  t.radius_lg = 12;
  t.space_md = 12;
  t.control_height_md = 34;
  t.shadow_raised = {hex(dark ? "#0000002e" : "#16202c14"), 0, 1, 4, 0};
  t.shadow_floating = {hex(dark ? "#00000052" : "#16202c14"), 0, 14, 34, 0};
  // A built-in palette comes from no catalogue variant, so the diagram colours and the fingerprint
  // stay zero.
  t.mermaid_colors.fill(0);
  t.variant_fingerprint = 0;
  t.mermaid_theme = dark ? MermaidTheme::Dark : MermaidTheme::Default;
  return t;
}

}  // namespace

std::shared_ptr<const std::string> shared_id(std::string_view id) {
  // Requests for the built-in id share this one text; any other id gets a new allocation on each
  // call, so ids must be compared by text, not by pointer.
  static const auto& builtin = *new auto(std::make_shared<const std::string>("kova-default"));
  if (id == *builtin) return builtin;
  return std::make_shared<const std::string>(id);
}

Theme Theme::builtin_default() {
  // Built once, on the first call, and kept until the process ends; callers get a copy they may
  // change.
  static const Theme& light = *new Theme(build_palette(false));
  return light;
}

Theme Theme::builtin_default_variant() {
  static const Theme& dark = *new Theme(build_palette(true));
  return dark;
}

// Decides whether resolution installs anything, so a difference missed here would leave the old
// theme in place. Colours in the table are covered by the loop, but any other new field has to be
// added by hand. The few plain values come first and spare most of the work when they differ.
bool Theme::operator==(const Theme& o) const {
  if (*id != *o.id || dark != o.dark || variant_fingerprint != o.variant_fingerprint) return false;
  if (radius_sm != o.radius_sm || radius_md != o.radius_md || radius_lg != o.radius_lg ||
      space_md != o.space_md || control_height_md != o.control_height_md) {
    return false;
  }
  if (!(shadow_raised == o.shadow_raised) || !(shadow_floating == o.shadow_floating) ||
      mermaid_colors != o.mermaid_colors || mermaid_theme != o.mermaid_theme) {
    return false;
  }
  for (const auto& f : theme_color_fields()) {
    if (!(this->*f.member == o.*f.member)) return false;
  }
  return text_palette == o.text_palette && highlight_palette == o.highlight_palette;
}

std::span<const ThemeColorField> theme_color_fields() {
  // The array is static, so the returned span stays valid; its order is that of the rows in
  // KOVA_THEME_COLORS.
  static const ThemeColorField fields[] = {
#define KOVA_ROW(field, name, curve, feed, light, dark) \
  {name, &Theme::field, ThemeCurve::curve, ThemeFeed::feed},
      KOVA_THEME_COLORS(KOVA_ROW)
#undef KOVA_ROW
  };
  return fields;
}

}  // namespace kova
