// The application's menu bar as data, handed to the desktop where it shows one.
//
//   std::vector<AppMenu> menus = {{"File", {AppMenuItem::action("New", {"workspace::NewFile", nullptr})}}};
//   set_application_menus(std::move(menus));    // replaces the last set
//   application_menus();                          // what was handed over
//
// A frameless window draws no menu bar of its own, so the menus go to the desktop only where it
// offers a global menu (the session bus has com.canonical.AppMenu.Registrar): each window then
// gets a native QMenuBar that Qt exports, one QAction per item, which dispatches the item's
// action by name from the active window. Shortcuts are shown as text after a tab and never set
// on the QAction, so the keymap stays the one binding table. Elsewhere the model is kept and
// nothing is shown.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "framework/actions.h"

class QMenuBar;
class QWidget;

namespace kova::framework {

struct AppMenu;

struct AppMenuItem {
  enum class Kind { Action, Separator, Submenu };
  Kind kind = Kind::Separator;
  std::string name;
  Action action;
  bool checked = false;
  bool disabled = false;
  std::vector<AppMenuItem> items;  // a submenu's items; `name` is its name

  static AppMenuItem separator() { return AppMenuItem{}; }
  static AppMenuItem make_action(std::string name, Action action, bool checked = false, bool disabled = false) {
    AppMenuItem item;
    item.kind = Kind::Action;
    item.name = std::move(name);
    item.action = std::move(action);
    item.checked = checked;
    item.disabled = disabled;
    return item;
  }
  static AppMenuItem submenu(std::string name, std::vector<AppMenuItem> items) {
    AppMenuItem item;
    item.kind = Kind::Submenu;
    item.name = std::move(name);
    item.items = std::move(items);
    return item;
  }
};

struct AppMenu {
  std::string name;
  std::vector<AppMenuItem> items;
};

// The shortcut text shown after an action's name ("" for none); set by whoever owns the
// binding labels. Without one, no shortcut text is shown.
using ShortcutText = std::function<std::string(const std::string& action_name)>;

// Replaces the application menus and updates every window's native bar.
void set_application_menus(std::vector<AppMenu> menus, ShortcutText shortcut_text = {});
const std::vector<AppMenu>& application_menus();

// Whether the desktop shows global menus. The session bus is asked once; tests set the answer.
bool global_menu_available();
void set_global_menu_available_for_testing(std::optional<bool> available);

// Gives `window` its native bar when the desktop shows global menus (called as windows open);
// the bar follows later set_application_menus calls. Returns the bar, or null when none.
QMenuBar* attach_application_menus(QWidget* window);

// Fills `bar` with the menus: what the native bar of each window holds.
void fill_menu_bar(QMenuBar* bar, const std::vector<AppMenu>& menus, const ShortcutText& shortcut_text);

}  // namespace kova::framework
