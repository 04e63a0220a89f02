// The title bar's menus as data: the rows of each menu, built anew from the bar's state on
// every draw and every navigation key, with live shortcut labels from the shortcut table.
//
//   auto rows = chrome::menu_items(state, chrome::kMenuFile, /*maximized=*/false, "en-US");
//   rows[0].label;     // "New Markdown"; rows[0].shortcut == "Ctrl+N" with the default keys
//   chrome::menu_title(chrome::kMenuView, "zh-CN");   // "显示"
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "chrome/workspace_command.h"

namespace kova::chrome {

using MenuId = std::uint8_t;
inline constexpr MenuId kMenuFile = 0, kMenuEdit = 1, kMenuParagraph = 2, kMenuFormat = 3, kMenuView = 4,
                        kMenuViewText = 5, kMenuViewCorner = 6, kMenuViewAppearance = 7, kMenuOpenRecent = 8,
                        kMenuExport = 9, kMenuHeading = 10, kMenuDiagram = 11, kMenuWindow = 12;
inline constexpr MenuId kNoMenu = 255;
inline constexpr MenuId kMenuCount = 13;
inline constexpr MenuId kTopLevelMenus = 5;  // 0..4 have triggers

// One recent document as the workspace reports it.
struct RecentEntry {
  std::string path;
  std::uint8_t kind = 0;  // the library's kind, carried unchanged
  std::string label;
  bool folder = false;
  bool unavailable = false;
  bool operator==(const RecentEntry&) const = default;
};

// The 14 flags from which the View rows are derived, in this order.
struct ViewMenuState {
  std::uint8_t edit_locked = 0;
  std::uint8_t split_available = 0;
  std::uint8_t outline_visible = 0;
  std::uint8_t sidebar_visible = 0;
  std::uint8_t toolbar_visible = 0;
  std::uint8_t code_line_numbers_visible = 0;
  std::uint8_t zoom_control_visible = 0;
  std::uint8_t writing_stats_visible = 0;
  std::uint8_t edit_lock_button_visible = 0;
  std::uint8_t typography_enabled = 0;
  std::uint8_t follows_system_theme = 0;
  std::uint8_t split_guide = 2;     // 0 hidden, 1 shown, 2 not available
  std::uint8_t lint_indicator = 2;  // likewise
  std::uint8_t editor_mode = 255;   // 0 semantic, 1 source, 2 split, 255 no active document
  bool operator==(const ViewMenuState&) const = default;
};
// The field names in order, for readers of the byte list (kova-tool menus).
inline constexpr std::string_view kViewMenuFields[14] = {
    "edit_locked",          "split_available",           "outline_visible",       "sidebar_visible",
    "toolbar_visible",      "code_line_numbers_visible", "zoom_control_visible",  "writing_stats_visible",
    "edit_lock_button_visible", "typography_enabled",    "follows_system_theme",  "split_guide",
    "lint_indicator",       "editor_mode"};
std::uint8_t* view_field(ViewMenuState& state, std::size_t index);

struct DocumentTitle {
  std::string text;
  bool dot = false;
  bool operator==(const DocumentTitle&) const = default;
};

// What the workspace reports to its title bar on every render.
struct ChromeState {
  std::vector<RecentEntry> recent;            // at most 10
  std::vector<std::uint8_t> available;        // command ids the workspace can run now
  std::optional<DocumentTitle> title;
  ViewMenuState view;
  bool edit_locked = false;
  std::optional<std::uint8_t> active_document;  // editor mode; none on the home screen
  std::uint8_t update_state = 255;              // 255: no badge
  std::uint8_t download_percent = 0;
  bool can_undo = false;
  bool can_redo = false;
  bool operator==(const ChromeState&) const = default;
  bool has(std::uint8_t id) const;
};
inline constexpr std::size_t kMaxRecent = 10;
// Available command ids the bar reads itself.
inline constexpr std::uint8_t kIdMini = 20, kIdSoftwareUpdate = 21;

// What choosing a row does.
namespace menu_action {
struct Action {
  std::string name;  // a fresh named action of this name is dispatched
  bool operator==(const Action&) const = default;
};
struct Command {
  WorkspaceCommand command;
  bool operator==(const Command&) const = default;
};
struct Submenu {
  MenuId menu = kNoMenu;
  bool operator==(const Submenu&) const = default;
};
struct Minimize {
  bool operator==(const Minimize&) const = default;
};
struct ToggleMaximize {
  bool operator==(const ToggleMaximize&) const = default;
};
struct None {
  bool operator==(const None&) const = default;
};
}  // namespace menu_action
using ChromeMenuAction = std::variant<menu_action::Action, menu_action::Command, menu_action::Submenu,
                                      menu_action::Minimize, menu_action::ToggleMaximize, menu_action::None>;

enum class Checked : std::uint8_t { NotCheckable, Unchecked, Checked };

struct ChromeMenuItem {
  std::string label;
  std::string shortcut;
  ChromeMenuAction action = menu_action::None{};
  bool enabled = true;
  bool separator = false;
  Checked checked = Checked::NotCheckable;
  std::optional<std::string> icon;  // "icons/folder.svg", "icons/file-text.svg"
  std::optional<std::pair<std::string, std::uint8_t>> recent;  // path and kind
  bool navigable() const { return enabled && !separator; }
};

// The rows of `menu` for the state, the window's maximized flag and the language.
std::vector<ChromeMenuItem> menu_items(const ChromeState& state, MenuId menu, bool maximized,
                                       std::string_view language);
// The same in the interface language.
std::vector<ChromeMenuItem> menu_items(const ChromeState& state, MenuId menu, bool maximized);
std::string menu_title(MenuId menu, std::string_view language);
// The recent list's labels, in the order of `paths`: each file's name, and where two names are
// the same, the name followed by its folder's name (its whole folder when those are the same too).
std::vector<std::string> recent_labels(const std::vector<std::string>& paths);
ChromeMenuItem submenu_entry(MenuId menu, std::string_view language);

// "workspace::Save", "command:14", "submenu:8", "minimize", "toggle-maximize", "none".
std::string action_text(const ChromeMenuAction& action);
// The index of a command's variant, the id the menus and the available list use.
inline std::uint8_t command_id(const WorkspaceCommand& command) { return static_cast<std::uint8_t>(command.index()); }

}  // namespace kova::chrome

namespace kova::view_menu {
// The Edit menu's lock row: checkable, checked while the document is locked.
chrome::ChromeMenuItem edit_lock_item(const chrome::ChromeState& state, std::string_view language);
}  // namespace kova::view_menu
