// Keys by name and by physical position. The US-layout key at a position
// comes from xkbcommon's keymap data, so a binding such as ctrl-s or
// alt-shift-5 fires on any layout from the key the user actually pressed.
//
//   us_key_at(39)          -> "s"    (the native scan code of the S key)
//   us_key_at(14, true)    -> "%"    (the 5 key with Shift)
//   us_position("+")       -> {21, shift}   (Shift and the = key)
//   key_name(Qt::Key_PageUp) -> "pageup";  qt_key("pageup") -> Qt::Key_PageUp
//
// Native scan codes are xkb keycodes (evdev code + 8), which is what Qt
// reports on X11 and Wayland.
#pragma once

#include <Qt>

#include <cstdint>
#include <optional>
#include <string>

namespace kova::framework {

// The key name at a physical position on the US layout (shifted level when asked);
// nothing when the position holds no nameable key or no keymap data is installed.
std::optional<std::string> us_key_at(std::uint32_t native_scan_code, bool shifted = false);

struct KeyPosition {
  std::uint32_t native_scan_code = 0;
  bool shift = false;  // the key is on the shifted level
};
// Where a key name sits on the US layout (main block first, then the keypad).
std::optional<KeyPosition> us_position(const std::string& key);

// Qt key code <-> key name ("enter", "f5", "a", "%"); empty / 0 when there is none.
std::string key_name(int qt_key);
int qt_key(const std::string& key);

// Whether a key press with these modifiers may type its text: a chord never does (Ctrl, the Meta
// key, and Alt outside macOS, whose Option key types the layout's characters).
bool modifiers_type_text(Qt::KeyboardModifiers modifiers);

}  // namespace kova::framework
