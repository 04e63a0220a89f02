// The keyboard of a menu that is a list of rows (a context menu): while it is open it has the
// keyboard, Up and Down move the highlight over the rows that can run (wrapping), Home and End
// go to the first and last of them, Enter and Space run the highlighted row, Escape closes.
// Keys with Ctrl, Alt or Super go on to the window's shortcuts.
//
//   auto step = menu_key_step("down", highlighted, rows.size(), [&](size_t i) { return rows[i].enabled; });
//   take_menu_keys(menu_surface, [this](const std::string& key) { return on_menu_key(key); });
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

class QWidget;

namespace kova::framework {

struct MenuKeyStep {
  enum class Kind : unsigned char { None, Moved, Run, Close };
  Kind kind = Kind::None;
  // The row highlighted after the key (Moved) or the one to run (Run).
  std::optional<size_t> row;
  bool operator==(const MenuKeyStep&) const = default;
};

// What `key` (a keystroke's key name, "down", "enter") does to a menu of `count` rows whose
// highlighted row is `highlighted`; `enabled` says which rows can run (all when empty).
// Every other key is None: the menu takes it and does nothing.
MenuKeyStep menu_key_step(std::string_view key, std::optional<size_t> highlighted, size_t count,
                          const std::function<bool(size_t)>& enabled = {});

// Gives `menu` the keyboard focus and every plain key press aimed at it or inside it, by its key
// name, through the application's dispatcher or as plain key events: a press that `on_key`
// answers false for goes nowhere else either (it never reaches the document behind the menu).
// Presses with Ctrl, Alt or Super are left to the window's shortcuts.
void take_menu_keys(QWidget* menu, std::function<bool(const std::string& key)> on_key);

}  // namespace kova::framework
