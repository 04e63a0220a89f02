// The resolved theme: the one value every view, the renderer and the exporters take
// their colours, radii, spacing, shadows and diagram settings from.
//
//   Theme t = Theme::builtin_default();           // the light built-in palette
//   QColor ink = color::to_qcolor(t.foreground);
//   for (const auto& f : theme_color_fields()) use(t.*f.member);
//
// A Theme is a plain value: copying is cheap (the id is shared text) and two themes are
// equal when every field is. The application holds exactly one as a global; views read
// it through theme::current (themes/transition.h), which blends during a change.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "themes/color.h"

namespace kova {

using color::BoxShadow;
using color::Hsla;

enum class MermaidTheme : uint8_t { Default = 0, Dark = 1, Base = 2 };

// Which curve of the theme change a colour follows.
enum class ThemeCurve : uint8_t { Long, Short };
// Where resolution takes a colour from.
enum class ThemeFeed : uint8_t { Token, Derived, Syntax, Builtin };

// field, token or field name, curve, feed, light palette, dark palette ("" = computed)
#define KOVA_THEME_COLORS(X)                                                              \
  X(background, "background", Long, Token, "#f6f7f9", "#16191d")                          \
  X(surface, "surface", Long, Token, "#ffffff", "#1f2328")                                \
  X(rail, "rail", Long, Token, "#f3f4f6", "#1b1f24")                                      \
  X(document_background, "documentBackground", Long, Token, "#ffffff", "#1f2328")         \
  X(sidebar_active, "sidebarActive", Long, Token, "#e7f0ee", "#23332f")                   \
  X(hover_background, "hoverBackground", Long, Token, "#edf1f2", "#2a3037")               \
  X(selection, "selection", Long, Token, "#2f7d6f47", "#4fb3a040")                        \
  X(titlebar_background, "titlebarBackground", Long, Token, "#f3f4f6", "#181d23")         \
  X(titlebar_foreground, "titlebarForeground", Short, Token, "#333333", "#cccccc")        \
  X(titlebar_border, "titlebarBorder", Long, Token, "#e5e5e5", "#2e2e2e")                 \
  X(dropdown_background, "dropdownBackground", Long, Token, "#ffffff", "#1e1e1e")         \
  X(dropdown_border, "dropdownBorder", Long, Token, "#d8d8d8", "#3a3a3a")                 \
  X(scrollbar_thumb_idle, "scrollbarThumbIdle", Long, Token, "#7e8892b8", "#8b949eb0")    \
  X(foreground, "foreground", Short, Token, "#202428", "#d7dce1")                         \
  X(heading, "heading", Short, Token, "#171a1f", "#eef1f4")                               \
  X(muted_foreground, "mutedForeground", Short, Token, "#68707a", "#8b949e")              \
  X(faint_foreground, "faintForeground", Short, Derived, "#a3abb3", "#6e7781")            \
  X(link, "link", Short, Token, "#116d8f", "#58a6ff")                                     \
  X(border, "border", Long, Token, "#dfe3e8", "#30363d")                                  \
  X(border_subtle, "borderSubtle", Long, Derived, "", "")                                 \
  X(shade_faint, "shadeFaint", Long, Builtin, "", "")                                     \
  X(shade_medium, "shadeMedium", Long, Builtin, "", "")                                   \
  X(accent, "accent", Short, Token, "#2f7d6f", "#4fb3a0")                                 \
  X(accent_alt, "accentAlt", Short, Token, "#2f7d6f", "#4fb3a0")                          \
  X(accent_strong, "accentStrong", Short, Token, "#174e45", "#8fd6c7")                    \
  X(accent_strong_alt, "accentStrongAlt", Short, Derived, "#174e45", "#8fd6c7")           \
  X(accent_fill, "accentFill", Long, Token, "#2f7d6f", "#2f7d6f")                         \
  X(on_accent, "onAccent", Short, Token, "#ffffff", "#0d1117")                            \
  X(accent_tint, "accentTint", Long, Derived, "#eef4f2", "#263330")                       \
  X(success, "success", Short, Token, "#166534", "#86efac")                               \
  X(warning, "warning", Short, Token, "#9a6700", "#d4a72c")                               \
  X(danger, "danger", Short, Token, "#b42318", "#ff8a7a")                                 \
  X(blockquote_border, "blockquoteBorder", Short, Token, "#7f9f97", "#6f938b")            \
  X(blockquote_foreground, "blockquoteForeground", Short, Token, "#465753", "#c8d8d4")    \
  X(code_background, "codeBackground", Long, Token, "#f5f6f8", "#262b31")                 \
  X(code_border, "codeBorder", Long, Token, "#e0e2e6", "#353b42")                         \
  X(table_border, "tableBorder", Long, Token, "#dfe3e8", "#353b42")                       \
  X(table_header_background, "tableHeaderBackground", Long, Token, "#f0f2f4", "#262b31")  \
  X(callout_note_border, "calloutNoteBorder", Short, Token, "#3b82f6", "#3b82f6")         \
  X(callout_tip_border, "calloutTipBorder", Short, Token, "#22c55e", "#22c55e")           \
  X(callout_important_border, "calloutImportantBorder", Short, Token, "#a855f7", "#a855f7") \
  X(callout_warning_border, "calloutWarningBorder", Short, Token, "#f59e0b", "#f59e0b")   \
  X(callout_caution_border, "calloutCautionBorder", Short, Token, "#ef4444", "#ef4444")   \
  X(callout_note_foreground, "calloutNoteForeground", Short, Token, "#1e40af", "#93c5fd") \
  X(callout_tip_foreground, "calloutTipForeground", Short, Token, "#166534", "#86efac")   \
  X(callout_important_foreground, "calloutImportantForeground", Short, Token, "#6b21a8", "#d8b4fe") \
  X(callout_warning_foreground, "calloutWarningForeground", Short, Token, "#92400e", "#fcd34d") \
  X(callout_caution_foreground, "calloutCautionForeground", Short, Token, "#991b1b", "#fca5a5") \
  X(syntax_plain, "syntaxPlain", Short, Syntax, "#24292e", "#e1e4e8")                     \
  X(syntax_keyword, "syntaxKeyword", Short, Syntax, "#d73a49", "#f97583")                 \
  X(syntax_string, "syntaxString", Short, Syntax, "#032f62", "#9ecbff")                   \
  X(syntax_constant, "syntaxConstant", Short, Syntax, "#005cc5", "#79b8ff")               \
  X(syntax_comment, "syntaxComment", Short, Syntax, "#6a737d", "#6a737d")                 \
  X(syntax_punctuation, "syntaxPunctuation", Short, Syntax, "#24292e", "#e1e4e8")         \
  X(syntax_function, "syntaxFunction", Short, Syntax, "#6f42c1", "#b392f0")               \
  X(syntax_tag, "syntaxTag", Short, Syntax, "#22863a", "#85e89d")                         \
  X(syntax_parameter, "syntaxParameter", Short, Syntax, "#e36209", "#ffab70")             \
  X(syntax_inserted, "syntaxInserted", Short, Syntax, "#22863a", "#85e89d")               \
  X(syntax_deleted, "syntaxDeleted", Short, Syntax, "#b31d28", "#fdaeb7")                 \
  X(gold_wash, "goldWash", Long, Builtin, "#f5c34a55", "#d29b2266")                       \
  X(amber_wash, "amberWash", Long, Builtin, "#f59e0bb0", "#f59e0bc0")                     \
  X(yellow_wash, "yellowWash", Long, Builtin, "#ffe58f99", "#bb800966")

struct Theme {
  std::shared_ptr<const std::string> id;  // shared text; never null
  bool dark = false;
  uint64_t variant_fingerprint = 0;
  float radius_sm = 4, radius_md = 8, radius_lg = 12, space_md = 12, control_height_md = 34;
  BoxShadow shadow_raised;
  BoxShadow shadow_floating;
  std::array<uint32_t, 9> mermaid_colors{};  // 0x00RRGGBB each
  MermaidTheme mermaid_theme = MermaidTheme::Default;

#define KOVA_THEME_FIELD(field, name, curve, feed, light, dark) Hsla field;
  KOVA_THEME_COLORS(KOVA_THEME_FIELD)
#undef KOVA_THEME_FIELD
  std::array<Hsla, 7> text_palette;       // inline text colours by palette index
  std::array<Hsla, 7> highlight_palette;  // inline highlights by palette index

  const std::string& id_text() const { return *id; }
  // Entry min(index, 6) of a palette.
  const Hsla& text_color(size_t index) const { return text_palette[std::min<size_t>(index, 6)]; }
  const Hsla& highlight_color(size_t index) const { return highlight_palette[std::min<size_t>(index, 6)]; }

  bool operator==(const Theme& o) const;

  // The light built-in palette; never fails.
  static Theme builtin_default();
  // The dark built-in palette.
  static Theme builtin_default_variant();
  static Theme builtin(bool dark) { return dark ? builtin_default_variant() : builtin_default(); }
};

// One named colour field of the Theme (the 62 outside the two palettes).
struct ThemeColorField {
  const char* name;  // the camelCase name, which is the colour token's name where fed by a token
  Hsla Theme::*member;
  ThemeCurve curve;
  ThemeFeed feed;
};
std::span<const ThemeColorField> theme_color_fields();

// A shared text for an id (the built-in "kova-default" is one shared instance).
std::shared_ptr<const std::string> shared_id(std::string_view id);

}  // namespace kova
