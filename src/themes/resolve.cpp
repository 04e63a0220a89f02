/*
 * Combines the settings' theme mode, the selected catalogue theme and an appearance into one Theme
 * value. The mode decides between light and dark, selection picks the matching variant, and
 * from_variant lays its tokens over the built-in palette; without a catalogue the built-in palette
 * is used as it is. build_theme stops there, while resolve_theme goes on to install the result as
 * the application's global, start the blend from the old colours and ask for repaints. The tables
 * and small derivations here serve that path and share fixed index orders.
 */
#include "themes/resolve.h"

#include <QApplication>
#include <QWidget>

#include <cstdio>
#include <cstdlib>

#include "common/siphash.h"
#include "app/fonts.h"
#include "framework/app.h"
#include "framework/task.h"
#include "framework/window.h"
#include "records/api.h"
#include "app/settings.h"
#include "themes/appearance.h"
#include "themes/catalog.h"
#include "themes/transition.h"

namespace kova::theme {

namespace {

framework::App& app() { return framework::App::get(); }

// An empty list means no override. The vector is allocated once and not destroyed, so it can still
// be used while other statics are torn down at exit.
std::vector<std::string>& families_override() {
  static auto& families = *new std::vector<std::string>;
  return families;
}

std::vector<std::string> installed_families() {
  if (!families_override().empty()) return families_override();
  return fonts::installed_families();
}

// Each table follows the order of kSyntaxFields: plain, keyword, string, constant, comment,
// punctuation, function, tag, parameter, inserted, deleted. Entry 1 here, 0xd73a49, thus becomes
// syntax_keyword.
constexpr std::array<uint32_t, 11> kGithubLight = {0x24292e, 0xd73a49, 0x032f62, 0x005cc5, 0x6a737d, 0x24292e,
                                                   0x6f42c1, 0x22863a, 0xe36209, 0x22863a, 0xb31d28};
constexpr std::array<uint32_t, 11> kGithubDark = {0xe1e4e8, 0xf97583, 0x9ecbff, 0x79b8ff, 0x6a737d, 0xe1e4e8,
                                                  0xb392f0, 0x85e89d, 0xffab70, 0x85e89d, 0xfdaeb7};
constexpr std::array<uint32_t, 11> kGruvboxDark = {0xebdbb2, 0xfb4934, 0xb8bb26, 0xd3869b, 0x928374, 0xa89984,
                                                   0x8ec07c, 0x83a598, 0x83a598, 0xb8bb26, 0xfb4934};
constexpr std::array<uint32_t, 11> kGruvboxLight = {0x3c3836, 0x9d0006, 0x79740e, 0x8f3f71, 0x928374, 0x665c54,
                                                    0x427b58, 0x076678, 0x076678, 0x79740e, 0x9d0006};

// The position is the contract: diagram_palette and mermaid_theme_variables return their nine
// values in this order, document background at 0 and heading at 8.
constexpr const char* kDiagramTokens[9] = {"documentBackground", "surface", "foreground", "border", "mutedForeground",
                                           "rail", "chrome", "accent", "heading"};

Hsla Theme::*const kSyntaxFields[11] = {&Theme::syntax_plain,     &Theme::syntax_keyword,     &Theme::syntax_string,
                                        &Theme::syntax_constant,  &Theme::syntax_comment,     &Theme::syntax_punctuation,
                                        &Theme::syntax_function,  &Theme::syntax_tag,         &Theme::syntax_parameter,
                                        &Theme::syntax_inserted,  &Theme::syntax_deleted};

// An explicit Light or Dark mode wins over the appearance; System mode, or no settings yet,
// follows it.
bool dark_for(Appearance appearance) {
  const Settings* s = installed_settings();
  const ThemeMode mode = s ? s->theme_mode : ThemeMode::System;
  if (mode == ThemeMode::Light) return false;
  if (mode == ThemeMode::Dark) return true;
  return is_dark(appearance);
}

// The selected theme's variant for the appearance, or nothing without a catalogue.
struct Selection {
  // Holds the theme whose variants map `variant` points into, so the two must be kept together for
  // as long as the variant is read.
  SharedTheme theme;
  const records::Variant* variant = nullptr;
};

// An absent or empty catalogue gives an empty Selection, which callers take as the sign to use the
// built-in palette. With a catalogue but no settings, its first theme is chosen. A selected theme
// must have the variant asked for: its absence ends the process.
Selection selection(bool dark) {
  const auto* catalog = app().try_global<ThemeCatalog>();
  const auto* settings = installed_settings();
  if (!catalog || catalog->themes.empty()) return {};
  SharedTheme selected = settings ? ThemeCatalog::selected_id(*catalog, *settings) : catalog->themes.front();
  auto it = selected->variants.find(dark ? "dark" : "light");
  if (it == selected->variants.end()) {
    std::fprintf(stderr, "theme %s has no %s variant\n", selected->id.c_str(), dark ? "dark" : "light");
    std::abort();
  }
  return {selected, &it->second};
}

Theme from_variant(const ColorTheme& selected, const records::Variant& variant, bool dark) {
  // Starting from the built-in palette fills what no token feeds: the shades, the washes and the
  // two inline palettes.
  Theme t = Theme::builtin(dark);
  t.id = shared_id(selected.id);
  // Hashing the whole variant lets Theme equality notice an edit to it even where the id and the
  // resolved colours stay the same.
  t.variant_fingerprint = variant_fingerprint(records::to_json(variant));
  const std::string& diagram = variant.mermaid.theme;
  t.mermaid_theme = diagram == "dark" ? MermaidTheme::Dark : diagram == "base" ? MermaidTheme::Base : MermaidTheme::Default;
  t.mermaid_colors = diagram_palette(variant);
  for (const auto& f : theme_color_fields()) {
    if (f.feed != ThemeFeed::Token) continue;
    // accent_alt is listed as "accentAlt" but reads the "accent" token, so both fields get the
    // same colour.
    const std::string_view token = f.member == &Theme::accent_alt ? "accent" : f.name;
    t.*f.member = ThemeCatalog::checked_color(variant, token);
  }
  // These four are computed from token colours, so they must come after the loop; earlier they
  // would be mixed from the built-in border, accent and muted foreground.
  t.border_subtle = color::with_alpha_factor(t.border, dark ? 0.9f : 0.76f);
  t.accent_tint = color::mix_hsla(t.document_background, t.accent, dark ? 0.12f : 0.08f);
  t.accent_strong_alt = t.accent_strong;
  t.faint_foreground = color::with_alpha_factor(t.muted_foreground, 0.6f);
  t.radius_sm = ThemeCatalog::checked_length(variant, "radiusSm");
  t.radius_md = ThemeCatalog::checked_length(variant, "radiusMd");
  t.radius_lg = ThemeCatalog::checked_length(variant, "radiusLg");
  t.space_md = ThemeCatalog::checked_length(variant, "spaceMd");
  t.control_height_md = ThemeCatalog::checked_length(variant, "controlHeightMd");
  t.shadow_raised = ThemeCatalog::checked_shadow(variant, "shadowRaised");
  t.shadow_floating = ThemeCatalog::checked_shadow(variant, "shadowFloating");
  const auto syntax = syntax_palette_hsla(syntax_palette(variant.shiki_theme));
  for (size_t i = 0; i < 11; ++i) t.*kSyntaxFields[i] = syntax[i];
  return t;
}

}  // namespace

uint64_t variant_fingerprint(std::string_view bytes) {
  SipHasher13 h;
  const uint64_t len = bytes.size();
  unsigned char prefix[8];
  // Shifting writes the length low byte first on every machine: 300 becomes 2c 01 and six zero
  // bytes.
  for (int i = 0; i < 8; ++i) prefix[i] = static_cast<unsigned char>(len >> (8 * i));
  h.write(prefix, sizeof prefix);
  h.write(bytes.data(), bytes.size());
  return h.finish();
}

std::array<uint32_t, 9> diagram_palette(const records::Variant& variant) {
  std::array<uint32_t, 9> out{};
  for (size_t i = 0; i < 9; ++i) out[i] = color::pack_rgb24(ThemeCatalog::checked_color(variant, kDiagramTokens[i]));
  return out;
}

std::array<std::string, 9> mermaid_theme_variables(const std::array<uint32_t, 9>& colors) {
  std::array<std::string, 9> out;
  for (size_t i = 0; i < 9; ++i) {
    // Eight bytes hold "#", six digits and the terminator. The mask keeps the number to six
    // digits, and the padding keeps leading zeros: 0x000a0b gives "#000a0b".
    char buf[8];
    std::snprintf(buf, sizeof buf, "#%06x", colors[i] & 0xFFFFFFu);
    out[i] = buf;
  }
  return out;
}

// The result refers to a constant table, so callers may keep the reference.
const std::array<uint32_t, 11>& syntax_palette(std::string_view name) {
  if (name == "github-dark") return kGithubDark;
  if (name == "gruvbox-dark-medium") return kGruvboxDark;
  if (name == "gruvbox-light-medium") return kGruvboxLight;
  return kGithubLight;
}

std::array<Hsla, 11> syntax_palette_hsla(const std::array<uint32_t, 11>& packed) {
  std::array<Hsla, 11> out;
  for (size_t i = 0; i < 11; ++i) out[i] = color::hsla_from_hex(packed[i]);
  return out;
}

std::array<std::vector<std::string>, 3> font_family_lists(const records::Variant& variant,
                                                          const std::vector<std::string>& installed) {
  return {lookup_token(variant, "fontUi", installed), lookup_token(variant, "fontDocument", installed),
          lookup_token(variant, "fontMono", installed)};
}

// The strong shadow ignores the elevation. Otherwise offset and blur grow linearly with it: in a
// light theme elevation 0 gives 1 and 4, elevation 1 gives 14 and 34, the same numbers as the
// built-in raised and floating shadows.
BoxShadow floating_shadow(const Theme& theme, float elevation, bool strong) {
  if (strong) return {color::hsla_from_hex8(theme.dark ? 0x0000006b : 0x00000038), 0, 20, 60, 0};
  if (theme.dark) return {color::hsla_from_hex8(0x0000002e), 0, elevation * 15 + 1, elevation * 40 + 4, 0};
  return {color::hsla_from_hex8(0x16202c14), 0, elevation * 13 + 1, elevation * 30 + 4, 0};
}

void set_installed_families_for_testing(std::vector<std::string> families) {
  families_override() = std::move(families);
}

Theme build_theme(Appearance appearance) {
  const bool dark = dark_for(appearance);
  Selection sel = selection(dark);
  if (!sel.theme) return Theme::builtin(dark);
  return from_variant(*sel.theme, *sel.variant, dark);
}

void resolve_theme(Appearance appearance) {
  const bool dark = dark_for(appearance);
  Selection sel = selection(dark);
  Theme next = sel.theme ? from_variant(*sel.theme, *sel.variant, dark) : Theme::builtin(dark);
  const Theme* installed = app().try_global<Theme>();
  // Must come before every side effect below, so that a repeated notification neither restarts the
  // blend nor bumps the style generation.
  if (installed && *installed == next) return;
  // The built-in fallback has no variant to read font tokens from, so the families set earlier
  // stay in place.
  if (sel.theme) {
    auto lists = font_family_lists(*sel.variant, installed_families());
    fonts::set_theme_families(std::move(lists[0]), std::move(lists[1]), std::move(lists[2]));
  }
  settings::bump_render_style_generation();
  // Read before the global is replaced. During a running change current() gives the blended
  // colours, so a second change continues from what is on screen. A first install starts from
  // `next` itself and has nothing to blend.
  Theme from = installed ? current() : next;
  app().set_global<Theme>(next);
  ThemeTransition::begin(std::move(from));
  refresh_windows();
}

Appearance window_appearance(const QWidget*) {
  // Every window of this desktop shares the one preference the portal reports.
  return system_appearance();
}

void defer_resolve_for_first_window() {
  // The windows are looked up when the task runs, not when it is posted, so one opened in between
  // counts.
  framework::foreground_executor().post([] {
    Appearance appearance = Appearance::Light;
    auto windows = framework::windows();
    if (!windows.empty()) appearance = window_appearance(windows.front());
    resolve_theme(appearance);
    // resolve_theme returns early when the theme is unchanged, and this call repaints in that case
    // too. After a real change it is a second request, which Qt merges with the first.
    refresh_windows();
  });
}

void refresh_windows() {
  // Only a widget application has windows to repaint.
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
  for (QWidget* w : QApplication::topLevelWidgets()) w->update();
}

}  // namespace kova::theme
