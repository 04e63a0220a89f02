// The desktop's animation setting: whether the user turned interface animations off.
//
//   platform::animations_reduced()      // KOVA_REDUCED_MOTION=1 in the environment: true
#pragma once

#include <optional>
#include <string>

namespace kova::platform {

// Overrides the desktop's answer: "1" reduced, "0" not reduced; anything else is ignored.
inline constexpr const char* kReducedMotionVariable = "KOVA_REDUCED_MOTION";

// True only when the desktop reports animations off (the settings portal, else gsettings); a
// failed query counts as animations on. May wait on the session bus: call it off the UI thread.
bool animations_reduced();

// `gsettings get org.gnome.desktop.interface enable-animations`, run without a shell and with
// a short timeout; none when it cannot be run or does not answer true or false.
std::optional<bool> gsettings_animations_enabled();

// How the answer of `gsettings get org.gnome.desktop.interface enable-animations` reads:
// reduced for "false", not reduced for "true", none for anything else.
std::optional<bool> reduced_from_gsettings(const std::string& output);

}  // namespace kova::platform
