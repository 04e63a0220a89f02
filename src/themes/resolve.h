// Theme resolution: the selected catalogue theme and the window's light or dark appearance
// become the Theme global, with the font lists, the text style generation, the animated
// change and a redraw following.
//
//   theme::resolve_theme(theme::Appearance::Dark);      // on a change of appearance
//   theme::defer_resolve_for_first_window();            // after a settings change
//
// Resolving to a Theme equal to the installed one changes nothing at all.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "records/theme_records.h"
#include "themes/theme.h"

class QWidget;

namespace kova::theme {

// The appearance a window reports; codes 2 and 3 are the dark kinds.
enum class Appearance : uint8_t { Light = 0, VibrantLight = 1, Dark = 2, VibrantDark = 3 };
inline bool is_dark(Appearance a) { return a == Appearance::Dark || a == Appearance::VibrantDark; }

// Builds the Theme for the settings' theme mode, the selected theme and `appearance`, and
// installs it when it differs from the installed one (UI thread).
void resolve_theme(Appearance appearance);
// The Theme resolution would build, without installing anything.
Theme build_theme(Appearance appearance);

// A window's appearance: the desktop's light or dark preference (themes/appearance.h).
Appearance window_appearance(const QWidget* window);
// After the current update: resolve for the first open window's appearance (light when no
// window is open), then redraw every window.
void defer_resolve_for_first_window();
// Asks every top-level window to repaint.
void refresh_windows();

// ---- derivations -------------------------------------------------------------------------

// SipHash-1-3 with two zero keys over the 8-byte little-endian length and the bytes.
uint64_t variant_fingerprint(std::string_view compact_variant_json);
// The nine diagram colours of a variant as 0x00RRGGBB.
std::array<uint32_t, 9> diagram_palette(const records::Variant& variant);
// "#rrggbb" texts of the nine diagram colours.
std::array<std::string, 9> mermaid_theme_variables(const std::array<uint32_t, 9>& colors);
// The eleven packed syntax colours of a highlighter theme name ("github-light" for unknown names).
const std::array<uint32_t, 11>& syntax_palette(std::string_view shiki_theme);
std::array<Hsla, 11> syntax_palette_hsla(const std::array<uint32_t, 11>& packed);
// fontUi, fontDocument, fontMono: the installed families of each token, in the token's order.
std::array<std::vector<std::string>, 3> font_family_lists(const records::Variant& variant,
                                                          const std::vector<std::string>& installed);
// The shadow of a floating panel at an elevation, or the strong one.
BoxShadow floating_shadow(const Theme& theme, float elevation, bool strong);

// Replaces the installed font family list source (tests); empty restores fontconfig's.
void set_installed_families_for_testing(std::vector<std::string> families);

}  // namespace kova::theme
