// The desktop's light or dark preference, read from the XDG desktop portal setting
// "org.freedesktop.appearance" "color-scheme" over the session bus (1 prefers dark,
// anything else or no portal is light) and followed while the program runs.
//
//   theme::watch_system_appearance();          // once at start-up (UI thread)
//   Appearance a = theme::system_appearance(); // the last value the portal reported
//
// A change re-resolves the theme. Tests report a value through system_appearance_changed.
#pragma once

#include <cstdint>
#include <optional>

#include "themes/resolve.h"

namespace kova::theme {

Appearance system_appearance();
// Asks the portal once (without waiting) and subscribes to its changes.
void watch_system_appearance();
// A new preference: stored, then the theme resolves for it when it differs.
void system_appearance_changed(Appearance appearance);
// The portal's color-scheme value as an appearance: 1 is dark, all else light.
Appearance appearance_from_color_scheme(std::optional<uint32_t> value);

}  // namespace kova::theme
