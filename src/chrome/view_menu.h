// The View menu and its three submenus as rows, and the application menus handed to the
// desktop: built at start-up and again after the interface language or the shortcut
// preferences change.
//
//   auto rows = view_menu::display_menu_items(state.view, chrome::kMenuView, "en-US");
//   rows[0].label;   // "Semantic", checked in semantic mode, disabled without a document
//   view_menu::application_menus();   // the five menus from the settings, to the framework
#pragma once

#include <string_view>
#include <vector>

#include "chrome/menu_model.h"
#include "framework/app_menus.h"

namespace kova {
class Settings;
}

namespace kova::view_menu {

// The rows of menu 4 (View), 5 (Document), 6 (Bottom Right) or 7 (Appearance & Zoom).
std::vector<chrome::ChromeMenuItem> display_menu_items(const chrome::ViewMenuState& state, chrome::MenuId menu,
                                                       std::string_view language);
// The same menu as an application menu, its submenus included.
framework::AppMenu display_menu(const chrome::ViewMenuState& state, chrome::MenuId menu, std::string_view language);
// One View row as an application menu item.
framework::AppMenuItem dispatch_menu_action(const chrome::ViewMenuState& state, const chrome::ChromeMenuItem& row,
                                            std::string_view language);

// The View state of a window without a document, with the panel toggles as the settings hold them.
chrome::ViewMenuState application_view_state(const Settings& settings);
// The application menu, File, Edit, Format and View for the settings.
std::vector<framework::AppMenu> build_application_menus(const Settings& settings, std::string_view language);
// Builds them from the application's settings and hands them over with the current bindings.
void application_menus();

}  // namespace kova::view_menu
